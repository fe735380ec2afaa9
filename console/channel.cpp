// The serial console channel: typing a command line, the console text that
// waits look through and the log shows, line errors, a lost port, and opening
// and closing the port.

#include "session/session.h"

#include "console/serialtext.h"
#include "platform/comport.h"

#include <QTimer>

namespace {

// A freshly opened or closed port is given this long before anything else.
constexpr int PortSettleAfterClickMs = 100;

} // namespace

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

bool TVorloSession::ConnectSerial()
{
    const TOperationScope operation(*this, 0);
    if (operation.Refused())
        return false;
    RunConnectSerial();
    return true;
}

void TVorloSession::RunConnectSerial()
{
    const bool wasOpen = ComPort->Connected();
    // Command mode is left while the port is still open: "exit" is typed and
    // the player's starting text awaited.
    if (wasOpen && FCommandMode)
        RunCommandMode(false);
    if (Closing())
        return;
    // A port lost while command mode was being left is closed already; the
    // click meant to close it must not open it again.
    if (ComPort->Connected() == wasOpen)
        ComPort->SetConnected(!wasOpen);
    Wait(TAwait::Pause(PortSettleAfterClickMs));
    FView.ShowState();
}
