#include "session/connection.h"

#include "console/channel.h"
#include "console/serialtext.h"
#include "platform/bytes.h"
#include "platform/comport.h"
#include "platform/usbdevices.h"
#include "session/gate.h"
#include "session/sessionview.h"
#include "session/wait.h"
#include "usb/comVorloUSB.h"

#include <QTimer>

namespace {

// The player application reads the exit command lines one by one; each gets
// this long before the next one comes.
constexpr int ExitLinePauseMs = 500;
// A freshly opened port is given this long before the first command.
constexpr int PortSettleMs = 250;
// A port just opened or closed by its button is given this long before anything else.
constexpr int PortSettleAfterClickMs = 100;

// Command mode keeps its new state however its wait ends; only a closing
// window or a lost console leave the status as they set it.
bool Settled(TWaitResult Result)
{
    return Result != TWaitResult::wrClosing && Result != TWaitResult::wrPortLost;
}

} // namespace

TConnection::TConnection(TVorloUSB& Usb, TConsoleChannel& Console, TWaiter& Waits, TOperationGate& Gate,
                         TSessionView& View)
    : FUsb(Usb)
    , FConsole(Console)
    , FWaits(Waits)
    , FGate(Gate)
    , FView(View)
{
}

bool TConnection::UsbUp() const
{
    return FUsb.Connected() && !FUsbLinkLost;
}

bool TConnection::Ready() const
{
    return FUsb.Connected() && FConsole.Connected() && FCommandMode;
}

void TConnection::ConnectUSB()
{
    // Only between operations: no download can be running.
    if (FUsb.Connected()) {
        FUsb.Disconnect();
        // A lost link's status said to disconnect; now only connecting is left.
        if (FUsbLinkLost)
            FView.ShowStatus(QStringLiteral("USB link lost"), QStringLiteral("Connect again"));
    } else {
        FUsbLinkLost = false;
        // When no usable player is registered, the user may pick its device
        // node; it is registered and the connect tried again, until it works
        // or the user cancels.
        while (!FUsb.Connect()) {
            QString text = QStringLiteral("Could not connect to vorlo");
            if (!FUsb.LastError().isEmpty())
                text += QStringLiteral("\n\n") + FUsb.LastError();
            QList<TMsgButton> buttons { TMsgButton::Cancel };
            // Where the player's driver registers the device (Windows), the box stays as it is.
            if (FUsb.PlayerNotFound() && PlayerDeviceRegisteredByUser())
                buttons.prepend(TMsgButton::ChooseDevice);
            if (FView.MessageBox(QStringLiteral("Error"), text, TMsgIcon::Error, buttons) != TMsgButton::ChooseDevice)
                break;
            QString device = FUsb.DevicePath();
            if (!FView.ChooseUsbDevice(device))
                break;
            RegisterPlayerDevice(device);
        }
        // The link is back: the status no longer tells of its loss.
        if (FUsb.Connected() && FLossShown) {
            FLossShown = false;
            FView.ShowStatus(FCommandMode ? QStringLiteral("Waiting for Command") : QStringLiteral("Waiting"),
                             QStringLiteral("USB link connected"));
        }
    }
    FView.ShowState();
}

void TConnection::ConnectSerial()
{
    const bool wasOpen = FConsole.Connected();
    // Command mode is left while the port is still open: "exit" is typed and
    // the player's starting text awaited.
    if (wasOpen && FCommandMode)
        RunCommandMode(false);
    if (FGate.Closing())
        return;
    // A port lost while command mode was being left is closed already; the
    // click meant to close it must not open it again.
    if (FConsole.Connected() == wasOpen)
        FConsole.Port()->SetConnected(!wasOpen);
    // The port is back: the status no longer tells of its loss.
    if (FConsole.Connected() && FPortLossShown) {
        FPortLossShown = false;
        FView.ShowStatus(QStringLiteral("Waiting"), QStringLiteral("Serial port open"));
    }
    FWaits.Wait(TAwait::Pause(PortSettleAfterClickMs));
    FView.ShowState();
}

