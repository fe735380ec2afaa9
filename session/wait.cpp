// The one wait: what it waits for, when it asks the user, and the events that
// end it.

#include "session/wait.h"

#include "console/channel.h"
#include "console/serialtext.h"
#include "platform/bytes.h"
#include "session/sessionview.h"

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

TAwait TAwait::UsbReply(const QByteArray& Reply, std::function<bool()> Arrived)
{
    TAwait a;
    a.Kind = akUsbReply;
    a.Reply = Reply;
    a.Arrived = std::move(Arrived);
    return a;
}

TAwait TAwait::PromptThenReply(const QByteArray& Prompt, int Factor, const QByteArray& Reply,
                               std::function<bool()> Arrived)
{
    TAwait a = UsbReply(Reply, std::move(Arrived));
    a.Kind = akPromptThenReply;
    a.Text = Prompt;
    a.Factor = Factor;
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

// One wait in progress: what it has seen so far, its passes, and how it ended.
class TWaiter::TRun {
public:
    TRun(TWaiter& Waiter, const TAwait& What);
    // Whether the wait has come to an end (Finish then says which).
    bool Decided();
    // The still-waiting question is due.
    bool Late() const { return FAsks && FPasses > FLimit; }
    // What the question names, lowered: the console text, or the reply once
    // only the reply is missing.
    QByteArray Awaited() const { return AwaitsReply() ? vorlo::AnsiLower(FWhat.Reply) : FLowered; }
    // The user's answer to the question.
    void Answered(bool GoOn);
    // Counts one more pass and says how long it lasts.
    int NextPassMs();
    TWaitResult Finish();

private:
    bool Seen();
    bool TextIn();
    void PromptDone();
    bool AwaitsPrompt() const;
    bool AwaitsReply() const;
    bool QuietEnd();

    TWaiter& W;
    const TAwait& FWhat;
    const bool FAsks;
    const qint32 FLimit;
    const QByteArray FLowered;
    const QDeadlineTimer FPauseEnd;
    std::optional<TWaitResult> FOutcome;
    qint32 FPasses = 0;
    qsizetype FSeen = 0;    // console bytes already searched
    bool FPromptIn = false; // a reply's wait: its command's prompt has come
    bool FCancelHeld = false; // a Cancel came while the prompt was awaited
    qint64 FTextAt = -1;    // when the text a reply watches for came
    qint64 FBatchAt;        // the last USB batch the passes were counted from
};

TWaiter::TRun::TRun(TWaiter& Waiter, const TAwait& What)
    : W(Waiter)
    , FWhat(What)
    , FAsks(What.Kind != TAwait::akPause && What.AskWhenLate)
    // Raises the overflow error before the first pass, the console text kept.
    , FLimit(FAsks ? vorlo::WaitLimit(W.FView.SerialTimeoutText(), What.Factor) : 0)
    , FLowered(vorlo::AnsiLower(What.Text))
    , FPauseEnd(What.Kind == TAwait::akPause ? qint64(What.PauseMs) : qint64(0))
    , FBatchAt(W.FUsbBatchAt)
{
}

// The window closing and a lost console end a wait first; then what it waits
// for, so a text that is in already counts as seen; then the Cancel and a
// lost USB link. A wait for a command's prompt takes its Cancel only once
// that prompt is in (held until then, without taking in the console text):
// the command still runs on the player, and its prompt must not pass for the
// prompt of the next command typed.
bool TWaiter::TRun::Decided()
{
    if (FOutcome)
        return true;
    if (FWhat.Kind == TAwait::akPause) {
        if (W.FGate.CloseRequested())
            FOutcome = TWaitResult::wrClosing;
        else if (FPauseEnd.hasExpired())
            FOutcome = TWaitResult::wrSeen;
        return FOutcome.has_value();
    }
    if (W.FGate.CloseRequested())
        FOutcome = TWaitResult::wrClosing;
    else if (!W.FConsole.Connected())
        FOutcome = TWaitResult::wrPortLost;
    else if (Seen())
        FOutcome = FCancelHeld ? TWaitResult::wrCancelled : TWaitResult::wrSeen;
    else if (FWhat.Cancellable && W.FGate.CancelRequested()) {
        if (AwaitsPrompt())
            FCancelHeld = true;
        else
            FOutcome = TWaitResult::wrCancelled;
    }
    else if (AwaitsReply() && !W.FUsbUp())
        FOutcome = TWaitResult::wrUsbLost;
    return FOutcome.has_value();
}

// Yes waits on, counting afresh. Cancel gives the wait up; given up while the
// prompt of a reply's command is awaited, the reply is awaited next.
void TWaiter::TRun::Answered(bool GoOn)
{
    if (GoOn)
        FPasses = 0;
    else if (FWhat.Kind == TAwait::akPromptThenReply && !FPromptIn)
        PromptDone();
    else
        FOutcome = TWaitResult::wrGivenUp;
}

int TWaiter::TRun::NextPassMs()
{
    if (FWhat.AskOnlyWhenQuiet && W.FUsbBatchAt != FBatchAt) {
        FBatchAt = W.FUsbBatchAt;
        FPasses = 0;
    }
    ++FPasses;
    if (FWhat.Kind != TAwait::akPause)
        return WaitPassMs;
    return int(qBound(qint64(1), FPauseEnd.remainingTime(), qint64(WaitPassMs)));
}

// The console text a console wait looked through is dropped, whichever way it ended.
TWaitResult TWaiter::TRun::Finish()
{
    if (FWhat.Kind == TAwait::akConsoleText || (FWhat.Kind == TAwait::akPromptThenReply && !FPromptIn))
        W.FConsole.DropSerialText();
    return *FOutcome;
}

bool TWaiter::TRun::Seen()
{
    switch (FWhat.Kind) {
    case TAwait::akConsoleText: return TextIn();
    case TAwait::akUsbReply: return FWhat.Arrived() || QuietEnd();
    case TAwait::akPromptThenReply:
        if (!FPromptIn && TextIn())
            PromptDone();
        return FPromptIn && FWhat.Arrived();
    case TAwait::akPause: break;
    }
    return false;
}

bool TWaiter::TRun::TextIn()
{
    return vorlo::FindNewText(W.FConsole.SerialText(), FSeen, FLowered);
}

// The prompt is in: its console text is taken in, as a console wait's end
// takes it, and the reply's wait counts its passes afresh.
void TWaiter::TRun::PromptDone()
{
    FPromptIn = true;
    W.FConsole.DropSerialText();
    FPasses = 0;
}

bool TWaiter::TRun::AwaitsPrompt() const
{
    return (FWhat.Kind == TAwait::akPromptThenReply && !FPromptIn)
        || (FWhat.Kind == TAwait::akConsoleText && FWhat.IsPrompt);
}

bool TWaiter::TRun::AwaitsReply() const
{
    return FWhat.Kind == TAwait::akUsbReply || (FWhat.Kind == TAwait::akPromptThenReply && FPromptIn);
}

bool TWaiter::TRun::QuietEnd()
{
    if (FWhat.QuietMs <= 0)
        return false;
    if (FTextAt < 0) {
        if (!TextIn())
            return false;
        FTextAt = W.FClock.elapsed();
    }
    return W.FClock.elapsed() - qMax(FTextAt, W.FUsbBatchAt) >= FWhat.QuietMs;
}

TWaiter::TWaiter(TSessionView& View, const TOperationGate& Gate, TConsoleChannel& Console, std::function<bool()> UsbUp)
    : FView(View)
    , FGate(Gate)
    , FConsole(Console)
    , FUsbUp(std::move(UsbUp))
{
    FClock.start();
}

TWaiter::~TWaiter() = default;

TWaitResult TWaiter::Wait(const TAwait& What)
{
    TRun run(*this, What);
    while (!run.Decided()) {
        if (run.Late()) {
            run.Answered(FView.Confirm(vorlo::StillWaitingQuestion(run.Awaited())));
            // It may have come while the question was open: look before
            // pausing. Asked again only after a pause, also with a negative timeout.
            if (run.Decided())
                break;
        }
        Pass(run);
    }
    return run.Finish();
}

TWaitResult TWaiter::WaitForSerialText(const QByteArray& Text, int Factor)
{
    return Wait(TAwait::ConsoleText(Text, Factor));
}

void TWaiter::Pass(TRun& Run)
{
    // Up to 500 ms in an event loop that ends the moment an event decides the
    // wait (Wake), so the wait ends as soon as its text or reply is in,
    // without looking again after every batch.
    QEventLoop loop;
    QTimer pass;
    pass.setSingleShot(true);
    // A coarse timer may fire up to 5% early; a pass lasts its full 500 ms.
    pass.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pass, &QTimer::timeout, &loop, &QEventLoop::quit);
    pass.start(Run.NextPassMs());
    FWaits.append({ &loop, &Run });
    loop.exec();
    FWaits.removeLast();
}

void TWaiter::Wake()
{
    for (const TActiveWait& wait : std::as_const(FWaits))
        if (wait.Run->Decided())
            wait.Loop->quit();
}

void TWaiter::UsbBatch()
{
    FUsbBatchAt = FClock.elapsed();
    Wake();
}
