// The device layer on real pseudo-terminals: exclusive open, raw bytes both
// ways, bounded waits, cancel, a far end that goes away, the open errors.

#include "platform/devicefile_posix.h"
#include "support/support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using vorlo::test::PtyPair;

namespace {

// Each round appends 0 to 255 in order, so the result has 256 * rounds bytes. Among them are NUL,
// 0x03, CR, LF and the flow control bytes 0x11 and 0x13, which a cooked terminal would act on or
// translate instead of passing through.
QByteArray AllByteValues(int rounds = 1)
{
    QByteArray bytes;
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < 256; ++i)
            bytes.append(char(i));
    return bytes;
}

// Reads from the device until `count` bytes arrived or a generous time passed.
QByteArray ReadFromDevice(TDeviceFile& device, qsizetype count)
{
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    unsigned char buffer[TDeviceFile::MaxTransfer];
    while (out.size() < count && timer.elapsed() < 10000) {
        // The 200 ms slice lets the loop look at its 10 second limit again. A quiet slice returns
        // 0, which appends nothing and goes round once more.
        const qint64 n = device.Read(buffer, sizeof buffer, 200);
        // Gone is a marker and not a length, so it has to be sorted out before the append below.
        if (n == TDeviceFile::Gone)
            break;
        out.append(reinterpret_cast<const char*>(buffer), n);
    }
    // Can be shorter than `count` after a timeout or a lost device, and longer when the last read
    // brought more than was missing. Callers therefore compare the whole content.
    return out;
}

// Puts the terminal back into the cooked mode a fresh terminal has: line
// editing, echo, software flow control, CR/NL translation.
void MakeCooked(const QString& path)
{
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK keeps
    // the open from waiting for a carrier.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios tio {};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    // The flags are added to the current settings and the rest is kept. They belong to the
    // terminal, not to this descriptor, so a later open by path meets them.
    tio.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    tio.c_iflag |= IXON | IXOFF | ICRNL;
    tio.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
    ::close(fd);
}

termios TerminalSettings(const QString& path)
{
    termios tio {};
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::tcgetattr(fd, &tio);
        ::close(fd);
    }
    // All zero when the open failed. Checks for cleared flags would pass on that, so a caller must
    // also check a flag that has to be set, as the raw test does with CLOCAL and CREAD.
    return tio;
}

TEST(UsbDeviceFile, MissingOrEmptyPathIsNotFound)
{
    for (const QString& path : { QString(), QStringLiteral("/dev/vorlo-no-such-device") }) {
        const TDeviceOpenResult result = OpenDeviceFile(path);
        EXPECT_EQ(result.Device, nullptr) << path.toStdString();
        EXPECT_EQ(result.Error, TDeviceOpenError::doeNotFound) << path.toStdString();
        // The empty path must bring a message too, so an error text can be shown for either case.
        EXPECT_FALSE(result.SystemMessage.isEmpty());
    }
}

TEST(UsbDeviceFile, OpenErrorsAreClassifiedByErrno)
{
    // Several errno values share one class. EWOULDBLOCK counts as busy because a non-blocking lock
    // attempt reports it when another descriptor holds the lock. EIO and EMFILE stand for codes
    // with no class of their own and end as doeOther.
    const struct {
        int Errno;
        TDeviceOpenError Expected;
    } cases[] = {
        { 0, TDeviceOpenError::doeNone },
        { ENOENT, TDeviceOpenError::doeNotFound },
        { ENOTDIR, TDeviceOpenError::doeNotFound },
        { ENXIO, TDeviceOpenError::doeNotFound },
        { ENODEV, TDeviceOpenError::doeNotFound },
        { EACCES, TDeviceOpenError::doeAccessDenied },
        { EPERM, TDeviceOpenError::doeAccessDenied },
        { EBUSY, TDeviceOpenError::doeBusy },
        { EWOULDBLOCK, TDeviceOpenError::doeBusy },
        { EIO, TDeviceOpenError::doeOther },
        { EMFILE, TDeviceOpenError::doeOther },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceOpenErrorFromErrno(c.Errno), c.Expected) << "errno " << c.Errno;
}

TEST(UsbDeviceFile, AForbiddenDeviceNamesTheGroupToJoinOrAUdevRule)
{
    // A known group goes into the command as it is, so "plugdev" gives "-aG plugdev". With an
    // empty group the advice falls back to dialout.
    const struct {
        QString OwnerGroup;
        QString Fix;
    } cases[] = {
        { QStringLiteral("dialout"), QStringLiteral("sudo usermod -aG dialout $USER") },
        { QStringLiteral("plugdev"), QStringLiteral("sudo usermod -aG plugdev $USER") },
        { QString(), QStringLiteral("sudo usermod -aG dialout $USER") },
    };
    for (const auto& c : cases) {
        const QString text = DeviceAccessAdvice(c.OwnerGroup);
        EXPECT_TRUE(text.contains(c.Fix)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("udev rule")));
    }
}

