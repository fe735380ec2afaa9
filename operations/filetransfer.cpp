#include "operations/filetransfer.h"

#include "console/channel.h"
#include "operations/localdisk.h"
#include "operations/pullplan.h"
#include "operations/transfer.h"
#include "platform/bytes.h"
#include "platform/filenames.h"
#include "session/operation.h"
#include "session/sessionview.h"
#include "session/steps.h"
#include "session/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

// The reason Cancel gives; the status then reads plainly "Cancelled".
const QString kCancelledByUser = QStringLiteral("cancelled");
const QString kDownloading = QStringLiteral("Downloading");
const QString kEndedShort = QStringLiteral("the transfer ended short");
const QString kCannotWrite = QStringLiteral("cannot write the file");

// A file written to a name of its own (no Save dialog, so nobody watches
// it) ends short when its cat's prompt has come and no byte has followed for
// this long. The console and the USB link are separate paths, so the prompt
// can come before the last bytes; those are then only the link's buffers
// away, well within this time even at a real player's 1.2 MB/s.
constexpr qint64 ShortTransferQuietMs = 2000;
// Showing the progress costs more than writing a batch: it is shown at most
// this often, and at the end.
constexpr qint64 ProgressEveryMs = 100;

class TSingleFileReporter : public TTransferReporter {
public:
    explicit TSingleFileReporter(TSessionView& View)
        : FView(View)
    {
    }
    void ShowStep(const QString& Detail) override { FView.ShowStatus(kDownloading, Detail); }
    void ShowOpened(qint32 Size) override
    {
        FView.ShowProgress(0, Size);
        FView.ShowStatus(QStringLiteral("Ready for"), QString::number(Size) + QStringLiteral(" bytes"));
    }
    void ShowProgress(qint32 Received, qint32 Size) override
    {
        FView.ShowProgress(Received, Size);
        FView.ShowStatus(kDownloading, vorlo::DownloadProgressText(Received, Size));
    }
    void ShowFinished(qint32 Received, qint32 Size, bool Surplus) override
    {
        FView.ShowStatus(QStringLiteral("Finished"), Surplus ? QString() : vorlo::DownloadProgressText(Received, Size));
    }
    void ShowClosed() override { FView.ShowProgress(0, 0); }

private:
    TSessionView& FView;
};

// Ends the transfer early: the target closed, the batches still on their way dropped.
void StopTransfer(const TOperation& Op, TFileTransfer& Transfer, const QString& Reason)
{
    Transfer.Abort(Reason);
    Op.Replies.Withdraw(Transfer);
}

// The size marker typed and awaited after its echo's prompt. Giving up the
// wait for the marker gives up the download.
bool AskForSizeMarker(const TOperation& Op, qint32 Size, const std::shared_ptr<TFileTransfer>& Transfer)
{
    // The marker is taken only in tmIdle, which this takes over from a mode
    // an operation whose closing marker never came left behind.
    Transfer->AwaitSizeMarker();
    Op.Replies.Expect(tmIdle, Transfer);
    Op.Console.SendSerialCommand(vorlo::SizeMarkerCommand(Size));
    Transfer->Reporter().ShowStep(QStringLiteral("Init"));
    const QByteArray marker = vorlo::kSizeMarkerWord + QByteArray::number(Size) + ';';
    const TWaitResult result = Op.Waits.Wait(
        TAwait::PromptThenReply(Op.Steps.Prompt(), 1, marker, [Transfer] { return Transfer->Announced(); }));
    return Op.Gate.GoOn(result) && result == TWaitResult::wrSeen;
}

