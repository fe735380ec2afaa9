// The file download. A size marker travels through the player and back over
// USB; once it is back the user chooses the local file, and only then is the
// file's cat typed, so no byte can arrive before the target is open. The
// bytes are written and flushed batch by batch. The download ends when the
// announced count has arrived and the player's cat has ended, or early (the
// user's Cancel, a lost link, the window closing), the partial file then
// closed and reported incomplete.

#include "session/session.h"

#include "console/serialtext.h"
#include "operations/transfer.h"
#include "platform/bytes.h"
#include "platform/comport.h"
#include "session/filelistmodel.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <chrono>

namespace {

// The reason Cancel gives; the status then reads plainly "Cancelled".
const QString kCancelledByUser = QStringLiteral("cancelled");
const QString kDownloading = QStringLiteral("Downloading");
const QString kEndedShort = QStringLiteral("the transfer ended short");

// A file written to a name of its own (no Save dialog, so nobody watches
// it) ends short when its cat's prompt has come and no byte has followed for
// this long. The console and the USB link are separate paths, so the prompt
// can come before the last bytes; those are then only the link's buffers
// away, well within this time even at a real player's 1.2 MB/s.
constexpr qint64 ShortTransferQuietMs = 2000;


} // namespace

bool TVorloSession::GetSelected(const TFileEntry& Entry)
{
    const TOperationScope operation(*this, ofCancellable | ofNeedsUsb);
    if (operation.Refused())
        return false;
    FDownloadFileName = vorlo::SafeFileName(vorlo::BytesToText(Entry.Title));
    DownloadFile(Entry.Path, vorlo::DecimalOrZero(Entry.Size));
    return true;
}

TVorloSession::TDownloadEnd TVorloSession::DownloadFile(const QByteArray& Path, qint32 Size)
{
    TDownloadEnd end;
    if (Path.isEmpty() || Size <= 0) {
        SetStatus(kDownloading, QStringLiteral("Invalid File Details"));
        end.Failure = Path.isEmpty() ? QStringLiteral("no path on the player")
                                     : QStringLiteral("the listed size is not a byte count");
        return end;
    }
    // The size marker is recognised only in tmIdle; a mode left behind by an
    // operation whose closing marker never came would swallow it.
    FMode = tmIdle;
    FDownloadCancelled = false;
    FDownloadHeaderBuffer.clear();
    FDownloadStep = TDownloadStep::dsAwaitingMarker;
    FDownloadFailure.clear();

    // The marker's handler takes the announced count; the Save dialog opens
    // here, once the wait has seen it, not inside the USB reader's hand-over.
    SendSerialCommand(vorlo::SizeMarkerCommand(Size));
    ShowDownloadStep(QStringLiteral("Init"));
    const bool announced = GoOn(WaitForPrompt(1)) && WaitForSizeMarker(Size);
    if (!announced) {
        AbortDownload(StoppedEarly() ? StopReason() : kCancelledByUser);
        FDownloadStep = TDownloadStep::dsNone;
        end.Failure = StoppedEarly() ? StopReason() : QStringLiteral("the size marker did not come back");
        return end;
    }

    OpenDownloadFile(true);
    if (!FDownloadOpen) {
        // A target that could not be created has said so already.
        if (FDownloadCancelled)
            SetStatus(kDownloading, QStringLiteral("Cancelled"));
        end.Failure = FDownloadCancelled          ? kCancelledByUser
            : !FDownloadFailure.isEmpty()          ? QStringLiteral("cannot create the file: ") + FDownloadFailure
                                                   : StopReason();
        FDownloadCancelled = false;
        FDownloadFailure.clear();
        FDownloadStep = TDownloadStep::dsNone;
        OpenDownloadFile(false);
        return end;
    }
    if (FRun.FilesTotal == 0)
        SetStatus(QStringLiteral("Ready for"), QString::number(FDownloadSize) + QStringLiteral(" bytes"));
    ShowDownloadStep(QStringLiteral("Starting to Download \"") + vorlo::BytesToText(Path) + QLatin1Char('"'));
    SendSerialCommand(vorlo::CatToUsbCommand(Path));
    FDownloadStep = TDownloadStep::dsTransferring;

    // A file with a name of its own ends short once its cat has ended (its
    // prompt is in) and the link has stayed quiet; a file the user chose
    // waits for its bytes until the user cancels.
    const bool namedTarget = !FDownloadTarget.isEmpty();
    const QByteArray prompt = vorlo::AnsiLower(vorlo::TextToBytes(FView.ShellPromptText()));
    qsizetype promptSearched = 0;
    qint64 promptAt = -1;
    FDownloadBatchAt = 0;
    const auto endedShort = [&]() {
        if (!namedTarget)
            return false;
        if (promptAt < 0) {
            if (!vorlo::FindNewText(FSerialBuffer, promptSearched, prompt))
                return false;
            promptAt = vorlo::SteadyMs();
        }
        return vorlo::SteadyMs() - qMax(promptAt, FDownloadBatchAt) >= ShortTransferQuietMs;
    };
    // The bytes may take long on a slow link: no question while they come.
    TAwait transfer = TAwait::UsbReply(QByteArray(), [this, &endedShort] { return !FDownloadOpen || endedShort(); });
    transfer.AskWhenLate = false;
    if (!GoOn(Wait(transfer)))
        AbortDownload(StopReason());
    else if (FDownloadOpen)
        AbortDownload(kEndedShort);
    FDownloadStep = TDownloadStep::dsNone;
    // Whichever way the transfer ended, the player's cat ends with a prompt;
    // awaited here, it can never end the first wait of the next operation.
    DrainPrompt();

    end.Complete = FDownloadFailure.isEmpty() && FDownloadReceived >= FDownloadSize;
    if (!end.Complete) {
        end.Failure = !FDownloadFailure.isEmpty() ? QStringLiteral("cannot write the file: ") + FDownloadFailure
            : StoppedEarly()                       ? StopReason()
                                                   : vorlo::IncompleteDetail(FDownloadReceived, FDownloadSize, kEndedShort);
    } else if (!FDownloadTarget.isEmpty()) {
        // Only a complete file takes its name: what stands under it is
        // never short, and a cut run leaves only ".part" files behind.
        const QString part = FDownloadTarget + QLatin1String(vorlo::kPartSuffix);
        if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(FDownloadTarget).constData()) != 0) {
            end.Complete = false;
            end.Failure = QStringLiteral("cannot rename the finished file: ") + QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    if (!FDownloadFailure.isEmpty() && FDownloadTarget.isEmpty())
        FView.MessageBox(QStringLiteral("Error"), FileErrorText(FDownloadFileName, FDownloadFailure), TMsgIcon::Error,
                         { TMsgButton::OK });
    FDownloadFailure.clear();
    return end;
}

