// End to end against the simulator: a download through the tool against a
// plain reader of the same USB pty fed by the same `cat`, and a config.ini
// upload of 200 lines. Prints both times and the download ratio.

#include "benchenv.h"
#include "app/dialogs.h"
#include "session/filelistmodel.h"
#include "app/frmVorloUSBTestUnit.h"
#include "e2e/player.h"
#include "platform/comport.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>

#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

class TBenchDialogs : public TDialogs {
public:
    QString SavePath;
    TMsgButton MessageBox(QWidget*, const QString&, const QString& text, TMsgIcon, const QList<TMsgButton>& buttons) override
    {
        if (text.startsWith(QStringLiteral("Are you sure")))
            return TMsgButton::Yes;
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return buttons.isEmpty() ? TMsgButton::OK : buttons.last();
    }
    bool SaveFile(QWidget*, const QString&, QString& FileName) override
    {
        FileName = SavePath;
        return true;
    }
    bool OpenFile(QWidget*, QString&) override { return false; }
    bool ComSetup(QWidget*, TComPort&) override { return false; }
};

int OpenRaw(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio {};
    if (fd >= 0 && ::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
        ::tcflush(fd, TCIOFLUSH);
    }
    return fd;
}

// Reads until `text` has come by on fd (or 30 s).
bool ReadUntil(int fd, const QByteArray& text)
{
    QByteArray seen;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 100) > 0) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                seen.append(buf, n);
            if (seen.contains(text))
                return true;
        }
    }
    return false;
}

// The plain reader: the shell cats the file to /dev/usb, we count the bytes.
double PlainCatSeconds(const vorlo::test::Player& player, const QByteArray& playerPath, qint64 size)
{
    const int console = OpenRaw(player.consolePath());
    const int usb = OpenRaw(player.usbPath());
    if (console < 0 || usb < 0)
        return -1;
    ::write(console, "q\r", 2);
    ReadUntil(console, "vorlo:/vorlo/bin#");
    const QByteArray command = "cat " + playerPath + " > /dev/usb\r";
    QElapsedTimer timer;
    timer.start();
    ::write(console, command.constData(), size_t(command.size()));
    qint64 got = 0;
    char buf[8192];
    while (got < size && timer.elapsed() < 120000) {
        pollfd p { usb, POLLIN, 0 };
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(usb, buf, sizeof buf);
            if (n > 0)
                got += n;
        }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    ReadUntil(console, "vorlo:/vorlo/bin#");
    ::write(console, "exit\r", 5);
    ReadUntil(console, "starting player");
    ::close(console);
    ::close(usb);
    return got == size ? seconds : -1;
}

bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

int main(int argc, char** argv)
{
    TBenchEnvironment environment;
    QApplication app(argc, argv);
    TBenchDialogs dialogs;
    SetDialogs(&dialogs);
    QTemporaryDir local;
    dialogs.SavePath = local.filePath(QStringLiteral("download.bin"));

    constexpr qint64 kSize = 100ll << 20;
    vorlo::test::PlayerImage image;
    {
        QByteArray data(kSize, Qt::Uninitialized);
        QRandomGenerator random(1);
        random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        image.addItem(0, "big", "Big file", data);
    }
    // grep names the file in front of a match only when it searches several.
    image.addItem(0, "small", "Small file", "x");
    image.addItem(1, "other", "Other file", "y");
    image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
    vorlo::test::Player player(image, environment.RegistryPath());
    if (!player.started()) {
        std::fprintf(stderr, "player: %s\n", qPrintable(player.error()));
        return 1;
    }

    const double plain = PlainCatSeconds(player, "/drive0/fids/big0", kSize);

    TfrmVorloUSBTest w;
    w.show();
    w.ComPort->Port = player.consolePath();
    w.btnSimpleConnect->click();
    w.edtSearchFor->setText(QStringLiteral("Big"));
    w.btnSearch->click();
    if (w.FileList->Count() != 1) {
        std::fprintf(stderr, "search found %d entries (command mode %d, status %s / %s)\n", w.FileList->Count(),
                     int(w.chkCommandMode->isChecked()), qPrintable(w.StatusPanel0->text()),
                     qPrintable(w.StatusPanel1->text()));
        return 1;
    }
    w.ListViewFiles->selectionModel()->select(w.FileList->index(0, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    w.ListViewFilesClick();
    QElapsedTimer timer;
    timer.start();
    w.btnGetSelected->click();
    const bool finished = WaitFor([&w] { return w.StatusPanel0->text() == QStringLiteral("Finished"); }, 300000);
    const double tool = timer.nsecsElapsed() / 1e9;
    const qint64 written = QFileInfo(dialogs.SavePath).size();

    std::printf("download of %lld MB: plain cat %.2f s (%.1f MB/s), tool %.2f s (%.1f MB/s), ratio %.2f%s\n",
                kSize >> 20, plain, kSize / 1e6 / plain, tool, kSize / 1e6 / tool, plain / tool,
                finished && written == kSize ? "" : " (INCOMPLETE)");

    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("key%1=\"value %1\" $x `y` \\z").arg(i);
    w.memConfigIni->setPlainText(lines.join(QLatin1Char('\n')));
    w.UpdateControls(true);
    timer.restart();
    w.btnSetConfig->click();
    const double upload = timer.nsecsElapsed() / 1e9;
    const bool replaced = player.readPlayerFile(QStringLiteral("/vorlo/var/config.ini"))
        == (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLatin1();
    std::printf("config.ini upload of 200 lines: %.2f s%s\n", upload, replaced ? "" : " (NOT REPLACED)");
    w.close();
    player.stop();
    SetDialogs(nullptr);
    return 0;
}