TEST(UsbDeviceFile, SecondOpenOfTheSameDeviceIsBusyUntilTheFirstCloses)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TDeviceOpenResult first = OpenDeviceFile(pty.slavePath());
    ASSERT_NE(first.Device, nullptr) << first.SystemMessage.toStdString();

    // Both opens come from one process, so the exclusion has to work between two descriptors and
    // not just between two programs.
    const TDeviceOpenResult second = OpenDeviceFile(pty.slavePath());
    EXPECT_EQ(second.Device, nullptr);
    EXPECT_EQ(second.Error, TDeviceOpenError::doeBusy);

    // Close must release the device while the object still exists; the third open runs with
    // `first` in scope.
    first.Device->Close();
    EXPECT_FALSE(first.Device->IsOpen());
    const TDeviceOpenResult third = OpenDeviceFile(pty.slavePath());
    EXPECT_NE(third.Device, nullptr) << third.SystemMessage.toStdString();
}

TEST(UsbDeviceFile, TerminalIsRawAndCarriesAllByteValuesBothWays)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Starting from cooked mode makes the flag checks below prove that the open itself switched
    // the terminal to raw.
    MakeCooked(pty.slavePath());
    TDeviceOpenResult opened = OpenDeviceFile(pty.slavePath());
    ASSERT_NE(opened.Device, nullptr) << opened.SystemMessage.toStdString();
    TDeviceFile& device = *opened.Device;

    const termios tio = TerminalSettings(pty.slavePath());
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // With ICRNL left on, 0x0D would arrive as 0x0A; with IXON, 0x11 and 0x13 would be taken as
    // flow control and go missing.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
    // Output processing with ONLCR would send 0x0A as 0x0D 0x0A, turning the 256 outgoing bytes
    // into 257.
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));

    const QByteArray incoming = AllByteValues(4);
    pty.write(incoming);
    EXPECT_EQ(ReadFromDevice(device, incoming.size()), incoming);

    const QByteArray outgoing = AllByteValues();
    // The empty stop callback is allowed: the write then runs without asking anyone.
    EXPECT_EQ(device.Write(reinterpret_cast<const unsigned char*>(outgoing.constData()), outgoing.size(), {}),
              outgoing.size());
    EXPECT_EQ(pty.read(outgoing.size(), std::chrono::seconds(10)), outgoing);
}

TEST(UsbDeviceFile, InputWaitingBeforeTheOpenIsDiscarded)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Must come before the open, and "fresh" after it, since the open drops whatever is waiting.
    // If these 23 bytes survived, the read below would return them first and the comparison would
    // fail.
    pty.write("stale bytes from before");
    TDeviceOpenResult opened = OpenDeviceFile(pty.slavePath());
    ASSERT_NE(opened.Device, nullptr);
    pty.write("fresh");
    EXPECT_EQ(ReadFromDevice(*opened.Device, 5), QByteArray("fresh"));
}

TEST(UsbDeviceFile, ReadWithoutDataReturnsZeroAndAWaitStepIsAtMostOneSecond)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TDeviceOpenResult opened = OpenDeviceFile(pty.slavePath());
    ASSERT_NE(opened.Device, nullptr);
    unsigned char buffer[16];
    // Running out of time is 0, distinct from Gone, so a caller can simply read again.
    EXPECT_EQ(opened.Device->Read(buffer, sizeof buffer, 50), 0);

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(opened.Device->Read(buffer, sizeof buffer, 60000), 0);
    EXPECT_LT(timer.elapsed(), 5000); // the asked minute is cut to one step
}

TEST(UsbDeviceFile, CancelEndsAPendingReadAndEveryLaterTransfer)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TDeviceOpenResult opened = OpenDeviceFile(pty.slavePath());
    ASSERT_NE(opened.Device, nullptr);
    TDeviceFile& device = *opened.Device;

    // The reader's buffer holds 64 bytes, so 99 cannot be a byte count and shows that no result
    // was stored.
    std::atomic<int> pendingResult { 99 };
    std::atomic<bool> started { false };
    std::thread reader([&] {
        unsigned char buffer[64];
        // Set just before the read, so the cancel may arrive shortly before the wait or in the
        // middle of it. Both orders must give 0, which works only if a cancel is remembered.
        started = true;
        pendingResult = int(device.Read(buffer, sizeof buffer, TDeviceFile::MaxWaitStepMs));
    });
    while (!started)
        std::this_thread::yield();
    device.Cancel();
    reader.join();
    EXPECT_EQ(pendingResult.load(), 0);

    // Data is now waiting, yet the read below must still return 0: the cancel outranks input that
    // is ready.
    pty.write("late");
    unsigned char buffer[64];
    EXPECT_EQ(device.Read(buffer, sizeof buffer, 200), 0);
    const QByteArray text("ignored");
    EXPECT_EQ(device.Write(reinterpret_cast<const unsigned char*>(text.constData()), text.size(), {}), 0);
}

