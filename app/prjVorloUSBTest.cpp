// Program entry: --help and --version answered without a window, else one
// main window and the message loop until it closes; without a display, a
// message that says so.

#include "app/application.h"
#include "app/commandline.h"
#include "app/frmVorloUSBTestUnit.h"
#include "app/nodisplay.h"
#include "platform/stdstreams.h"

#include <QIcon>

#include <cstdio>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const auto answer = InfoOptionAnswer(arguments)) {
        vorlo::UseStartingConsole();
        std::fputs(answer->Text.toLocal8Bit().constData(), stdout);
        return answer->ExitStatus;
    }

    TNoDisplayGuard noDisplay;
    TApplication app(argc, argv);
    noDisplay.Release();
    // The installed icon when there is one, else the copy built into the program.
    QApplication::setDesktopFileName(QStringLiteral("vorlo-frim"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vorlo-frim"), QIcon(QStringLiteral(":/vorlo-frim.png"))));
    TfrmVorloUSBTest frmVorloUSBTest;
    frmVorloUSBTest.show();
    return app.exec();
}