// Opens the target once the marker is back; false, with why in End, when
// none is open.
bool OpenTransferTarget(const TOperation& Op, const std::shared_ptr<TFileTransfer>& Transfer, TDownloadEnd& End)
{
    QString fileName;
    if (!Transfer->ChooseTarget(fileName)) {
        Op.SetStatus(kDownloading, QStringLiteral("Cancelled"));
        End.Failure = kCancelledByUser;
        return false;
    }
    // The dialog lets events run. A Cancel, a lost link or the window closing
    // that came meanwhile ends the download as it would have ended the wait
    // for the marker: no file is created and no cat typed.
    TWaitResult meanwhile = TWaitResult::wrSeen;
    if (Op.Gate.CloseRequested())
        meanwhile = TWaitResult::wrClosing;
    else if (!Op.Console.Connected())
        meanwhile = TWaitResult::wrPortLost;
    if (!Op.Gate.GoOn(meanwhile)) {
        End.Failure = vorlo::StopReason(Op.Gate.Stopped());
        StopTransfer(Op, *Transfer, End.Failure);
        return false;
    }
    if (!Transfer->OpenTarget(fileName)) {
        End.Error = Transfer->Error();
        End.Failure = vorlo::FailedFileReason(QStringLiteral("cannot create the file"), End.Error);
        return false;
    }
    Op.Replies.Expect(tmDownload, Transfer);
    return true;
}

// The cat typed and its bytes taken until the target is closed, complete or
// not; then the cat's prompt.
void TakeBytes(const TOperation& Op, const QByteArray& Path, const std::shared_ptr<TFileTransfer>& Transfer)
{
    Transfer->Reporter().ShowStep(QStringLiteral("Starting to Download \"") + vorlo::BytesToText(Path)
                                  + QLatin1Char('"'));
    Op.Console.SendSerialCommand(vorlo::CatToUsbCommand(Path));
    // A file with a name of its own ends short once its cat has ended (its
    // prompt is in) and the link has stayed quiet; a file the user chose
    // waits for its bytes until the user cancels. The bytes may take long on
    // a slow link: no question while they come, also while they are
    // drained after the local file could not be written.
    TAwait bytes = TAwait::UsbReply(QByteArray(), [Transfer] { return !Transfer->Receiving(); });
    bytes.AskWhenLate = false;
    if (Transfer->Named()) {
        bytes.Text = Op.Steps.Prompt();
        bytes.QuietMs = ShortTransferQuietMs;
    }
    if (!Op.Gate.GoOn(Op.Waits.Wait(bytes)))
        StopTransfer(Op, *Transfer, vorlo::StopReason(Op.Gate.Stopped()));
    else if (Transfer->Receiving())
        StopTransfer(Op, *Transfer, kEndedShort);
    // Whichever way the transfer ended, the player's cat ends with a prompt;
    // awaited here, it can never end the first wait of the next operation.
    Op.Steps.DrainPrompt();
}

// The box of a file the user chose that could not be written: why, in the
// system's words or, for a cause that lies with the disk, in plain words
// naming its folder with what to do.
// Removes a file a download made and could not finish. Only a plain file:
// a target the user chose may be a device or a link, which stays as it is.
void RemovePartial(const QString& FileName)
{
    const QFileInfo file(FileName);
    if (file.isFile() && !file.isSymLink())
        QFile::remove(FileName);
}

QString FileErrorText(const QString& FileName, const TFileError& Error, qint64 Free)
{
    const QString head = QStringLiteral("Cannot write the file \"") + QDir::toNativeSeparators(FileName)
        + QStringLiteral("\":\n");
    if (!Error.EndsRun())
        return head + Error.Reason + QStringLiteral("\n\nThe download was stopped.");
    const QString folder = QFileInfo(FileName).absolutePath();
    return head + vorlo::DiskStopText(Error, folder, Free)
        + QStringLiteral("\n\nThe download was stopped, and nothing of it was kept.\n") + vorlo::DiskStopRemedy(Error)
        + QStringLiteral(", then download it again.");
}

} // namespace

std::shared_ptr<TTransferReporter> SingleFileReporter(TSessionView& View)
{
    return std::make_shared<TSingleFileReporter>(View);
}

TFileTransfer::TFileTransfer(TSessionView& View, std::shared_ptr<TTransferReporter> Reporter, QString Target,
                             bool Named)
    : FView(View)
    , FReporter(std::move(Reporter))
    , FTarget(std::move(Target))
    , FNamed(Named)
{
}

bool TFileTransfer::Take(const QByteArray& Data)
{
    return Receiving() ? HandleDownloadData(Data) : HandleDownloadHeader(Data);
}

void TFileTransfer::AwaitSizeMarker()
{
    FHeaderPending.clear();
    FStep = TStep::tsAwaitingMarker;
}