bool TVorloSession::WaitForSizeMarker(qint32 Size)
{
    const QByteArray marker = vorlo::kSizeMarkerWord + QByteArray::number(Size) + ';';
    const TWaitResult result = Wait(TAwait::UsbReply(marker, [this] { return FDownloadStep == TDownloadStep::dsAnnounced; }));
    // Giving up the wait for the marker gives up the download.
    return GoOn(result) && result == TWaitResult::wrSeen;
}

void TVorloSession::HandleDownloadHeader(const QByteArray& Data)
{
    if (FMode != tmIdle)
        return;
    // Only a download that has sent its marker and still waits takes one; a
    // marker that comes later is stray output like any other.
    if (FDownloadStep != TDownloadStep::dsAwaitingMarker)
        return;
    // The link may cut the marker line into several batches: it is gathered
    // first; a whole marker in one batch is read at once.
    const QByteArray gathered = vorlo::GatherSizeMarker(FDownloadHeaderBuffer, Data);
    if (gathered.isEmpty())
        return;
    const vorlo::TSizeMarker marker = vorlo::ParseSizeMarker(gathered);
    if (!marker.Found)
        return;
    if (!marker.HasEnd) {
        SetStatus(QStringLiteral("Invalid Byte Count"), QString());
        return;
    }
    FDownloadSize = marker.Size;
    FDownloadReceived = 0;
    if (marker.Size > 0)
        FDownloadStep = TDownloadStep::dsAnnounced;
}

void TVorloSession::HandleDownloadData(const QByteArray& Data)
{
    if (FMode != tmDownload || !FDownloadOpen)
        return;
    const vorlo::TBatchTake take = vorlo::TakeDownloadBytes(FDownloadSize, FDownloadReceived, Data.size());
    // Written and flushed before returning, so the file always holds every
    // byte received so far. A failure ends the download here; nothing goes
    // back to the USB reader, which keeps running.
    if (FDownloadFile.write(Data.constData(), take.Take) != take.Take || !FDownloadFile.flush()) {
        const QString error = FDownloadFile.errorString();
        AbortDownload(QStringLiteral("cannot write the file"));
        FDownloadFailure = error;
        return;
    }
    const qint64 now = vorlo::SteadyMs();
    FDownloadBatchAt = now;
    // A run says "Finished" once, at its end.
    const bool inRun = FRun.FilesTotal > 0;
    if (take.Surplus) {
        FDownloadReceived = FDownloadSize;
        if (inRun)
            ShowRunProgress(now);
        else
            SetStatus(QStringLiteral("Finished"), QString());
        OpenDownloadFile(false);
        return;
    }
    FDownloadReceived += qint32(Data.size());
    // Showing the progress costs more than writing a batch: it is shown at
    // most ten times a second, and at the end.
    if (take.Finished || now - FDownloadShownAt >= 100) {
        FDownloadShownAt = now;
        if (inRun) {
            ShowRunProgress(now);
        } else {
            FView.ShowProgress(FDownloadReceived, FDownloadSize);
            SetStatus(kDownloading, vorlo::DownloadProgressText(FDownloadReceived, FDownloadSize));
        }
    }
    if (take.Finished) {
        if (!inRun)
            SetStatus(QStringLiteral("Finished"), vorlo::DownloadProgressText(FDownloadReceived, FDownloadSize));
        OpenDownloadFile(false);
    }
}

