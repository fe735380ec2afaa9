// A run of catalogue entries: names from tags and what is present; see libraryrun.h.

#include "operations/libraryrun.h"

#include "operations/playertext.h"
#include "operations/presentfiles.h"
#include "operations/transfer.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include <limits>

namespace vorlo {

// Every tag is carried over in the entry's order, repeated keys included; only the text form
// changes, through PlayerText, the same conversion MissingPatternKeys applies to the keys it
// compares.
TNameSource NameSourceOf(const TCatalogEntry& Entry)
{
    TNameSource source;
    source.Fid = PlayerText(Entry.Fid);
    source.Disk = Entry.Disk;
    source.Tags.reserve(Entry.Tags.size());
    for (const TCatalogTag& tag : Entry.Tags)
        source.Tags.append({ PlayerText(tag.Key), PlayerText(tag.Value) });
    return source;
}

// Works in three passes: name the whole catalogue, pick out the selected entries, then look in
// Folder once for all of them. The files come back in the order of Selected, whose indices must
// lie within Catalog, since they are used unchecked.
std::vector<TLibraryRunFile> PlanLibraryRun(const TNamePattern& Pattern, const std::vector<TCatalogEntry>& Catalog,
                                            const QList<int>& Selected, const QString& Folder)
{
    QList<TNameSource> sources;
    sources.reserve(qsizetype(Catalog.size()));
    for (const TCatalogEntry& entry : Catalog)
        sources.append(NameSourceOf(entry));
    // One name for each catalogue entry, in catalogue order, so that names[index] belongs to
    // Catalog[index]. Naming just the selection would let an entry's name depend on what else was
    // selected.
    const QList<TLocalName> names = NamesForRun(Pattern, sources);

    std::vector<TLibraryRunFile> files;
    files.reserve(size_t(Selected.size()));
    QList<TLocalName> runNames;
    QList<qint64> runSizes;
    for (const int index : Selected) {
        const TCatalogEntry& entry = Catalog[size_t(index)];
        TLibraryRunFile file;
        file.Path = entry.Path;
        file.Size = entry.Size;
        file.Name = names[index];
        if (const std::optional<QByteArray> codec = FindCatalogTag(entry, "codec"))
            file.CodecTag = PlayerText(*codec);
        // The missing size is tested first because the next test reads the value. A transfer
        // counts in qint32: 2147483647 bytes can still be fetched, 2147483648 is lkTooLarge.
        if (!entry.Size)
            file.Kind = TLibraryRunFile::lkSizeUnknown;
        else if (*entry.Size > std::numeric_limits<qint32>::max())
            file.Kind = TLibraryRunFile::lkTooLarge;
        files.push_back(file);
        runNames.append(file.Name);
        // An unknown size goes in as -1 rather than being left out, which keeps runNames, runSizes
        // and files in step, index for index.
        runSizes.append(entry.Size.value_or(-1));
    }
    const QStringList present = CompleteFiles(Folder, runNames, runSizes);
    for (size_t i = 0; i < files.size(); ++i) {
        // An lkSizeUnknown or lkTooLarge entry keeps its kind whatever stands in the folder; only
        // one that would be fetched can become lkComplete.
        if (files[i].Kind == TLibraryRunFile::lkFetch && !present[qsizetype(i)].isEmpty()) {
            files[i].Kind = TLibraryRunFile::lkComplete;
            files[i].Present = present[qsizetype(i)];
        }
    }
    return files;
}

std::vector<TLibraryRunFile> PlanLibraryRun(const TNamePattern& Pattern, const std::vector<TCatalogEntry>& Catalog,
                                            const QString& Folder)
{
    QList<int> all;
    all.reserve(qsizetype(Catalog.size()));
    for (size_t i = 0; i < Catalog.size(); ++i)
        all.append(int(i));
    return PlanLibraryRun(Pattern, Catalog, all, Folder);
}

QString MissingPatternKeys(const TNamePattern& Pattern, const std::vector<TCatalogEntry>& Catalog,
                           const QList<int>& Selected)
{
    if (Selected.isEmpty())
        return {};
    // The run's keys, each in its first spelling, in the order of their folded text.
    QMap<QString, QString> present;
    // Keys are compared case-folded: with "Artist" in one entry and "ARTIST" in a later one, the
    // map keeps "Artist" under "artist".
    for (const int index : Selected)
        for (const TCatalogTag& tag : Catalog[size_t(index)].Tags) {
            const QString key = PlayerText(tag.Key);
            if (!key.isEmpty() && !present.contains(key.toCaseFolded()))
                present.insert(key.toCaseFolded(), key);
        }
    // A key that the pattern uses twice, even in different capitals, is reported once, in its
    // first spelling.
    QStringList missing;
    for (const QList<TNameToken>& level : Pattern.Levels)
        for (const TNameToken& token : level)
            if (token.Kind == TNameToken::ntTag && !present.contains(token.Text.toCaseFolded())
                && !missing.contains(token.Text, Qt::CaseInsensitive))
                missing.append(token.Text);
    if (missing.isEmpty())
        return {};
    QStringList keys { QStringLiteral("{title}"), QStringLiteral("{fid}"), QStringLiteral("{disk}") };
    // The list already opens with {title}, so a tag of that key is passed over here and not
    // offered twice.
    for (const QString& key : std::as_const(present))
        if (key.compare(QLatin1String("title"), Qt::CaseInsensitive) != 0)
            keys.append(QLatin1Char('{') + key + QLatin1Char('}'));
    QStringList named;
    for (const QString& key : std::as_const(missing))
        named.append(QLatin1Char('{') + key + QLatin1Char('}'));
    const QString which = named.size() == 1 ? QStringLiteral("the tag %1").arg(named[0])
                                            : QStringLiteral("the tags %1").arg(named.join(QStringLiteral(", ")));
    return QStringList { QStringLiteral("No entry to fetch has %1, which would name every file \"unknown\".").arg(which),
                         QStringLiteral("Their names can use: %1.").arg(keys.join(QStringLiteral(", "))) }
        .join(QLatin1Char(' '));
}

TPullSpace LibraryRunSpace(const std::vector<TLibraryRunFile>& Files, const QString& Folder)
{
    TPullSpace space;
    const QDir root(Folder);
    for (const TLibraryRunFile& file : Files) {
        if (file.Kind != TLibraryRunFile::lkFetch)
            continue;
        // Counts just the files to fetch, so the number and the bytes describe the same set.
        ++space.Files;
        // A left-over .part is written again from its start.
        const QFileInfo part(root.filePath(file.Name.PartPath()));
        const qint64 reused = part.isFile() ? part.size() : 0;
        // The part file's bytes are given back when it is emptied: 1000 bytes with a part of 400
        // need 600 more. A part larger than the file counts as 0, so it cannot lower what the
        // other files need.
        space.Needed += qMax<qint64>(0, file.Size.value_or(0) - reused);
    }
    space.Free = FreeBytes(Folder);
    return space;
}

} // namespace vorlo
