#pragma once
// Local names for a run of many files made from each item's tags by a
// pattern such as "{artist}/{album}/{title} [{fid}].{ext}": the folders below
// the chosen one and the file's name, always inside the chosen folder,
// always unique within the run.
//
// The pattern:
//   {title}  the item's title: the first tag whose key is "title" in any
//            capitals; "untitled" when it has none or nothing of it is left
//            once made safe (as in the names of runs from the File List)
//   {fid}    the item's file name on the player ("1a0c70")
//   {disk}   the disk it lies on: "0" or "1"
//   {KEY}    the value of the item's first tag whose key is KEY, capitals and
//            small letters alike ({Artist} finds "ARTIST=..."); "unknown"
//            when it has no such tag or nothing of its value is left once
//            made safe. title, fid, disk and ext always mean the above.
//   .{ext}   only at the very end: "." and the file's audio type, known once
//            its first bytes have arrived (operations/audiotype.h)
//   {{ }}    a brace of the name itself
//   /        a folder below the chosen one; any other text stays as written.
// Each value is made safe as the File List's names are (SafeFileName): a "/"
// in a value never makes a folder, and no value starts with "." or a blank.
// Each folder and the file's name are shortened, by whole characters of the
// longest values first ({fid} and {disk} last of all), so that each fits the
// 255 bytes a name may have, the file's with ".part" behind it.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace vorlo {

// The names of the File List's runs: LocalFileName gives the same names.
inline constexpr char kDefaultNamePattern[] = "{title} [{fid}]";

// One piece of a pattern's folder or file name.
struct TNameToken {
    enum TKind { ntText, ntTitle, ntFid, ntDisk, ntTag };
    TKind Kind = ntText;
    QString Text; // the text itself (ntText) or the tag's key as written (ntTag)
};

struct TNamePattern {
    QString Text;                      // as the person wrote it
    QList<QList<TNameToken>> Levels;   // the folders, then the file's name
    bool HasExt = false;               // the pattern ends with ".{ext}"
};

// The pattern of Text, or nothing with a message for a person in Error:
// an empty pattern, a brace without its partner, an empty "{}", {ext}
// anywhere but at the end after a ".", a "/" at either end or two in a row,
// a folder or file name that is "." or "..", starts with "." or a blank or
// holds a character a file name cannot hold, and one whose own text leaves
// too little room for the values.
std::optional<TNamePattern> ParseNamePattern(const QString& Text, QString& Error);

// One item as its name sees it: the texts as a person reads them.
struct TNameSource {
    QString Fid;                               // its file name on the player
    int Disk = 0;                              // 0 or 1
    QList<std::pair<QString, QString>> Tags;   // its tag file's key=value lines, in file order
};

// Where an item goes, relative to the chosen folder.
struct TLocalName {
    QStringList Folders;  // outermost first, each a safe name; empty for the chosen folder itself
    QString Base;         // the file's name without ".part" and without its extension
    bool HasExt = false;  // the final name is Base, "." and the audio type

    // "Artist/Album/Title [1a0c70].part": where the bytes go while they come.
    QString PartPath() const;
    // "Artist/Album/Title [1a0c70].mp3": the name a complete file is renamed
    // to. Ext is ignored without {ext}; an empty one reads "bin".
    QString FinalPath(const QString& Ext) const;
    // "Artist/Album": the folders to make before the file is written.
    QString FolderPath() const;

    bool operator==(const TLocalName&) const = default;
};

// The name Pattern gives Item alone.
TLocalName NameFromPattern(const TNamePattern& Pattern, const TNameSource& Item);

// The names of a whole run, one per item in the same order, no two alike
// even where capitals and small letters are one (as on the file systems of
// Windows and of most USB drives), and none the ".part" name of another.
// Items that Pattern would give the same name are told apart:
//   1. when they are not all one Fid, each gets " [Fid]" behind its name;
//   2. copies of one Fid on both disks: the copy on the second disk keeps
//      the name, the other gets " [disk 0]";
//   3. whatever still meets a name of the run gets " (2)", " (3)", ...
// The result depends only on the items and their order. A run of part of a
// catalogue should be named within the whole catalogue, so that an item gets
// the same name whichever others are fetched with it.
QList<TLocalName> NamesForRun(const TNamePattern& Pattern, const QList<TNameSource>& Items);

} // namespace vorlo
