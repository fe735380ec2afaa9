// vorlo-frim-cli's pull against the simulator: 200 files of 1 MiB fetched by
// the program, against plain cats of the same files through the same
// console and USB link in the same run, then a second pull that finds
// everything complete. Prints the times and the two ratios, and where the
// pull's time goes: one file of the same 200 MiB fetched with get shows the
// download path's own speed, and a pull of 200 one-byte items what a file
// costs besides its bytes.

#include "benchenv.h"
#include "benchlink.h"
#include "e2e/player.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

#include <poll.h>
#include <unistd.h>

namespace {

// At these first values one round moves 200 * 1,048,576 = 209,715,200 bytes, the total that the
// completeness checks in main compare against.
const int kFiles = BenchSize(200, 5);
// Keep this a multiple of 4: main fills the data as 32-bit words, size / 4 of them, and leftover
// bytes would stay uninitialized.
const qint64 kFileSize = BenchSize<qint64>(1 << 20, 64 << 10);

void Type(int fd, const QByteArray& line)
{
    const QByteArray bytes = line + '\r';
    (void)!::write(fd, bytes.constData(), size_t(bytes.size()));
}

// Reads count bytes from fd (or gives up after a minute without progress).
bool ReadBytes(int fd, qint64 count)
{
    qint64 got = 0;
    char buf[8192];
    QElapsedTimer idle;
    idle.start();
    // The limit is on silence, not on the whole transfer, since every read that brings bytes
    // restarts idle. A read that returns 0 or an error adds nothing, so the loop still ends after
    // the minute. The 100 ms poll lets that clock be checked while the link is quiet.
    while (got < count && idle.elapsed() < 60000) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                got += n;
                idle.restart();
            }
        }
    }
    // Reads are not capped at count, so surplus bytes arriving with the last ones also give false.
    return got == count;
}

