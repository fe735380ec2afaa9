// The serial port component on a pseudo-terminal: the test holds the master
// end, the component opens the slave path like any serial device.

#include "platform/comport.h"

#include "support/support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

using namespace std::chrono_literals;
using vorlo::test::PtyPair;
using vorlo::test::waitUntil;

namespace {

// One round is 256 bytes, so 4 rounds make 1024. The run includes NUL, CR, LF and the XON and XOFF
// codes, which a terminal that is not in raw mode would swallow or change.
QByteArray AllByteValues(int rounds)
{
    QByteArray bytes;
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < 256; ++i)
            bytes.append(char(i));
    }
    return bytes;
}

// Collects what OnRxChar announces by reading exactly the count it reports.
struct TRxRecorder {
    // The handler keeps this and the port by reference and stays connected as long as the port
    // lives. The recorder must therefore not be moved, and must outlive the last run of the event
    // loop that can bring input.
    explicit TRxRecorder(TComPort& port)
    {
        QObject::connect(&port, &TComPort::OnRxChar, &port, [this, &port](int count) {
            Counts.push_back(count);
            // This has to come before ReadStr, which lowers InputCount. Once false the flag stays
            // false, so a single bad count among many shows at the end.
            CountsMatched = CountsMatched && count >= 1 && count == port.InputCount();
            Text += port.ReadStr(count);
        });
    }
    std::vector<int> Counts;
    bool CountsMatched = true;
    QByteArray Text;
};

