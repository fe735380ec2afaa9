// The Library page's table; see librarymodel.h.

#include "session/librarymodel.h"

#include "operations/catalogtext.h"
#include "operations/playertext.h"
#include "operations/pullplan.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <map>
#include <numeric>

namespace {

// A text as the table sorts it: capitals and small letters alike, accents
// after their letter only ("Été" with the e's), whatever collation the
// system offers.
QString SortText(const QString& Text)
{
    // Decomposing splits a letter from its marks, and dropping the nonspacing ones leaves the bare
    // letter. This goes further than Fold, which removes only U+0300 to U+036F. "Été" and "ete"
    // both become "ete", so they compare equal and their order falls to the stable sort.
    QString bare;
    const QString decomposed = Text.normalized(QString::NormalizationForm_D);
    bare.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            bare.append(c);
    return TLibraryFilter::Fold(bare);
}

// ASCII digits only: NaturalCompare strips u'0' and compares runs by code unit, which would not
// give the value for the digits of other scripts.
bool IsDigit(QChar C)
{
    return C >= u'0' && C <= u'9';
}

// Texts compared with runs of digits by their value: "Song 2" before "Song 10".
int NaturalCompare(const QString& A, const QString& B)
{
    qsizetype i = 0, j = 0;
    while (i < A.size() && j < B.size()) {
        if (IsDigit(A[i]) && IsDigit(B[j])) {
            qsizetype ei = i, ej = j;
            while (ei < A.size() && IsDigit(A[ei]))
                ++ei;
            while (ej < B.size() && IsDigit(B[ej]))
                ++ej;
            // Leading zeros aside, a longer run is a larger number.
            qsizetype si = i, sj = j;
            // Stops before the run's last digit, so "000" keeps one "0" and the run is never
            // empty.
            while (si + 1 < ei && A[si] == u'0')
                ++si;
            while (sj + 1 < ej && B[sj] == u'0')
                ++sj;
            // No run is converted to a number, so its length cannot overflow anything. For "Song
            // 2" and "Song 10" the lengths are 1 and 2, which gives -1.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            // Runs of equal length order by value when compared as text. "007" and "7" are both
            // "7" here, so the walk goes on behind them.
            if (const int c = QStringView(A).sliced(si, ei - si).compare(QStringView(B).sliced(sj, ej - sj)); c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        if (A[i] != B[j])
            return A[i] < B[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // One text has run out: the one with something left comes later. "Song" against "Song 2" gives
    // 0 - 1 = -1, and two texts used up together give 0.
    return (A.size() - i > 0) - (B.size() - j > 0);
}

} // namespace

TLibraryModel::TLibraryModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

// Rebuilds everything derived from the catalogue in one reset. FCells, FMatch and the filter's
// rows all share the index of FCatalog.Entries, so they must be filled together and in that order.
void TLibraryModel::SetCatalog(const vorlo::TSavedCatalog& Catalog, bool Saved)
{
    beginResetModel();
    FCatalog = Catalog;
    FHasCatalog = true;
    FSaved = Saved;
    FKeys = QStringList { QStringLiteral("title") } + vorlo::LibraryKeys(FCatalog.Entries);
    // A key's column by its folded spelling: "Artist" goes where "artist" does.
    QHash<QString, qsizetype> columnOf;
    // Starts at 1 because column 0 is filled from CatalogTitle below. A key without a column looks
    // up as -1 and reaches only the filter's texts.
    for (qsizetype column = 1; column < FKeys.size(); ++column)
        columnOf.insert(FKeys[column].toCaseFolded(), column);
    FCells.clear();
    FCells.reserve(FCatalog.Entries.size());
    QList<QStringList> filterRows;
    filterRows.reserve(qsizetype(FCatalog.Entries.size()));
    FTotalSize = 0;
    for (const vorlo::TCatalogEntry& entry : FCatalog.Entries) {
        // An entry of unknown size adds nothing to the total.
        FTotalSize += entry.Size.value_or(0);
        // A key's cell holds its first value, as the table export does; the
        // filter looks at every value.
        QStringList cells(FKeys.size() + 1);
        QStringList texts;
        texts.reserve(entry.Tags.size() + 1);
        if (const auto title = vorlo::CatalogTitle(entry))
            cells[0] = vorlo::PlayerText(*title);
        for (const vorlo::TCatalogTag& tag : entry.Tags) {
            const QString value = vorlo::PlayerText(tag.Value);
            texts.append(value);
            const qsizetype column = columnOf.value(vorlo::PlayerText(tag.Key).toCaseFolded(), -1);
            // A cell not yet written is a null string, so once it holds a text, a second "artist"
            // or "Artist" tag leaves it alone. That second value can still be found through texts.
            if (column > 0 && cells[column].isNull())
                cells[column] = value;
        }
        cells[FKeys.size()] = vorlo::PlayerText(entry.Fid);
        texts.append(cells[FKeys.size()]);
        FCells.push_back(cells);
        filterRows.append(texts);
    }
    // The old index and its remembered steps go with the assignment: their row numbers belong to
    // the previous catalogue.
    FFilter = TLibraryFilter(filterRows);
    FFilterText.clear();
    FMatch.assign(FCatalog.Entries.size(), true);
    FSortColumn = -1;
    FSortOrder = Qt::AscendingOrder;
    FSorted.resize(FCatalog.Entries.size());
    std::iota(FSorted.begin(), FSorted.end(), 0);
    FShown = FSorted;
    endResetModel();
}

void TLibraryModel::SetFilter(const QString& Text)
{
    if (Text == FFilterText)
        return;
    FFilterText = Text;
    const QList<int> kept = FFilter.Filter(Text);
    // Only the match flags change here. FSorted stays as it is, so Relayout can apply the new
    // filter without sorting again.
    FMatch.assign(FCatalog.Entries.size(), false);
    for (const int index : kept)
        FMatch[size_t(index)] = true;
    Relayout();
}

QList<int> TLibraryModel::ShownInCatalogOrder() const
{
    QList<int> shown;
    shown.reserve(qsizetype(FShown.size()));
    // FMatch is indexed by catalogue entry, so walking it gives catalogue order whatever the table
    // is sorted by.
    for (size_t i = 0; i < FMatch.size(); ++i)
        if (FMatch[i])
            shown.append(int(i));
    return shown;
}

QStringList TLibraryModel::ColumnTexts(int Column) const
{
    QStringList texts;
    texts.reserve(qsizetype(FCatalog.Entries.size()));
    for (size_t entry = 0; entry < FCatalog.Entries.size(); ++entry) {
        const vorlo::TCatalogEntry& item = FCatalog.Entries[entry];
        if (Column == SizeColumn())
            texts.append(item.Size ? vorlo::ByteCountText(*item.Size) : QString());
        else if (Column == DiskColumn())
            texts.append(QString::number(item.Disk));
        else
            texts.append(FCells[entry].value(Column));
    }
    return texts;
}

QList<int> TLibraryModel::ShownInTableOrder() const
{
    return QList<int>(FShown.cbegin(), FShown.cend());
}

qint64 TLibraryModel::SizeOf(int Index) const
{
    return FCatalog.Entries[size_t(Index)].Size.value_or(0);
}

int TLibraryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FShown.size());
}

int TLibraryModel::columnCount(const QModelIndex& parent) const
{
    // No columns until the first SetCatalog; after that the count holds even for an empty
    // catalogue.
    return parent.isValid() || !FHasCatalog ? 0 : DiskColumn() + 1;
}

QVariant TLibraryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(FShown.size()))
        return {};
    // A view's row is a position in FShown, not a catalogue index; each lookup below needs the
    // translated entry.
    const int entry = FShown[size_t(index.row())];
    const vorlo::TCatalogEntry& item = FCatalog.Entries[size_t(entry)];
    const int column = index.column();
    if (role == Qt::TextAlignmentRole && (column == SizeColumn() || column == DiskColumn()))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const bool tip = role == Qt::ToolTipRole;
    if (column == SizeColumn()) {
        if (!item.Size)
            return QString();
        return tip ? QStringLiteral("%1 bytes").arg(QLocale().toString(*item.Size)) : vorlo::ByteCountText(*item.Size);
    }
    if (column == DiskColumn())
        return tip ? QVariant() : QVariant(QString::number(item.Disk));
    if (column == FidColumn() && tip)
        return vorlo::PlayerText(item.Path);
    // A text's tooltip is the whole text, for a cell too narrow for it.
    return FCells[size_t(entry)].value(column);
}

