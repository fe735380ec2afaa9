// Many files in one run: each listed item is fetched through the download
// path under a name of its own, as NAME.part until every announced byte has
// arrived. A run that is cut short and started again skips what is complete;
// a file that fails is recorded and the run goes on with the next, unless
// the cause lies with the disk or the folder (full, read-only, failing,
// gone): then no later file would fare better, and the run ends there. The
// command line's get fetches one file the same way.

#include "operations/audiotype.h"
#include "operations/filetransfer.h"
#include "operations/libraryrun.h"
#include "operations/localdisk.h"
#include "operations/pullplan.h"
#include "operations/transfer.h"
#include "platform/bytes.h"
#include "platform/filenames.h"
#include "session/filelistmodel.h"
#include "session/operation.h"
#include "session/session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <optional>

namespace {

// The run's progress in the status bar and one bar for the whole run; it
// says "Finished" once, at the run's end.
class TRunReporter : public TTransferReporter {
public:
    explicit TRunReporter(TSessionView& View)
        : FView(View)
    {
    }
    int FilesDone = 0;
    int FilesTotal = 0;
    qint64 BytesDone = 0; // of the files before the current one
    qint64 BytesTotal = 0;
    qint64 StartedMs = 0;

    void ShowStep(const QString&) override { Show(0); }
    void ShowOpened(qint32) override { FView.ShowProgress(BytesDone, BytesTotal); }
    void ShowProgress(qint32 Received, qint32) override { Show(Received); }
    void ShowFinished(qint32 Received, qint32, bool Surplus) override
    {
        if (Surplus)
            Show(Received);
    }
    void ShowClosed() override { }

private:
    void Show(qint64 Received)
    {
        const qint64 done = BytesDone + Received;
        FView.ShowProgress(done, BytesTotal);
        const qint64 elapsed = vorlo::SteadyMs() - StartedMs;
        FView.ShowStatusWithShortForm(
            QStringLiteral("Downloading"), vorlo::RunProgressText(FilesDone + 1, FilesTotal, done, BytesTotal, elapsed),
            vorlo::RunProgressShortText(FilesDone + 1, FilesTotal, done, BytesTotal, elapsed));
    }

