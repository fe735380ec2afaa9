// The session's own machinery: its components, the busy state and its
// Cancel, the one wait every step goes through, the reply dispatch, the USB
// link's connect and loss, and the close sequence.

#include "session/session.h"

#include "console/serialtext.h"
#include "operations/listing.h"
#include "platform/bytes.h"
#include "platform/comport.h"
#include "platform/usbdevices.h"
#include "session/filelistmodel.h"
#include "usb/comVorloUSB.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <optional>

namespace {

// A wait looks again at least this often, and counts its passes in these steps.
constexpr int WaitPassMs = 500;
// What the close sequence gives the events already queued once both links are closed.
constexpr int ClosePauseMs = 100;

const QString kPortKeyText = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol");

} // namespace

TAwait TAwait::ConsoleText(const QByteArray& Text, int Factor)
{
    TAwait a;
    a.Kind = akConsoleText;
    a.Text = Text;
    a.Factor = Factor;
    return a;
}

TAwait TAwait::UsbReply(const QByteArray& Marker, std::function<bool()> Arrived)
{
    TAwait a;
    a.Kind = akUsbReply;
    a.Text = Marker;
    a.Arrived = std::move(Arrived);
    return a;
}

TAwait TAwait::Pause(int Ms)
{
    TAwait a;
    a.Kind = akPause;
    a.PauseMs = Ms;
    a.AskWhenLate = false;
    a.Cancellable = false;
    return a;
}

TVorloSession::TVorloSession(TSessionView& View, QObject* parent)
    : QObject(parent)
    , FView(View)
{
    VorloUSB = new TVorloUSB(this);
    VorloUSB->setObjectName(QStringLiteral("VorloUSB"));
    ComPort = new TComPort(this);
    ComPort->setObjectName(QStringLiteral("ComPort"));
    FileList = new TFileListModel(this);

    // Batches arrive inside the reader's hand-over; an error raised while
    // handling one goes back to the reader.
    VorloUSB->OnDataReceived = [this](const QByteArray& data) { VorloUSBDataReceived(data); };
    connect(VorloUSB, &TVorloUSB::OnLinkLost, this, [this] { VorloUSBLinkLost(); });
    connect(ComPort, &TComPort::OnRxChar, this, [this](int count) { ComPortRxChar(count); });
    // Boxes never open from inside the port's own signal: both are queued.
    connect(ComPort, &TComPort::OnError, this, [this](TComErrors errors) { ComPortError(errors); },
            Qt::QueuedConnection);
    connect(ComPort, &TComPort::OnPortLost, this, [this](const QString& message) { SerialPortLost(message); },
            Qt::QueuedConnection);
}

TVorloSession::~TVorloSession()
{
    // Never from inside a hand-over: the front ends destroy the session from
    // their own event handling.
    VorloUSB->Disconnect();
}

// ---------------------------------------------------------------------------
// The busy state

TVorloSession::TOperationScope::TOperationScope(TVorloSession& Session, int Flags)
    : FSession(Session)
{
    if (FSession.FOperation.Running || FSession.FClosed || (FSession.Closing() && !(Flags & ofWhileClosing))) {
        FRefused = true;
        return;
    }
    FSession.FOperation = TOperationState();
    FSession.FOperation.Running = true;
    FSession.FOperation.Cancellable = Flags & ofCancellable;
    FSession.FOperation.NeedsUsb = Flags & ofNeedsUsb;
    FSession.FView.ShowState();
}

TVorloSession::TOperationScope::~TOperationScope()
{
    if (FRefused)
        return;
    FSession.FOperation = TOperationState();
    FSession.FView.ShowState();
}

void TVorloSession::Cancel()
{
    if (!CanCancel() || FOperation.Stop != TStopRequest::srNone)
        return;
    FOperation.Stop = TStopRequest::srCancel;
    Wake();
}

bool TVorloSession::GoOn(TWaitResult Result)
{
    if (FOperation.Stopped != TWaitResult::wrSeen)
        return false;
    switch (Result) {
    case TWaitResult::wrSeen:
    case TWaitResult::wrGivenUp:
        // Cancelled while the text was coming in: nothing more is typed.
        if (FOperation.Stop == TStopRequest::srCancel) {
            FOperation.Stopped = TWaitResult::wrCancelled;
            return false;
        }
        // A lost link ends a wait for its reply at once; the console's prompt
        // is still awaited, so the player is at its prompt when the operation stops.
        if (FOperation.NeedsUsb && FUsbLinkLost) {
            FOperation.Stopped = TWaitResult::wrUsbLost;
            return false;
        }
        return true;
    default:
        FOperation.Stopped = Result;
        return false;
    }
}

bool TVorloSession::CanCleanUp() const
{
    return FOperation.Stopped != TWaitResult::wrPortLost && FOperation.Stopped != TWaitResult::wrClosing
        && FOperation.Stop != TStopRequest::srClose && ComPort->Connected();
}

