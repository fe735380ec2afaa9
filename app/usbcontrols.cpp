// The window's USB controls that need no session: "Win 2000", and the
// example of queuing a file for the player.

#include "app/dialogs.h"
#include "app/frmVorloUSBTestUnit.h"

#include "usb/comVorloUSB.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>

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
    TSessionView::ShowMessage(QString::number(total) + QStringLiteral(" bytes queued"));
}