TEST(UsbDeviceFile, FarEndClosedMeansGoneForReadsAndWrites)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TDeviceOpenResult opened = OpenDeviceFile(pty.slavePath());
    ASSERT_NE(opened.Device, nullptr);
    // Closing the master hangs up the slave, which is how an unplugged device is imitated here.
    pty.closeMaster();

    unsigned char buffer[64];
    EXPECT_EQ(opened.Device->Read(buffer, sizeof buffer, 500), TDeviceFile::Gone);
    // The second read checks that the loss is lasting and does not turn into a plain timeout of 0.
    EXPECT_EQ(opened.Device->Read(buffer, sizeof buffer, 500), TDeviceFile::Gone);
    const QByteArray text("x");
    EXPECT_EQ(opened.Device->Write(reinterpret_cast<const unsigned char*>(text.constData()), 1, {}),
              TDeviceFile::Gone);
}

TEST(UsbDeviceFile, WriteCompletesShortWritesWhileTheFarEndDrainsSlowly)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TDeviceOpenResult opened = OpenDeviceFile(pty.slavePath());
    ASSERT_NE(opened.Device, nullptr);

    // Far more than a terminal buffers: the device takes it in pieces.
    QByteArray text;
    // 7 is odd, so the pattern 0, 7, 14 and so on runs through all 256 values before it repeats. A
    // lost or doubled piece shifts it, and a piece of exactly 256 bytes shows in the size.
    for (int i = 0; i < 1 << 20; ++i)
        text.append(char((i * 7) & 0xff));

    QByteArray received;
    // The far end must be drained while Write runs, because Write returns only once the whole
    // megabyte is taken.
    std::thread drain([&] {
        QElapsedTimer timer;
        timer.start();
        char buffer[1000];
        while (received.size() < text.size() && timer.elapsed() < 30000) {
            pollfd p { pty.master(), POLLIN, 0 };
            if (::poll(&p, 1, 100) > 0) {
                const ssize_t n = ::read(pty.master(), buffer, sizeof buffer);
                if (n > 0)
                    received.append(buffer, n);
            }
        }
    });
    const qint64 written = opened.Device->Write(reinterpret_cast<const unsigned char*>(text.constData()),
                                                text.size(), {});
    // `received` has no lock, so it may be looked at only after the join.
    drain.join();
    EXPECT_EQ(written, text.size());
    EXPECT_EQ(received.size(), text.size());
    // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of bytes.
    EXPECT_TRUE(received == text);
}

TEST(UsbDeviceFile, WriteGivesUpWhenToldToStop)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TDeviceOpenResult opened = OpenDeviceFile(pty.slavePath());
    ASSERT_NE(opened.Device, nullptr);
    const QByteArray text(1 << 20, 'x'); // nobody reads: the terminal fills up
    int asked = 0;
    // Answers false the first time and true the second. The count of exactly 2 below shows that
    // Write asks again while it is stuck and stops asking once told to stop; it then returns the
    // part already taken, not an error.
    const qint64 written = opened.Device->Write(reinterpret_cast<const unsigned char*>(text.constData()), text.size(),
                                                [&] { return ++asked >= 2; });
    EXPECT_GE(written, 0);
    EXPECT_LT(written, text.size());
    EXPECT_EQ(asked, 2);
}

TEST(UsbDeviceFile, TerminalDoesNotCompleteTheDriverControlRequests)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TDeviceOpenResult opened = OpenDeviceFile(pty.slavePath());
    ASSERT_NE(opened.Device, nullptr);
    EXPECT_FALSE(opened.Device->Control(0x00224000));
    EXPECT_FALSE(opened.Device->Control(0x00228000));
    // The terminal is still usable afterwards.
    pty.write("ok");
    EXPECT_EQ(ReadFromDevice(*opened.Device, 2), QByteArray("ok"));
}

TEST(UsbDeviceFile, DeviceTheUserMayNotOpenIsAccessDeniedWithItsGroup)
{
    QTemporaryFile file(QStringLiteral("/tmp/vorlo-usb-denied-XXXXXX"));
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString path = file.fileName();

    // Permission bits do not hold root back, so removing them proves something only for an
    // ordinary user.
    if (::geteuid() != 0) {
        ASSERT_TRUE(file.setPermissions({}));
        const TDeviceOpenResult result = OpenDeviceFile(path);
        EXPECT_EQ(result.Error, TDeviceOpenError::doeAccessDenied);
        // The group depends on who runs the test, so here it only has to be known.
        EXPECT_FALSE(result.OwnerGroup.isEmpty());
        return;
    }
    // Root opens anything: try as an unprivileged user in a child process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group. The file belongs to root with owner-only access, so the child is then denied.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        const TDeviceOpenResult result = OpenDeviceFile(path);
        // The child must leave through _exit. Returning would run the remaining tests twice and
        // let the QTemporaryFile destructor remove the parent's file.
        const bool groupKnown = result.OwnerGroup == QLatin1String("root");
        ::_exit(int(result.Error) * 10 + (groupKnown ? 1 : 0));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The exit status carries both results: the error value times 10, plus 1 when the group was
    // root. An error value of 2 with the right group would give 21.
    EXPECT_EQ(WEXITSTATUS(status), int(TDeviceOpenError::doeAccessDenied) * 10 + 1);
}

} // namespace