QVariant TLibraryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == FidColumn())
        return QStringLiteral("Fid");
    if (section == SizeColumn())
        return QStringLiteral("Size");
    if (section == DiskColumn())
        return QStringLiteral("Disk");
    // "artist" heads its column as "Artist".
    QString key = FKeys.value(section);
    // value() gives an empty string for a section out of range, and an empty string has no first
    // character to change.
    if (!key.isEmpty())
        key[0] = key[0].toUpper();
    return key;
}

void TLibraryModel::sort(int column, Qt::SortOrder order)
{
    // A column of -1, which Qt uses for no sort column, is ignored: the present order stays.
    if (!FHasCatalog || column < 0 || column > DiskColumn())
        return;
    FSortColumn = column;
    FSortOrder = order;
    SortAll();
    Relayout();
}

void TLibraryModel::SortAll()
{
    // Each sort starts again from catalogue order, so ties fall back to the catalogue and not to
    // the column sorted before.
    std::iota(FSorted.begin(), FSorted.end(), 0);
    if (FSortColumn < 0)
        return;
    const auto& entries = FCatalog.Entries;
    std::vector<qint64> numbers;
    std::vector<QString> texts;
    if (FSortColumn == SizeColumn() || FSortColumn == DiskColumn()) {
        numbers.reserve(entries.size());
        // An unknown size counts as -1, which puts it before a known size of 0 when ascending and
        // at the end when descending.
        for (const vorlo::TCatalogEntry& entry : entries)
            numbers.push_back(FSortColumn == DiskColumn() ? entry.Disk : entry.Size.value_or(-1));
    } else {
        // The folded keys are made once per entry up front; made inside the comparison, they would
        // be normalized again each time an entry is compared.
        texts.reserve(entries.size());
        for (const QStringList& cells : FCells)
            texts.push_back(SortText(cells[FSortColumn]));
    }
    const bool descending = FSortOrder == Qt::DescendingOrder;
    std::stable_sort(FSorted.begin(), FSorted.end(), [&](int a, int b) {
        int c = 0;
        if (!numbers.empty())
            c = numbers[size_t(a)] < numbers[size_t(b)] ? -1 : numbers[size_t(a)] > numbers[size_t(b)] ? 1 : 0;
        else
            c = NaturalCompare(texts[size_t(a)], texts[size_t(b)]);
        // Descending turns the test round instead of reversing the result, so equal entries keep
        // catalogue order both ways. Equal must give false, as std::stable_sort requires.
        return descending ? c > 0 : c < 0;
    });
}

