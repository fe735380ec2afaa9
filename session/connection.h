#pragma once
// The two links and the player's command mode: the USB link connected and
// disconnected by the user (with the choice of the player's device node when
// none is registered) and lost when the device goes away; the serial port
// opened and closed, command mode left first; command mode entered (the
// player application stopped, its shell taking commands) and left; Simple
// Connect and Simple Disconnect, which bring all of it up and down in one go;
// and the close sequence. Its bodies run inside an operation the session started.

#include <QString>

class TConsoleChannel;
class TOperationGate;
class TSessionView;
class TVorloUSB;
class TWaiter;

class TConnection {
    friend struct TVorloSessionAccess; // tests start with the player already in command mode

public:
    TConnection(TVorloUSB& Usb, TConsoleChannel& Console, TWaiter& Waits, TOperationGate& Gate, TSessionView& View);

    // The player's shell takes commands. The tool's only record of it: the
    // player is never asked.
    bool CommandMode() const { return FCommandMode; }
    // A Simple Connect has completed and no Simple Disconnect has since.
    bool SimpleConnected() const { return FSimpleConnected; }
    // The USB device went away since the last connect (the link counts as
    // connected until it is disconnected).
    bool UsbLinkLost() const { return FUsbLinkLost; }
    // The USB link can carry replies: connected and not lost.
    bool UsbUp() const;
    // Both links are up and command mode is on.
    bool Ready() const;

    // Opens a closed USB link, closes an open one.
    void ConnectUSB();
    // Opens a closed serial port; closes an open one, leaving command mode first.
    void ConnectSerial();
    // Enters or leaves command mode, unless it is in that state already.
    void SetCommandMode(bool On);
    void SimpleConnect();
    void SimpleDisconnect();
    // The close sequence's end: leaves command mode (the player restarted
    // while the port is still open), closes the port and the USB link.
    void Close();

    // ---- Events of the links ----
    void VorloUSBLinkLost();
    void SerialPortLost(const QString& Message);

private:
    // Types the exit command lines, waits for the prompt; or types "exit",
    // waits for the starting text. The new state holds however the wait ends.
    void RunCommandMode(bool On);
    bool EnterCommandMode();
    bool LeaveCommandMode();

    TVorloUSB& FUsb;
    TConsoleChannel& FConsole;
    TWaiter& FWaits;
    TOperationGate& FGate;
    TSessionView& FView;
    bool FCommandMode = false;
    bool FSimpleConnected = false;
    bool FUsbLinkLost = false;
    // The status tells of a lost link; it is replaced once that link is back.
    bool FLossShown = false;
    bool FPortLossShown = false;
};
