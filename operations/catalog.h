#pragma once
// The catalogue: every audio file of both disks with its size and every tag
// line of its tag file, from six short commands whatever the library's size.
// Building the command lines and taking the reply apart are plain functions;
// keeping the last catalogue between runs is in catalogstore.h.
//
// The reply, between the two marker lines, holds grep's lines
// "/driveN/fids/NAME1:key=value" (the tag files) and ls -lQ's lines
// "-rw-r--r-- 1 root root 4194304 Jan  1  1970 "/driveN/fids/NAME0"" (the
// audio files), each on a line of its own ended by a line feed.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace vorlo {

// The marker lines the catalogue echoes to /dev/usb.
inline constexpr char kCatalogStart[] = "Catalog Start";
inline constexpr char kCatalogFinished[] = "Catalog Finished";

// One key=value line of a tag file split at its first "=", in the player's bytes.
struct TCatalogTag {
    QByteArray Key;
    QByteArray Value;
    bool operator==(const TCatalogTag&) const = default;
};

// One item: an audio file on one disk, or a tag file whose audio file is on
// neither disk. Everything is the player's bytes; show it through PlayerText
// (playertext.h), type it back as it is.
struct TCatalogEntry {
    QByteArray Fid;             // the audio file's name, "1a0c70" (the tag file is the same name ending in "1")
    int Disk = 0;               // 0 or 1
    QByteArray Path;            // "/drive0/fids/1a0c70"
    std::optional<qint64> Size; // bytes; none for a tag file without audio
    // The tag file's key=value lines in file order: its own disk's tag file,
    // or the other disk's when its own disk has none; empty when neither has one.
    QList<TCatalogTag> Tags;
    bool operator==(const TCatalogEntry&) const = default;
};

// The entry of an audio file's path "/driveN/fids/NAME0" (its disk, Fid and
// path; no size, no tags); none for any other path, one deeper down included.
std::optional<TCatalogEntry> CatalogEntryOfPath(QByteArrayView Path);
// A size as ls and the saved catalogue write it: decimal digits only, at most
// 18 of them (far beyond any file, short of where qint64 ends).
std::optional<qint64> CatalogSize(QByteArrayView Digits);

// The value of the first tag whose key is Key in any capitals (ASCII); none
// when no tag has that key.
std::optional<QByteArray> FindCatalogTag(const TCatalogEntry& Entry, QByteArrayView Key);
// The title: the first "title" key in any capitals.
std::optional<QByteArray> CatalogTitle(const TCatalogEntry& Entry);

// One command of the catalogue with what the status bar says meanwhile, and
// the wait's factor (the lists of a big library take a while).
struct TCatalogStep {
    QByteArray Command;
    QString Detail;
    int WaitFactor = 1;
};

// The catalogue's commands in the order they are typed:
//   echo "Catalog Start" > /dev/usb
//   grep -i "=" /drive0/fids/*1 /dev/null > /dev/usb
//   grep -i "=" /drive1/fids/*1 /dev/null > /dev/usb
//   ls -lQ /drive0/fids/*0 > /dev/usb
//   ls -lQ /drive1/fids/*0 > /dev/usb
//   echo "Catalog Finished" > /dev/usb
// The shell expands the patterns, so the typed lines stay short however many
// files there are. /dev/null, an empty second file, makes grep put the tag
// file's path before each line even when the pattern finds a single file. A
// pattern that finds nothing reaches grep or ls as it is, and their complaint
// goes to the console, not to /dev/usb. The paths are absolute, so a name
// beginning with "-" is never taken for an option.
QList<TCatalogStep> CatalogSteps();

// Where the closing marker's line begins in a reply collected so far (a line
// "Catalog Finished" after a line feed, ended by LF or CR LF), when the bytes
// before SearchedUpTo were searched already without a match: only the new
// bytes and those just before them are looked at. -1 when it is not there
// yet. A tag value holding the marker text never matches: each of grep's
// lines begins with its file's path.
qsizetype FindCatalogEnd(const QByteArray& Buffer, qsizetype SearchedUpTo);

// The bytes between the last opening marker line before the closing marker
// line and that closing line: what the six commands printed. Anything before
// the opening marker (a late tail of an earlier command) is left out. None
// while either marker line is missing.
std::optional<QByteArrayView> CatalogReplyBody(const QByteArray& Buffer);

// The catalogue in a reply body, sorted by disk, then by Fid (byte order).
// One entry per audio file on each disk (the first listing line of a path
// counts); a tag file whose audio file is on neither disk gives an entry
// "/driveN/fids/STEM0" of its own disk without a size. Lines are split at
// line feeds only, so a carriage return in a tag value cannot begin a line
// that passes for a listing line; one ending a tag line is dropped (a tag
// file written with CR LF line ends). Lines of neither form are ignored:
// blank lines, grep lines without "=" or whose name does not end in "1"
// followed by ":", listing lines without a size in their fifth field (a
// message quoting a path) or whose quoted path is not an "...0" file right in
// one of the two fids folders (the content of a folder the pattern found). A
// tag file's name ends at its first "1:", so a name that holds "1:" itself
// gives its lines to a shorter name. Linear in the body's size, apart from
// sorting the entries.
std::vector<TCatalogEntry> ParseCatalog(QByteArrayView Body);

// The double-quoted name of an ls -lQ line from its opening quote on, with its
// C escapes undone (\" \\ \n \t ..., \ooo octal); none when the quote is
// never closed.
std::optional<QByteArray> UnquoteListedName(QByteArrayView FromQuote);

} // namespace vorlo