void TVorloSession::EndStopped(const QString& Action)
{
    // Whatever the player still sends for the stopped commands is dropped.
    if (!Closing())
        FMode = tmIdle;
    switch (FOperation.Stopped) {
    case TWaitResult::wrCancelled: SetStatus(Action, QStringLiteral("Cancelled")); break;
    case TWaitResult::wrUsbLost:
        SetStatus(QStringLiteral("USB link lost"), QStringLiteral("Disconnect and connect again"));
        break;
    case TWaitResult::wrPortLost:
        SetStatus(QStringLiteral("Serial port lost"), QStringLiteral("Connect again"));
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// The one wait

TWaitResult TVorloSession::Wait(const TAwait& What)
{
    const bool asks = What.Kind != TAwait::akPause && What.AskWhenLate;
    // Raises the overflow error before the first pass, the console text kept.
    const qint32 limit = asks ? vorlo::WaitLimit(FView.SerialTimeoutText(), What.Factor) : 0;
    const QByteArray lowered = vorlo::AnsiLower(What.Text);
    const QDeadlineTimer pauseEnd(What.Kind == TAwait::akPause ? qint64(What.PauseMs) : qint64(0));
    if (What.Kind == TAwait::akConsoleText)
        FSerialSeen = 0;

    // Whether the wait has come to an end, and which: the window closing and
    // a lost console end it first; then what it waits for, so a text that is
    // in already counts as seen; then the Cancel and a lost USB link.
    std::optional<TWaitResult> outcome;
    const std::function<bool()> decided = [&]() -> bool {
        if (outcome)
            return true;
        if (What.Kind == TAwait::akPause) {
            if (FOperation.Stop == TStopRequest::srClose)
                outcome = TWaitResult::wrClosing;
            else if (pauseEnd.hasExpired())
                outcome = TWaitResult::wrSeen;
            return outcome.has_value();
        }
        if (FOperation.Stop == TStopRequest::srClose)
            outcome = TWaitResult::wrClosing;
        else if (!ComPort->Connected())
            outcome = TWaitResult::wrPortLost;
        else if (What.Kind == TAwait::akConsoleText ? vorlo::FindNewText(FSerialBuffer, FSerialSeen, lowered)
                                                     : What.Arrived())
            outcome = TWaitResult::wrSeen;
        else if (What.Cancellable && FOperation.Stop == TStopRequest::srCancel)
            outcome = TWaitResult::wrCancelled;
        else if (What.Kind == TAwait::akUsbReply && (FUsbLinkLost || !VorloUSB->Connected()))
            outcome = TWaitResult::wrUsbLost;
        return outcome.has_value();
    };

    qint32 passes = 0;
    while (!decided()) {
        if (asks && passes > limit) {
            if (!FView.Confirm(vorlo::StillWaitingQuestion(lowered))) {
                outcome = TWaitResult::wrGivenUp;
                break;
            }
            passes = 0;
            // It may have come while the question was open: look before
            // pausing. Asked again only after a pause, also with a negative timeout.
            if (decided())
                break;
        }
        ++passes;
        // One pass: up to 500 ms in an event loop that ends the moment an
        // event decides the wait (Wake), so the wait ends as soon as its text
        // or reply is in, without looking again after every batch.
        const int passMs = What.Kind == TAwait::akPause
            ? int(qBound(qint64(1), pauseEnd.remainingTime(), qint64(WaitPassMs)))
            : WaitPassMs;
        QEventLoop loop;
        QTimer pass;
        pass.setSingleShot(true);
        // A coarse timer may fire up to 5% early; a pass lasts its full 500 ms.
        pass.setTimerType(Qt::PreciseTimer);
        connect(&pass, &QTimer::timeout, &loop, &QEventLoop::quit);
        pass.start(passMs);
        FWaits.append({ &loop, &decided });
        loop.exec();
        FWaits.removeLast();
    }

    if (What.Kind == TAwait::akConsoleText) {
        FSerialBuffer.clear();
        FSerialSeen = 0;
    }
    return *outcome;
}

void TVorloSession::Wake()
{
    for (const TActiveWait& wait : std::as_const(FWaits))
        if ((*wait.Decided)())
            wait.Loop->quit();
}

TWaitResult TVorloSession::WaitForPrompt(int Factor, bool Cancellable)
{
    TAwait prompt = TAwait::ConsoleText(vorlo::TextToBytes(FView.ShellPromptText()), Factor);
    prompt.Cancellable = Cancellable;
    return Wait(prompt);
}

bool TVorloSession::Step(const QByteArray& Command, const QString& Action, const QString& Detail, int Factor)
{
    SendSerialCommand(Command);
    SetStatus(Action, Detail);
    return GoOn(WaitForPrompt(Factor));
}

bool TVorloSession::Command(const QByteArray& Command, int Factor)
{
    SendSerialCommand(Command);
    return GoOn(WaitForPrompt(Factor));
}

bool TVorloSession::CatStep(const QByteArray& Command, const QString& Action, const QString& Detail)
{
    SendSerialCommand(Command);
    SetStatus(Action, Detail);
    const TWaitResult result = WaitForPrompt(1);
    // A cancelled cat still runs on the player: its prompt is awaited, so
    // the rest of its output cannot reach the next operation.
    if (result == TWaitResult::wrCancelled)
        DrainPrompt();
    return GoOn(result);
}

void TVorloSession::DrainPrompt()
{
    if (!CanCleanUp())
        return;
    const TWaitResult result = WaitForPrompt(1, false);
    if (result == TWaitResult::wrPortLost || result == TWaitResult::wrClosing)
        FOperation.Stopped = result;
}

TWaitResult TVorloSession::WaitForReplies(TTransferMode Mode)
{
    return Wait(TAwait::UsbReply(vorlo::ClosingMarker(Mode), [this, Mode] { return FMode != Mode; }));
}

void TVorloSession::SoundStep(const QByteArray& Command, int Factor)
{
    if (!CanCleanUp())
        return;
    SendSerialCommand(Command);
    const TWaitResult result = WaitForPrompt(Factor, false);
    if (result == TWaitResult::wrPortLost || result == TWaitResult::wrClosing)
        FOperation.Stopped = result;
}

void TVorloSession::SetStatus(const QString& Action, const QString& Detail)
{
    FView.ShowStatus(Action, Detail);
}

// ---------------------------------------------------------------------------
// Reply dispatch

void TVorloSession::VorloUSBDataReceived(const QByteArray& TheData)
{
    // Each batch goes to exactly one handler, the one of the mode at this
    // moment; a handler that changes the mode affects the next batch only.
    switch (FMode) {
    case tmIdle: HandleDownloadHeader(TheData); break;
    case tmFileList: HandleFileListData(TheData); break;
    case tmFileSizes: HandleFileSizeData(TheData); break;
    case tmDownload: HandleDownloadData(TheData); break;
    case tmConfigDownload: HandleConfigData(TheData); break;
    case tmConfigUpload:
    case tmClosing:
        return;
    }
    // A wait for a reply looks again; it ends only when the reply is complete.
    Wake();
}

// ---------------------------------------------------------------------------
// The USB link

bool TVorloSession::ConnectUSB()
{
    const TOperationScope operation(*this, 0);
    if (operation.Refused())
        return false;
    RunConnectUSB();
    return true;
}

void TVorloSession::RunConnectUSB()
{
    if (VorloUSB->Connected()) {
        // A transfer cannot go on without the link: its file is closed as incomplete.
        AbortDownload(QStringLiteral("USB link closed"));
        VorloUSB->Disconnect();
    } else {
        FUsbLinkLost = false;
        // When no usable player is registered, the user may pick its device
        // node; it is registered and the connect tried again, until it works
        // or the user cancels.
        while (!VorloUSB->Connect()) {
            QString text = QStringLiteral("Could not connect to vorlo");
            if (!VorloUSB->LastError().isEmpty())
                text += QStringLiteral("\n\n") + VorloUSB->LastError();
            QList<TMsgButton> buttons { TMsgButton::Cancel };
            if (VorloUSB->PlayerNotFound())
                buttons.prepend(TMsgButton::ChooseDevice);
            if (FView.MessageBox(QStringLiteral("Error"), text, TMsgIcon::Error, buttons) != TMsgButton::ChooseDevice)
                break;
            QString device = VorloUSB->DevicePath();
            if (!FView.ChooseUsbDevice(device))
                break;
            RegisterPlayerDevice(device);
        }
    }
    FView.ShowState();
}

void TVorloSession::VorloUSBLinkLost()
{
    FUsbLinkLost = true;
    SetStatus(QStringLiteral("USB link lost"), QStringLiteral("Disconnect and connect again"));
    AbortDownload(QStringLiteral("USB link lost"));
    FView.ShowState();
    Wake();
}

// ---------------------------------------------------------------------------
// Port settings

void TVorloSession::LoadPortSettings()
{
    ComPort->LoadSettings(kPortKeyText);
}

void TVorloSession::StorePortSettings()
{
    ComPort->StoreSettings(kPortKeyText);
}

// ---------------------------------------------------------------------------
// Closing

void TVorloSession::BeginClose()
{
    if (Closing())
        return;
    // The running operation learns first that the window closes: a wait that
    // a change of mode would end must end as closing.
    if (FOperation.Running)
        FOperation.Stop = TStopRequest::srClose;
    FMode = tmClosing;
    AbortDownload(QStringLiteral("window closed"));
    Wake();
}

void TVorloSession::FinishClose()
{
    if (FClosed || FOperation.Running)
        return;
    {
        const TOperationScope operation(*this, ofWhileClosing);
        if (ComPort->Connected()) {
            // A failure while the player is restarted must not keep the port
            // and the USB link open: it is shown and the close goes on.
            try {
                if (FCommandMode)
                    RunCommandMode(false);
            } catch (const EOperationAborted&) {
            } catch (const std::exception& e) {
                FView.ShowError(QString::fromUtf8(e.what()));
            }
            ComPort->SetConnected(false);
        }
        if (VorloUSB->Connected())
            VorloUSB->Disconnect();
        FClosed = true;
    }
    // Events already queued (a last batch, console text) meet tmClosing and change nothing.
    QCoreApplication::processEvents();
    QThread::msleep(ClosePauseMs);
}
