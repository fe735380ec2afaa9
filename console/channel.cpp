// The serial console channel: typing a command line, the console text that
// waits look through and the log shows, line errors, a lost port, and the
// steps every operation is made of (type a command, wait for its prompt or
// for its reply over USB).

#include "session/session.h"

#include "console/serialtext.h"
#include "operations/listing.h"
#include "platform/bytes.h"
#include "platform/comport.h"

#include <QTimer>

void TVorloSession::SendSerialCommand(const QByteArray& Command)
{
    // Once the port is gone (its loss has been reported) or the session has
    // closed, an operation that is still typing ends quietly here.
    if (FClosed)
        throw EOperationAborted("the window has closed");
    if (!ComPort->Connected())
        throw EOperationAborted("the serial port is closed");
    ComPort->WriteStr(Command + '\r');
}

TWaitResult TVorloSession::WaitForSerialText(const QByteArray& Text, int Factor)
{
    return Wait(TAwait::ConsoleText(Text, Factor));
}

void TVorloSession::ComPortRxChar(int Count)
{
    const QByteArray chunk = ComPort->ReadStr(Count);
    if (chunk.isEmpty())
        return;
    FSerialBuffer += chunk;
    FView.ShowConsoleText(chunk);
    Wake();
}

void TVorloSession::ComPortError(unsigned Errors)
{
    FView.ShowMessage(vorlo::LineErrorMessage(Errors));
}

void TVorloSession::SerialPortLost(const QString& Message)
{
    // The component has closed the port already. The player's state is
    // unknown, so command mode is dropped without typing anything, and the
    // running operation ends at its wait before the box is shown.
    FCommandMode = false;
    SetStatus(QStringLiteral("Serial port lost"), QStringLiteral("Connect again"));
    FView.ShowState();
    Wake();
    QTimer::singleShot(0, this, [this, Message] { FView.ShowError(Message); });
}

TWaitResult TVorloSession::WaitForPrompt(int Factor, bool Cancellable)
{
    TAwait prompt = TAwait::ConsoleText(vorlo::TextToBytes(FView.ShellPromptText()), Factor);
    prompt.Cancellable = Cancellable;
    const TWaitResult result = Wait(prompt);
    // A cancelled command still runs on the player: its prompt is awaited,
    // so it cannot pass for the prompt of the next command typed (the steps
    // that leave the player sound), and a cat's output cannot reach the next
    // operation.
    if (result == TWaitResult::wrCancelled)
        DrainPrompt();
    return result;
}

bool TVorloSession::MayTypeNextStep()
{
    // A stop asked for while no wait ran (the window closed or Cancel came
    // while a box was open) ends the operation before its next command.
    if (FOperation.Stopped == TWaitResult::wrSeen && FOperation.Stop == TStopRequest::srClose)
        FOperation.Stopped = TWaitResult::wrClosing;
    else if (FOperation.Stopped == TWaitResult::wrSeen && FOperation.Stop == TStopRequest::srCancel)
        FOperation.Stopped = TWaitResult::wrCancelled;
    return FOperation.Stopped == TWaitResult::wrSeen;
}

bool TVorloSession::Step(const QByteArray& Command, const QString& Action, const QString& Detail, int Factor)
{
    if (!MayTypeNextStep())
        return false;
    SendSerialCommand(Command);
    SetStatus(Action, Detail);
    return GoOn(WaitForPrompt(Factor));
}

bool TVorloSession::Command(const QByteArray& Command, int Factor)
{
    if (!MayTypeNextStep())
        return false;
    SendSerialCommand(Command);
    return GoOn(WaitForPrompt(Factor));
}

bool TVorloSession::CatStep(const QByteArray& Command, const QString& Action, const QString& Detail)
{
    if (!MayTypeNextStep())
        return false;
    SendSerialCommand(Command);
    SetStatus(Action, Detail);
    return GoOn(WaitForPrompt(1));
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