// The plain way: the shell's cat of each file to /dev/usb, its bytes read
// from the USB link and its prompt awaited before the next. Seconds, or -1.
double PlainCatSeconds(const vorlo::test::Player& player, const QStringList& paths)
{
    const QByteArray prompt = "vorlo:/vorlo/bin#";
    const int console = OpenRaw(player.consolePath());
    const int usb = OpenRaw(player.usbPath());
    if (console < 0 || usb < 0)
        return -1;
    // Leaves the player for its shell; the prompt is awaited before the timer starts, so this step
    // is not measured.
    Type(console, "q");
    ReadUntil(console, prompt);
    bool complete = true;
    QElapsedTimer timer;
    timer.start();
    for (const QString& path : paths) {
        Type(console, "cat " + path.toLatin1() + " > /dev/usb");
        // complete stands last so that one failed file does not short-circuit the reads of the
        // files after it; their bytes would otherwise stay on the link.
        complete = ReadBytes(usb, kFileSize) && ReadUntil(console, prompt) && complete;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Brings the player program back, outside the measured time, because the next RunCli uses the
    // same console.
    Type(console, "exit");
    ReadUntil(console, "starting player");
    ::close(console);
    ::close(usb);
    return complete ? seconds : -1;
}

// Seconds and Status both keep -1 when the program did not finish.
struct TRun {
    double Seconds = -1;
    int Status = -1;
    QByteArray Out;
    QByteArray Err;
};

TRun RunCli(const vorlo::test::Player& player, const QStringList& args)
{
    QProcess process;
    QElapsedTimer timer;
    // Started before the process, so the figure includes the program's own startup.
    timer.start();
    process.start(QStringLiteral(VORLO_FRIM_CLI_PATH), QStringList { QStringLiteral("--port"), player.consolePath() } + args);
    // Gives the program end-of-file on its standard input, so it cannot wait there for an answer.
    process.closeWriteChannel();
    TRun run;
    // Also false when the program could not be started. After ten minutes without an end,
    // QProcess's destructor kills it on return.
    if (!process.waitForFinished(600000))
        return run;
    run.Seconds = timer.nsecsElapsed() / 1e9;
    run.Status = process.exitCode();
    run.Out = process.readAllStandardOutput().trimmed();
    run.Err = process.readAllStandardError().trimmed();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    TBenchEnvironment environment;
    QCoreApplication app(argc, argv);

    vorlo::test::PlayerImage image;
    QStringList paths;
    QByteArray data(kFileSize, Qt::Uninitialized);
    for (int i = 0; i < kFiles; ++i) {
        // A seed per file gives each its own bytes, and the same ones in every run.
        QRandomGenerator random(quint32(i + 1));
        random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        const QByteArray stem = "b" + QByteArray::number(i).rightJustified(3, '0');
        image.addItem(i % 2, stem, "Bench " + QByteArray::number(i), data);
        // The path is the stem plus a final 0: i = 7 gives stem b007 on drive 1, so
        // /drive1/fids/b0070.
        paths << QStringLiteral("/drive%1/fids/%2").arg(i % 2).arg(QString::fromLatin1(stem + '0'));
    }
    for (int i = 0; i < kFiles; ++i)
        image.addItem(i % 2, "t" + QByteArray::number(i).rightJustified(3, '0'), "Tiny " + QByteArray::number(i), "x");
    {
        // The block releases this buffer before the player starts and the timed runs begin.
        QByteArray big(kFiles * kFileSize, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
        image.writeFile(QStringLiteral("drive0/fids/whole0"), big);
    }
    image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
    vorlo::test::Player player(image, environment.RegistryPath());
    if (!player.started()) {
        std::fprintf(stderr, "player: %s\n", qPrintable(player.error()));
        return 1;
    }

    QTemporaryDir local;
    const QString folder = local.filePath(QStringLiteral("backup"));
    // The plain cats run on both sides of the first pull, and their mean is the reference, which
    // evens out a drift in the machine's speed.
    const double before = PlainCatSeconds(player, paths);
    const QString bench = QStringLiteral("bench");
    const TRun first = RunCli(player, { QStringLiteral("pull"), bench, folder });
    const double after = PlainCatSeconds(player, paths);
    // Must name the same folder as the first pull, whose files it is to find complete.
    const TRun second = RunCli(player, { QStringLiteral("pull"), bench, folder });
    // A folder of its own keeps these files out of the byte count taken over the first one.
    const TRun tiny = RunCli(player, { QStringLiteral("pull"), QStringLiteral("tiny"), local.filePath(QStringLiteral("tiny")) });
    const TRun whole200 = RunCli(player, { QStringLiteral("get"), QStringLiteral("/drive0/fids/whole0"), QStringLiteral("-o"),
                                           local.filePath(QStringLiteral("whole.bin")) });

    qint64 bytes = 0;
    // Sums only sizes of files directly in the folder; contents are not compared.
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files))
        bytes += info.size();
    const bool whole = first.Status == 0 && bytes == kFiles * kFileSize;
    const bool got = whole200.Status == 0 && QFileInfo(local.filePath(QStringLiteral("whole.bin"))).size() == kFiles * kFileSize;
    const double plain = (before + after) / 2;
    // Megabytes of 10^6 bytes, while the file sizes are printed in KiB: 200 files of 1 MiB are
    // 209.7 MB.
    const double mb = kFiles * kFileSize / 1e6;
    std::printf("plain cat of %d files of %lld KiB: %.2f s before the pull, %.2f s after (%.1f MB/s)\n", kFiles,
                kFileSize >> 10, before,
                after, mb / plain);
    // Both moved the same bytes, so the speed ratio is the inverse ratio of times: 9 s of cat
    // against 10 s of pull gives 0.90.
    std::printf("pull of the same files: %.2f s (%.1f MB/s), %.2f of the plain cat's speed (target 0.9)%s\n",
                first.Seconds, mb / first.Seconds, plain / first.Seconds, whole ? "" : " (INCOMPLETE)");
    std::printf("  %s\n", first.Out.constData());
    std::printf("second pull, nothing to do: %.2f s, %.1f %% of the first (target under 10 %%)\n", second.Seconds,
                100.0 * second.Seconds / first.Seconds);
    std::printf("  %s\n", second.Out.constData());
    std::printf("get of one file of %lld KiB: %.2f s (%.1f MB/s), %.2f of the plain cat's speed%s\n", kFiles * kFileSize >> 10,
                whole200.Seconds, mb / whole200.Seconds, plain / whole200.Seconds, got ? "" : " (INCOMPLETE)");
    // Subtracting the second pull removes the costs that come even with nothing to fetch: 3 s
    // against 1 s over 200 files is 10 ms each.
    std::printf("pull of %d one-byte items: %.2f s, %.2f ms a file beyond a pull with nothing to do%s\n", kFiles,
                tiny.Seconds, 1000.0 * (tiny.Seconds - second.Seconds) / kFiles, tiny.Status == 0 ? "" : " (FAILED)");
    for (const TRun* run : { &first, &second, &whole200, &tiny })
        if (!run->Err.isEmpty())
            std::fprintf(stderr, "%s\n", run->Err.constData());
    player.stop();
    // Only completeness and exit codes decide the result; a missed speed target is printed but
    // does not fail the run.
    return whole && got && second.Status == 0 && tiny.Status == 0 ? 0 : 1;
}