// CPU time of the whole process, all threads together. Set against wall time it tells a port that
// sits idle from one that spins in the event loop.
double ProcessCpuSeconds()
{
    timespec ts {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class ComPortPty : public ::testing::Test {
protected:
    // SetUp only fills in the path. Opening is left to the tests, since some must queue input or
    // change settings first, and one needs the port closed.
    void SetUp() override
    {
        ASSERT_TRUE(Pty.ok());
        Port.Port = Pty.slavePath();
    }
    void Open()
    {
        // An error from the component is turned into a test failure that shows its message,
        // instead of an unexpected exception.
        try {
            Port.SetConnected(true);
        } catch (const EComPort& e) {
            FAIL() << e.what();
        }
        ASSERT_TRUE(Port.Connected());
    }

    // Members are destroyed in reverse order, so Port goes first, while the pseudo-terminal behind
    // it still exists. Swapping the two would pull the far end away from a port that may be open.
    PtyPair Pty;
    TComPort Port;
};

TEST_F(ComPortPty, OpensThePathAndPassesAllByteValuesBothWays)
{
    Open();
    const QByteArray bytes = AllByteValues(4);

    // 1024 bytes go out in one call and must come out of the master unchanged, with no CR or LF
    // translation.
    Port.WriteStr(bytes);
    EXPECT_EQ(Pty.read(int(bytes.size()), 10s), bytes);

    TRxRecorder rx(Port);
    Pty.write(bytes);
    // waitUntil runs the event loop, which is what lets OnRxChar be raised. The bytes may come in
    // several pieces, so the test waits for the total and not for one event.
    ASSERT_TRUE(waitUntil([&] { return rx.Text.size() >= bytes.size(); }));
    EXPECT_EQ(rx.Text, bytes);
    EXPECT_TRUE(rx.CountsMatched);

    Port.SetConnected(false);
    EXPECT_FALSE(Port.Connected());
}

TEST_F(ComPortPty, OnRxCharReportsTheCountWaitingOnEachArrival)
{
    Open();
    TRxRecorder rx(Port);
    Pty.write("hello");
    ASSERT_TRUE(waitUntil([&] { return rx.Text.size() >= 5; }));
    // The first five bytes were read before this write, so it must raise an event of its own.
    // These 8 bytes make 13 in all, and the mix of CR and LF has to arrive untouched.
    Pty.write("\r\nworld\n");
    ASSERT_TRUE(waitUntil([&] { return rx.Text.size() >= 13; }));
    EXPECT_EQ(rx.Text, QByteArray("hello\r\nworld\n"));
    // Two separate arrivals give at least two events; more are allowed, because the system may
    // split either one.
    EXPECT_GE(rx.Counts.size(), 2u);
    EXPECT_TRUE(rx.CountsMatched);
    EXPECT_EQ(Port.InputCount(), 0);
}

TEST_F(ComPortPty, ReadStrTakesNoMoreThanAsked)
{
    Open();
    Pty.write("abcdef");
    // No handler is connected here, so the bytes wait in the port until they are asked for.
    ASSERT_TRUE(waitUntil([&] { return Port.InputCount() >= 6; }));
    // Of 6 bytes 2 are taken and 4 stay. Asking for 0 gives nothing, and asking for 100 returns
    // the 4 that are left without waiting for more.
    EXPECT_EQ(Port.ReadStr(2), QByteArray("ab"));
    EXPECT_EQ(Port.InputCount(), 4);
    EXPECT_EQ(Port.ReadStr(0), QByteArray());
    EXPECT_EQ(Port.ReadStr(100), QByteArray("cdef"));
    EXPECT_EQ(Port.InputCount(), 0);
}

// Nothing runs the event loop between WriteStr and the join: had WriteStr
// returned with bytes still queued in the port, they would never arrive.
TEST_F(ComPortPty, WriteReturnsOnlyOnceEverythingHasGoneOut)
{
    Open();
    const QByteArray bytes = AllByteValues(1024); // 256 KiB, far more than a pty buffers
    QByteArray received;
    // The reader uses plain poll and read on the master in its own thread, because WriteStr blocks
    // this one until the far end has taken the data. The deadline ends the loop even when bytes go
    // missing, so the join below returns.
    std::thread reader([&] {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        char buf[8192];
        while (received.size() < bytes.size() && std::chrono::steady_clock::now() < deadline) {
            // The short poll timeout of 50 ms brings the loop back to its deadline check when
            // nothing arrives.
            pollfd p { Pty.master(), POLLIN, 0 };
            if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                const ssize_t n = ::read(Pty.master(), buf, sizeof buf);
                if (n > 0)
                    received.append(buf, n);
            }
        }
    });
    // The exception must not leave the test here: destroying a thread that has not been joined
    // ends the whole process.
    try {
        Port.WriteStr(bytes);
    } catch (const EComPort& e) {
        ADD_FAILURE() << e.what();
    }
    // received belongs to the reader thread until this join; reading it earlier would be a data
    // race.
    reader.join();
    EXPECT_EQ(received.size(), bytes.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing two blocks of 256 KiB.
    EXPECT_TRUE(received == bytes);
}

TEST_F(ComPortPty, WriteThatMakesNoProgressTimesOutWithAnError)
{
    Open();
    // A short timeout keeps the test quick, as the stall below lasts until it runs out.
    Port.WriteTimeoutMs = 300;
    // Nobody reads the master, so the pty fills up and the write stalls.
    try {
        // 4096 rounds are 1 MiB, four times the amount in the test above, so the write cannot end
        // by fitting into the buffers.
        Port.WriteStr(AllByteValues(4096));
        FAIL() << "the write did not fail";
    } catch (const EComPort& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.contains(Pty.slavePath())) << e.what();
        EXPECT_TRUE(text.contains(QStringLiteral("timed out"))) << e.what();
    }
    // A stalled write is not a lost port: once the far end reads again, it works.
    EXPECT_TRUE(Port.Connected());
    (void)Pty.read(1 << 30, 500ms);
    // The read before this asks for far more than can be there, so it drains the master until its
    // 500 ms are over. Bytes left from the stalled write would otherwise come ahead of "again" in
    // the check below.
    Port.WriteTimeoutMs = 5000;
    Port.WriteStr("again");
    EXPECT_EQ(Pty.read(5, 5s), QByteArray("again"));
}

TEST_F(ComPortPty, WriteOnAClosedPortRaises)
{
    // The fixture has set a path but nothing has opened the port; the write must raise and not
    // open it on its own.
    EXPECT_THROW(Port.WriteStr("x"), EComPort);
}

TEST_F(ComPortPty, InputQueuedBeforeTheOpenIsDiscarded)
{
    Pty.write("stale");
    // Make sure the bytes sit in the slave's input queue before the open.
    const int probe = ::open(QFile::encodeName(Pty.slavePath()).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    int queued = 0;
    // FIONREAD tells how many bytes are queued without taking them, so the probe leaves "stale" in
    // place for the open to discard.
    ASSERT_TRUE(waitUntil([&] { return ::ioctl(probe, FIONREAD, &queued) == 0 && queued >= 5; }, 5s));
    ::close(probe);

    Open();
    TRxRecorder rx(Port);
    Pty.write("fresh");
    ASSERT_TRUE(waitUntil([&] { return rx.Text.size() >= 5; }));
    // Had the old bytes survived, the wait above would be met by "stale" and the text would start
    // with it.
    EXPECT_EQ(rx.Text, QByteArray("fresh"));
}

TEST_F(ComPortPty, FarEndClosedLosesThePortOnceWithoutSpinning)
{
    Open();
    TRxRecorder rx(Port);
    std::vector<QString> lost;
    std::vector<char> order;
    // This second handler on the same event reads nothing; it just notes the order, 'r' for input
    // and 'l' for the loss.
    QObject::connect(&Port, &TComPort::OnRxChar, &Port, [&](int) { order.push_back('r'); });
    QObject::connect(&Port, &TComPort::OnPortLost, &Port, [&](const QString& message) {
        lost.push_back(message);
        order.push_back('l');
    });

    Pty.write("bye");
    // The input is taken before the master closes, as closing the far end may throw away what is
    // still under way.
    ASSERT_TRUE(waitUntil([&] { return rx.Text.size() >= 3; }));
    Pty.closeMaster();
    ASSERT_TRUE(waitUntil([&] { return !lost.empty(); }));
    EXPECT_FALSE(Port.Connected());
    EXPECT_TRUE(lost.front().contains(Pty.slavePath())) << lost.front().toStdString();

    // Left open, Qt's notifier would report a read error on every pass.
    const double cpuBefore = ProcessCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    // The condition is never true, so this simply runs the event loop for 600 ms.
    waitUntil([] { return false; }, 600ms);
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    // A notifier that fires without pause would keep a core busy and bring CPU time close to wall
    // time. Half of it, about 0.3 s here, leaves room for a slow machine.
    EXPECT_LT(cpu, wall * 0.5) << "cpu " << cpu << " s in " << wall << " s";

    EXPECT_EQ(lost.size(), 1u);
    EXPECT_EQ(rx.Text, QByteArray("bye"));
    EXPECT_EQ(order.back(), 'l');
    EXPECT_FALSE(Port.Connected());
    // Closing a port that is already lost must be harmless and, as the last check shows, must not
    // report the loss again.
    Port.SetConnected(false);
    EXPECT_THROW(Port.WriteStr("x"), EComPort);
    EXPECT_EQ(lost.size(), 1u);
}

TEST_F(ComPortPty, WriteAfterTheFarEndClosedRaisesAndLosesThePortOnce)
{
    Open();
    int lost = 0;
    QObject::connect(&Port, &TComPort::OnPortLost, &Port, [&](const QString&) { ++lost; });
    Pty.closeMaster();
    // Whether the loss has been noticed yet or not, the write must fail.
    EXPECT_THROW(Port.WriteStr("echo hi\r"), EComPort);
    // The loss may be announced from the event loop after the write has raised, so the count is
    // waited for. The extra 300 ms after it would bring out a second report.
    ASSERT_TRUE(waitUntil([&] { return lost > 0; }));
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(Port.Connected());
}

// While a handler runs (an error box, say) no further event is raised inside
// it; what arrived meanwhile follows once it has returned.
TEST_F(ComPortPty, EventsAreNotRaisedInsideARunningHandler)
{
    Open();
    // depth is the number of handler calls active at the moment; maxDepth above 1 would mean that
    // one was raised inside another.
    int depth = 0;
    int maxDepth = 0;
    int calls = 0;
    QByteArray text;
    QObject::connect(&Port, &TComPort::OnRxChar, &Port, [&](int count) {
        ++depth;
        ++calls;
        maxDepth = std::max(maxDepth, depth);
        text += Port.ReadStr(count);
        // Only the first call sends more input and runs the event loop; doing so in each call
        // would go on without end.
        if (calls == 1) {
            Pty.write("second");
            // The event loop runs here as it would under a modal box.
            waitUntil([&] { return Port.InputCount() >= 6; }, 5s);
            // InputCount has already risen, so the port does receive while the handler runs. The
            // further 100 ms give a nested event time to show itself.
            waitUntil([] { return false; }, 100ms);
        }
        --depth;
    });
    Pty.write("first");
    // 5 bytes of "first" and 6 of "second" make 11. The second part arrives only if the held back
    // event is raised later, without new input to trigger it.
    ASSERT_TRUE(waitUntil([&] { return text.size() >= 11; }));
    EXPECT_EQ(text, QByteArray("firstsecond"));
    EXPECT_EQ(maxDepth, 1);
    EXPECT_GE(calls, 2);
}

TEST_F(ComPortPty, ClosesAndOpensAgain)
{
    Open();
    Pty.write("one");
    ASSERT_TRUE(waitUntil([&] { return Port.InputCount() >= 3; }));
    Port.SetConnected(false);
    // "one" was received but not read; closing drops it, so it cannot turn up after the port is
    // opened again.
    EXPECT_EQ(Port.InputCount(), 0);
    Open();
    Port.WriteStr("two");
    EXPECT_EQ(Pty.read(3, 5s), QByteArray("two"));
}

TEST_F(ComPortPty, PortInUseByAnotherComponentIsReported)
{
    Open();
    TComPort second;
    // A second component in the same process is refused as another program would be.
    second.Port = Pty.slavePath();
    try {
        second.SetConnected(true);
        FAIL() << "the second open succeeded";
    } catch (const EComPort& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.contains(Pty.slavePath())) << e.what();
        EXPECT_TRUE(text.contains(QStringLiteral("in use"))) << e.what();
    }
    EXPECT_FALSE(second.Connected());
    // The failed attempt must not disturb the port that holds the device.
    EXPECT_TRUE(Port.Connected());
}

TEST_F(ComPortPty, SettingsThatAPtyRefusesDoNotStopTheOpen)
{
    // None of these is a default, and a pseudo-terminal has no real line to apply them to. The
    // write below also shows that hardware flow control does not hold the data back when no
    // handshake line exists.
    Port.BaudRate = TBaudRate::brCustom;
    Port.CustomBaudRate = 31250;
    Port.Parity = TParityBits::prEven;
    Port.StopBits = TStopBits::sbOne5StopBits;
    Port.DataBits = TDataBits::dbSeven;
    Port.FlowControl = TFlowControl::fcHardware;
    Open();
    Port.WriteStr("ok");
    EXPECT_EQ(Pty.read(2, 5s), QByteArray("ok"));
}

TEST(ComPortOpen, MissingPathNamesItAndListsTheSerialPorts)
{
    QTemporaryDir dir;
    TComPort port;
    // The folder is new and empty, so the path is certain to be missing.
    port.Port = dir.filePath(QStringLiteral("no-such-tty"));
    try {
        port.SetConnected(true);
        FAIL() << "the open succeeded";
    } catch (const EComPort& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.contains(port.Port + QStringLiteral(" does not exist"))) << e.what();
        EXPECT_TRUE(text.contains(QStringLiteral("Serial ports on this machine: "))) << e.what();
        // The ports differ from machine to machine, so the expected list is asked for here and the
        // test holds with none or with several.
        const QStringList ports = TComPort::AvailablePorts();
        if (ports.isEmpty()) {
            EXPECT_TRUE(text.contains(QStringLiteral("none found"))) << e.what();
        }
        for (const QString& p : ports)
            EXPECT_TRUE(text.contains(p)) << e.what();
    }
    EXPECT_FALSE(port.Connected());
}

