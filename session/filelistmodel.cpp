/*
 * Serves a flat list of file entries to Qt views as a four-column table, and finds a row by its
 * Fid. Entries are appended together with an index from lower-cased Fid to row, and the two are
 * cleared together. Two nesting counters cut down the signals: an update batch turns its changes
 * into one model reset, while an edit batch gathers changed rows into one dataChanged. Each begin
 * call needs its matching end call.
 */
#include "session/filelistmodel.h"

#include "operations/playertext.h"
#include "platform/bytes.h"

TFileListModel::TFileListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int TFileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Count();
}

int TFileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

QString TFileListModel::TitleText(const TFileEntry& Entry)
{
    return vorlo::PlayerText(Entry.WholeTitle.isEmpty() ? Entry.Title : Entry.WholeTitle);
}

QString TFileListModel::ShownTitle(const TFileEntry& Entry)
{
    return vorlo::CutPlayerText(Entry.Title, Entry.WholeTitle.isEmpty() ? Entry.Title : Entry.WholeTitle);
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Count())
        return {};
    if (role == Qt::TextAlignmentRole && index.column() == colSize)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    const TFileEntry& e = Entry(index.row());
    if (role == Qt::ToolTipRole && index.column() == colTitle)
        return TitleText(e);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case colFid: return vorlo::BytesToText(e.Fid);
    case colSize: return vorlo::BytesToText(e.Size);
    case colTitle: return ShownTitle(e);
    case colPath: return vorlo::BytesToText(e.Path);
    }
    return {};
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole && section == colSize)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const captions[] = { "Fid", "Size", "Title", "Path" };
    if (section < 0 || section > 3)
        return {};
    return QString::fromLatin1(captions[section]);
}

void TFileListModel::Clear()
{
    // Inside an outer batch this only deepens the nesting, and the views are reset when that batch
    // ends.
    BeginUpdate();
    FEntries.clear();
    FFirstByCaption.clear();
    EndUpdate();
}

void TFileListModel::BeginUpdate()
{
    // Only the outermost call starts the reset, since Qt's begin and end calls must pair up.
    if (FUpdateDepth++ == 0)
        beginResetModel();
}

void TFileListModel::EndUpdate()
{
    if (FUpdateDepth > 0 && --FUpdateDepth == 0)
        endResetModel();
}

void TFileListModel::Add(TFileEntry entry)
{
    const int row = Count();
    const bool batched = FUpdateDepth > 0;
    if (!batched)
        beginInsertRows(QModelIndex(), row, row);
    const QByteArray key = vorlo::AnsiLower(entry.Fid);
    // With duplicate Fids the earliest row stays in the index: "AB" in row 2 and "ab" in row 5
    // both lead to row 2.
    if (!FFirstByCaption.contains(key))
        FFirstByCaption.insert(key, row);
    FEntries.push_back(std::move(entry));
    if (!batched)
        endInsertRows();
}

void TFileListModel::BeginEdit()
{
    if (FEditDepth++ == 0)
        FEditFirst = FEditLast = -1;
}

void TFileListModel::EndEdit()
{
    if (FEditDepth == 0 || --FEditDepth > 0)
        return;
    // Nothing is sent when no row was edited, or while an update batch is open, whose reset
    // refreshes the views anyway.
    if (FEditFirst >= 0 && FUpdateDepth == 0)
        emit dataChanged(index(FEditFirst, colSize), index(FEditLast, colPath));
}

void TFileListModel::SetSizeAndPath(int row, const QByteArray& size, const QByteArray& path)
{
    if (row < 0 || row >= Count())
        return;
    TFileEntry& e = FEntries[size_t(row)];
    e.Size = size;
    e.Path = path;
    if (FUpdateDepth > 0)
        return;
    if (FEditDepth > 0) {
        // The range grows to span the edited rows: 7, then 3, then 5 gives 3 to 7, including rows
        // in between that did not change.
        FEditFirst = FEditFirst < 0 ? row : qMin(FEditFirst, row);
        FEditLast = qMax(FEditLast, row);
        return;
    }
    emit dataChanged(index(row, colSize), index(row, colPath));
}

int TFileListModel::FindCaption(const QByteArray& name) const
{
    return FFirstByCaption.value(vorlo::AnsiLower(name), -1);
}
