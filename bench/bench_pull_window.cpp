// A run of many files from the window against the simulator: 200 items of
// 256 KiB selected in the File List, one folder, one box at the end, against
// a plain `cat` of each of the same files through the same link, waiting for
// each prompt as anything that types commands must. Prints both times, their
// ratio and what the run costs per file beyond the bytes.

#include "app/frmVorloUSBTestUnit.h"
#include "benchenv.h"
#include "benchlink.h"
#include "e2e/player.h"
#include "platform/comport.h"
#include "session/filelistmodel.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTreeView>

namespace {

struct TPlayerFile {
    QByteArray Path;
    qint64 Size;
};

// The time from the first cat to the last prompt, or -1 when bytes were missing.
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

} // namespace

int main(int argc, char** argv)
{
    TBenchEnvironment environment;
    QApplication app(argc, argv);
    TBenchDialogs dialogs;
    SetDialogs(&dialogs);

    const int kRunFiles = BenchSize(200, 5);
    constexpr qint64 kRunFileSize = 256 << 10;
    vorlo::test::PlayerImage image;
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

    const double plainRun = PlainCatSeconds(player, runFiles);

    TfrmVorloUSBTest w;
    w.show();
    w.ComPort->Port = player.consolePath();
    w.btnSimpleConnect->click();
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
    QElapsedTimer timer;
    timer.start();
    w.btnGetSelected->click();
    const double run = timer.nsecsElapsed() / 1e9;
    qsizetype arrived = 0;
    for (const QFileInfo& file : QDir(runFolder.path()).entryInfoList(QDir::Files))
        arrived += !file.fileName().endsWith(QStringLiteral(".part")) && file.size() == kRunFileSize;
    std::printf("run of %d files of %lld KiB (%.1f MB): plain cat of each %.2f s, tool %.2f s, ratio %.2f, "
                "%.1f ms more per file%s\n",
                kRunFiles, kRunFileSize >> 10, kRunFiles * kRunFileSize / 1e6, plainRun, run, plainRun / run,
                (run - plainRun) * 1000.0 / kRunFiles, arrived == kRunFiles ? "" : " (INCOMPLETE)");
    w.close();
    player.stop();
    SetDialogs(nullptr);
    return 0;
}
