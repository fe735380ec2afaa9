// A file's audio type from its first bytes: a small table of signatures, each
// checked far enough that text, pictures and chance bytes are not taken for
// audio.

#include "operations/audiotype.h"

#include <QByteArray>

#include <array>
#include <optional>

namespace {

quint8 ByteAt(QByteArrayView Head, qsizetype At)
{
    return static_cast<quint8>(Head[At]);
}

bool HasAt(QByteArrayView Head, qsizetype At, QByteArrayView Text)
{
    return At >= 0 && Head.size() - At >= Text.size() && Head.sliced(At, Text.size()) == Text;
}

quint32 BigEndian32(QByteArrayView Head, qsizetype At)
{
    return (quint32(ByteAt(Head, At)) << 24) | (quint32(ByteAt(Head, At + 1)) << 16) | (quint32(ByteAt(Head, At + 2)) << 8)
        | quint32(ByteAt(Head, At + 3));
}

// ---- MPEG audio, layer III ----

struct TMpegFrame {
    int Version = 0;    // bits of the header: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int RateIndex = 0;  // the sampling rate's index
    qsizetype Length = 0;
};

// The frame whose four-byte header starts at At, when the header is one of a
// layer III frame with a bit rate and a sampling rate (free format, whose
// length no header says, is not taken).
std::optional<TMpegFrame> MpegFrameAt(QByteArrayView Head, qsizetype At)
{
    if (Head.size() - At < 4)
        return std::nullopt;
    const quint8 b1 = ByteAt(Head, At + 1);
    const quint8 b2 = ByteAt(Head, At + 2);
    const quint8 b3 = ByteAt(Head, At + 3);
    if (ByteAt(Head, At) != 0xFF || (b1 & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (b1 >> 3) & 3;
    const int layer = (b1 >> 1) & 3;
    const int bitRateIndex = b2 >> 4;
    const int rateIndex = (b2 >> 2) & 3;
    const int padding = (b2 >> 1) & 1;
    const int emphasis = b3 & 3;
    if (version == 1 || layer != 1 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3 || emphasis == 2)
        return std::nullopt;
    static constexpr std::array<int, 15> KbpsMpeg1 = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static constexpr std::array<int, 15> KbpsMpeg2 = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    static constexpr std::array<int, 3> RatesMpeg1 = { 44100, 48000, 32000 };
    const bool mpeg1 = version == 3;
    const int kbps = mpeg1 ? KbpsMpeg1[bitRateIndex] : KbpsMpeg2[bitRateIndex];
    // MPEG-2 halves MPEG-1's rates, MPEG-2.5 quarters them.
    const int rate = RatesMpeg1[rateIndex] / (mpeg1 ? 1 : version == 2 ? 2 : 4);
    // A layer III frame carries 1152 samples in MPEG-1 and 576 in the others.
    const int bytesPerKbps = mpeg1 ? 144000 : 72000;
    TMpegFrame frame;
    frame.Version = version;
    frame.RateIndex = rateIndex;
    frame.Length = qsizetype(bytesPerKbps) * kbps / rate + padding;
    return frame;
}

bool IsMp3Stream(QByteArrayView Head)
{
    const std::optional<TMpegFrame> first = MpegFrameAt(Head, 0);
    if (!first)
        return false;
    // Four bytes of a valid header turn up by chance in other data; a second
    // frame where the first one ends does not.
    if (Head.size() < first->Length + 4)
        return true;
    const std::optional<TMpegFrame> second = MpegFrameAt(Head, first->Length);
    return second && second->Version == first->Version && second->RateIndex == first->RateIndex;
}

// ---- ID3v2 ----

// The bytes an ID3v2 tag at the first byte takes, its header (and footer)
// included; nothing when the head does not begin with a valid tag header.
std::optional<qsizetype> Id3TagLength(QByteArrayView Head)
{
    if (Head.size() < 10 || !HasAt(Head, 0, "ID3"))
        return std::nullopt;
    const quint8 major = ByteAt(Head, 3);
    const quint8 revision = ByteAt(Head, 4);
    const quint8 flags = ByteAt(Head, 5);
    // The flags each version defines; the other bits must be clear.
    const quint8 undefinedFlags = major == 2 ? 0x3F : major == 3 ? 0x1F : 0x0F;
    if (major < 2 || major > 4 || revision == 0xFF || (flags & undefinedFlags) != 0)
        return std::nullopt;
    qsizetype size = 0;
    for (qsizetype i = 6; i < 10; ++i) {
        const quint8 b = ByteAt(Head, i);
        if (b & 0x80)
            return std::nullopt;
        size = (size << 7) | b;
    }
    const bool footer = major == 4 && (flags & 0x10);
    return 10 + size + (footer ? 10 : 0);
}

// ---- the others ----

bool IsFlacStream(QByteArrayView Head, qsizetype At)
{
    // The stream info block comes first, and it is 34 bytes long.
    return HasAt(Head, At, "fLaC") && Head.size() - At >= 8 && (ByteAt(Head, At + 4) & 0x7F) == 0
        && ByteAt(Head, At + 5) == 0 && ByteAt(Head, At + 6) == 0 && ByteAt(Head, At + 7) == 34;
}

bool IsWave(QByteArrayView Head)
{
    const bool container = HasAt(Head, 0, "RIFF") || HasAt(Head, 0, "RIFX") || HasAt(Head, 0, "RF64")
        || HasAt(Head, 0, "BW64");
    return container && HasAt(Head, 8, "WAVE");
}

bool IsOggStream(QByteArrayView Head)
{
    // A stream's first page: version 0, "beginning of stream" set, no
    // continued packet, no other flag; its header is 27 bytes.
    if (Head.size() < 27 || !HasAt(Head, 0, "OggS") || ByteAt(Head, 4) != 0)
        return false;
    const quint8 type = ByteAt(Head, 5);
    return (type & 0x03) == 0x02 && (type & 0xF8) == 0;
}

bool IsAsf(QByteArrayView Head)
{
    // The GUID of the ASF header object.
    static constexpr char HeaderObject[] = "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";
    return HasAt(Head, 0, QByteArrayView(HeaderObject, 16));
}

bool IsBrand(QByteArrayView Head, qsizetype At)
{
    for (qsizetype i = At; i < At + 4; ++i) {
        const quint8 b = ByteAt(Head, i);
        if (b < 0x20 || b > 0x7E)
            return false;
    }
    return true;
}

bool IsAudioBrand(QByteArrayView Brand)
{
    return Brand == "M4A " || Brand == "M4B " || Brand == "M4P " || Brand == "F4A " || Brand == "F4B ";
}

// "m4a" or "mp4" for a file type box at the first byte; empty for none.
QString Mp4Extension(QByteArrayView Head)
{
    if (Head.size() < 16 || !HasAt(Head, 4, "ftyp"))
        return {};
    // The box: size, "ftyp", the major brand, its version, then compatible
    // brands of four bytes each. Real ones are a few dozen bytes.
    const quint32 size = BigEndian32(Head, 0);
    if (size < 16 || size > 1024 || (size - 16) % 4 != 0 || !IsBrand(Head, 8))
        return {};
    if (IsAudioBrand(Head.sliced(8, 4)))
        return QStringLiteral("m4a");
    const qsizetype end = qMin(qsizetype(size), Head.size());
    for (qsizetype at = 16; at + 4 <= end; at += 4)
        if (IsAudioBrand(Head.sliced(at, 4)))
            return QStringLiteral("m4a");
    return QStringLiteral("mp4");
}

} // namespace

QString vorlo::AudioFileExtension(QByteArrayView Head)
{
    if (const std::optional<qsizetype> tag = Id3TagLength(Head)) {
        // Some taggers put an ID3 tag in front of a FLAC stream; otherwise
        // the tag is the MP3 file's.
        return IsFlacStream(Head, *tag) ? QStringLiteral("flac") : QStringLiteral("mp3");
    }
    if (IsFlacStream(Head, 0))
        return QStringLiteral("flac");
    if (IsWave(Head))
        return QStringLiteral("wav");
    if (IsOggStream(Head))
        return QStringLiteral("ogg");
    if (IsAsf(Head))
        return QStringLiteral("wma");
    const QString mp4 = Mp4Extension(Head);
    if (!mp4.isEmpty())
        return mp4;
    if (IsMp3Stream(Head))
        return QStringLiteral("mp3");
    return QStringLiteral("bin");
}

QString vorlo::AudioFileExtension(QByteArrayView Head, const QString& CodecTag)
{
    const QString fromContent = AudioFileExtension(Head);
    if (fromContent != QLatin1String("bin"))
        return fromContent;
    static const struct {
        const char* Codec;
        const char* Extension;
    } kCodecs[] = {
        { "mp3", "mp3" }, { "flac", "flac" }, { "wav", "wav" }, { "pcm", "wav" }, { "ogg", "ogg" },
        { "vorbis", "ogg" }, { "opus", "ogg" }, { "wma", "wma" }, { "aac", "m4a" }, { "alac", "m4a" },
        { "m4a", "m4a" }, { "mp4a", "m4a" },
    };
    const QString codec = CodecTag.trimmed();
    for (const auto& known : kCodecs)
        if (codec.compare(QLatin1String(known.Codec), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(known.Extension);
    return fromContent;
}
