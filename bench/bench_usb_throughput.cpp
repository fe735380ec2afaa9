// Throughput of the USB link's receive path: bytes per second from a
// pseudo-terminal through TVorloUSB (reader thread, hand-over, OnDataReceived)
// against a plain read() loop on the same kind of terminal, both into
// /dev/null, in the same run. Also the peak memory (VmHWM) while the bytes
// pass, which must not grow with the amount.
//
// Prints its figures; takes well under a minute.

#include "usb/comVorloUSB.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 MB = 1024 * 1024;
constexpr qint64 Total = 200 * MB;
constexpr qint64 EarlyMark = 20 * MB;
constexpr int Rounds = 3;

qint64 PeakMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// A terminal pair in raw mode; the far end (master) is fed by a thread.
struct TPtyFeed {
    int Master = -1;
    int Slave = -1;
    QString SlavePath;

    TPtyFeed()
    {
        char name[256] = {};
        termios tio {};
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        if (::openpty(&Master, &Slave, name, &tio, nullptr) == 0)
            SlavePath = QString::fromLocal8Bit(name);
    }
    ~TPtyFeed()
    {
        if (Master >= 0)
            ::close(Master);
        if (Slave >= 0)
            ::close(Slave);
    }
    // Writes `total` bytes into the master end, blocking as the reader lags.
    std::thread Feed(qint64 total) const
    {
        const int master = Master;
        return std::thread([master, total] {
            std::vector<char> chunk(64 * 1024);
            for (std::size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = char(i * 13);
            qint64 left = total;
            while (left > 0) {
                const ssize_t n = ::write(master, chunk.data(), std::size_t(std::min<qint64>(left, qint64(chunk.size()))));
                if (n <= 0)
                    return;
                left -= n;
            }
        });
    }
};

double PlainReaderBytesPerSecond(qint64 total)
{
    TPtyFeed pty;
    const int devNull = ::open("/dev/null", O_WRONLY);
    QElapsedTimer timer;
    timer.start();
    std::thread feeder = pty.Feed(total);
    std::vector<char> buffer(8192);
    qint64 received = 0;
    while (received < total) {
        const ssize_t n = ::read(pty.Slave, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        (void)!::write(devNull, buffer.data(), std::size_t(n));
        received += n;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    feeder.join();
    ::close(devNull);
    return double(received) / seconds;
}

struct TLinkResult {
    double BytesPerSecond = 0;
    qint64 PeakAtEarlyMarkKiB = 0;
    qint64 PeakAtEndKiB = 0;
    qint64 Batches = 0;
    bool Ok = false;
};

TLinkResult LinkBytesPerSecond(qint64 total)
{
    TLinkResult result;
    TPtyFeed pty;
    QFile reg(QDir(qEnvironmentVariable("VORLO_FRIM_REGISTRY_DIR")).filePath(QStringLiteral("HKEY_LOCAL_MACHINE.reg")));
    if (!reg.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return result;
    reg.write("Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{248f0d00-0f88-11d3-9129-00104b62b7d4}\\##?#USB#Vid_1234#bench\\#]\n");
    reg.write("\"SymbolicLink\"=\"" + pty.SlavePath.toLocal8Bit() + "\"\n\n");
    reg.write("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{248f0d00-0f88-11d3-9129-00104b62b7d4}\\##?#USB#Vid_1234#bench\\#\\Control]\n"
              "\"linked\"=dword:00000001\n");
    reg.close();

    const int devNull = ::open("/dev/null", O_WRONLY);
    TVorloUSB usb;
    qint64 received = 0;
    usb.OnDataReceived = [&](const QByteArray& data) {
        (void)!::write(devNull, data.constData(), std::size_t(data.size()));
        received += data.size();
        ++result.Batches;
        if (result.PeakAtEarlyMarkKiB == 0 && received >= EarlyMark)
            result.PeakAtEarlyMarkKiB = PeakMemoryKiB();
        if (received >= total)
            QCoreApplication::quit();
    };
    if (!usb.Connect()) {
        std::fprintf(stderr, "Connect failed: %s\n", qPrintable(usb.LastError()));
        ::close(devNull);
        return result;
    }
    QElapsedTimer timer;
    timer.start();
    std::thread feeder = pty.Feed(total);
    QCoreApplication::exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    result.PeakAtEndKiB = PeakMemoryKiB();
    usb.Disconnect();
    feeder.join();
    ::close(devNull);
    result.BytesPerSecond = double(received) / seconds;
    result.Ok = received >= total;
    return result;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir registryDir;
    qputenv("VORLO_FRIM_REGISTRY_DIR", QFile::encodeName(registryDir.path()));

    std::printf("USB link receive throughput, %lld MB per run, %d rounds\n", Total / MB, Rounds);
    std::printf("peak memory before: VmHWM %lld kB\n", PeakMemoryKiB());

    // The first link run also gives the memory figures, before anything else
    // has raised the high-water mark.
    std::vector<double> plain;
    std::vector<double> link;
    for (int round = 0; round < Rounds; ++round) {
        const TLinkResult l = LinkBytesPerSecond(Total);
        if (!l.Ok) {
            std::printf("link run failed\n");
            return 1;
        }
        if (round == 0) {
            std::printf("peak memory after %3lld MB through the link: VmHWM %lld kB\n", EarlyMark / MB, l.PeakAtEarlyMarkKiB);
            std::printf("peak memory after %3lld MB through the link: VmHWM %lld kB\n", Total / MB, l.PeakAtEndKiB);
            std::printf("average batch: %.0f bytes\n", double(Total) / double(l.Batches));
        }
        link.push_back(l.BytesPerSecond);
        plain.push_back(PlainReaderBytesPerSecond(Total));
        std::printf("round %d: plain reader %.1f MB/s, TVorloUSB %.1f MB/s\n", round + 1, plain.back() / MB,
                    link.back() / MB);
    }
    const double plainMedian = Median(plain);
    const double linkMedian = Median(link);
    std::printf("median: plain reader %.0f bytes/s (%.1f MB/s)\n", plainMedian, plainMedian / MB);
    std::printf("median: TVorloUSB    %.0f bytes/s (%.1f MB/s)\n", linkMedian, linkMedian / MB);
    std::printf("ratio TVorloUSB / plain reader: %.3f (target >= 0.95)\n", linkMedian / plainMedian);
    return 0;
}
