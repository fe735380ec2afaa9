// Program entry: one main window, the message loop until it closes.

#include "app/application.h"
#include "app/frmVorloUSBTestUnit.h"

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TfrmVorloUSBTest frmVorloUSBTest;
    frmVorloUSBTest.show();
    return app.exec();
}
