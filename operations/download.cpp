// The file download. A size marker travels through the player and back over
// USB; when it arrives the user chooses the local file, and only then is the
// file's `cat` typed, so no byte can arrive before the target is open. The
// bytes are written and flushed batch by batch; the transfer ends when the
// announced count has arrived, or when the user, a lost link or the closing
// window ends it (the partial file is then closed and reported incomplete).

#include "app/dialogs.h"
#include "app/filelistmodel.h"
#include "app/frmVorloUSBTestUnit.h"
#include "operations/transfer.h"
#include "platform/bytes.h"
#include "platform/comport.h"
#include "usb/comVorloUSB.h"

#include <QDir>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>

#include <chrono>

namespace {

// The reason btnCancelDownloadClick gives; the status then reads plainly "Cancelled".
const QString kCancelledByUser = QStringLiteral("cancelled");

void HideDownloadControls(TfrmVorloUSBTest& w)
{
    w.StatusProgress->hide();
    w.btnCancelDownload->hide();
}

// The box comes from a queued call: the failing write runs inside the USB
// reader's hand-over, which must return at once so the reader goes on.
void ReportFileError(TfrmVorloUSBTest& w, const QString& fileName, const QString& error)
{
    const QString text = QStringLiteral("Cannot write the file \"") + QDir::toNativeSeparators(fileName)
        + QStringLiteral("\":\n") + error + QStringLiteral("\n\nThe download was stopped.");
    QMetaObject::invokeMethod(
        &w,
        [&w, text] {
            Dialogs().MessageBox(&w, QStringLiteral("Error"), text, TMsgIcon::Error, { TMsgButton::OK });
        },
        Qt::QueuedConnection);
}

} // namespace

void TfrmVorloUSBTest::btnGetSelectedClick()
{
    const int row = SelectedRow();
    if (!btnGetSelected->isEnabled() || row < 0)
        return;
    // A copy: the list may be refilled while the download waits.
    const TFileEntry entry = FileList->Entry(row);
    if (entry.Size == "TBA")
        return;
    UpdateControls(false);
    FDownloadFileName = vorlo::SafeFileName(vorlo::BytesToText(entry.Title));
    DownloadFile(entry.Path, vorlo::DecimalOrZero(entry.Size));
}

void TfrmVorloUSBTest::DownloadFile(const QByteArray& Path, qint32 Size)
{
    // A target left open by a transfer that stopped short, or an earlier
    // download still waiting for its marker (the user got the controls back by
    // reconnecting), ends here; its bytes must not join the new file.
    if (FDownloadOpen || FDownloadWaiting) {
        const bool catRunning = FDownloadOpen && FDownloadCatSent;
        AbortDownload(QStringLiteral("a new download started"));
        // The new marker would otherwise come back behind (or in one batch
        // with) the rest of the old file, and not be recognised.
        if (catRunning)
            WaitForCatToEnd();
    }
    const int generation = ++FDownloadGeneration;
    FDownloadWaiting = false;

    if (Path.isEmpty() || Size <= 0) {
        SetStatus(QStringLiteral("Downloading"), QStringLiteral("Invalid File Details"));
        UpdateControls(VorloUSB->Connected());
        HideDownloadControls(*this);
        return;
    }

    // The size marker is recognised only in tmIdle; a mode left behind by an
    // operation whose closing marker never came would swallow it.
    if (!Closing())
        FMode = tmIdle;
    FDownloadCancelled = false;
    FDownloadCancelRequested = false;
    FDownloadHeaderBuffer.clear();
    FDownloadWaiting = true;
    btnCancelDownload->show();
    auto cleanUp = qScopeGuard([this, generation] {
        // Left by an error (a failed write on the console, the window closed):
        // the tool must stay usable.
        if (generation == FDownloadGeneration && FDownloadWaiting) {
            FDownloadWaiting = false;
            if (!FDownloadOpen) {
                HideDownloadControls(*this);
                UpdateControls(VorloUSB->Connected());
            }
        }
    });

    SendSerialCommand(vorlo::SizeMarkerCommand(Size));
    SetStatus(QStringLiteral("Downloading"), QStringLiteral("Init"));
    WaitForSerialText(vorlo::TextToBytes(edtShellPrompt->text()), 1);

    // The marker's handler opens the Save dialog and the target; this loop only
    // waits for that, or for a cancel. A newer download that took over owns the
    // status and the controls from then on.
    for (;;) {
        if (generation != FDownloadGeneration)
            return;
        if (FMode == tmDownload && FDownloadOpen)
            break;
        if (FDownloadCancelRequested || Closing())
            break;
        PumpEvents(250);
        if (generation != FDownloadGeneration)
            return;
        if (FDownloadCancelled) {
            FDownloadCancelled = false;
            break;
        }
    }
    FDownloadWaiting = false;

    if (FMode == tmDownload && FDownloadOpen) {
        SetStatus(QStringLiteral("Downloading"),
                  QStringLiteral("Starting to Download \"") + vorlo::BytesToText(Path) + QLatin1Char('"'));
        // Cancelled while the status was shown: no bytes are asked for.
        if (FDownloadOpen) {
            SendSerialCommand(vorlo::CatToUsbCommand(Path));
            FDownloadCatSent = true;
        }
        return;
    }
    // A cancel by the user, a lost link or a target that could not be created
    // has said so in the status bar already.
    if (!FDownloadCancelRequested)
        SetStatus(QStringLiteral("Downloading"), QStringLiteral("Cancelled"));
    UpdateControls(VorloUSB->Connected());
    OpenDownloadFile(false);
    HideDownloadControls(*this);
}