void TConnection::SetCommandMode(bool On)
{
    if (FCommandMode != On)
        RunCommandMode(On);
}

void TConnection::RunCommandMode(bool On)
{
    // The new state holds from now on, however the wait below ends.
    FCommandMode = On;
    FView.ShowState();
    if (On ? EnterCommandMode() : LeaveCommandMode())
        FView.ShowState();
}

bool TConnection::EnterCommandMode()
{
    const QString exitCommand = FView.ExitCommandText();
    if (vorlo::MemoLines(exitCommand).isEmpty()) {
        FConsole.SendSerialCommand(QByteArrayLiteral("q"));
    } else {
        for (const QByteArray& line : vorlo::ExitCommandLines(exitCommand)) {
            FConsole.SendSerialCommand(line);
            if (FWaits.Wait(TAwait::Pause(ExitLinePauseMs)) == TWaitResult::wrClosing)
                return false;
        }
    }
    FView.ShowStatus(QStringLiteral("Command Mode"), QStringLiteral("Closing Player"));
    if (!Settled(FWaits.WaitForSerialText(vorlo::TextToBytes(FView.ShellPromptText()), 1)))
        return false;
    FView.ShowStatus(QStringLiteral("Waiting for Command"), QString());
    return true;
}

bool TConnection::LeaveCommandMode()
{
    FView.ShowStatus(QStringLiteral("Command Mode"), QStringLiteral("Restarting Player"));
    FConsole.SendSerialCommand(QByteArrayLiteral("exit"));
    if (!Settled(FWaits.WaitForSerialText(vorlo::TextToBytes(FView.StartingPlayerText()), 1)))
        return false;
    FView.ShowStatus(QStringLiteral("Waiting"), QString());
    return true;
}

void TConnection::SimpleConnect()
{
    if (!FUsb.Connected())
        ConnectUSB();
    if (!FConsole.Connected()) {
        ConnectSerial();
        if (FWaits.Wait(TAwait::Pause(PortSettleMs)) == TWaitResult::wrClosing)
            return;
        if (FConsole.Connected())
            RunCommandMode(true);
    }
    if (Ready() && !FGate.Closing()) {
        FSimpleConnected = true;
        FView.ShowState();
        FView.ShowFileListPage();
    }
}

void TConnection::SimpleDisconnect()
{
    if (FUsb.Connected())
        ConnectUSB();
    // Leaves command mode first when it is on, then closes the port.
    if (FConsole.Connected())
        ConnectSerial();
    if (!FUsb.Connected() && !FConsole.Connected() && !FCommandMode) {
        FSimpleConnected = false;
        FView.ShowState();
    }
}

void TConnection::Close()
{
    if (FConsole.Connected()) {
        // A failure while the player is restarted must not keep the port and
        // the USB link open: it is shown and the close goes on.
        try {
            if (FCommandMode)
                RunCommandMode(false);
        } catch (const EOperationAborted&) {
        } catch (const std::exception& e) {
            FView.ShowError(QString::fromUtf8(e.what()));
        }
        FConsole.Port()->SetConnected(false);
    }
    if (FUsb.Connected())
        FUsb.Disconnect();
}

void TConnection::VorloUSBLinkLost()
{
    FUsbLinkLost = true;
    FLossShown = true;
    FView.ShowLinkLost(TLostLink::llUsb);
    FView.ShowState();
    // A running operation's wait ends, and the operation ends what it was
    // doing (a download closes its file as incomplete).
    FWaits.Wake();
}

void TConnection::SerialPortLost(const QString& Message)
{
    // The component has closed the port already. The player's state is
    // unknown, so command mode is dropped without typing anything, and the
    // running operation ends at its wait before the box is shown.
    FCommandMode = false;
    FPortLossShown = true;
    FView.ShowLinkLost(TLostLink::llSerialPort);
    FView.ShowState();
    FWaits.Wake();
    QTimer::singleShot(0, &FConsole, [this, Message] { FView.ShowError(Message); });
}
