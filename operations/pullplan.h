#pragma once
// What a run of many files has to do, decided before it starts: how it
// treats each listed entry (fetched, skipped as complete, or not tried for
// want of a size), and whether the bytes still to fetch fit on the disk of
// the chosen folder. The run and both front ends' free-space checks use the
// same rule; the free space comes through one seam that tests replace.

#include "session/filelistmodel.h"

#include <QString>

#include <functional>
#include <vector>

// How a run treats one listed entry.
struct TPullItem {
    enum TKind {
        pkFetch,       // fetched into Target, as Target.part until it is complete
        pkComplete,    // Target (or Garbled) holds the listed size already: skipped
        pkSizeUnknown, // its size is still "TBA": not tried
    };
    TKind Kind = pkFetch;
    QString Name;     // the local file's name (LocalFileName)
    QString Target;   // that name in the folder
    // A complete file under the name earlier versions gave the item
    // (GarbledLocalFileName), while Target is not: the run renames it to
    // Target rather than fetching it again. Empty otherwise.
    QString Garbled;
    qint32 Size = -1; // the listed byte count; -1 when the Size column holds none
};

// The room a run needs on the disk of its folder, and what that disk has.
struct TPullSpace {
    int Files = 0;     // files to fetch
    qint64 Needed = 0; // their listed bytes, less the bytes of their left-over
                       // .part files (each is written again from its start)
    qint64 Free = -1;  // bytes free for this user; -1 when the disk does not say
    bool Fits() const { return Free < 0 || Needed <= Free; }
    // The window asks before the run: it does not fit, or the disk does not
    // say what it has free.
    bool AskFirst() const { return Files > 0 && (Free < 0 || Needed > Free); }
};

namespace vorlo {

// A file under its final name with the listed size is complete: only a
// complete file is ever renamed to it. So is one under the garbled name of
// earlier versions, which the run renames (nothing here changes a file).
TPullItem PullItem(const TFileEntry& Entry, const QString& Folder);

// The room a run of Entries into Folder needs, against the free space of
// Folder's disk (which must exist to be asked).
TPullSpace PullSpace(const std::vector<TFileEntry>& Entries, const QString& Folder);

// The bytes free for this user on the disk that holds Path; -1 when unknown.
qint64 FreeBytes(const QString& Path);
// Replaces the disk's own figure (tests); an empty function restores it.
void SetFreeBytesProbe(std::function<qint64(const QString& Path)> Probe);

// "12.6 GB", "512.0 MB", "12.0 kB", "900 bytes": counted in 1024s, as the
// run's progress counts its megabytes.
QString ByteCountText(qint64 Bytes);
// The needed and the free figure of Space as ByteCountText, or as whole byte
// counts ("3,221,225,472 bytes") when the two would read the same.
struct TSpaceFigures {
    QString Needed;
    QString Free;
};
TSpaceFigures PullSpaceFigures(const TPullSpace& Space);

// The window's question before a run that does not fit, or whose disk does
// not say what it has free: both figures (or that the free one is not
// known), the folder, and what going on means: the run stops when the disk
// is full.
QString PullSpaceQuestion(const TPullSpace& Space, const QString& Folder);

} // namespace vorlo
