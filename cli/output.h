#pragma once
// What vorlo-frim-cli prints: the search's lines (tab-separated or JSON),
// the catalogue's (catalogtext.h), the one-line form of the session's
// messages, the config file's check, and whether a pull counts as failed.
// Plain functions.

#include "operations/catalog.h"
#include "operations/catalogtext.h"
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

// The JSON and TSV writers of the catalogue, shared with the window's Export.
using vorlo::CatalogJsonLine;
using vorlo::CatalogTsvHeader;
using vorlo::CatalogTsvKeys;
using vorlo::CatalogTsvLine;
using vorlo::JsonString;
using vorlo::JsonText;
using vorlo::TsvField;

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

// Why catalog --cached has nothing to print, from the reason the saved
// catalogue could not be loaded (a sentence), and what to do: "no catalogue
// has been read yet (there is no /x/catalog.txt): run vorlo-frim-cli catalog
// once with the player connected".
QString CachedCatalogueProblem(const QString& Reason);

// The text the still-waiting question waits for, as the question names it;
// nothing for any other text.
std::optional<QString> AwaitedText(const QString& Question);

} // namespace vorlo::cli