// Views hold persistent indexes for the selection and the current row. They are turned into
// catalogue entries while FShown still has the old rows, then into the rows those entries have
// afterwards; rebuilding FShown first would tie them to the wrong entries.
void TLibraryModel::Relayout()
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> entriesBefore;
    entriesBefore.reserve(size_t(before.size()));
    for (const QModelIndex& index : before)
        entriesBefore.push_back(index.row() < int(FShown.size()) ? FShown[size_t(index.row())] : -1);

    FShown.clear();
    // Filtering the sorted list keeps its order, so a new filter text costs one pass and no sort.
    for (const int entry : FSorted)
        if (FMatch[size_t(entry)])
            FShown.push_back(entry);

    // The inverse of FShown: with FShown { 4, 1 }, rowOf[4] is 0, rowOf[1] is 1 and the others
    // stay -1.
    std::vector<int> rowOf(FCatalog.Entries.size(), -1);
    for (size_t row = 0; row < FShown.size(); ++row)
        rowOf[size_t(FShown[row])] = int(row);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int entry = entriesBefore[size_t(i)];
        const int row = entry < 0 ? -1 : rowOf[size_t(entry)];
        // An entry the filter now hides gets an invalid index, so it leaves the selection and does
        // not return to it when the filter is cleared.
        after.append(row < 0 ? QModelIndex() : index(row, before[i].column()));
    }
    // Must come before layoutChanged, since views read their persistent indexes again on that
    // signal.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

