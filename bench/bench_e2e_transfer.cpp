// End to end against the simulator: a download through the tool against a
// plain reader of the same USB pty fed by the same `cat`, against a reader
// that only hands each batch to the main thread and waits for it (the ceiling
// of a synchronous hand-over), and against the same hand-over whose main
// thread also writes each batch to a local file (the least a download must
// do), each run three times in one process; and a config.ini upload of 200
// lines. Prints the medians, the ratios to the plain reader and the thread
// switches per MB of each.

#include "benchenv.h"
#include "benchlink.h"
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

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Voluntary and forced thread switches of this process so far, all its threads.
long ThreadSwitches()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

struct TRun {
    double Seconds = -1; // -1: the bytes did not all arrive
    long Switches = 0;
};

// How the bytes of one `cat` are taken from the USB pty.
enum class TReader {
    rdPlain,    // one thread reads and counts
    rdHandOver, // a reader thread hands each read to this thread and waits until it has been counted
    rdHandOverWrite, // the same, this thread also writing each batch to a local file as it comes
};

// The shell cats the file to /dev/usb; the bytes are read from the USB pty
// the given way and counted.
TRun CatThrough(const vorlo::test::Player& player, const QByteArray& playerPath, qint64 size, TReader how,
               const QString& target = QString())
{
    TRun run;
    const int console = OpenRaw(player.consolePath());
    const int usb = OpenRaw(player.usbPath());
    if (console < 0 || usb < 0)
        return run;
    ::write(console, "q\r", 2);
    ReadUntil(console, "vorlo:/vorlo/bin#");
    const QByteArray command = "cat " + playerPath + " > /dev/usb\r";
    const long switches = ThreadSwitches();
    QElapsedTimer timer;
    timer.start();
    ::write(console, command.constData(), size_t(command.size()));
    qint64 got = 0;
    const auto readOnce = [usb, &timer](char* buf, size_t capacity) -> ssize_t {
        while (timer.elapsed() < 120000) {
            pollfd p { usb, POLLIN, 0 };
            if (::poll(&p, 1, 100) > 0)
                return ::read(usb, buf, capacity);
        }
        return -1;
    };
    if (how == TReader::rdPlain) {
        char buf[8192];
        while (got < size) {
            const ssize_t n = readOnce(buf, sizeof buf);
            if (n < 0)
                break;
            got += n;
        }
    } else {
        // Only the two thread switches of a synchronous hand-over per batch,
        // and nothing else.
        std::mutex lock;
        std::condition_variable signal;
        qint64 pending = 0;
        bool ended = false;
        char buf[8192];
        const int file = how == TReader::rdHandOverWrite
            ? ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
            : -1;
        std::thread reader([&] {
            for (;;) {
                const ssize_t n = readOnce(buf, sizeof buf);
                std::unique_lock guard(lock);
                if (n < 0) {
                    ended = true;
                    signal.notify_all();
                    return;
                }
                pending = n;
                signal.notify_all();
                signal.wait(guard, [&] { return pending == 0 || ended; });
                if (ended)
                    return;
            }
        });
        std::unique_lock guard(lock);
        while (got < size && !ended) {
            signal.wait(guard, [&] { return pending > 0 || ended; });
            if (file >= 0 && ::write(file, buf, size_t(pending)) != pending)
                ended = true;
            got += pending;
            pending = 0;
            if (got >= size)
                ended = true;
            signal.notify_all();
        }
        guard.unlock();
        reader.join();
        if (file >= 0)
            ::close(file);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    run.Switches = ThreadSwitches() - switches;
    ReadUntil(console, "vorlo:/vorlo/bin#");
    ::write(console, "exit\r", 5);
    ReadUntil(console, "starting player");
    ::close(console);
    ::close(usb);
    if (got == size)
        run.Seconds = seconds;
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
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

    const qint64 kSize = BenchSize<qint64>(100ll << 20, 4ll << 20);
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

    // The tool downloads with both links of its own; the plain readers need
    // them free, so the tool's links close between its runs.
    const auto toolRun = [&]() -> TRun {
        TRun run;
        w.btnSimpleConnect->click();
        const long switches = ThreadSwitches();
        QElapsedTimer timer;
        timer.start();
        w.btnGetSelected->click();
        const bool finished = WaitFor([&w] { return w.StatusPanel0->text() == QStringLiteral("Finished"); }, 300000);
        const double seconds = timer.nsecsElapsed() / 1e9;
        run.Switches = ThreadSwitches() - switches;
        if (finished && QFileInfo(dialogs.SavePath).size() == kSize)
            run.Seconds = seconds;
        w.btnSimpleDisconnect->click();
        return run;
    };
    w.btnSimpleDisconnect->click();

    const int kRuns = BenchSize(3, 1);
    std::vector<double> plain, handOver, handOverWrite, tool;
    std::vector<double> plainSwitches, handOverSwitches, handOverWriteSwitches, toolSwitches;
    bool complete = true;
    for (int i = 0; i < kRuns; ++i) {
        const TRun p = CatThrough(player, "/drive0/fids/big0", kSize, TReader::rdPlain);
        const TRun h = CatThrough(player, "/drive0/fids/big0", kSize, TReader::rdHandOver);
        const TRun hw = CatThrough(player, "/drive0/fids/big0", kSize, TReader::rdHandOverWrite,
                                   local.filePath(QStringLiteral("handover.bin")));
        const TRun t = toolRun();
        complete = complete && p.Seconds > 0 && h.Seconds > 0 && hw.Seconds > 0 && t.Seconds > 0;
        plain.push_back(p.Seconds);
        handOver.push_back(h.Seconds);
        handOverWrite.push_back(hw.Seconds);
        handOverWriteSwitches.push_back(double(hw.Switches));
        tool.push_back(t.Seconds);
        plainSwitches.push_back(double(p.Switches));
        handOverSwitches.push_back(double(h.Switches));
        toolSwitches.push_back(double(t.Switches));
        std::printf("run %d: plain %.2f s, hand-over only %.2f s, hand-over and write %.2f s, tool %.2f s\n", i + 1,
                    p.Seconds, h.Seconds, hw.Seconds, t.Seconds);
    }
    const double mb = kSize / 1e6;
    const double plainS = Median(plain);
    const auto line = [&](const char* name, const std::vector<double>& seconds, const std::vector<double>& switches) {
        const double s = Median(seconds);
        std::printf("%-22s %6.2f s %7.1f MB/s  ratio to cat %.2f  %7.1f thread switches per MB\n", name, s, mb / s,
                    plainS / s, Median(switches) / mb);
    };
    std::printf("download of %lld MB, median of %d runs%s:\n", kSize >> 20, kRuns, complete ? "" : " (INCOMPLETE)");
    line("plain cat", plain, plainSwitches);
    line("hand-over only", handOver, handOverSwitches);
    line("hand-over and write", handOverWrite, handOverWriteSwitches);
    line("tool", tool, toolSwitches);

    w.btnSimpleConnect->click();
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("key%1=\"value %1\" $x `y` \\z").arg(i);
    w.memConfigIni->setPlainText(lines.join(QLatin1Char('\n')));
    w.UpdateControls(true);
    QElapsedTimer timer;
    timer.start();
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