bool TFileTransfer::HandleDownloadHeader(const QByteArray& Data)
{
    // Only a download that has sent its marker and still waits takes one.
    if (FStep != TStep::tsAwaitingMarker)
        return false;
    // The link may cut the marker line into several batches: it is gathered
    // first; a whole marker in one batch is read at once.
    const QByteArray gathered = vorlo::GatherSizeMarker(FHeaderPending, Data);
    if (gathered.isEmpty())
        return false;
    const vorlo::TSizeMarker marker = vorlo::ParseSizeMarker(gathered);
    if (!marker.Found)
        return false;
    if (!marker.HasEnd) {
        FView.ShowStatus(QStringLiteral("Invalid Byte Count"), QString());
        return false;
    }
    FSize = marker.Size;
    FReceived = 0;
    if (marker.Size <= 0)
        return false;
    FStep = TStep::tsAnnounced;
    return true;
}

bool TFileTransfer::HandleDownloadData(const QByteArray& Data)
{
    const vorlo::TBatchTake take = vorlo::TakeDownloadBytes(FSize, FReceived, Data.size());
    // Handed to the system before returning, so the file always holds every
    // byte received so far. A failure stops the writing; the rest of the
    // file's bytes are still counted, and dropped, up to the announced count,
    // so no byte of this file can pass for the next reply. Nothing goes back
    // to the USB reader, which keeps running.
    if (FStep == TStep::tsOpen) {
        if (const TFileError error = FFile->Write(Data.constData(), take.Take); error.Failed())
            StopWriting(error);
    }
    if (FStep == TStep::tsDraining) {
        FReceived += qint32(take.Take);
        if (!take.Finished)
            return false;
        FStep = TStep::tsClosed;
        return true;
    }
    if (take.Surplus) {
        FReceived = FSize;
        FReporter->ShowFinished(FReceived, FSize, true);
        CloseTarget();
        return true;
    }
    FReceived += qint32(Data.size());
    const qint64 now = vorlo::SteadyMs();
    if (take.Finished || now - FShownAt >= ProgressEveryMs) {
        FShownAt = now;
        FReporter->ShowProgress(FReceived, FSize);
    }
    if (!take.Finished)
        return false;
    FReporter->ShowFinished(FReceived, FSize, false);
    CloseTarget();
    return true;
}

bool TFileTransfer::ChooseTarget(QString& FileName)
{
    // A file with a name of its own is written as NAME.part until it is
    // complete; another goes where the user chooses.
    FileName = FNamed ? FTarget + QLatin1String(vorlo::kPartSuffix) : FTarget;
    return FNamed || FView.ChooseSaveFile(FileName);
}

bool TFileTransfer::OpenTarget(const QString& FileName)
{
    FFileName = FileName;
    FFile = vorlo::NewLocalFile();
    // An existing file is replaced without a question, as the dialog allows.
    if (const TFileError error = FFile->Open(FileName); error.Failed()) {
        FError = vorlo::WithFolderCheck(error, FileName);
        FStep = TStep::tsNone;
        FView.ShowStatus(kDownloading, QStringLiteral("Cannot write the file"));
        if (!FNamed)
            ShowFileError();
        return false;
    }
    FStep = TStep::tsOpen;
    FShownAt = 0;
    FReporter->ShowOpened(FSize);
    return true;
}

void TFileTransfer::Abort(const QString& Reason)
{
    if (FStep == TStep::tsDraining) {
        FStep = TStep::tsClosed;
    } else if (Open()) {
        CloseTarget();
        FView.ShowStatus(QStringLiteral("Download incomplete"), vorlo::IncompleteDetail(FReceived, FSize, Reason));
    } else if (FStep == TStep::tsAwaitingMarker || FStep == TStep::tsAnnounced) {
        FStep = TStep::tsNone;
        FView.ShowStatus(kDownloading, Reason == kCancelledByUser ? QStringLiteral("Cancelled")
                                                                  : QStringLiteral("Cancelled: ") + Reason);
    }
}

void TFileTransfer::CloseTarget()
{
    if (!Open())
        return;
    // A failure to close (a network disk's late full-disk report) makes the file incomplete.
    if (const TFileError error = FFile->Close(); error.Failed() && !FError.Failed())
        FError = vorlo::WithFolderCheck(error, FFileName);
    FStep = TStep::tsClosed;
    FReporter->ShowClosed();
}

