// Saves a picture of each page of the main window: screenshots FOLDER.
// Run under Xvfb by scripts/screenshots.sh for the README.

#include "app/application.h"
#include "app/dialogs.h"
#include "app/frmVorloUSBTestUnit.h"

#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

// Start-up on a machine without stored port settings shows an error box;
// the pictures show the window, so boxes are answered at once.
class SilentDialogs final : public TDialogs {
public:
    TMsgButton MessageBox(QWidget*, const QString&, const QString&, TMsgIcon, const QList<TMsgButton>& b) override
    {
        return b.isEmpty() ? TMsgButton::OK : b.last();
    }
    bool SaveFile(QWidget*, const QString&, QString&) override { return false; }
    bool OpenFile(QWidget*, QString&) override { return false; }
    bool ComSetup(QWidget*, TComPort&) override { return false; }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    QTemporaryDir registry;
    qputenv("VORLO_FRIM_REGISTRY_DIR", QFile::encodeName(registry.path()));
    TApplication app(argc, argv);
    SilentDialogs dialogs;
    SetDialogs(&dialogs);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    TfrmVorloUSBTest w;
    w.show();
    const char* names[] = { "connection", "file-list", "configuration", "config-ini", "serial-debug" };
    for (int i = 0; i < w.PageControl->count(); ++i) {
        w.PageControl->setCurrentIndex(i);
        for (int k = 0; k < 10; ++k) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        const QString file = folder + QStringLiteral("/page-%1.png").arg(QString::fromLatin1(names[i]));
        if (!w.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
    }
    SetDialogs(nullptr);
    return 0;
}
