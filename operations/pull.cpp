// Many files in one run: each listed item is fetched through the download
// path under a name of its own, as NAME.part until every announced byte has
// arrived. A run that is cut short and started again skips what is complete;
// a file that fails is recorded and the run goes on with the next.

#include "session/session.h"

#include "operations/pullplan.h"
#include "operations/transfer.h"
#include "platform/bytes.h"
#include "session/filelistmodel.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <chrono>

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
    // Whichever way the run ends, a later single download shows its own
    // progress and asks for its file again.
    const auto endRun = qScopeGuard([this] {
        FRun = TRunProgress();
        FView.ShowProgress(0, 0);
    });
    for (const TFileEntry& entry : Entries) {
        const TPullItem item = vorlo::PullItem(entry, Folder);
        if (item.Kind == TPullItem::pkSizeUnknown) {
            Summary.SizeUnknown.append(item.Name);
            continue;
        }
        if (item.Kind == TPullItem::pkComplete) {
            ++Summary.Skipped;
            continue;
        }
        todo.push_back({ &entry, item.Target, item.Size });
        FRun.BytesTotal += qMax<qint32>(0, item.Size);
    }
    FRun.FilesTotal = int(todo.size());
    FRun.StartedMs = vorlo::SteadyMs();

    for (size_t i = 0; i < todo.size(); ++i) {
        // A Cancel or a lost link while the last file's prompt was drained
        // ends the run here: nothing of the next file is typed.
        if (!StoppedEarly() && FOperation.Stop == TStopRequest::srCancel)
            FOperation.Stopped = TWaitResult::wrCancelled;
        else if (!StoppedEarly() && FOperation.Stop == TStopRequest::srClose)
            FOperation.Stopped = TWaitResult::wrClosing;
        else if (!StoppedEarly() && FUsbLinkLost)
            FOperation.Stopped = TWaitResult::wrUsbLost;
        if (StoppedEarly()) {
            RecordStop(Summary);
            Summary.NotStarted = int(todo.size() - i);
            break;
        }
        const TTodo& file = todo[i];
        PullOne(file.Entry->Path, file.Size, file.Target, Summary);
        ++FRun.FilesDone;
        FRun.BytesDone += qMax<qint32>(0, file.Size);
    }
    if (StoppedEarly() && FOperation.Stopped != TWaitResult::wrCancelled)
        EndStopped(QStringLiteral("Downloading"));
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
    const auto record = [&](const TDownloadEnd& end) {
        if (end.Complete) {
            ++Summary.Downloaded;
            return;
        }
        Summary.Failed.append({ QFileInfo(Target).fileName(), end.Failure });
        RecordStop(Summary);
    };
    if (Size == 0 && !Path.isEmpty()) {
        // Nothing to transfer: the empty file is complete as soon as it exists.
        QFile empty(Target);
        TDownloadEnd end;
        end.Complete = empty.open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (!end.Complete)
            end.Failure = QStringLiteral("cannot create the file: ") + empty.errorString();
        record(end);
        return;
    }
    FDownloadTarget = Target;
    const auto clearTarget = qScopeGuard([this] { FDownloadTarget.clear(); });
    try {
        record(DownloadFile(Path, Size));
    } catch (const EOperationAborted&) {
        // The console went away while a command was to be typed: the run
        // ends here, and its summary still tells what arrived.
        AbortDownload(QStringLiteral("serial port lost"));
        FDownloadStep = TDownloadStep::dsNone;
        FOperation.Stopped = TWaitResult::wrPortLost;
        TDownloadEnd end;
        end.Failure = StopReason();
        record(end);
    }
}

void TVorloSession::RecordStop(TPullSummary& Summary) const
{
    switch (FOperation.Stopped) {
    case TWaitResult::wrCancelled: Summary.Cancelled = true; break;
    case TWaitResult::wrUsbLost:
    case TWaitResult::wrPortLost: Summary.LinkLost = true; break;
    default: break;
    }
}
