// The console's terminal behaviour (echo, line ends, the 4095-byte line) and
// the USB link's byte stream with its faults, on real ptys.

#include "sim/console.h"
#include "sim/usblink.h"
#include "sim_testing.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace vorlo::sim;

namespace {

// Checks the line discipline in memory and the USB link over a pty. A discipline takes typed
// chunks through Feed, returns the bytes to echo and puts finished lines in the caller's vector. A
// link test opens the link, opens its slave path through TPcEnd and compares what arrives there
// with what was written. Large payloads go out from a writer thread while the main thread reads,
// and the thread is joined before the link's counters are checked. Faults are fixed when the link
// is built; callbacks, recorded sizes and the hang-up seen by the PC end show how it reacted.
struct TDisciplineCase {
    std::vector<QByteArray> Feeds;
    QByteArray Echo;
    std::vector<QByteArray> Lines;
};

TEST(SimLineDiscipline, EchoesAndAssemblesLinesLikeACanonicalTty)
{
    // Each erased character echoes as "\b \b": in "abc\x15" "d\r" three characters are wiped, so
    // that sequence appears three times and the finished line is just "d". An erase on an empty
    // line echoes nothing. \x03 drops what was typed and still hands over an empty line. Some
    // literals are split because a hex escape would otherwise swallow a following c or d as
    // another digit.
    const TDisciplineCase cases[] = {
        { { "q\r" }, "q\r\n", { "q" } },
        { { "a\nb\r" }, "a\r\nb\r\n", { "a", "b" } },
        { { "ab", "c\r" }, "abc\r\n", { "abc" } },
        { { "\r" }, "\r\n", { "" } },
        { { "\r\n" }, "\r\n\r\n", { "", "" } },
        { { "ab\x7f" "c\r" }, "ab\b \bc\r\n", { "ac" } },
        { { "\x7f" "x\r" }, "x\r\n", { "x" } },
        { { "\x01x\r" }, "^Ax\r\n", { "\x01x" } },
        { { "abc\x15" "d\r" }, "abc\b \b\b \b\b \bd\r\n", { "d" } },
        { { "abc\x03" }, "abc^C\r\n", { "" } },
        { { "caf\xe9\tx\r" }, "caf\xe9\tx\r\n", { "caf\xe9\tx" } },
    };
    for (const TDisciplineCase& c : cases) {
        // A new discipline for each case, so a half-typed line cannot run into the next one.
        TSimLineDiscipline discipline;
        QByteArray echo;
        std::vector<QByteArray> lines;
        for (const QByteArray& feed : c.Feeds)
            echo += discipline.Feed(feed, lines);
        EXPECT_EQ(echo, c.Echo) << c.Feeds.front().constData();
        EXPECT_EQ(lines, c.Lines) << c.Feeds.front().constData();
    }
}

TEST(SimLineDiscipline, CutsALongLineAt4095BytesButEchoesAll)
{
    // The command has 5018 bytes: 7 before the x's, 5000 x's and 11 for the redirection. Cutting
    // at 4095 keeps 4088 x's and loses the redirection entirely.
    const QByteArray command = "ls -lQ " + QByteArray(5000, 'x') + " > /dev/usb";
    TSimLineDiscipline discipline;
    std::vector<QByteArray> lines;
    const QByteArray echo = discipline.Feed(command + "\r", lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], command.left(4095));
    EXPECT_EQ(echo, command + "\r\n");
    // The next line is whole again.
    discipline.Feed("echo\r", lines);
    EXPECT_EQ(lines.back(), QByteArray("echo"));
}

TEST(SimTerminalText, TurnsLineFeedsIntoTerminalLineEnds)
{
    // The length is passed explicitly. A \r already in front of a line feed is not recognised, so
    // "x\r\n" gains a second one.
    EXPECT_EQ(TerminalText("a\nb\n", 4), QByteArray("a\r\nb\r\n"));
    EXPECT_EQ(TerminalText("x\r\n", 3), QByteArray("x\r\r\n"));
    EXPECT_EQ(TerminalText("vorlo:/vorlo/bin# ", 18), QByteArray("vorlo:/vorlo/bin# "));
}

