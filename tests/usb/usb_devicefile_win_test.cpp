// The device layer on Windows: a pseudo-terminal of the Linux side opened as
// Windows opens the player's device (exclusive, overlapped), raw bytes both
// ways, bounded waits, cancel, a cut line as a device gone, the open errors,
// and the driver probes through a stand-in driver.

#include "platform/devicefile_win.h"
#include "platform/registry.h"
#include "usb/comVorloUSB.h"
#include "usb_fixtures.h"

#include "support/support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using vorlo::test::OneLinkedDevice;
using vorlo::test::PtyPair;
using vorlo::test::ScopedRegistryDir;
using vorlo::test::waitUntil;

namespace {

// 64 rounds give 16384 bytes. Because the values run in order, a lost, doubled or translated byte
// shows up in a plain comparison.
QByteArray AllByteValues(int rounds = 1)
{
    QByteArray bytes;
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < 256; ++i)
            bytes.append(char(i));
    return bytes;
}

QByteArray ReadFromDevice(TDeviceFile& device, qsizetype count)
{
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    unsigned char buffer[TDeviceFile::MaxTransfer];
    // Two limits end the loop: enough bytes or 10 seconds. A far end that stays silent thus gives
    // a short result and a failed comparison instead of a hanging test.
    while (out.size() < count && timer.elapsed() < 10000) {
        const qint64 n = device.Read(buffer, sizeof buffer, 200);
        if (n == TDeviceFile::Gone)
            break;
        out.append(reinterpret_cast<const char*>(buffer), n);
    }
    return out;
}

struct UsbDeviceFileWin : ::testing::Test {
    PtyPair pty;
    // A fatal failure in SetUp keeps the test body from running, so the tests of this fixture use
    // `pty` without checking it again.
    void SetUp() override { ASSERT_TRUE(pty.ok()) << "no pty pair from the test run's fixture"; }
};

TEST_F(UsbDeviceFileWin, CarriesAllByteValuesBothWaysInReadsOfAtMost8192)
{
    TDeviceOpenResult opened = OpenDeviceFile(pty.slavePath());
    ASSERT_NE(opened.Device, nullptr) << opened.SystemMessage.toStdString();
    TDeviceFile& device = *opened.Device;

    const QByteArray bytes = AllByteValues(64); // 16 KiB
    pty.write(bytes);
    QByteArray in;
    qint64 largest = 0;
    QElapsedTimer timer;
    timer.start();
    // Larger than the length asked for, so the reads pass MaxTransfer and not sizeof buffer.
    unsigned char buffer[TDeviceFile::MaxTransfer + 16];
    while (in.size() < bytes.size() && timer.elapsed() < 10000) {
        const qint64 n = device.Read(buffer, TDeviceFile::MaxTransfer, 500);
        // Fatal, because the marker must not reach the append below as if it were a length.
        ASSERT_NE(n, TDeviceFile::Gone);
        // 16384 bytes in pieces of at most 8192 need two reads or more; the largest piece is kept
        // to check that limit.
        largest = std::max(largest, n);
        in.append(reinterpret_cast<const char*>(buffer), n);
    }
    EXPECT_EQ(in, bytes);
    EXPECT_LE(largest, TDeviceFile::MaxTransfer);

    // One call takes all 16 KiB and reports the full count, however many transfers it needs
    // inside.
    EXPECT_EQ(device.Write(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), {}), bytes.size());
    EXPECT_EQ(pty.read(int(bytes.size()), 10s), bytes);
}

