// The window's controls of the USB link: connect/disconnect (with the choice
// of the player's device when none is found), "Win 2000", and the example of
// queuing a file for the player.

#include "app/dialogs.h"
#include "app/frmVorloUSBTestUnit.h"

#include "platform/usbdevices.h"
#include "usb/comVorloUSB.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>

void TfrmVorloUSBTest::btnConnectUSBClick()
{
    if (VorloUSB->Connected()) {
        // A transfer cannot go on without the link: its file is closed as incomplete.
        AbortDownload(QStringLiteral("USB link closed"));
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
            if (VorloUSB->PlayerNotFound())
                buttons.prepend(TMsgButton::ChooseDevice);
            if (Dialogs().MessageBox(this, QStringLiteral("Error"), text, TMsgIcon::Error, buttons)
                != TMsgButton::ChooseDevice)
                break;
            QString device = VorloUSB->DevicePath();
            if (!Dialogs().ChooseDevice(this, device))
                break;
            RegisterPlayerDevice(device);
        }
    }
    btnConnectUSB->setText(VorloUSB->Connected() ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    UpdateControls(VorloUSB->Connected());
}

void TfrmVorloUSBTest::chkWindows2000Click()
{
    VorloUSB->Win2000 = chkWindows2000->isChecked();
}

void TfrmVorloUSBTest::btnSendFileViaUSBClick()
{
    QString fileName;
    if (!Dialogs().OpenFile(this, fileName))
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Dialogs().MessageBox(this, QStringLiteral("Error"), QStringLiteral("Error opening file."), TMsgIcon::Error,
                             { TMsgButton::Yes });
        return;
    }
    const qint64 size = file.size();
    qint64 total = 0;
    TUSBBuffer buffer {};
    while (total < size) {
        const qint64 n = file.read(reinterpret_cast<char*>(buffer.data()), 8192);
        if (n <= 0)
            break;
        total += n;
        VorloUSB->SendData(BufferToString(buffer, int(n)));
    }
    file.close();
    vorlo::ShowMessage(this, QString::number(total) + QStringLiteral(" bytes queued"));
}
