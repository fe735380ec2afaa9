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
    // The cat may still be sending a large file over a slow link: its
    // prompt comes after its last byte, so no question while bytes come.
    TAwait prompt = PromptAwait(1, false);
    prompt.AskOnlyWhenQuiet = true;
    const TWaitResult result = FWaits.Wait(prompt);
    if (result == TWaitResult::wrPortLost || result == TWaitResult::wrClosing)
        FGate.StopFor(result);
}

TWaitResult TConsoleSteps::WaitForPrompt(int Factor, bool Cancellable)
{
    return FWaits.Wait(PromptAwait(Factor, Cancellable));
}

TAwait TConsoleSteps::PromptAwait(int Factor, bool Cancellable) const
{
    // A cancelled command still runs on the player: its prompt is awaited
    // all the same, so it cannot pass for the prompt of the next command
    // typed (the steps that leave the player sound), and a cat's output
    // cannot reach the next operation.
    TAwait prompt = TAwait::ConsoleText(Prompt(), Factor);
    prompt.Cancellable = Cancellable;
    prompt.IsPrompt = true;
    return prompt;
}

QByteArray TConsoleSteps::Prompt() const
{
    return vorlo::TextToBytes(FView.ShellPromptText());
}

bool TConsoleSteps::CanCleanUp() const
{
    return FGate.CanCleanUp(FConsole.Connected());
}
