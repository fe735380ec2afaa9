#include "session/steps.h"

#include "console/channel.h"
#include "platform/bytes.h"
#include "session/gate.h"
#include "session/sessionview.h"

TConsoleSteps::TConsoleSteps(TConsoleChannel& Console, TWaiter& Waits, TOperationGate& Gate, TSessionView& View)
    : FConsole(Console)
    , FWaits(Waits)
    , FGate(Gate)
    , FView(View)
{
}

bool TConsoleSteps::Command(const QByteArray& Command, int Factor)
{
    if (!FGate.MayTypeNextStep())
        return false;
    FConsole.SendSerialCommand(Command);
    return FGate.GoOn(WaitForPrompt(Factor));
}

bool TConsoleSteps::Step(const QByteArray& Command, const QString& Action, const QString& Detail, int Factor)
{
    if (!FGate.MayTypeNextStep())
        return false;
    FConsole.SendSerialCommand(Command);
    FView.ShowStatus(Action, Detail);
    return FGate.GoOn(WaitForPrompt(Factor));
}

bool TConsoleSteps::CatStep(const QByteArray& Command, const QString& Action, const QString& Detail)
{
    if (!FGate.MayTypeNextStep())
        return false;
    FConsole.SendSerialCommand(Command);
    FView.ShowStatus(Action, Detail);
    return FGate.GoOn(WaitForPrompt(1));
}

bool TConsoleSteps::ReplyStep(const QByteArray& Command, const QString& Action, const QString& Detail,
                              const QByteArray& Reply, std::function<bool()> Arrived)
{
    if (!FGate.MayTypeNextStep())
        return false;
    FConsole.SendSerialCommand(Command);
    if (!Detail.isNull())
        FView.ShowStatus(Action, Detail);
    return FGate.GoOn(FWaits.Wait(TAwait::PromptThenReply(Prompt(), 1, Reply, std::move(Arrived))));
}

void TConsoleSteps::SoundStep(const QByteArray& Command, int Factor)
{
    if (!CanCleanUp())
        return;
    FConsole.SendSerialCommand(Command);
    const TWaitResult result = WaitForPrompt(Factor, false);
    if (result == TWaitResult::wrPortLost || result == TWaitResult::wrClosing)
        FGate.StopFor(result);
}

void TConsoleSteps::DrainPrompt()
{
    if (!CanCleanUp())
        return;
    const TWaitResult result = WaitForPrompt(1, false);
    if (result == TWaitResult::wrPortLost || result == TWaitResult::wrClosing)
        FGate.StopFor(result);
}

TWaitResult TConsoleSteps::WaitForPrompt(int Factor, bool Cancellable)
{
    TAwait prompt = TAwait::ConsoleText(Prompt(), Factor);
    prompt.Cancellable = Cancellable;
    const TWaitResult result = FWaits.Wait(prompt);
    // A cancelled command still runs on the player: its prompt is awaited,
    // so it cannot pass for the prompt of the next command typed (the steps
    // that leave the player sound), and a cat's output cannot reach the next
    // operation.
    if (result == TWaitResult::wrCancelled)
        DrainPrompt();
    return result;
}

QByteArray TConsoleSteps::Prompt() const
{
    return vorlo::TextToBytes(FView.ShellPromptText());
}

bool TConsoleSteps::CanCleanUp() const
{
    return FGate.CanCleanUp(FConsole.Connected());
}
