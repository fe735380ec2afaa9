// A downloaded file's audio type from its first bytes: one head per type, the
// same heads cut short of their signatures, and the look-alikes that must not
// be taken for audio.

#include "operations/audiotype.h"

#include <gtest/gtest.h>

namespace {

using vorlo::AudioFileExtension;

// Checks the detection of audio types against heads put together byte by byte, so that each test
// can change a single field of a good head. The builders below make one valid head per format. The
// first test expects each to be recognised, the second cuts them at the exact length where
// recognition starts, and the third alters them until they must come out as "bin". The last test
// adds the codec tag, which decides only where the bytes do not.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int v : values)
        bytes.append(char(v));
    return bytes;
}

// One MPEG audio frame: its four-byte header and a payload of the length
// the header gives. Version: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5; layer III.
QByteArray MpegFrame(int Version, int BitRateIndex, int RateIndex, int Length)
{
    // For version 3, bit rate index 9 and rate index 0 this gives FF FB 90 44. In the second byte
    // the top three bits complete the sync word, 01 in the layer bits means layer III, and the
    // last bit says that no checksum follows.
    QByteArray frame = Bytes({ 0xFF, 0xE0 | (Version << 3) | (1 << 1) | 1, (BitRateIndex << 4) | (RateIndex << 2), 0x44 });
    // Length counts the header too, so the payload is four bytes shorter. The filler 0x55 holds no
    // 0xFF that could pass for the start of another frame.
    frame.append(QByteArray(Length - 4, '\x55'));
    return frame;
}

// 128 kbit/s at 44.1 kHz, MPEG-1: 144000 * 128 / 44100 = 417 bytes.
const QByteArray Mp3Frame = MpegFrame(3, 9, 0, 417);

// Builds the ten-byte header and a payload of zeros. PayloadSize leaves out the header, as the
// size field of ID3v2 does, so whatever follows the tag starts at 10 + PayloadSize.
QByteArray Id3Tag(int Major, int PayloadSize)
{
    QByteArray tag = "ID3" + Bytes({ Major, 0, 0 });
    // Each size byte carries only seven bits: 5000 becomes 0, 0, 39, 8, as 39 * 128 + 8 = 5000.
    tag.append(Bytes({ (PayloadSize >> 21) & 0x7F, (PayloadSize >> 14) & 0x7F, (PayloadSize >> 7) & 0x7F, PayloadSize & 0x7F }));
    tag.append(QByteArray(PayloadSize, '\0'));
    return tag;
}

// The block header says type 0, stream info, with a length of 0x22 = 34, which matches the 34
// bytes after it.
const QByteArray FlacHead = "fLaC" + Bytes({ 0x00, 0x00, 0x00, 0x22 }) + QByteArray(34, '\x01');
// The size field is little-endian, 0x0824 = 2084, and so larger than these 36 bytes: a head is
// only the beginning of its file.
const QByteArray WavHead = "RIFF" + Bytes({ 0x24, 0x08, 0x00, 0x00 }) + "WAVEfmt " + QByteArray(20, '\x01');
// Byte 4 is the version, 0, and byte 5 the flags, 2 for the first page of a stream. Two of the
// look-alikes below change just these bytes.
const QByteArray OggHead = "OggS" + Bytes({ 0x00, 0x02 }) + QByteArray(22, '\0') + Bytes({ 0x01, 0x1E }) + "\x01vorbis";
const QByteArray AsfHead = Bytes({ 0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C })
    + QByteArray(14, '\x02');

// Makes a complete file type box with an empty "free" box behind it, so that the box is followed
// by another as in a real file.
QByteArray FileType(const QByteArray& Major, const QList<QByteArray>& Compatible)
{
    // Sixteen bytes for the size, "ftyp", the major brand and the minor version, then four per
    // compatible brand: three brands give 28. The size is written into the last byte only, so it
    // must stay below 256.
    const int size = 16 + 4 * int(Compatible.size());
    QByteArray box = Bytes({ 0, 0, 0, size }) + "ftyp" + Major + Bytes({ 0, 0, 2, 0 });
    for (const QByteArray& brand : Compatible)
        box += brand;
    return box + Bytes({ 0, 0, 0, 8 }) + "free";
}

// One head and the extension expected for it, without the dot; "bin" stands for unknown.
struct TypeCase {
    const char* name;
    QByteArray head;
    const char* ext;
};

