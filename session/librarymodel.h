#pragma once
// The Library page's table: the catalogue's entries as a person reads them,
// a column per tag key (the title first, then the keys most entries have),
// then Fid, Size and Disk; narrowed by the filter as one types and sorted by
// any column. A model, so 20,000 entries cost one pass per keystroke.

#include "operations/catalogstore.h"
#include "session/libraryfilter.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class TLibraryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TLibraryModel(QObject* parent = nullptr);

    // Shows Catalog, unfiltered and in its own order. Saved: it is the
    // catalogue kept from an earlier run, not one read just now.
    void SetCatalog(const vorlo::TSavedCatalog& Catalog, bool Saved);
    bool HasCatalog() const { return FHasCatalog; }
    bool Saved() const { return FSaved; }
    const vorlo::TSavedCatalog& Catalog() const { return FCatalog; }

    // The entries one of whose tag values or Fid holds Text (capitals and
    // small letters alike); every entry for an empty text. The sort stays.
    void SetFilter(const QString& Text);
    QString Filter() const { return FFilterText; }

    // The tag keys of the columns, in column order: "title", then the other
    // keys by how many entries have them (LibraryKeys): keys that differ
    // only in capitals are one column.
    const QStringList& Keys() const { return FKeys; }
    int FidColumn() const { return int(FKeys.size()); }
    int SizeColumn() const { return FidColumn() + 1; }
    int DiskColumn() const { return FidColumn() + 2; }

    // The catalogue index of a shown row.
    int EntryIndex(int Row) const { return FShown[size_t(Row)]; }
    // The catalogue indices of the shown entries, in the catalogue's order.
    QList<int> ShownInCatalogOrder() const;
    // The catalogue indices of the shown entries, in the table's order.
    QList<int> ShownInTableOrder() const;
    // The texts a column shows for every entry of the catalogue, shown or not.
    QStringList ColumnTexts(int Column) const;
    // The bytes of all entries whose size is known.
    qint64 TotalSize() const { return FTotalSize; }
    qint64 SizeOf(int Index) const;

    // Each column shows what a person reads: the tags' texts, the Fid, the
    // size in a short form ("2.8 GB", ByteCountText) whose tooltip gives the
    // exact byte count, the disk. A text's tooltip is the whole text, the
    // Fid's the file's path on the player.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Texts with capitals and small letters alike, accents after their
    // letter only, and numbers by their value ("2" before "10"); Size and
    // Disk as numbers; entries that compare
    // equal keep the catalogue's order. The selection stays on its entries.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    // Shows the entries of Match in the sort's order, keeping the selection
    // and the current row on their entries.
    void Relayout();
    void SortAll();

    vorlo::TSavedCatalog FCatalog;
    bool FHasCatalog = false;
    bool FSaved = false;
    QStringList FKeys;
    std::vector<QStringList> FCells; // per entry: the key columns' texts, then the Fid
    TLibraryFilter FFilter;
    QString FFilterText;
    std::vector<bool> FMatch;   // per entry: the filter keeps it
    std::vector<int> FSorted;   // every entry's index in the sort's order
    std::vector<int> FShown;    // the rows: FSorted's entries that FMatch keeps
    int FSortColumn = -1;       // -1: the catalogue's order
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    qint64 FTotalSize = 0;
};

namespace vorlo {

// The keys of the Library's columns after the title, most entries first
// (ties in the order of the keys' UTF-8 bytes), keys that differ only in
// capitals counted as one ("artist" and "Artist"): each spelled as most
// entries spell it (ties: the first in that byte order). The title in any
// capitals is no key of these.
QStringList LibraryKeys(const std::vector<TCatalogEntry>& Entries);

// The line above the table: "20,000 entries, 78.1 GB, read 2026-12-17 06:10",
// "(saved)" behind a catalogue kept from an earlier run, and how many the
// filter shows and the selection holds when those are not every entry.
struct TLibraryCounts {
    int Entries = 0;
    qint64 Bytes = 0;
    int Shown = 0;
    int Selected = 0;
    qint64 SelectedBytes = 0;
};
QString LibrarySummaryText(const TLibraryCounts& Counts, const QDateTime& ReadAt, bool Saved);

} // namespace vorlo
