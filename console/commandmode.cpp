// Command mode (the player application stopped, its shell taking commands on
// the console), and Simple Connect, which brings both links and command mode
// up and down in one go.

#include "session/session.h"

#include "console/serialtext.h"
#include "platform/bytes.h"
#include "platform/comport.h"
#include "usb/comVorloUSB.h"

namespace {

// The player application reads the exit command lines one by one; each gets
// this long before the next one comes.
constexpr int ExitLinePauseMs = 500;
// A freshly opened port is given this long before the first command.
constexpr int PortSettleMs = 250;

// Command mode keeps its new state however its wait ends; only a closing
// window or a lost console leave the status as they set it.
bool Settled(TWaitResult Result)
{
    return Result != TWaitResult::wrClosing && Result != TWaitResult::wrPortLost;
}

} // namespace

bool TVorloSession::SetCommandMode(bool On)
{
    const TOperationScope operation(*this, 0);
    if (operation.Refused())
        return false;
    if (FCommandMode != On)
        RunCommandMode(On);
    return true;
}

void TVorloSession::RunCommandMode(bool On)
{
    // The new state holds from now on, however the wait below ends.
    FCommandMode = On;
    FView.ShowState();
    if (On) {
        const QString exitCommand = FView.ExitCommandText();
        if (vorlo::MemoLines(exitCommand).isEmpty()) {
            SendSerialCommand(QByteArrayLiteral("q"));
        } else {
            for (const QByteArray& line : vorlo::ExitCommandLines(exitCommand)) {
                SendSerialCommand(line);
                if (Wait(TAwait::Pause(ExitLinePauseMs)) == TWaitResult::wrClosing)
                    return;
            }
        }
        SetStatus(QStringLiteral("Command Mode"), QStringLiteral("Closing Player"));
        if (!Settled(Wait(TAwait::ConsoleText(vorlo::TextToBytes(FView.ShellPromptText()), 1))))
            return;
        SetStatus(QStringLiteral("Waiting for Command"), QString());
    } else {
        SetStatus(QStringLiteral("Command Mode"), QStringLiteral("Restarting Player"));
        SendSerialCommand(QByteArrayLiteral("exit"));
        if (!Settled(Wait(TAwait::ConsoleText(vorlo::TextToBytes(FView.StartingPlayerText()), 1))))
            return;
        SetStatus(QStringLiteral("Waiting"), QString());
    }
    FView.ShowState();
}

bool TVorloSession::SimpleConnect()
{
    const TOperationScope operation(*this, 0);
    if (operation.Refused())
        return false;
    if (!VorloUSB->Connected())
        RunConnectUSB();
    if (!ComPort->Connected()) {
        RunConnectSerial();
        if (Wait(TAwait::Pause(PortSettleMs)) == TWaitResult::wrClosing)
            return true;
        if (ComPort->Connected())
            RunCommandMode(true);
    }
    if (VorloUSB->Connected() && ComPort->Connected() && FCommandMode && !Closing()) {
        FSimpleConnected = true;
        FView.ShowState();
        FView.ShowFileListPage();
    }
    return true;
}

bool TVorloSession::SimpleDisconnect()
{
    const TOperationScope operation(*this, 0);
    if (operation.Refused())
        return false;
    if (VorloUSB->Connected())
        RunConnectUSB();
    // Leaves command mode first when it is on, then closes the port.
    if (ComPort->Connected())
        RunConnectSerial();
    if (!VorloUSB->Connected() && !ComPort->Connected() && !FCommandMode) {
        FSimpleConnected = false;
        FView.ShowState();
    }
    return true;
}
