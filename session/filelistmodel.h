#pragma once
// The entries of the file list: one per found file, with the columns "Fid",
// "Size", "Title" and "Path". A model, so 20,000 entries cost one reset.

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>

#include <vector>

struct TFileEntry {
    QByteArray Fid;   // the caption: the file's name without its directory
    QByteArray Size;  // decimal byte count, "TBA" until known
    QByteArray Title;      // as the list shows it: cut to the length of the tag file's path
    QByteArray Path;
    QByteArray WholeTitle {}; // the title up to the end of its tag line
};

class TFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { colFid = 0, colSize = 1, colTitle = 2, colPath = 3 };

    explicit TFileListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The whole title as text (PlayerText): what the Title cell's tooltip shows.
    static QString TitleText(const TFileEntry& Entry);
    // The Title cell: the title as cut by bytes, read as its whole title
    // reads (CutPlayerText), so a character the cut split is dropped.
    static QString ShownTitle(const TFileEntry& Entry);

    int Count() const { return int(FEntries.size()); }
    const TFileEntry& Entry(int row) const { return FEntries[size_t(row)]; }
    const std::vector<TFileEntry>& Entries() const { return FEntries; }

    void Clear();
    // Between BeginUpdate and EndUpdate the view is told nothing; EndUpdate
    // redraws once.
    void BeginUpdate();
    void EndUpdate();
    void Add(TFileEntry entry);
    // Between BeginEdit and EndEdit, SetSizeAndPath only records which rows
    // changed; EndEdit tells the view once. Rows stay, and so does the
    // user's selection.
    void BeginEdit();
    void EndEdit();
    void SetSizeAndPath(int row, const QByteArray& size, const QByteArray& path);

    // The first entry whose caption equals name, ignoring case; -1 if none.
    int FindCaption(const QByteArray& name) const;

private:
    std::vector<TFileEntry> FEntries;
    QHash<QByteArray, int> FFirstByCaption; // lower-cased caption -> first row
    int FUpdateDepth = 0;
    int FEditDepth = 0;
    int FEditFirst = -1;
    int FEditLast = -1;
};
