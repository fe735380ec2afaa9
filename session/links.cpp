// The USB link: connected and disconnected by the user (with the choice of
// the player's device node when none is registered), and lost when the
// device goes away.

#include "session/session.h"

#include "platform/usbdevices.h"
#include "usb/comVorloUSB.h"

bool TVorloSession::ConnectUSB()
{
    const TOperationScope operation(*this, 0);
    if (operation.Refused())
        return false;
    RunConnectUSB();
    return true;
}

void TVorloSession::RunConnectUSB()
{
    // Only between operations: no download can be running.
    if (VorloUSB->Connected()) {
        VorloUSB->Disconnect();
    } else {
        FUsbLinkLost = false;
        // When no usable player is registered, the user may pick its device
        // node; it is registered and the connect tried again, until it works
        // or the user cancels.
        while (!VorloUSB->Connect()) {
            QString text = QStringLiteral("Could not connect to vorlo");
            if (!VorloUSB->LastError().isEmpty())
                text += QStringLiteral("\n\n") + VorloUSB->LastError();
            QList<TMsgButton> buttons { TMsgButton::Cancel };
            // Where the player's driver registers the device (Windows), the box stays as it is.
            if (VorloUSB->PlayerNotFound() && PlayerDeviceRegisteredByUser())
                buttons.prepend(TMsgButton::ChooseDevice);
            if (FView.MessageBox(QStringLiteral("Error"), text, TMsgIcon::Error, buttons) != TMsgButton::ChooseDevice)
                break;
            QString device = VorloUSB->DevicePath();
            if (!FView.ChooseUsbDevice(device))
                break;
            RegisterPlayerDevice(device);
        }
    }
    FView.ShowState();
}

void TVorloSession::VorloUSBLinkLost()
{
    FUsbLinkLost = true;
    SetStatus(QStringLiteral("USB link lost"), QStringLiteral("Disconnect and connect again"));
    FView.ShowState();
    // A running operation's wait ends, and the operation ends what it was
    // doing (a download closes its file as incomplete).
    Wake();
}
