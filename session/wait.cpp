// The busy state with its Cancel, and the one wait every step of an
// operation goes through: what it waits for, how long before it asks, and
// the events that end it.

#include "session/session.h"

#include "console/serialtext.h"
#include "platform/bytes.h"
#include "platform/comport.h"
#include "usb/comVorloUSB.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <optional>

namespace {

// A wait looks again at least this often, and counts its passes in these steps.
constexpr int WaitPassMs = 500;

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

void TVorloSession::SetStatus(const QString& Action, const QString& Detail)
{
    FView.ShowStatus(Action, Detail);
}
