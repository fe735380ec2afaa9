// A run's plan before it starts, and its free-space check; see pullplan.h.

#include "operations/pullplan.h"

#include "operations/transfer.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

// Decides from the listed size and the files already in the folder whether an entry must be
// fetched, then adds up what a run still has to write and sets it against the free space.
// PullSpace puts each entry through PullItem, so the estimate follows the same rule as the item's
// own verdict, and asks FreeBytes last. PullSpaceFigures and PullSpaceQuestion turn its result
// into text. The one shared state is the probe held here: while it is set, FreeBytes answers from
// it instead of the disk.
std::function<qint64(const QString&)>& FreeBytesProbe()
{
    static std::function<qint64(const QString&)> probe;
    return probe;
}

// "3,221,225,472 bytes"
QString WholeByteCount(qint64 Bytes)
{
    // The commas go in from the right, so an insertion does not shift the places still to come:
    // 3221225472 is cut at 7, 4 and 1. A minus sign moves the stop to 1, or -123456 would become
    // "-,123,456".
    QString digits = QString::number(Bytes);
    for (qsizetype at = digits.size() - 3; at > (Bytes < 0 ? 1 : 0); at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits + (Bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
}

} // namespace

namespace vorlo {

TPullItem PullItem(const TFileEntry& Entry, const QString& Folder)
{
    TPullItem item;
    const QByteArray& title = Entry.WholeTitle.isEmpty() ? Entry.Title : Entry.WholeTitle;
    item.Name = LocalFileName(title, Entry.Fid);
    item.Target = QDir(Folder).filePath(item.Name);
    // Tested before ListedSize, which gives -1 for "TBA" as for other text that is not all digits;
    // the entry would then stay pkFetch.
    if (Entry.Size == "TBA") {
        item.Kind = TPullItem::pkSizeUnknown;
        return item;
    }
    item.Size = ListedSize(Entry.Size);
    // Without a usable size no file can be judged complete, so the entry stays pkFetch.
    if (item.Size < 0)
        return item;
    const auto complete = [&item](const QString& Path) {
        const QFileInfo present(Path);
        return present.isFile() && present.size() == item.Size;
    };
    if (complete(item.Target)) {
        item.Kind = TPullItem::pkComplete;
        return item;
    }
    const QString garbled = QDir(Folder).filePath(GarbledLocalFileName(title, Entry.Fid));
    // Where both names are one (an ASCII title), or differ only in capitals
    // on a file system that ignores them, the file found is Target itself.
    if (garbled.compare(item.Target, Qt::CaseInsensitive) != 0 && complete(garbled)) {
        item.Kind = TPullItem::pkComplete;
        item.Garbled = garbled;
    }
    return item;
}

TPullSpace PullSpace(const std::vector<TFileEntry>& Entries, const QString& Folder)
{
    TPullSpace space;
    for (const TFileEntry& entry : Entries) {
        const TPullItem item = PullItem(entry, Folder);
        if (item.Kind != TPullItem::pkFetch)
            continue;
        ++space.Files;
        const QFileInfo part(item.Target + QLatin1String(kPartSuffix));
        const qint64 reused = part.isFile() ? part.size() : 0;
        // A 10 MB entry with a 4 MB .part counts as 6 MB. The outer clamp keeps a .part larger
        // than its entry from lowering the sum for the others; the inner one makes a size of -1
        // count as 0.
        space.Needed += qMax<qint64>(0, qint64(qMax<qint32>(0, item.Size)) - reused);
    }
    space.Free = FreeBytes(Folder);
    return space;
}

qint64 FreeBytes(const QString& Path)
{
    if (FreeBytesProbe())
        return FreeBytesProbe()(Path);
    const QStorageInfo disk(Path);
    if (!disk.isValid() || !disk.isReady())
        return -1;
    return disk.bytesAvailable();
}

void SetFreeBytesProbe(std::function<qint64(const QString& Path)> Probe)
{
    FreeBytesProbe() = std::move(Probe);
}

QString ByteCountText(qint64 Bytes)
{
    constexpr double KB = 1024.0;
    const double bytes = double(Bytes);
    if (Bytes >= qint64(KB * KB * KB))
        return QString::number(bytes / (KB * KB * KB), 'f', 1) + QStringLiteral(" GB");
    if (Bytes >= qint64(KB * KB))
        return QString::number(bytes / (KB * KB), 'f', 1) + QStringLiteral(" MB");
    if (Bytes >= qint64(KB))
        return QString::number(bytes / KB, 'f', 1) + QStringLiteral(" kB");
    return WholeByteCount(Bytes);
}

TSpaceFigures PullSpaceFigures(const TPullSpace& Space)
{
    TSpaceFigures figures { ByteCountText(Space.Needed), ByteCountText(Space.Free) };
    if (figures.Needed == figures.Free)
        figures = { WholeByteCount(Space.Needed), WholeByteCount(Space.Free) };
    return figures;
}

QString PullSpaceQuestion(const TPullSpace& Space, const QString& Folder)
{
    const TSpaceFigures figures = PullSpaceFigures(Space);
    const QString files = Space.Files == 1 ? QStringLiteral("The file still to fetch needs")
                                           : QStringLiteral("The %1 files still to fetch need").arg(Space.Files);
    const QString free = Space.Free < 0 ? QStringLiteral("which does not say how much it has free")
                                        : QStringLiteral("which has %1 free").arg(figures.Free);
    // All four texts go in with one arg call, so a "%1" in the folder's name is not taken for a
    // place to fill.
    return QStringLiteral("%1 %2 on the disk of %3, %4.\n"
                          "\n"
                          "Start the download anyway? The run stops when the disk is full; the files that "
                          "arrived whole by then are kept.")
        .arg(files, Space.Free < 0 ? ByteCountText(Space.Needed) : figures.Needed, QDir::toNativeSeparators(Folder),
             free);
}

} // namespace vorlo
