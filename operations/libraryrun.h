#pragma once
// A run of catalogue entries, fetched by their paths and named from their
// tags by a name pattern: which local file each entry gets, and which of
// them stand complete in the chosen folder already. Plain functions; the run
// itself is TVorloSession::PullLibrary.

#include "operations/catalog.h"
#include "operations/namepattern.h"
#include "operations/pullplan.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// One entry of a run and what the run does with it.
struct TLibraryRunFile {
    enum TKind {
        lkFetch,       // fetched as Name.PartPath(), renamed once complete
        lkComplete,    // a complete copy stands in the folder already: skipped
        lkSizeUnknown, // no audio file on the player (a tag file alone): not tried
        lkTooLarge,    // beyond what one transfer can announce: not tried
    };
    TKind Kind = lkFetch;
    QByteArray Path;            // on the player
    std::optional<qint64> Size; // the catalogue's byte count
    vorlo::TLocalName Name;     // relative to the run's folder
    QString Present;            // lkComplete: the complete copy, relative to the folder
    QString CodecTag;           // the item's "codec" tag, for a type its first bytes do not show
};

namespace vorlo {

// An entry as its name sees it: the tags as a person reads them (PlayerText).
TNameSource NameSourceOf(const TCatalogEntry& Entry);

// The files of a run of the entries of Catalog at Selected (indices into it,
// in the run's order), named by Pattern within the whole catalogue, so an
// entry gets the same name whichever others are fetched with it; and, once
// Folder is read, which of them are complete there already (under any
// extension, so a backup made without the audio type counts).
std::vector<TLibraryRunFile> PlanLibraryRun(const TNamePattern& Pattern, const std::vector<TCatalogEntry>& Catalog,
                                            const QList<int>& Selected, const QString& Folder);
// Every entry of Catalog, in its order.
std::vector<TLibraryRunFile> PlanLibraryRun(const TNamePattern& Pattern, const std::vector<TCatalogEntry>& Catalog,
                                            const QString& Folder);

// What is wrong with naming the entries of Catalog at Selected by Pattern: a
// tag key of the pattern ({nokey}) that none of them has, which would name
// every file "unknown". The message names the keys and the tag keys they do
// have, for a person; empty when every key of the pattern is found (capitals
// and small letters alike) in at least one of them, or none is selected.
QString MissingPatternKeys(const TNamePattern& Pattern, const std::vector<TCatalogEntry>& Catalog,
                           const QList<int>& Selected);

// The room the files still to fetch need on the disk of Folder, as for a run
// from the File List.
TPullSpace LibraryRunSpace(const std::vector<TLibraryRunFile>& Files, const QString& Folder);

} // namespace vorlo