TEST(ComPortOpen, WindowsNameOfAMissingPortNamesBothForms)
{
    TComPort port;
    // 250 maps to ttyS249, a number high enough that the test counts on no such device. The lower
    // case spelling must come back as typed.
    port.Port = QStringLiteral("com250");
    try {
        port.SetConnected(true);
        FAIL() << "the open succeeded";
    } catch (const EComPort& e) {
        // Only the start is compared, because the list of the machine's own ports follows.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("Cannot open serial port \"com250\" (/dev/ttyS249): /dev/ttyS249 does not exist.")))
            << e.what();
    }
}

TEST(ComPortOpen, AFileThatIsNoSerialPortIsRefused)
{
    QTemporaryDir dir;
    // The file exists and may be opened, so neither a missing path nor a lack of rights can be the
    // reason; what is left is that it is no terminal.
    const QString path = dir.filePath(QStringLiteral("plain-file"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TComPort port;
    port.Port = path;
    try {
        port.SetConnected(true);
        FAIL() << "the open succeeded";
    } catch (const EComPort& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(path + QStringLiteral(" is not a serial port"))) << e.what();
    }
    EXPECT_FALSE(port.Connected());
}

TEST(ComPortOpen, EmptyPortNameIsRefused)
{
    TComPort port;
    // Cleared on purpose, since a new port already has a name, COM1.
    port.Port.clear();
    try {
        port.SetConnected(true);
        FAIL() << "the open succeeded";
    } catch (const EComPort& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("no port name is set"))) << e.what();
    }
}

} // namespace
