// End to end against the simulator: a download through the tool against a
// plain reader of the same USB pty fed by the same `cat`; a run of 200 files
// through Get Selected against a plain `cat` of each of them; and a
// config.ini upload of 200 lines. Prints the times and the ratios.

#include "benchenv.h"
#include "app/dialogs.h"
#include "session/filelistmodel.h"
#include "app/frmVorloUSBTestUnit.h"
#include "e2e/player.h"
#include "platform/comport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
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
    QString FolderPath;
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
    bool ChooseFolder(QWidget*, QString& Folder) override
    {
        Folder = FolderPath;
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

struct TPlayerFile {
    QByteArray Path;
    qint64 Size;
};

// The plain reader: the shell cats each file to /dev/usb in turn, we count
// its bytes and wait for the prompt before the next, as anything that types
// commands must. The time from the first cat to the last prompt.
double PlainCatSeconds(const vorlo::test::Player& player, const QList<TPlayerFile>& files)
{
    const int console = OpenRaw(player.consolePath());
    const int usb = OpenRaw(player.usbPath());
    if (console < 0 || usb < 0)
        return -1;
    ::write(console, "q\r", 2);
    ReadUntil(console, "vorlo:/vorlo/bin#");
    QElapsedTimer timer;
    timer.start();
    bool complete = true;
    for (const TPlayerFile& file : files) {
        const QByteArray command = "cat " + file.Path + " > /dev/usb\r";
        ::write(console, command.constData(), size_t(command.size()));
        qint64 got = 0;
        char buf[8192];
        while (got < file.Size && timer.elapsed() < 600000) {
            pollfd p { usb, POLLIN, 0 };
            if (::poll(&p, 1, 100) > 0) {
                const ssize_t n = ::read(usb, buf, sizeof buf);
                if (n > 0)
                    got += n;
            }
        }
        complete = complete && got == file.Size;
        ReadUntil(console, "vorlo:/vorlo/bin#");
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    ::write(console, "exit\r", 5);
    ReadUntil(console, "starting player");
    ::close(console);
    ::close(usb);
    return complete ? seconds : -1;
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
    // The run of many files: 200 items of 256 KiB on both disks.
    constexpr int kRunFiles = 200;
    constexpr qint64 kRunFileSize = 256 << 10;
    QList<TPlayerFile> runFiles;
    for (int i = 0; i < kRunFiles; ++i) {
        QByteArray data(kRunFileSize, Qt::Uninitialized);
        QRandomGenerator random(quint32(100 + i));
        random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        const QByteArray stem = "run" + QByteArray::number(i);
        image.addItem(i % 2, stem, "Run file " + QByteArray::number(i), data);
        runFiles.append({ "/drive" + QByteArray::number(i % 2) + "/fids/" + stem + '0', kRunFileSize });
    }
    image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
    vorlo::test::Player player(image, environment.RegistryPath());
    if (!player.started()) {
        std::fprintf(stderr, "player: %s\n", qPrintable(player.error()));
        return 1;
    }

    const double plain = PlainCatSeconds(player, { { "/drive0/fids/big0", kSize } });
    const double plainRun = PlainCatSeconds(player, runFiles);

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

    // The run: every "Run file" entry selected, one folder, one box at the end.
    w.edtSearchFor->setText(QStringLiteral("Run file"));
    w.btnSearch->click();
    if (w.FileList->Count() != kRunFiles) {
        std::fprintf(stderr, "search found %d of the %d run files\n", w.FileList->Count(), kRunFiles);
        return 1;
    }
    w.ListViewFiles->selectAll();
    w.ListViewFilesClick();
    QTemporaryDir runFolder;
    dialogs.FolderPath = runFolder.path();
    timer.restart();
    w.btnGetSelected->click();
    const double run = timer.nsecsElapsed() / 1e9;
    qsizetype arrived = 0;
    for (const QFileInfo& file : QDir(runFolder.path()).entryInfoList(QDir::Files))
        arrived += !file.fileName().endsWith(QStringLiteral(".part")) && file.size() == kRunFileSize;
    std::printf("run of %d files of %lld KiB (%.1f MB): plain cat of each %.2f s, tool %.2f s, ratio %.2f, "
                "%.1f ms more per file%s\n",
                kRunFiles, kRunFileSize >> 10, kRunFiles * kRunFileSize / 1e6, plainRun, run, plainRun / run,
                (run - plainRun) * 1000.0 / kRunFiles, arrived == kRunFiles ? "" : " (INCOMPLETE)");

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
