#pragma once
// Taking apart what the player sends back over USB for the title search and
// the size query, and building the size query's command lines. Plain
// functions: no window, no widgets.

#include "session/filelistmodel.h"
#include "session/transfermode.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <vector>

namespace vorlo {

// The marker lines the operations echo to /dev/usb.
inline constexpr char kFileListStart[] = "File List Start";
inline constexpr char kFileListFinished[] = "File List Finished";
inline constexpr char kFileSizeStart[] = "File Size Start";
inline constexpr char kFileSizeFinished[] = "File Size Finished";

// The closing marker whose arrival ends a collecting mode; empty for the
// modes that collect nothing.
QByteArray ClosingMarker(TTransferMode Mode);

// The lines of a reply: a carriage return, a line feed or the two together end
// a line; text after the last line end is a line too. The views point into
// Text, which must outlive them.
QList<QByteArrayView> SplitReplyLines(const QByteArray& Text);

// One grep reply line "<path>:title=<title>" as a file list entry: Fid (the
// name after the last "/"), Size "TBA", Title (cut to the length of the path
// part), Path (the path with a final "1" turned into "0", the audio file),
// WholeTitle (all of the title).
// Nothing for a line without ":title=" (case-sensitive), one beginning with
// it, or one whose path part holds no "/" or ends with "/".
std::optional<TFileEntry> ParseFileListLine(QByteArrayView Line);

// All entries of a collected grep reply, in line order. OncePerLine: a line
// that came before gives no second entry (a search that asks for a text in
// two forms, whose greps could both find one line).
std::vector<TFileEntry> ParseFileList(const QByteArray& Buffer, bool OncePerLine = false);

// The title search's reply, complete: its entries fill the list in one
// batch update (the list is redrawn once).
void HandleFileListData(TFileListModel& FileList, const QByteArray& Reply, bool OncePerLine = false);

// One "ls -lQ" listing line: the file's name (after the last "/"), its full
// path and the size text.
struct TListingLine {
    QByteArray Name;
    QByteArray Path;
    QByteArray Size;
};

// Nothing for a line without a double quote, one beginning with it, or one
// whose quoted path holds no "/" or ends with "/".
std::optional<TListingLine> ParseListingLine(QByteArrayView Line);

// All listing lines of a collected reply, in line order.
std::vector<TListingLine> ParseListing(const QByteArray& Buffer);

// The size text of a listing line's part before its first double quote: the
// fifth blank-separated field, which must be followed by a blank; empty when
// there is none.
QByteArray ExtractSizeField(const QByteArray& Prefix);

// The size query's reply, complete: each listing line gives the first entry
// of its name (ignoring case) its size and path, in one edit, so the rows and
// the user's selection stay. A file on both disks is updated twice, the second
// disk's line last.
void HandleFileSizeData(TFileListModel& FileList, const QByteArray& Reply);

// Replaces every occurrence of From by To, comparing without regard to case
// (8-bit rules), left to right, matches not overlapping.
QByteArray ReplaceIgnoringCase(const QByteArray& Text, const QByteArray& From, const QByteArray& To);

// A canonical-mode console cuts a typed line at 4095 bytes; every size query
// line, its carriage return included, stays below this.
inline constexpr qsizetype kMaxTypedLine = 4000;

// The size query's "ls -lQ" command lines for the paths of the list, in list
// order: first all with every "drive1" turned into "drive0" (ignoring case),
// then all with every "drive0" turned into "drive1", each path once per disk
// as a double-quoted shell word. Paths are packed into as few lines as keep
// each line plus its carriage return under MaxLine bytes; a path too long for
// that goes alone on a line of its own (the console will cut it). A path that
// is empty or only blanks and control characters is not asked for, as the
// shell would have dropped it from a blank-separated list.
struct TSizeCommands {
    QList<QByteArray> Drive0;
    QList<QByteArray> Drive1;
    bool Empty() const { return Drive0.isEmpty() && Drive1.isEmpty(); }
};
TSizeCommands BuildSizeCommands(const QList<QByteArray>& Paths, qsizetype MaxLine = kMaxTypedLine);

// The command that asks for the title line of the item whose audio file is
// Path: grep -i "title=" of its tag file (Path with its final "0" turned into
// "1") on the first disk and on the second, in the size query's forms, each a
// double-quoted word, to /dev/usb. With two files grep puts each one's path in
// front of its lines, as the search's reply has it. Empty when Path does not
// end in "0" or names no disk: no tag file belongs to it.
QByteArray TagFileGrepCommand(const QByteArray& Path);

} // namespace vorlo
