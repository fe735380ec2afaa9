#pragma once
// The audio type of a downloaded file, read from its first bytes, as the
// extension a music program on the computer expects: the player's files have
// none, and a backup without one opens in nothing with a double click.

#include <QByteArrayView>
#include <QString>

namespace vorlo {

// How many of a file's first bytes the type is read from: an MPEG audio frame
// and the start of the next (at most 1441 + 4 bytes), the tag in front of a
// FLAC stream when it is small, and an MP4 file's whole list of brands.
inline constexpr qsizetype kAudioHeadBytes = 4096;

// The longest extension AudioFileExtension gives ("flac"): a name with room
// for ".part" behind it has room for "." and any of them.
inline constexpr qsizetype kLongestAudioExtension = 4;

// The extension for a file that begins with Head, in small letters, no dot:
//   "mp3"  an ID3v2 tag, or an MPEG-1/2/2.5 layer III frame at the first byte
//          whose header is valid and, when Head reaches that far, is
//          followed by a second frame of the same kind;
//   "flac" "fLaC" and a stream-info block, also behind an ID3v2 tag;
//   "wav"  a RIFF, RIFX, RF64 or BW64 container of form WAVE;
//   "ogg"  the first page of an Ogg stream (whatever codec it carries);
//   "wma"  the header object of an ASF file;
//   "m4a"  an MP4 file type box whose major or compatible brands name an
//          audio-only file (M4A, M4B, M4P, F4A, F4B);
//   "mp4"  any other MP4 file type box;
//   "bin"  anything else, a head cut short of its type's signature included.
// Head is the file's first kAudioHeadBytes bytes, or the whole file when it is
// shorter; fewer bytes of a longer file only weaken the MP3 check.
QString AudioFileExtension(QByteArrayView Head);

// The same, with the item's "codec" tag to fall back on when the content
// says nothing ("bin"): the content wins when it speaks; a tag that names a
// known audio type gives its extension (mp3; flac; wav or pcm: wav; ogg,
// vorbis or opus: ogg; wma; aac, alac, m4a or mp4a: m4a), capitals and small
// letters alike; any other tag, or none, leaves "bin".
QString AudioFileExtension(QByteArrayView Head, const QString& CodecTag);

} // namespace vorlo
