// Many files in one run: each listed item is fetched through the download
// path under a name of its own, as NAME.part until every announced byte has
// arrived. A run that is cut short and started again skips what is complete;
// a file that fails is recorded and the run goes on with the next.

#include "session/session.h"

#include "operations/transfer.h"
#include "platform/bytes.h"
#include "session/filelistmodel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <chrono>

namespace {

const QString kDownloading = QStringLiteral("Downloading");

qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A file under its final name with the announced size is complete: only a
// complete file is ever renamed to it.
bool Complete(const QString& Target, qint32 Size)
{
    const QFileInfo info(Target);
    return info.isFile() && info.size() == Size;
}

} // namespace

bool TVorloSession::Pull(const std::vector<TFileEntry>& Entries, const QString& Folder, TPullSummary& Summary)
{
    const TOperationScope operation(*this, ofCancellable | ofNeedsUsb);
    if (operation.Refused())
        return false;
    Summary = TPullSummary();

    struct TTodo {
        const TFileEntry* Entry;
        QString Target;
        qint32 Size;
    };
    std::vector<TTodo> todo;
    FRun = TRunProgress();
    for (const TFileEntry& entry : Entries) {
        const QString name = vorlo::LocalFileName(entry.WholeTitle.isEmpty() ? entry.Title : entry.WholeTitle, entry.Fid);
        if (entry.Size == "TBA") {
            Summary.SizeUnknown.append(name);
            continue;
        }
        const qint32 size = vorlo::DecimalOrZero(entry.Size);
        const QString target = QDir(Folder).filePath(name);
        if (size > 0 && Complete(target, size)) {
            ++Summary.Skipped;
            continue;
        }
        todo.push_back({ &entry, target, size });
        FRun.BytesTotal += qMax<qint32>(0, size);
    }
    FRun.FilesTotal = int(todo.size());
    FRun.StartedMs = SteadyMs();

    for (const TTodo& file : todo) {
        PullOne(file.Entry->Path, file.Size, file.Target, Summary);
        ++FRun.FilesDone;
        FRun.BytesDone += qMax<qint32>(0, file.Size);
        if (Summary.Cancelled || Summary.LinkLost || StoppedEarly())
            break;
    }
    FRun = TRunProgress();
    if (StoppedEarly() && FOperation.Stopped != TWaitResult::wrCancelled)
        EndStopped(kDownloading);
    else
        SetStatus(QStringLiteral("Finished"), vorlo::PullSummaryLine(Summary));
    return true;
}

bool TVorloSession::GetToFile(const QByteArray& Path, qint32 Size, const QString& Target, TPullSummary& Summary)
{
    const TOperationScope operation(*this, ofCancellable | ofNeedsUsb);
    if (operation.Refused())
        return false;
    Summary = TPullSummary();
    PullOne(Path, Size, Target, Summary);
    return true;
}

void TVorloSession::PullOne(const QByteArray& Path, qint32 Size, const QString& Target, TPullSummary& Summary)
{
    FDownloadTarget = Target;
    const TDownloadEnd end = DownloadFile(Path, Size);
    FDownloadTarget.clear();
    if (end.Complete) {
        ++Summary.Downloaded;
        return;
    }
    Summary.Failed.append({ QFileInfo(Target).fileName(), end.Failure });
    switch (FOperation.Stopped) {
    case TWaitResult::wrCancelled: Summary.Cancelled = true; break;
    case TWaitResult::wrUsbLost:
    case TWaitResult::wrPortLost: Summary.LinkLost = true; break;
    default: break;
    }
}