TEST_F(UsbDeviceFileWin, AReadSmallerThanWhatCameKeepsTheRestForTheNext)
{
    TDeviceOpenResult opened = OpenDeviceFile(pty.slavePath());
    ASSERT_NE(opened.Device, nullptr);
    pty.write("abcdef");
    unsigned char buffer[4];
    QByteArray in;
    QElapsedTimer timer;
    timer.start();
    // If all six bytes are there at once, the reads give "abcd" and then "ef". The terminal may
    // also hand them over in smaller pieces, so only the order and the sum are fixed.
    while (in.size() < 6 && timer.elapsed() < 10000) {
        const qint64 n = opened.Device->Read(buffer, 4, 200);
        ASSERT_LE(n, 4);
        ASSERT_NE(n, TDeviceFile::Gone);
        in.append(reinterpret_cast<const char*>(buffer), n);
    }
    EXPECT_EQ(in, QByteArray("abcdef"));
}

TEST_F(UsbDeviceFileWin, AReadWaitsOneStepAtMostAndTheNextTakesUpTheSameRead)
{
    TDeviceOpenResult opened = OpenDeviceFile(pty.slavePath());
    ASSERT_NE(opened.Device, nullptr);
    unsigned char buffer[TDeviceFile::MaxTransfer];
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(opened.Device->Read(buffer, sizeof buffer, 300), 0);
    // The lower bound sits below the 300 ms asked for to allow for coarse timers. It still tells a
    // real wait from a read that returns 0 at once.
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 2000);
    // The read left outstanding completes with what comes later.
    pty.write("later");
    // The first call has already returned 0, so its unfinished read must hand its bytes to a later
    // call. If they were dropped with it, "later" would be missing here.
    EXPECT_EQ(ReadFromDevice(*opened.Device, 5), QByteArray("later"));
}