    TSessionView& FView;
};

// A run that stopped early says why in Summary.
void RecordStop(const TOperation& Op, TPullSummary& Summary)
{
    switch (Op.Gate.Stopped()) {
    case TWaitResult::wrCancelled: Summary.Cancelled = true; break;
    case TWaitResult::wrUsbLost:
    case TWaitResult::wrPortLost: Summary.LinkLost = true; break;
    default: break;
    }
}

// The disk or the folder ended the run: why, in words that name Folder.
// Free: what the disk had free when writing failed; none: asked now.
void RecordDiskStop(TPullSummary& Summary, const TFileError& Error, const QString& Folder,
                    std::optional<qint64> Free = std::nullopt)
{
    Summary.DiskStop = Error;
    Summary.DiskStopText = vorlo::DiskStopText(Error, Folder, Free ? *Free : vorlo::FreeBytes(Folder));
}

// The name a complete file takes, given its ".part" file; none: Target itself.
using TFinalName = std::function<QString(const QString& PartFile)>;

// A file that could not be made: why, as the writer said it.
TDownloadEnd NotMade(const TFileError& Error, const QString& Doing)
{
    TDownloadEnd end;
    end.Error = Error;
    end.Failure = vorlo::FailedFileReason(Doing, Error);
    return end;
}

// An empty file of a run: complete as soon as it exists, under its final name.
TDownloadEnd CreateEmpty(const QString& Target, const TFinalName& FinalName)
{
    const QString part = Target + QLatin1String(vorlo::kPartSuffix);
    const QString made = FinalName ? part : Target;
    const std::unique_ptr<TLocalFile> empty = vorlo::NewLocalFile();
    TFileError error = empty->Open(made);
    if (!error.Failed())
        error = empty->Close();
    if (error.Failed())
        return NotMade(vorlo::WithFolderCheck(error, made), QStringLiteral("cannot create the file"));
    if (FinalName) {
        if (const TFileError failure = vorlo::WithFolderCheck(vorlo::RenameLocalFile(part, FinalName(part)), part);
            failure.Failed())
            return NotMade(failure, QStringLiteral("cannot rename the finished file"));
    }
    TDownloadEnd end;
    end.Complete = true;
    return end;
}

// One file to Target, as Target.part until it is complete, then renamed to
// Target or to the name FinalName gives; an empty one is created at once.
// Records how it ended in Summary, and returns it.
TDownloadEnd PullOne(const TOperation& Op, const QByteArray& Path, qint32 Size, const QString& Target,
                     const std::shared_ptr<TTransferReporter>& Reporter, TPullSummary& Summary,
                     const TFinalName& FinalName = {})
{
    TDownloadEnd end;
    if (Size == 0 && !Path.isEmpty()) {
        end = CreateEmpty(Target, FinalName);
    } else {
        const auto transfer = std::make_shared<TFileTransfer>(Op.View, Reporter, Target, true);
        transfer->SetFinalName(FinalName);
        try {
            end = vorlo::DownloadFile(Op, Path, Size, transfer);
        } catch (const EOperationAborted&) {
            // The console went away while a command was to be typed: the run
            // ends here, and its summary still tells what arrived.
            transfer->Abort(vorlo::StopReason(TWaitResult::wrPortLost));
            Op.Gate.StopFor(TWaitResult::wrPortLost);
            end.Failure = vorlo::StopReason(TWaitResult::wrPortLost);
        }
    }
    if (end.Complete) {
        ++Summary.Downloaded;
        return end;
    }
    const TPullFailure file { QFileInfo(Target).fileName(), end.Failure };
    // A file the local disk refused has failed, also when a stop came while
    // its rest was drained: no NAME.part of it stays to be fetched again.
    if (Op.Gate.StoppedEarly() && !end.Error.Failed())
        Summary.Stopped.append(file);
    else
        Summary.Failed.append(file);
    RecordStop(Op, Summary);
    return end;
}

struct TPullTodo {
    QByteArray Path;
    QString Target;
    qint32 Size;
    TFinalName FinalName; // none: the file keeps Target
};

// What the run fetches: the entries not yet complete in Folder; the sizes
// still unknown and the files complete already go to Summary.
std::vector<TPullTodo> PullTodo(const std::vector<TFileEntry>& Entries, const QString& Folder, TPullSummary& Summary)
{
    std::vector<TPullTodo> todo;
    for (const TFileEntry& entry : Entries) {
        const TPullItem item = vorlo::PullItem(entry, Folder);
        if (item.Kind == TPullItem::pkSizeUnknown) {
            Summary.SizeUnknown.append(item.Name);
            continue;
        }
        // A file an earlier version saved under a garbled name takes its
        // name now; one that cannot (a file in the way) is fetched again.
        if (item.Kind == TPullItem::pkComplete
            && (item.Garbled.isEmpty() || QFile::rename(item.Garbled, item.Target))) {
            ++Summary.Skipped;
            continue;
        }
        todo.push_back({ entry.Path, item.Target, item.Size, {} });
    }
    return todo;
}

// The name a complete file of a library run takes: with the audio type its
// first bytes say, else its codec tag, when the pattern ends in ".{ext}".
TFinalName LibraryFinalName(const QString& Folder, const vorlo::TLocalName& Name, const QString& CodecTag)
{
    if (!Name.HasExt)
        return {};
    return [Folder, Name, CodecTag](const QString& PartFile) {
        QFile file(PartFile);
        QByteArray head;
        if (file.open(QIODevice::ReadOnly))
            head = file.read(vorlo::kAudioHeadBytes);
        return QDir(Folder).filePath(Name.FinalPath(vorlo::AudioFileExtension(head, CodecTag)));
    };
}

// "Artist/Album/Title [1a0c70]": a library file's path without ".part" or its type.
QString BasePath(const vorlo::TLocalName& Name)
{
    return Name.Folders.isEmpty() ? Name.Base : Name.FolderPath() + QLatin1Char('/') + Name.Base;
}

// What a library run fetches; the files not tried and those complete already go to Summary.
std::vector<TPullTodo> LibraryTodo(const std::vector<TLibraryRunFile>& Files, const QString& Folder,
                                   TPullSummary& Summary)
{
    std::vector<TPullTodo> todo;
    const QDir root(Folder);
    for (const TLibraryRunFile& file : Files) {
        switch (file.Kind) {
        case TLibraryRunFile::lkSizeUnknown: Summary.SizeUnknown.append(BasePath(file.Name)); break;
        case TLibraryRunFile::lkComplete: ++Summary.Skipped; break;
        case TLibraryRunFile::lkTooLarge:
            Summary.Failed.append(
                { BasePath(file.Name), QStringLiteral("larger than 2 GB, which one transfer cannot announce") });
            break;
        case TLibraryRunFile::lkFetch:
            // Its folders are made when its turn comes; one that cannot be
            // made fails this file alone, as its .part cannot be created.
            todo.push_back({ file.Path, root.filePath(BasePath(file.Name)), qint32(file.Size.value_or(0)),
                             LibraryFinalName(Folder, file.Name, file.CodecTag) });
            break;
        }
    }
    return todo;
}

void RunTodo(const TOperation& Op, const std::vector<TPullTodo>& todo, TPullSummary& Summary)
{
    const auto run = std::make_shared<TRunReporter>(Op.View);
    // Whichever way the run ends, the bar goes.
    const auto endRun = qScopeGuard([&Op] { Op.View.ShowProgress(0, 0); });
    for (const TPullTodo& file : todo)
        run->BytesTotal += qMax<qint32>(0, file.Size);
    run->FilesTotal = int(todo.size());
    run->StartedMs = vorlo::SteadyMs();

    for (size_t i = 0; i < todo.size(); ++i) {
        // A Cancel or a lost link while the last file's prompt was drained
        // ends the run here: nothing of the next file is typed.
        if (!Op.Gate.MayTypeNextStep()) {
            RecordStop(Op, Summary);
            Summary.NotStarted = int(todo.size() - i);
            break;
        }
        // A folder that went during the run (removed, its disk unplugged)
        // is not made again: the run ends as for a full disk.
        if (!QFileInfo(Summary.Folder).isDir()) {
            RecordDiskStop(Summary, { TFileError::feFolderGone, QString() }, Summary.Folder);
            Summary.NotStarted = int(todo.size() - i);
            break;
        }
        QDir().mkpath(QFileInfo(todo[i].Target).absolutePath());
        const TDownloadEnd end
            = PullOne(Op, todo[i].Path, todo[i].Size, todo[i].Target, run, Summary, todo[i].FinalName);
        ++run->FilesDone;
        run->BytesDone += qMax<qint32>(0, todo[i].Size);
        // The disk or the folder refused the file: no later one would fare
        // better. The file's rest has been drained, so the player is at its
        // prompt with nothing more on its way.
        if (end.Error.EndsRun()) {
            RecordDiskStop(Summary, end.Error, Summary.Folder, end.FreeAtFailure);
            Summary.NotStarted = int(todo.size() - i - 1);
            break;
        }
    }
    if (Op.Gate.StoppedEarly() && Op.Gate.Stopped() != TWaitResult::wrCancelled)
        Op.EndStopped(QStringLiteral("Downloading"));
    else
        Op.SetStatus(QStringLiteral("Finished"), vorlo::PullSummaryLine(Summary));
}

} // namespace