TEST(AudioTypeTest, EachTypeFromItsFirstBytes)
{
    // The frame lengths have to agree with their headers, because the next frame is looked for at
    // the length that the header gives.
    const TypeCase cases[] = {
        { "id3v2.3 then frames", Id3Tag(3, 100) + Mp3Frame + Mp3Frame, "mp3" },
        { "id3v2.4 alone (a large tag fills the head)", Id3Tag(4, 5000).left(vorlo::kAudioHeadBytes), "mp3" },
        { "id3v2.2", Id3Tag(2, 0) + Mp3Frame, "mp3" },
        { "mpeg-1 frames", Mp3Frame + Mp3Frame + Mp3Frame, "mp3" },
        { "mpeg-1 320 kbit/s at 32 kHz, padded", [] {
              // 144000 * 320 / 32000 = 1440 bytes, and one more for the padding.
              QByteArray f = MpegFrame(3, 14, 2, 1441);
              // Sets the padding bit. Without it the header would give 1440, and the second frame,
              // which starts at 1441, would be missed by one byte.
              f[2] = char(f[2] | 0x02);
              return f + MpegFrame(3, 14, 2, 1440);
          }(), "mp3" },
        { "mpeg-2 frames", MpegFrame(2, 8, 0, 208) + MpegFrame(2, 8, 0, 208), "mp3" },  // 72000 * 64 / 22050
        { "mpeg-2.5 frames", MpegFrame(0, 4, 2, 288) + MpegFrame(0, 4, 2, 288), "mp3" }, // 72000 * 32 / 8000
        { "one frame, the whole file", Mp3Frame, "mp3" },
        { "flac", FlacHead, "flac" },
        { "flac behind an id3 tag", Id3Tag(3, 20) + FlacHead, "flac" },
        { "wav", WavHead, "wav" },
        { "rf64 wav", "RF64" + WavHead.mid(4), "wav" },
        { "ogg vorbis", OggHead, "ogg" },
        { "wma", AsfHead, "wma" },
        { "m4a by its major brand", FileType("M4A ", { "M4A ", "mp42", "isom" }), "m4a" },
        { "audiobook", FileType("M4B ", { "M4B ", "mp42" }), "m4a" },
        { "m4a among the compatible brands", FileType("mp42", { "isom", "M4A " }), "m4a" },
        { "mp4", FileType("isom", { "isom", "iso2", "avc1", "mp41" }), "mp4" },
        { "mp4 without compatible brands", FileType("mp42", {}), "mp4" },
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioFileExtension(c.head), QLatin1String(c.ext));
    }
}

// Pins each limit from both sides: with keep bytes the type is unknown, with one more it is known.
// For WAV, 11 bytes are too few and 12 are enough.
TEST(AudioTypeTest, AHeadCutShortOfItsSignatureIsUnknown)
{
    const struct {
        const char* name;
        QByteArray head;
        // The greatest length at which the head must still come out as unknown.
        qsizetype keep;
    } cases[] = {
        { "id3 header", Id3Tag(3, 100) + Mp3Frame, 9 },
        { "frame header", Mp3Frame, 3 },
        { "flac block header", FlacHead, 7 },
        { "wav form", WavHead, 11 },
        { "ogg page header", OggHead, 26 },
        { "asf guid", AsfHead, 15 },
        { "file type box", FileType("M4A ", {}), 15 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioFileExtension(c.head.left(c.keep)), QLatin1String("bin"));
        // For the MPEG frame this means that four bytes of header are enough when the head ends
        // there. A second frame can be demanded only where there are bytes left to look at.
        EXPECT_NE(AudioFileExtension(c.head.left(c.keep + 1)), QLatin1String("bin")) << "the signature ends there";
    }
    EXPECT_EQ(AudioFileExtension(QByteArray()), QLatin1String("bin"));
}