TEST_F(UsbDeviceFileWin, CancelEndsAWaitingReadAtOnceAndForGood)
{
    TDeviceOpenResult opened = OpenDeviceFile(pty.slavePath());
    ASSERT_NE(opened.Device, nullptr);
    TDeviceFile& device = *opened.Device;
    // Neither a count nor the 0 expected after a cancel, so a result that was not stored is
    // noticed.
    std::atomic<qint64> result { -2 };
    std::atomic<qint64> waited { 0 };
    std::thread reader([&] {
        QElapsedTimer timer;
        timer.start();
        unsigned char buffer[TDeviceFile::MaxTransfer];
        result = device.Read(buffer, sizeof buffer, TDeviceFile::MaxWaitStepMs);
        waited = timer.elapsed();
    });
    // Gives the reader time to enter its wait, so that the cancel has to break a wait in progress.
    std::this_thread::sleep_for(100ms);
    device.Cancel();
    reader.join();
    EXPECT_EQ(result.load(), 0);
    // The cancel comes after about 100 ms, and the limit leaves room for a slow machine.
    EXPECT_LT(waited.load(), 800) << "the cancel must end the wait, not the step";
    unsigned char buffer[16];
    // A cancel is not used up by the read it ended: later reads and writes return 0 as well, and
    // not Gone.
    EXPECT_EQ(device.Read(buffer, sizeof buffer, 500), 0);
    const unsigned char text[] = "x";
    EXPECT_EQ(device.Write(text, 1, {}), 0);
    // Closed only after the join, when no other thread is using the device.
    device.Close();
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(UsbDeviceFileWin, ACutLineIsTheDeviceGone)
{
    TDeviceOpenResult opened = OpenDeviceFile(pty.slavePath());
    ASSERT_NE(opened.Device, nullptr);
    TDeviceFile& device = *opened.Device;
    pty.write("before");
    // Shows that the line worked before the cut and takes the waiting bytes out of the way.
    EXPECT_EQ(ReadFromDevice(device, 6), QByteArray("before"));
    pty.closeMaster();
    unsigned char buffer[TDeviceFile::MaxTransfer];
    qint64 n = 0;
    QElapsedTimer timer;
    timer.start();
    // The cut may be noticed late, so reads that return 0 are repeated. The read stands first in
    // the condition, so it runs at least once before the time is checked.
    while ((n = device.Read(buffer, sizeof buffer, 500)) != TDeviceFile::Gone && timer.elapsed() < 10000) {
    }
    EXPECT_EQ(n, TDeviceFile::Gone);
}

// The device is opened without sharing, so Windows refuses a second open.
// Wine applies the share mode to files but not to serial devices: a file
// stands in for the device here.
TEST(UsbDeviceFileWinOpen, ASecondOpenIsRefusedAsBusyAndConnectSaysSo)
{
    QTemporaryDir dir;
    // The native form matters twice: it is what gets opened, and the error text is later searched
    // for exactly this path.
    const QString path = QDir::toNativeSeparators(dir.filePath(QStringLiteral("player")));
    {
        // The inner block closes the file again. A handle still open here could make the first
        // exclusive open fail.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    TDeviceOpenResult first = OpenDeviceFile(path);
    ASSERT_NE(first.Device, nullptr) << first.SystemMessage.toStdString();
    const TDeviceOpenResult second = OpenDeviceFile(path);
    EXPECT_EQ(second.Device, nullptr);
    EXPECT_EQ(second.Error, TDeviceOpenError::doeBusy) << second.SystemMessage.toStdString();

    ScopedRegistryDir registry;
    // Connect looks the device up in the registry, so the entry must be in place before the call.
    // It points to the file that `first` still holds.
    registry.writeFile(QStringLiteral("HKEY_LOCAL_MACHINE"), OneLinkedDevice(path));
    TVorloUSB usb;
    EXPECT_FALSE(usb.Connect());
    EXPECT_TRUE(usb.LastError().contains(path + QStringLiteral(" is busy"))) << usb.LastError().toStdString();
    EXPECT_TRUE(usb.LastError().contains(QStringLiteral("another program")));

    // Closing is enough to free the path; the object itself stays in scope.
    first.Device->Close();
    EXPECT_NE(OpenDeviceFile(path).Device, nullptr) << "closed, it opens again";
}

TEST(UsbDeviceFileWinOpen, APathThatDoesNotExistIsNotFound)
{
    // Three ways to miss: no path at all, a device path with nothing behind it, and a missing
    // directory. Windows has separate codes for a missing file and a missing directory, and both
    // must end as doeNotFound.
    for (const QString& path : { QString(), QStringLiteral("\\\\?\\usb#vid_1234&pid_5678#none#{248f0d00-0f88-11d3-9129-00104b62b7d4}"),
                                 QStringLiteral("C:\\no\\such\\device") }) {
        const TDeviceOpenResult missing = OpenDeviceFile(path);
        EXPECT_EQ(missing.Device, nullptr) << path.toStdString();
        EXPECT_EQ(missing.Error, TDeviceOpenError::doeNotFound) << path.toStdString();
        EXPECT_FALSE(missing.SystemMessage.isEmpty());
    }
}

TEST(UsbDeviceFileWinFunctions, ErrorsAreClassified)
{
    // The last two columns are the answers of DeviceGoneError without and with a cancel of our
    // own. They differ only for ERROR_OPERATION_ABORTED: after our cancel it is the expected end
    // of a transfer, otherwise it means the device went away.
    const struct {
        DWORD Error;
        TDeviceOpenError Open;
        bool Gone;
        bool GoneWhenCancelled;
    } cases[] = {
        { ERROR_SUCCESS, TDeviceOpenError::doeNone, false, false },
        { ERROR_FILE_NOT_FOUND, TDeviceOpenError::doeNotFound, true, true },
        { ERROR_PATH_NOT_FOUND, TDeviceOpenError::doeNotFound, false, false },
        { ERROR_ACCESS_DENIED, TDeviceOpenError::doeAccessDenied, false, false },
        { ERROR_SHARING_VIOLATION, TDeviceOpenError::doeBusy, false, false },
        { ERROR_DEVICE_NOT_CONNECTED, TDeviceOpenError::doeNotFound, true, true },
        { ERROR_GEN_FAILURE, TDeviceOpenError::doeOther, true, true },
        { ERROR_BAD_COMMAND, TDeviceOpenError::doeOther, true, true },
        { ERROR_BROKEN_PIPE, TDeviceOpenError::doeOther, true, true },
        { ERROR_OPERATION_ABORTED, TDeviceOpenError::doeOther, true, false },
        { ERROR_NOT_SUPPORTED, TDeviceOpenError::doeOther, false, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceOpenErrorFromWin32(c.Error), c.Open) << c.Error;
        EXPECT_EQ(DeviceGoneError(c.Error, false), c.Gone) << c.Error;
        EXPECT_EQ(DeviceGoneError(c.Error, true), c.GoneWhenCancelled) << c.Error;
    }
}

TEST(UsbDeviceFileWinFunctions, TheNTFamilySkipsTheProbes)
{
    EXPECT_TRUE(SkipDriverProbesByDefault());
    // With Win2000 set, Connect leaves the probes out. A test that wants them has to clear it
    // first.
    EXPECT_TRUE(TVorloUSB().Win2000);
}

// A driver that answers the two control requests: each call is recorded, and
// the request completes at once, stays pending or fails, as scripted.
struct TStandInDriver {
    enum class TAnswer { Completed, Pending, Refused };
    TAnswer Answer = TAnswer::Completed;
    struct TCall {
        DWORD Code;
        // Kept to compare addresses only; the record belongs to the caller and may be gone by the
        // time the test looks.
        OVERLAPPED* Record;
    };
    std::vector<TCall> Controls;
    std::vector<BOOL> Waits;

    // The returned functions hold a pointer to this object. It must outlive each device opened
    // with them, and a change to Answer takes effect at the next call.
    TDeviceControlCalls Calls()
    {
        TDeviceControlCalls calls;
        calls.IoControl = [this](HANDLE, DWORD code, DWORD* returned, OVERLAPPED* record) {
            Controls.push_back({ code, record });
            *returned = 0;
            switch (Answer) {
            case TAnswer::Completed:
                record->Internal = 0; // STATUS_SUCCESS
                return TRUE;
            case TAnswer::Pending:
                // FALSE together with ERROR_IO_PENDING means started but unfinished, not failed.
                // The status in the record says the same to code that looks there.
                record->Internal = 0x103; // STATUS_PENDING
                ::SetLastError(ERROR_IO_PENDING);
                return FALSE;
            case TAnswer::Refused:
                ::SetLastError(ERROR_NOT_SUPPORTED);
                return FALSE;
            }
            return FALSE;
        };
        calls.OverlappedResult = [this](HANDLE, OVERLAPPED* record, DWORD* returned, BOOL wait) {
            // Noted so that a test can prove nobody asked to wait: on a request left pending, a
            // waiting call might not return.
            Waits.push_back(wait);
            *returned = 0;
            // Both must hold, so a record whose status was overwritten after the request is not
            // reported as done.
            if (Answer == TAnswer::Completed && record->Internal == 0)
                return TRUE;
            ::SetLastError(Answer == TAnswer::Pending ? ERROR_IO_INCOMPLETE : ERROR_NOT_SUPPORTED);
            return FALSE;
        };
        return calls;
    }
};

TEST(UsbDeviceFileWinProbes, AProbeSucceedsExactlyWhenTheDriverCompletedItAtOnce)
{
    const struct {
        const char* Name;
        TStandInDriver::TAnswer Answer;
        bool Succeeds;
    } cases[] = {
        { "completed", TStandInDriver::TAnswer::Completed, true },
        { "left pending", TStandInDriver::TAnswer::Pending, false },
        { "refused", TStandInDriver::TAnswer::Refused, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TStandInDriver driver;
        driver.Answer = c.Answer;
        OVERLAPPED record {};
        // The driver ignores the handle, so a null one will do.
        EXPECT_EQ(ProbeDevice(driver.Calls(), nullptr, TVorloUSB::ReadAccessCode, record), c.Succeeds);
        // Fatal, since the next lines index the first entry.
        ASSERT_EQ(driver.Controls.size(), 1u);
        EXPECT_EQ(driver.Controls[0].Code, DWORD(TVorloUSB::ReadAccessCode));
        EXPECT_EQ(driver.Controls[0].Record, &record);
        EXPECT_EQ(record.hEvent, nullptr) << "the probes' record has no event";
        // Exactly one query in all three cases, so the result is asked for even after a refusal.
        EXPECT_EQ(driver.Waits, std::vector<BOOL> { FALSE }) << "the result is asked for without waiting";
    }
}

TEST(UsbDeviceFileWinProbes, ConnectWithTheProbesOnADriverThatAnswersThem)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ScopedRegistryDir registry;
    registry.writeFile(QStringLiteral("HKEY_LOCAL_MACHINE"), OneLinkedDevice(pty.slavePath()));
    TStandInDriver driver;
    TVorloUSB usb;
    // Set before Connect, which opens the device through it. The driver is captured by reference
    // and is declared before `usb`, so it is destroyed after it.
    usb.SetDeviceOpener([&driver](const QString& path) { return OpenDeviceFileWith(path, driver.Calls()); });
    usb.Win2000 = false;
    ASSERT_TRUE(usb.Connect()) << usb.LastError().toStdString();
    // Read access is requested first, then write access; the second request goes out only when the
    // first completed.
    ASSERT_EQ(driver.Controls.size(), 2u);
    EXPECT_EQ(driver.Controls[0].Code, DWORD(TVorloUSB::ReadAccessCode));
    EXPECT_EQ(driver.Controls[1].Code, DWORD(TVorloUSB::WriteAccessCode));
    EXPECT_EQ(driver.Controls[0].Record, driver.Controls[1].Record) << "one record serves both probes";

    // The link then works as always.
    QByteArray received;
    // Appends, because "through" may arrive in several pieces. The wait below goes on until they
    // add up.
    usb.OnDataReceived = [&](const QByteArray& data) { received += data; };
    pty.write("through");
    EXPECT_TRUE(waitUntil([&] { return received == "through"; }));
    usb.SendData("back");
    EXPECT_EQ(pty.read(4, 10s), QByteArray("back"));
    // Ends the first link before the same path is opened again with another driver.
    usb.Disconnect();

    // A driver that leaves the first request pending: no second one, no link.
    TStandInDriver pending;
    pending.Answer = TStandInDriver::TAnswer::Pending;
    usb.SetDeviceOpener([&pending](const QString& path) { return OpenDeviceFileWith(path, pending.Calls()); });
    EXPECT_FALSE(usb.Connect());
    // One request instead of two shows that Connect stopped at the first probe that was not
    // completed.
    EXPECT_EQ(pending.Controls.size(), 1u);
    EXPECT_TRUE(usb.LastError().contains(QStringLiteral("did not complete the read access request (0x00224000)")))
        << usb.LastError().toStdString();
    // `pending` is destroyed before `usb`, so the link is taken down while the driver behind it
    // still exists.
    usb.Disconnect();
}

TEST(UsbDeviceFileWinProbes, WineAnswersNeitherRequest)
{
    // What a serial-style device does with the player's control codes: it
    // refuses them (error 50 under Wine), so only "Win 2000" connects it.
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TDeviceOpenResult opened = OpenDeviceFile(pty.slavePath());
    ASSERT_NE(opened.Device, nullptr);
    // Opened with the system's own calls, not a scripted driver. Both requests must come back as
    // false, the result that makes Connect fail when the probes are on.
    EXPECT_FALSE(opened.Device->Control(TVorloUSB::ReadAccessCode));
    EXPECT_FALSE(opened.Device->Control(TVorloUSB::WriteAccessCode));
}

} // namespace
