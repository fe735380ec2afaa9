#pragma once
// Player images: a host folder holding the player's "/" (drive0/fids,
// drive1/fids, vorlo/var/config.ini, vorlo/bin), generated as a sample or
// copied for a run.

#include <QByteArray>
#include <QString>

namespace vorlo::sim {

// Writes a sample image of `items` items spread over both disks: per item a
// tag file "<fid>1" and an audio file "<fid>0" that begins as a file of its
// tag's codec does (AudioHead) and is sparse after that, so realistic sizes
// cost no disk; plus a configuration file. The same count gives the same image.
bool GenerateImage(int items, const QByteArray& imageFolder, QString* error);

// The first bytes of an audio file of Codec ("mp3", "flac", "wav", "ogg",
// "wma") of Bytes bytes, as its format writes them: three MPEG-1 layer III
// frames; "fLaC" and its stream-info block; a RIFF WAVE header with its fmt
// and data chunks; an Ogg page that opens a Vorbis stream, its checksum
// right; an ASF header object. Empty for any other codec.
QByteArray AudioHead(const QByteArray& Codec, qint64 Bytes);

// Images for the catalogue's tests: the items a catalogue must get right
// (titles with shell characters, Latin-1 and UTF-8 titles, an empty title,
// keys in capitals, a repeated key, values holding "=", carriage return line
// ends, names that ls quotes).
//   ciMixed: tag and audio files on both disks: a tag on one disk and its audio
//            on the other, a Fid on both disks, drive1 with a single tag file,
//            a tag file without audio, audio without a tag file.
//   ciSplit: drive0 holds only tag files and drive1 only audio files, so each
//            disk's pattern for the other kind finds nothing.
enum class TCatalogImage { ciMixed, ciSplit };
bool WriteCatalogImage(TCatalogImage kind, const QByteArray& imageFolder, QString* error);

// The configuration file of a generated image.
QByteArray SampleConfigIni();

// Copies a folder tree with modes and times, keeping holes in sparse files.
bool CopyHostTree(const QByteArray& from, const QByteArray& to, QString* error);
// Removes a folder tree (nothing to do when it does not exist).
bool RemoveHostTree(const QByteArray& path, QString* error);

} // namespace vorlo::sim