// The PC's end of a pty: raw, non-blocking, as the tool opens it.
class TPcEnd {
public:
    explicit TPcEnd(const QByteArray& path)
    {
        // O_NOCTTY keeps the pty from becoming the test process's controlling terminal, and
        // O_NONBLOCK makes a read with no data return EAGAIN instead of hanging past the caller's
        // time limit.
        FHandle = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio {};
        if (FHandle >= 0 && ::tcgetattr(FHandle, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(FHandle, TCSANOW, &tio);
        }
    }
    ~TPcEnd()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    bool Ok() const { return FHandle >= 0; }
    // Reads until `atLeast` bytes came, the far end hung up, or the time ran out.
    // Each read's size goes to `reads`.
    QByteArray Read(qsizetype atLeast, int timeoutMs, std::vector<qsizetype>* reads = nullptr, bool* hungUp = nullptr)
    {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (out.size() < atLeast && timer.elapsed() < timeoutMs) {
            // Waiting in slices of 20 ms brings control back to the loop condition, so the time
            // limit holds even when no data comes.
            pollfd p { FHandle, POLLIN, 0 };
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buffer[16384];
            const ssize_t n = ::read(FHandle, buffer, sizeof buffer);
            if (n > 0) {
                out.append(buffer, n);
                if (reads)
                    reads->push_back(n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // On Linux, reading a pty slave whose master was closed fails with EIO, so an
                // error other than EAGAIN or EINTR counts as a hang-up, just like end of file.
                if (hungUp)
                    *hungUp = true;
                break;
            }
        }
        return out;
    }

private:
    int FHandle = -1;
};

QByteArray AllByteValues(int repeat)
{
    QByteArray data;
    for (int r = 0; r < repeat; ++r)
        for (int v = 0; v < 256; ++v)
            data.append(char(v));
    return data;
}

TEST(SimUsbLink, CarriesEveryByteValueUnchangedAndInOrder)
{
    TSimUsbLink link(TSimFaults {}, nullptr);
    ASSERT_TRUE(link.Open(nullptr));
    TPcEnd pc(link.SlavePath());
    ASSERT_TRUE(pc.Ok());
    const QByteArray data = AllByteValues(400); // 100 KiB, more than a pty buffers
    // Write can block once the pty is full, so it needs its own thread while this one drains the
    // other end.
    std::thread writer([&] { link.Write(data); });
    const QByteArray received = pc.Read(data.size(), 10000);
    writer.join();
    EXPECT_EQ(received, data);
    EXPECT_EQ(link.BytesSent(), data.size());
}

// Records the size of every write the link makes.
class TRecordingUsbLink : public TSimUsbLink {
public:
    using TSimUsbLink::TSimUsbLink;
    std::vector<qsizetype> Sizes;

protected:
    qsizetype WriteChunk(const char* data, qsizetype size) override
    {
        // This is the size the link asked for, not the count the base class returns. The vector
        // has no lock, so read it only after the writing thread was joined.
        Sizes.push_back(size);
        return TSimUsbLink::WriteChunk(data, size);
    }
};

TEST(SimUsbLink, CutsOutputIntoBatchesOfTheGivenSize)
{
    TSimFaults faults;
    faults.UsbBatch = 7;
    TRecordingUsbLink link(faults, nullptr);
    ASSERT_TRUE(link.Open(nullptr));
    TPcEnd pc(link.SlavePath());
    const QByteArray data = "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCD"; // 50 bytes
    link.Write(data.left(20));
    link.Write(data.mid(20));
    EXPECT_EQ(pc.Read(data.size(), 10000), data);
    // A batch never spans two Write calls: the first 20 bytes go out as 7, 7, 6 and the other 30
    // as 7, 7, 7, 7, 2.
    EXPECT_EQ(link.Sizes, (std::vector<qsizetype> { 7, 7, 6, 7, 7, 7, 7, 2 }));
}

TEST(SimUsbLink, RandomBatchesAreSeededAndStillDeliverEverything)
{
    TSimFaults faults;
    faults.UsbBatchRandomSeed = 42;
    TRecordingUsbLink link(faults, nullptr);
    TRecordingUsbLink again(faults, nullptr);
    ASSERT_TRUE(link.Open(nullptr));
    ASSERT_TRUE(again.Open(nullptr));
    TPcEnd pc(link.SlavePath());
    TPcEnd pcAgain(again.SlavePath());
    const QByteArray data = AllByteValues(200);
    std::thread writer([&] { link.Write(data.left(1000)); link.Write(data.mid(1000)); });
    EXPECT_EQ(pc.Read(data.size(), 10000), data);
    writer.join();
    // The data is cut at the same place as for the first link, because the cut itself shapes the
    // list of sizes being compared.
    std::thread writerAgain([&] { again.Write(data.left(1000)); again.Write(data.mid(1000)); });
    EXPECT_EQ(pcAgain.Read(data.size(), 10000), data);
    writerAgain.join();
    EXPECT_EQ(link.Sizes, again.Sizes);
    // The bound is eight because of the two Write calls: 1000 bytes need at least one write, and
    // 50200 bytes need seven, as six carry only 49152.
    EXPECT_GE(link.Sizes.size(), 8u); // 51200 bytes need at least seven writes of at most 8192
    for (const qsizetype size : link.Sizes) {
        EXPECT_GE(size, 1);
        EXPECT_LE(size, 8192);
    }
}

TEST(SimUsbLink, DropDiscardsAndUnplugStopsAfterTheCount)
{
    {
        TSimFaults faults;
        faults.DropUsb = true;
        TSimUsbLink link(faults, nullptr);
        ASSERT_TRUE(link.Open(nullptr));
        TPcEnd pc(link.SlavePath());
        link.Write(QByteArray("x\n"));
        // Silence is the expected result, so this read lasts its full 300 ms.
        EXPECT_EQ(pc.Read(1, 300), QByteArray());
    }
    TSimFaults faults;
    faults.UnplugAfterBytes = 10;
    std::atomic<int> unplugged { 0 };
    TSimUsbLink link(faults, [&] { ++unplugged; });
    ASSERT_TRUE(link.Open(nullptr));
    TPcEnd pc(link.SlavePath());
    std::thread writer([&] {
        link.Write(QByteArray("0123"));
        link.Write(QByteArray("456789abcdef"));
        link.Write(QByteArray("more"));
    });
    bool hungUp = false;
    // Asks for more than can arrive, so that the loop ends on the hang-up and not on the byte
    // count.
    const QByteArray received = pc.Read(100, 5000, nullptr, &hungUp);
    writer.join();
    // The count runs across Write calls: four bytes from the first and six from the second make
    // ten, and "abcdef" and "more" are discarded.
    EXPECT_EQ(received, QByteArray("0123456789"));
    EXPECT_TRUE(hungUp);
    EXPECT_EQ(unplugged.load(), 1);
    EXPECT_FALSE(link.IsOpen());
}

TEST(SimUsbLink, AReplugComesBackOnANewNodeOnceTheCommandEnds)
{
    TSimFaults faults;
    faults.UnplugAfterBytes = 10;
    faults.Replug = true;
    std::atomic<int> unplugged { 0 };
    TSimUsbLink link(faults, [&] { ++unplugged; });
    QByteArray replugged;
    link.SetOnReplugged([&](const QByteArray& path) { replugged = path; });
    ASSERT_TRUE(link.Open(nullptr));
    const QByteArray first = link.SlavePath();
    TPcEnd pc(first);
    std::thread writer([&] { link.Write(QByteArray("0123456789abcdef")); });
    bool hungUp = false;
    EXPECT_EQ(pc.Read(100, 5000, nullptr, &hungUp), QByteArray("0123456789"));
    writer.join();
    EXPECT_TRUE(hungUp);
    EXPECT_EQ(unplugged.load(), 1);
    // The rest of the command's output goes nowhere.
    link.Write(QByteArray("lost"));
    EXPECT_FALSE(link.IsOpen());
    // Only this call brings the link back; the check just before shows it still closed after a
    // further Write.
    link.CommandEnded();
    ASSERT_TRUE(link.IsOpen());
    EXPECT_EQ(replugged, link.SlavePath());
    EXPECT_NE(replugged, first);
    // Past the count, and no second unplug: everything arrives on the new node.
    TPcEnd again(replugged);
    std::thread more([&] { link.Write(QByteArray("more bytes")); });
    EXPECT_EQ(again.Read(10, 5000), QByteArray("more bytes"));
    more.join();
    EXPECT_EQ(unplugged.load(), 1);
}

TEST(SimUsbLink, ANonReadingPcDoesNotBlockForEver)
{
    TSimUsbLink link(TSimFaults {}, nullptr);
    ASSERT_TRUE(link.Open(nullptr));
    // Nobody reads: the pty fills up. A stop request ends the wait at once.
    std::atomic<bool> stop { false };
    link.SetStopFlag(&stop);
    std::thread writer([&] { link.Write(QByteArray(4 << 20, 'x')); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    // If Write ignored the stop flag, this join would hang, since nothing drains the 4 MiB.
    writer.join();
    EXPECT_LT(link.BytesSent(), 4 << 20);
}

} // namespace
