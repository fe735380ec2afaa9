// The window with both links up and command mode on, for window tests with a scripted player.

#include "support/linkedwindow.h"

#include "platform/comport.h"
#include "support/searchplayer.h"
#include "support/windowaccess.h"
#include "usb/comVorloUSB.h"

#include <QLineEdit>
#include <QTabWidget>

namespace vorlo::test {

TLinkedWindow::TLinkedWindow()
{
    Registry.writePlayerUsb(Usb.slavePath());
    // The first show finds no stored port settings and says so.
    Dialogs.AllowUnexpectedBoxes = true;
    Window.show();
    Dialogs.AllowUnexpectedBoxes = false;
    Dialogs.Boxes.clear();
    // A reply that never comes asks the still-waiting question after five
    // seconds, which fails the test.
    Window.edtSerialTimeout->setText(QStringLiteral("5"));
    Window.ComPort->Port = Console.slavePath();
    Window.ComPort->SetConnected(true);
    Window.Session->ConnectUSB();
    // Command mode as the player's shell has it; nothing is typed for it.
    TfrmVorloUSBTestAccess::commandMode(*Window.Session) = true;
    TfrmVorloUSBTestAccess::view(Window).ShowState();
    Window.PageControl->setCurrentWidget(Window.tabFileList);
}

TLinkedWindow::~TLinkedWindow()
{
    // No close sequence: the player that would answer its "exit" is gone.
    if (Window.VorloUSB->Connected())
        Window.VorloUSB->Disconnect();
    if (Window.ComPort->Connected())
        Window.ComPort->SetConnected(false);
}

bool TLinkedWindow::Ok() const
{
    return Window.VorloUSB->Connected() && Window.ComPort->Connected();
}

} // namespace vorlo::test