void TfrmVorloUSBTest::HandleDownloadHeader(const QByteArray& Data)
{
    if (FMode != tmIdle)
        return;
    // Only a download that has sent its marker and still waits takes one; a
    // marker that comes after a cancel is stray output like any other.
    if (!FDownloadWaiting || FDownloadCancelRequested || FDownloadCancelled || FDownloadOpen)
        return;
    // The link may cut the marker line into several batches: it is gathered
    // first; a whole marker in one batch is read at once, as before.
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
    if (marker.Size > 0) {
        OpenDownloadFile(true);
        if (FDownloadOpen)
            SetStatus(QStringLiteral("Ready for"), QString::number(marker.Size) + QStringLiteral(" bytes"));
    }
}

void TfrmVorloUSBTest::HandleDownloadData(const QByteArray& Data)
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
        ReportFileError(*this, FDownloadFileName, error);
        return;
    }
    if (take.Surplus) {
        FDownloadReceived = FDownloadSize;
        SetStatus(QStringLiteral("Finished"), QString());
        OpenDownloadFile(false);
        return;
    }
    FDownloadReceived += qint32(Data.size());
    const QString progress = vorlo::DownloadProgressText(FDownloadReceived, FDownloadSize);
    // Repainting the status bar for every batch costs more than the batch
    // itself: the progress is shown at most ten times a second, and at the end.
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (take.Finished || now - FDownloadShownAt >= 100) {
        FDownloadShownAt = now;
        StatusProgress->setValue(FDownloadReceived);
        SetStatus(QStringLiteral("Downloading"), progress);
    }
    // SetStatus let a Cancel click run; a closed target is finished already.
    if (take.Finished && FDownloadOpen) {
        SetStatus(QStringLiteral("Finished"), progress);
        OpenDownloadFile(false);
    }
}

void TfrmVorloUSBTest::OpenDownloadFile(bool AOpen)
{
    if (FDownloadOpen) {
        FDownloadFile.close();
        FDownloadOpen = false;
        FDownloadCatSent = false;
        if (FMode == tmDownload)
            FMode = tmIdle;
        UpdateControls(VorloUSB->Connected());
        HideDownloadControls(*this);
    }
    if (!AOpen)
        return;

    QString fileName = FDownloadFileName;
    const bool accepted = Dialogs().SaveFile(this, QStringLiteral("All Files (*)"), fileName);
    // The window may have started closing while the dialog was open.
    if (!accepted || Closing() || FDownloadCancelRequested) {
        FDownloadCancelled = true;
        if (!Closing())
            FMode = tmIdle;
        return;
    }
    FDownloadFileName = fileName;
    UpdateControls(false);
    FDownloadFile.setFileName(fileName);
    // An existing file is replaced without a question, as the dialog allows.
    if (!FDownloadFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const QString error = FDownloadFile.errorString();
        FDownloadCancelRequested = true; // ends DownloadFile's wait
        if (!Closing())
            FMode = tmIdle;
        SetStatus(QStringLiteral("Downloading"), QStringLiteral("Cannot write the file"));
        ReportFileError(*this, fileName, error);
        return;
    }
    FDownloadOpen = true;
    FMode = tmDownload;
    StatusProgress->setRange(0, qMax(1, FDownloadSize));
    StatusProgress->setValue(0);
    StatusProgress->show();
}

void TfrmVorloUSBTest::AbortDownload(const QString& Reason)
{
    // State first, status last: SetStatus lets other events run.
    const bool wasWaiting = FDownloadWaiting && !FDownloadCancelRequested;
    if (wasWaiting)
        FDownloadCancelRequested = true;
    const bool wasOpen = FDownloadOpen;
    if (wasOpen) {
        FDownloadFile.close();
        FDownloadOpen = false;
        FDownloadCatSent = false;
        if (FMode == tmDownload)
            FMode = tmIdle;
        HideDownloadControls(*this);
    }
    if (!wasWaiting && !wasOpen)
        return;
    if (wasOpen) {
        SetStatus(QStringLiteral("Download incomplete"),
                  vorlo::IncompleteDetail(FDownloadReceived, FDownloadSize, Reason));
        UpdateControls(VorloUSB->Connected());
    } else {
        SetStatus(QStringLiteral("Downloading"),
                  Reason == kCancelledByUser ? QStringLiteral("Cancelled") : QStringLiteral("Cancelled: ") + Reason);
    }
    WakeWaiters();
}

void TfrmVorloUSBTest::btnCancelDownloadClick()
{
    const bool catRunning = FDownloadOpen && FDownloadCatSent;
    AbortDownload(kCancelledByUser);
    if (catRunning) {
        UpdateControls(false);
        WaitForCatToEnd();
        UpdateControls(VorloUSB->Connected());
    }
}

void TfrmVorloUSBTest::WaitForCatToEnd()
{
    // Cancelling on this side does not stop the player's cat: the rest of the
    // file keeps coming until the shell prompts again. Meanwhile the mode is
    // tmIdle, so those bytes are dropped instead of reaching the buffer of
    // the next operation (a config.ini fetched then would carry them into the
    // editor). Nothing to wait for once the port is gone.
    if (!ComPort->Connected() || Closing())
        return;
    WaitForSerialText(vorlo::TextToBytes(edtShellPrompt->text()), 1);
}
