#pragma once
// What vorlo-frim-cli prints: the search's lines (tab-separated or JSON),
// the catalogue's (JSON lines or a table), the one-line form of the session's
// messages, the config file's check, and whether a pull counts as failed.
// Plain functions.

#include "operations/catalog.h"
#include "operations/pullplan.h"
#include "operations/transfer.h"
#include "session/filelistmodel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct TPortSettingsProblem;

namespace vorlo::cli {

// Fid, size, whole title and path, separated by tabs, in the player's bytes,
// and a line feed (search --raw). The whole title is the tag line's (the
// window's Title column cuts it); bytes inside it are not changed, tabs included.
QByteArray SearchLine(const TFileEntry& Entry);

// The same line with the title as text, in UTF-8: the player's bytes read as
// PlayerText reads them (UTF-8 when they are, else Windows-1252). The Fid,
// size and path stay the player's bytes, so get takes the path as printed.
QByteArray SearchTextLine(const TFileEntry& Entry);

// One JSON object and a line feed: {"fid":...,"size":...,"title":...,"path":...},
// the title as PlayerText reads it, the other texts the player's bytes read
// as Latin-1, size a number, or null when it is not known.
QByteArray SearchJsonLine(const TFileEntry& Entry);

// A JSON string of Bytes read as Latin-1, in UTF-8: the quotes, a backslash
// before " and \, the short escapes \b \f \n \r \t, \u00XX for every other
// control character (C0, DEL and C1), everything else as it is.
QByteArray JsonString(const QByteArray& Bytes);

// A JSON string of Text in UTF-8: the quotes, a backslash before " and \,
// the short escapes \b \f \n \r \t, \u00XX for every other control
// character (C0, DEL and C1), everything else as it is.
QByteArray JsonText(const QString& Text);

// One catalogue entry as one JSON object and a line feed:
// {"fid":"1a0c70","disk":0,"path":"/drive0/fids/1a0c70","size":4194304,"tags":{"title":"Blue",...}}
// Texts are the player's bytes as PlayerText reads them (UTF-8 when they are,
// else Windows-1252); size is null when not known; tags keep the tag file's
// order, and a key that comes again (the same text) keeps its first value.
QByteArray CatalogJsonLine(const TCatalogEntry& Entry);

// The catalogue as a table of tab-separated values: a header line, then one
// line per entry. Columns: fid, disk, size (empty when not known), path,
// title (each entry's title: its first "title" key in any capitals; empty
// when it has none), then one per other key in the order of how many entries
// have it, most first, ties in the order of the keys' UTF-8 bytes (Unicode
// code point order). Keys are texts as PlayerText reads them, so keys that
// differ in capitals are different columns (except the title's). An entry's
// cell holds the first value of its key, empty when it has none.
// The keys of the columns after title, in column order.
QStringList CatalogTsvKeys(const std::vector<TCatalogEntry>& Entries);
QByteArray CatalogTsvHeader(const QStringList& Keys);
QByteArray CatalogTsvLine(const TCatalogEntry& Entry, const QStringList& Keys);
// A text as one field in UTF-8: a backslash becomes \\, a tab \t, a line
// feed \n and a carriage return \r, so neither a value's tab nor its line
// end can shift a column or start a line.
QByteArray TsvField(const QString& Text);

// A message written for a box as one line for standard error: its lines
// joined, a paragraph after one that ends without a stop joined by ": "
// ("Could not connect to vorlo: The vorlo player's USB device ... does not exist.").
QString OneLine(const QString& BoxText);

// The first line of a config file that the upload cannot carry: a carriage
// return or a NUL byte inside the part that is typed (the text without the
// bytes of code 32 or less at both ends, which the upload drops). Line
// numbers count the file's lines from 1; 0 when every line can be typed.
struct TUncarriableLine {
    int Line = 0;
    QString What; // "a carriage return", "a NUL byte"
};
TUncarriableLine FindUncarriableLine(const QByteArray& FileText);

// Why a pull does not start: the files still to fetch need more room than the
// disk of Folder has free; both figures, and what to do.
QString PullSpaceRefusal(const TPullSpace& Space, const QString& Folder);

// A pull that did not fetch everything it found: a file failed, one was not
// tried for want of a size, or the run was cut short.
bool PullFailed(const TPullSummary& Summary);

// Why the stored serial port settings cannot be used, and what to do: give
// --port for the run, or set the port up again in vorlo-frim.
QString PortSettingsProblemText(const TPortSettingsProblem& Problem);

// The text the still-waiting question waits for, as the question names it;
// nothing for any other text.
std::optional<QString> AwaitedText(const QString& Question);

} // namespace vorlo::cli