bool TVorloSession::Pull(const std::vector<TFileEntry>& Entries, const QString& Folder, TPullSummary& Summary)
{
    return RunOperation(TOperationGate::ofDeviceOperation, [&](const TOperation& Op) {
        Summary = TPullSummary();
        Summary.Folder = Folder;
        RunTodo(Op, PullTodo(Entries, Folder, Summary), Summary);
    });
}

bool TVorloSession::PullLibrary(const std::vector<TLibraryRunFile>& Files, const QString& Folder,
                                TPullSummary& Summary)
{
    return RunOperation(TOperationGate::ofDeviceOperation, [&](const TOperation& Op) {
        Summary = TPullSummary();
        Summary.Folder = Folder;
        RunTodo(Op, LibraryTodo(Files, Folder, Summary), Summary);
    });
}

bool TVorloSession::GetToFile(const QByteArray& Path, qint32 Size, const QString& Target, TPullSummary& Summary)
{
    return RunOperation(TOperationGate::ofDeviceOperation, [&](const TOperation& Op) {
        Summary = TPullSummary();
        const TDownloadEnd end = PullOne(Op, Path, Size, Target, SingleFileReporter(Op.View), Summary);
        if (end.Error.EndsRun())
            RecordDiskStop(Summary, end.Error, QFileInfo(Target).absolutePath(), end.FreeAtFailure);
    });
}
