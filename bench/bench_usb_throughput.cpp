// Throughput of the USB link's receive path: bytes per second from a
// pseudo-terminal through TVorloUSB (reader thread, hand-over, OnDataReceived)
// against a plain read() loop on the same kind of terminal, both into
// /dev/null, in the same run. Also the peak memory (VmHWM) while the bytes
// pass, which must not grow with the amount.
//
// Prints its figures; takes well under a minute.

#include "benchenv.h"
#include "usb/comVorloUSB.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 MB = 1024 * 1024;
const qint64 Total = BenchSize(200 * MB, 8 * MB);
const qint64 EarlyMark = BenchSize(20 * MB, 2 * MB);
const qint64 PairBytes = BenchSize(40 * MB, 2 * MB);
const int Pairs = BenchSize(7, 1);

// Processor time (all threads, in seconds) and thread switches of the whole
// process so far.
struct TUsage {
    double CpuSeconds = 0;
    double Switches = 0;

    static TUsage Now()
    {
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return { double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                     + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
                 double(usage.ru_nvcsw + usage.ru_nivcsw) };
    }
};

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

struct TRate {
    double BytesPerSecond = 0;
    // Both with the feeder's share.
    double CpuSecondsPerGB = 0;
    double SwitchesPerMB = 0;
};

TRate RateOf(qint64 bytes, double seconds, const TUsage& before)
{
    const TUsage after = TUsage::Now();
    const double mb = double(bytes) / MB;
    return { double(bytes) / seconds, (after.CpuSeconds - before.CpuSeconds) / (mb / 1024.0),
             (after.Switches - before.Switches) / mb };
}

TRate PlainReaderBytesPerSecond(qint64 total)
{
    TPtyFeed pty;
    const int devNull = ::open("/dev/null", O_WRONLY);
    const TUsage before = TUsage::Now();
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
    return RateOf(received, seconds, before);
}

struct TLinkResult {
    TRate Rate;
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
    const TUsage before = TUsage::Now();
    QElapsedTimer timer;
    timer.start();
    std::thread feeder = pty.Feed(total);
    QCoreApplication::exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    result.PeakAtEndKiB = PeakMemoryKiB();
    usb.Disconnect();
    feeder.join();
    ::close(devNull);
    result.Rate = RateOf(received, seconds, before);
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
    TBenchEnvironment environment;
    QCoreApplication app(argc, argv);

    // Memory: 200 MB through one connection, the high-water mark read after
    // the first 20 MB and at the end.
    std::printf("peak memory before the link: VmHWM %lld kB\n", PeakMemoryKiB());
    const TLinkResult large = LinkBytesPerSecond(Total);
    if (!large.Ok) {
        std::printf("link run failed\n");
        return 1;
    }
    std::printf("peak memory after %3lld MB through the link: VmHWM %lld kB\n", EarlyMark / MB, large.PeakAtEarlyMarkKiB);
    std::printf("peak memory after %3lld MB through the link: VmHWM %lld kB\n", Total / MB, large.PeakAtEndKiB);
    std::printf("%lld MB through the link at %.1f MB/s, average batch %.0f bytes\n", Total / MB,
                large.Rate.BytesPerSecond / MB, double(Total) / double(large.Batches));

    // Throughput: short runs of both readers in turns, so that both see the
    // same load on the machine; the ratio is taken per pair.
    std::vector<TRate> plain;
    std::vector<TRate> link;
    std::vector<double> ratios;
    for (int pair = 0; pair < Pairs; ++pair) {
        plain.push_back(PlainReaderBytesPerSecond(PairBytes));
        const TLinkResult l = LinkBytesPerSecond(PairBytes);
        if (!l.Ok) {
            std::printf("link run failed\n");
            return 1;
        }
        link.push_back(l.Rate);
        ratios.push_back(link.back().BytesPerSecond / plain.back().BytesPerSecond);
        std::printf("pair %d, %lld MB each: plain reader %6.1f MB/s, TVorloUSB %6.1f MB/s, ratio %.3f\n", pair + 1,
                    PairBytes / MB, plain.back().BytesPerSecond / MB, link.back().BytesPerSecond / MB, ratios.back());
    }
    const auto median = [](const std::vector<TRate>& rates, double TRate::*field) {
        std::vector<double> values;
        for (const TRate& rate : rates)
            values.push_back(rate.*field);
        return Median(values);
    };
    for (const auto& [name, rates] : { std::pair { "plain reader", &plain }, std::pair { "TVorloUSB   ", &link } }) {
        const double rate = median(*rates, &TRate::BytesPerSecond);
        std::printf("median: %s %.0f bytes/s (%.1f MB/s), %.2f processor s per GB, %.0f thread switches per MB\n",
                    name, rate, rate / MB, median(*rates, &TRate::CpuSecondsPerGB),
                    median(*rates, &TRate::SwitchesPerMB));
    }
    // On a shared machine a run can be slowed by others at any time; the best
    // run of each shows what the code itself can do.
    const auto best = [](const std::vector<TRate>& rates) {
        double top = 0;
        for (const TRate& rate : rates)
            top = std::max(top, rate.BytesPerSecond);
        return top;
    };
    std::printf("best:   plain reader %.1f MB/s, TVorloUSB %.1f MB/s, ratio %.3f\n", best(plain) / MB, best(link) / MB,
                best(link) / best(plain));
    std::printf("ratio TVorloUSB / plain reader, median of pairs: %.3f (target >= 0.95)\n", Median(ratios));
    return 0;
}
