// Program entry: one main window, the message loop until it closes.

#include "app/application.h"
#include "app/frmVorloUSBTestUnit.h"

#include <QIcon>

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    // The installed icon when there is one, else the copy built into the program.
    QApplication::setDesktopFileName(QStringLiteral("vorlo-frim"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vorlo-frim"), QIcon(QStringLiteral(":/vorlo-frim.png"))));
    TfrmVorloUSBTest frmVorloUSBTest;
    frmVorloUSBTest.show();
    return app.exec();
}
