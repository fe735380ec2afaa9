#pragma once
// The console steps operations are made of: type a command and wait for the
// shell's prompt, with the status shown between the two; a cat's step, whose
// prompt is still awaited after a Cancel; the step whose reply comes over
// USB, awaited with its prompt in one wait; and the steps that leave the
// player sound, which no Cancel ends. None types once the operation has stopped.

#include "session/wait.h"

#include <QByteArray>
#include <QString>

#include <functional>

class TConsoleChannel;
class TOperationGate;
class TSessionView;

class TConsoleSteps {
public:
    TConsoleSteps(TConsoleChannel& Console, TWaiter& Waits, TOperationGate& Gate, TSessionView& View);

    // Types Command and waits for the prompt; false once the operation has
    // stopped (nothing is typed then).
    bool Command(const QByteArray& Command, int Factor);
    // The same, showing a status between the two.
    bool Step(const QByteArray& Command, const QString& Action, const QString& Detail, int Factor);
    // A step that types a cat to /dev/usb: when it is cancelled, the cat's
    // prompt is still awaited, so the rest of its output cannot reach the next operation.
    bool CatStep(const QByteArray& Command, const QString& Action, const QString& Detail);
    // Types the command whose output is the end of a reply over USB, and
    // waits for its prompt and then for Arrived. A null Detail leaves the status.
    bool ReplyStep(const QByteArray& Command, const QString& Action, const QString& Detail, const QByteArray& Reply,
                   std::function<bool()> Arrived);
    // The steps that leave the player sound after a stop: Cancel does not end them.
    void SoundStep(const QByteArray& Command, int Factor);
    // Waits, without a Cancel, for the prompt of a command still running;
    // asks whether to go on only once its USB output has stopped coming.
    void DrainPrompt();
    TWaitResult WaitForPrompt(int Factor, bool Cancellable = true);
    // The shell's prompt as the user set it up.
    QByteArray Prompt() const;
    // Commands may still be typed to leave the player sound.
    bool CanCleanUp() const;

private:
    // The wait for the prompt of the command just typed.
    TAwait PromptAwait(int Factor, bool Cancellable) const;

    TConsoleChannel& FConsole;
    TWaiter& FWaits;
    TOperationGate& FGate;
    TSessionView& FView;
};