namespace vorlo {

QStringList LibraryKeys(const std::vector<TCatalogEntry>& Entries)
{
    struct TKey {
        qsizetype Entries = 0;                   // entries that have it in any spelling
        std::map<QByteArray, qsizetype> Spelled; // each spelling in UTF-8: entries that have it so
    };
    QHash<QString, TKey> keys; // by the folded key
    for (const TCatalogEntry& entry : Entries) {
        // Sets per entry, so a repeated tag counts once. An entry with both "artist" and "Artist"
        // adds one to each spelling but only one to the key's Entries.
        QSet<QString> folded;
        QSet<QString> spelled;
        for (const TCatalogTag& tag : entry.Tags) {
            if (tag.Key.size() == 5 && tag.Key.toLower() == "title")
                continue;
            const QString key = PlayerText(tag.Key);
            if (!spelled.contains(key)) {
                spelled.insert(key);
                ++keys[key.toCaseFolded()].Spelled[key.toUtf8()];
            }
            folded.insert(key.toCaseFolded());
        }
        for (const QString& key : std::as_const(folded))
            ++keys[key].Entries;
    }
    struct TColumn {
        QByteArray Utf8; // the spelling shown
        qsizetype Entries;
    };
    std::vector<TColumn> columns;
    columns.reserve(size_t(keys.size()));
    for (const TKey& key : std::as_const(keys)) {
        // The spelling most entries use; the map's order breaks a tie.
        auto most = key.Spelled.cbegin();
        for (auto it = key.Spelled.cbegin(); it != key.Spelled.cend(); ++it)
            if (it->second > most->second)
                most = it;
        columns.push_back({ most->first, key.Entries });
    }
    // The hash gives its keys in no fixed order. Two columns never share a spelling, so comparing
    // the bytes after the counts settles each tie and the columns come out the same every time.
    std::sort(columns.begin(), columns.end(), [](const TColumn& a, const TColumn& b) {
        return a.Entries != b.Entries ? a.Entries > b.Entries : a.Utf8 < b.Utf8;
    });
    QStringList out;
    out.reserve(qsizetype(columns.size()));
    for (const TColumn& column : columns)
        out.append(QString::fromUtf8(column.Utf8));
    return out;
}

QString LibrarySummaryText(const TLibraryCounts& Counts, const QDateTime& ReadAt, bool Saved)
{
    const QLocale locale;
    QString text = Counts.Entries == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(locale.toString(Counts.Entries));
    text += QStringLiteral(", %1, read %2").arg(ByteCountText(Counts.Bytes),
                                                  ReadAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    if (Saved)
        text += QStringLiteral(" (saved)");
    // The parts after the semicolons appear only when they say something: 3 entries with 1 shown
    // and none selected end in "; 1 shown".
    if (Counts.Shown != Counts.Entries)
        text += QStringLiteral("; %1 shown").arg(locale.toString(Counts.Shown));
    if (Counts.Selected > 0)
        text += QStringLiteral("; %1 selected, %2").arg(locale.toString(Counts.Selected), ByteCountText(Counts.SelectedBytes));
    return text;
}

} // namespace vorlo