TEST(AudioTypeTest, LookAlikesAreUnknown)
{
    QByteArray noise;
    // The remainder by 251 keeps every byte at 250 or below, so the noise never contains 0xFF and
    // cannot hold a frame header by chance. Being computed, it is the same in every run.
    for (int i = 0; i < 4000; ++i)
        noise.append(char((i * 7919 + 13) % 251));
    const auto withHeader = [&noise](QByteArray header) { return header + noise; };
    // The MPEG headers differ from the good FF FB 90 44 in one field each: EB has the reserved
    // version, F0 and 00 the bad and the free bit rate, 9C the reserved sampling rate and 46 the
    // reserved emphasis.
    const TypeCase cases[] = {
        { "a valid frame header followed by noise", withHeader(Mp3Frame.left(4)), "bin" },
        { "two frames of different sampling rates", Mp3Frame + MpegFrame(3, 9, 1, 384), "bin" },
        { "layer II frames", [] {
              QByteArray f = Mp3Frame;
              // Changes only the layer bits, from 01 for layer III to 10 for layer II.
              f[1] = char(0xFD);
              return f + f;
          }(), "bin" },
        { "aac adts (layer bits 00)", withHeader(Bytes({ 0xFF, 0xF1, 0x50, 0x80 })), "bin" },
        { "reserved mpeg version", withHeader(Bytes({ 0xFF, 0xEB, 0x90, 0x44 })), "bin" },
        { "bad bit rate", withHeader(Bytes({ 0xFF, 0xFB, 0xF0, 0x44 })), "bin" },
        { "free format", withHeader(Bytes({ 0xFF, 0xFB, 0x00, 0x44 })), "bin" },
        { "reserved sampling rate", withHeader(Bytes({ 0xFF, 0xFB, 0x9C, 0x44 })), "bin" },
        { "reserved emphasis", withHeader(Bytes({ 0xFF, 0xFB, 0x90, 0x46 })), "bin" },
        { "jpeg", withHeader(Bytes({ 0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10 }) + "JFIF"), "bin" },
        { "id3 of an unknown version", Id3Tag(5, 10) + Mp3Frame, "bin" },
        { "id3 with a size byte of 8 bits", [] {
              QByteArray t = Id3Tag(3, 10);
              // Byte 9 is the last of the four size bytes; with its top bit set it is no longer a
              // seven-bit value.
              t[9] = char(0x80);
              return t + Mp3Frame;
          }(), "bin" },
        { "id3 with undefined flags", [] {
              QByteArray t = Id3Tag(3, 10);
              // Byte 5 holds the flags, whose lowest bits have no meaning in ID3v2.
              t[5] = char(0x01);
              return t + Mp3Frame;
          }(), "bin" },
        { "avi", "RIFF" + Bytes({ 0x24, 0, 0, 0 }) + "AVI LIST" + noise, "bin" },
        { "webp", "RIFF" + Bytes({ 0x24, 0, 0, 0 }) + "WEBPVP8 " + noise, "bin" },
        { "ogg version 1", [] {
              QByteArray o = OggHead;
              o[4] = char(1);
              return o;
          }(), "bin" },
        { "ogg page that continues a packet", [] {
              QByteArray o = OggHead;
              // Keeps the flag for the first page and adds the one for a continued packet, which
              // cannot both be true of a stream's beginning.
              o[5] = char(0x03);
              return o;
          }(), "bin" },
        { "flac without stream info first", "fLaC" + Bytes({ 0x04, 0x00, 0x00, 0x22 }) + noise, "bin" },
        { "asf guid with one byte changed", [&] {
              QByteArray a = AsfHead;
              a[15] = char(0x6D);
              return a;
          }(), "bin" },
        { "file type box too short", Bytes({ 0, 0, 0, 12 }) + "ftypM4A " + noise, "bin" },
        { "file type box of odd size", Bytes({ 0, 0, 0, 18 }) + "ftypM4A " + noise, "bin" },
        { "file type box with a binary brand", Bytes({ 0, 0, 0, 16 }) + "ftyp" + Bytes({ 0, 1, 2, 3 }) + noise, "bin" },
        { "text", QByteArray("title=Blue Monday\nartist=New Order\n").repeated(20), "bin" },
        { "zeros", QByteArray(4096, '\0'), "bin" },
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioFileExtension(c.head), QLatin1String(c.ext));
    }
}

} // namespace

// The bytes are asked first, and the tag counts only when they give "bin". The tag is compared
// without regard to blanks around it or capitals, and only known names turn into an extension, so
// text such as "../mp3" never becomes part of a file name.
TEST(AudioTypeTest, TheCodecTagSpeaksWhenTheContentDoesNot)
{
    const struct {
        const char* name;
        QByteArray head;
        const char* codec;
        const char* ext;
    } cases[] = {
        { "the content wins over the tag", FlacHead, "mp3", "flac" },
        { "and over a tag it agrees with", Mp3Frame + Mp3Frame, "mp3", "mp3" },
        { "unknown bytes: the tag", QByteArray(600, '\x55'), "mp3", "mp3" },
        { "an empty file: the tag", QByteArray(), "flac", "flac" },
        { "capitals and blanks", QByteArray(10, '\0'), " FLAC ", "flac" },
        { "vorbis is ogg", QByteArray(10, '\0'), "vorbis", "ogg" },
        { "pcm is wav", QByteArray(10, '\0'), "pcm", "wav" },
        { "aac is m4a", QByteArray(10, '\0'), "AAC", "m4a" },
        { "wma", QByteArray(10, '\0'), "wma", "wma" },
        { "a tag of no known type", QByteArray(10, '\0'), "exe", "bin" },
        { "a tag that would make a path", QByteArray(10, '\0'), "../mp3", "bin" },
        { "no tag", QByteArray(10, '\0'), "", "bin" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioFileExtension(c.head, QString::fromUtf8(c.codec)), QLatin1String(c.ext)) << c.name;
}