void TFileTransfer::StopWriting(const TFileError& Error)
{
    FError = vorlo::WithFolderCheck(Error, FFileName);
    FFile->Close();
    // Asked before the partial file goes, which gives its room back.
    FFreeAtFailure = vorlo::FreeBytes(QFileInfo(FFileName).absolutePath());
    RemovePartial(FFileName);
    FStep = TStep::tsDraining;
    FReporter->ShowClosed();
    FView.ShowStatus(QStringLiteral("Download incomplete"),
                     vorlo::IncompleteDetail(FReceived, FSize, vorlo::FailedFileReason(kCannotWrite, FError)));
}

TDownloadEnd TFileTransfer::Finish(TWaitResult Stopped)
{
    TDownloadEnd end;
    end.Error = FError;
    end.FreeAtFailure = FFreeAtFailure;
    end.Complete = !FError.Failed() && FReceived >= FSize;
    if (!end.Complete) {
        end.Failure = FError.Failed()               ? vorlo::FailedFileReason(kCannotWrite, FError)
            : Stopped != TWaitResult::wrSeen ? vorlo::StopReason(Stopped)
                                             : vorlo::IncompleteDetail(FReceived, FSize, kEndedShort);
    } else if (FNamed) {
        // Only a complete file takes its name: what stands under it is
        // never short, and a cut run leaves only ".part" files behind.
        const QString part = FTarget + QLatin1String(vorlo::kPartSuffix);
        const QString final = FFinalName ? FFinalName(part) : FTarget;
        const TFileError error = vorlo::WithFolderCheck(vorlo::RenameLocalFile(part, final), part);
        if (error.Failed()) {
            end.Complete = false;
            end.Error = error;
            end.Failure = vorlo::FailedFileReason(QStringLiteral("cannot rename the finished file"), error);
            if (error.EndsRun())
                RemovePartial(part);
        }
    }
    if (FError.Failed() && !FNamed)
        ShowFileError();
    return end;
}

void TFileTransfer::ShowFileError() const
{
    const qint64 free = FFreeAtFailure ? *FFreeAtFailure : vorlo::FreeBytes(QFileInfo(FFileName).absolutePath());
    FView.MessageBox(QStringLiteral("Error"), FileErrorText(FFileName, FError, free), TMsgIcon::Error,
                     { TMsgButton::OK });
}

namespace vorlo {

TDownloadEnd DownloadFile(const TOperation& Op, const QByteArray& Path, qint32 Size,
                          const std::shared_ptr<TFileTransfer>& Transfer)
{
    TDownloadEnd end;
    if (Path.isEmpty() || Size <= 0) {
        Op.SetStatus(kDownloading, QStringLiteral("Invalid File Details"));
        end.Failure = Path.isEmpty() ? QStringLiteral("no path on the player")
                                     : QStringLiteral("the listed size is not a byte count");
        return end;
    }
    // However it ends, what the player still sends for it goes nowhere.
    const auto withdraw = qScopeGuard([&Op, &Transfer] { Op.Replies.Withdraw(*Transfer); });
    if (!AskForSizeMarker(Op, Size, Transfer)) {
        const bool stopped = Op.Gate.StoppedEarly();
        StopTransfer(Op, *Transfer, stopped ? StopReason(Op.Gate.Stopped()) : kCancelledByUser);
        end.Failure = stopped ? StopReason(Op.Gate.Stopped()) : QStringLiteral("the size marker did not come back");
        return end;
    }
    if (!OpenTransferTarget(Op, Transfer, end))
        return end;
    TakeBytes(Op, Path, Transfer);
    return Transfer->Finish(Op.Gate.Stopped());
}

QString StopReason(TWaitResult Stopped)
{
    switch (Stopped) {
    case TWaitResult::wrUsbLost: return QStringLiteral("USB link lost");
    case TWaitResult::wrPortLost: return QStringLiteral("serial port lost");
    case TWaitResult::wrClosing: return QStringLiteral("window closed");
    default: return kCancelledByUser;
    }
}

} // namespace vorlo