void TVorloSession::OpenDownloadFile(bool AOpen)
{
    if (FDownloadOpen) {
        FDownloadFile.close();
        FDownloadOpen = false;
        if (FMode == tmDownload)
            FMode = tmIdle;
        // A run's bar stays up from one file to the next.
        if (FRun.FilesTotal == 0)
            FView.ShowProgress(0, 0);
    }
    if (!AOpen)
        return;

    // A run of many files writes each to its given name, as NAME.part until
    // it is complete; a single file goes where the user chooses.
    QString fileName = FDownloadTarget.isEmpty() ? FDownloadFileName
                                                 : FDownloadTarget + QLatin1String(vorlo::kPartSuffix);
    if (FDownloadTarget.isEmpty() && !FView.ChooseSaveFile(fileName)) {
        FDownloadCancelled = true;
        if (!Closing())
            FMode = tmIdle;
        return;
    }
    // The dialog lets events run. A Cancel, a lost link or the window closing
    // that came meanwhile ends the download as it would have ended the wait
    // for the marker: no file is created and no cat typed.
    TWaitResult meanwhile = TWaitResult::wrSeen;
    if (FOperation.Stop == TStopRequest::srClose)
        meanwhile = TWaitResult::wrClosing;
    else if (FOperation.Running && !ComPort->Connected())
        meanwhile = TWaitResult::wrPortLost;
    if (!GoOn(meanwhile)) {
        AbortDownload(StopReason());
        return;
    }
    FDownloadFileName = fileName;
    FDownloadFile.setFileName(fileName);
    // An existing file is replaced without a question, as the dialog allows.
    if (!FDownloadFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        FDownloadFailure = FDownloadFile.errorString();
        if (!Closing())
            FMode = tmIdle;
        SetStatus(kDownloading, QStringLiteral("Cannot write the file"));
        if (FDownloadTarget.isEmpty())
            FView.MessageBox(QStringLiteral("Error"), FileErrorText(fileName, FDownloadFailure), TMsgIcon::Error,
                             { TMsgButton::OK });
        return;
    }
    FDownloadOpen = true;
    FMode = tmDownload;
    FDownloadShownAt = 0;
    if (FRun.FilesTotal > 0)
        FView.ShowProgress(FRun.BytesDone, FRun.BytesTotal);
    else
        FView.ShowProgress(0, FDownloadSize);
}

void TVorloSession::AbortDownload(const QString& Reason)
{
    const bool waiting = FDownloadStep == TDownloadStep::dsAwaitingMarker || FDownloadStep == TDownloadStep::dsAnnounced;
    const bool wasOpen = FDownloadOpen;
    if (wasOpen) {
        FDownloadFile.close();
        FDownloadOpen = false;
        if (FMode == tmDownload)
            FMode = tmIdle;
        if (FRun.FilesTotal == 0)
            FView.ShowProgress(0, 0);
        SetStatus(QStringLiteral("Download incomplete"), vorlo::IncompleteDetail(FDownloadReceived, FDownloadSize, Reason));
    } else if (waiting) {
        SetStatus(kDownloading, Reason == kCancelledByUser ? QStringLiteral("Cancelled") : QStringLiteral("Cancelled: ") + Reason);
    }
    if (waiting)
        FDownloadStep = TDownloadStep::dsNone;
    Wake();
}

void TVorloSession::ShowDownloadStep(const QString& Detail)
{
    if (FRun.FilesTotal > 0)
        ShowRunProgress(vorlo::SteadyMs());
    else
        SetStatus(kDownloading, Detail);
}

void TVorloSession::ShowRunProgress(qint64 NowMs)
{
    const qint64 done = FRun.BytesDone + (FDownloadOpen ? FDownloadReceived : 0);
    const qint64 elapsed = NowMs - FRun.StartedMs;
    FView.ShowProgress(done, FRun.BytesTotal);
    FView.ShowStatusWithShortForm(
        kDownloading, vorlo::RunProgressText(FRun.FilesDone + 1, FRun.FilesTotal, done, FRun.BytesTotal, elapsed),
        vorlo::RunProgressShortText(FRun.FilesDone + 1, FRun.FilesTotal, done, FRun.BytesTotal, elapsed));
}

QString TVorloSession::StopReason() const
{
    switch (FOperation.Stopped) {
    case TWaitResult::wrUsbLost: return QStringLiteral("USB link lost");
    case TWaitResult::wrPortLost: return QStringLiteral("serial port lost");
    case TWaitResult::wrClosing: return QStringLiteral("window closed");
    default: return kCancelledByUser;
    }
}

QString TVorloSession::FileErrorText(const QString& FileName, const QString& Error)
{
    return QStringLiteral("Cannot write the file \"") + QDir::toNativeSeparators(FileName) + QStringLiteral("\":\n")
        + Error + QStringLiteral("\n\nThe download was stopped.");
}
