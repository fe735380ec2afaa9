// Command mode (the player application stopped, its shell taking commands on
// the console); opening and closing the serial port, which leaves command
// mode first; Simple Connect, which brings both links and command mode up and
// down in one go; and the close sequence, which takes all of it down.

#include "session/session.h"

#include "console/serialtext.h"
#include "platform/bytes.h"
#include "platform/comport.h"
#include "usb/comVorloUSB.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// The player application reads the exit command lines one by one; each gets
// this long before the next one comes.
constexpr int ExitLinePauseMs = 500;
// A freshly opened port is given this long before the first command.
constexpr int PortSettleMs = 250;
// A port just opened or closed by its button is given this long before anything else.
constexpr int PortSettleAfterClickMs = 100;
// What the close sequence gives the events already queued once both links are closed.
constexpr int ClosePauseMs = 100;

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

void TVorloSession::BeginClose()
{
    if (Closing())
        return;
    // The running operation learns first that the window closes: a wait that
    // a change of mode would end must end as closing.
    if (FOperation.Running)
        FOperation.Stop = TStopRequest::srClose;
    FMode = tmClosing;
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
