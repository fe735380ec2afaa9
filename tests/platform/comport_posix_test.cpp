// The serial port component's Linux functions: port names, line error
// counters and the texts of open failures.

#include "platform/comport_posix.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Name is what a user may type as the port, Path the device path expected for it. Name is also
// printed on failure to tell the rows apart.
struct TDevicePathCase {
    const char* Name;
    const char* Path;
};

class ComPortDevicePath : public ::testing::TestWithParam<TDevicePathCase> {};

TEST_P(ComPortDevicePath, MapsWindowsNamesAndKeepsPaths)
{
    const auto& c = GetParam();
    EXPECT_EQ(TComPort::DevicePath(QString::fromLatin1(c.Name)), QString::fromLatin1(c.Path)) << c.Name;
}

// COM and a number n from 1 up, in any case and with blanks around it, becomes /dev/ttyS(n-1):
// "Com10" gives ttyS9. A name starting with "/", "./" or "../" is kept, even when it ends in COM1.
// Other names just get /dev/ in front; COM0, COM01, COM1a and COM-1 land there because they are
// not plain port numbers. An empty name stays empty, so that the open can tell it from a missing
// device.
INSTANTIATE_TEST_SUITE_P(Table, ComPortDevicePath, ::testing::Values(
    TDevicePathCase { "COM1", "/dev/ttyS0" },
    TDevicePathCase { "COM2", "/dev/ttyS1" },
    TDevicePathCase { "com3", "/dev/ttyS2" },
    TDevicePathCase { "Com10", "/dev/ttyS9" },
    TDevicePathCase { "COM256", "/dev/ttyS255" },
    TDevicePathCase { " COM4 ", "/dev/ttyS3" },
    TDevicePathCase { "/dev/ttyUSB0", "/dev/ttyUSB0" },
    TDevicePathCase { "/dev/pts/7", "/dev/pts/7" },
    TDevicePathCase { "/tmp/vorlo/COM1", "/tmp/vorlo/COM1" },
    TDevicePathCase { "./ttyFake", "./ttyFake" },
    TDevicePathCase { "../ttyFake", "../ttyFake" },
    TDevicePathCase { "ttyACM0", "/dev/ttyACM0" },
    TDevicePathCase { "COM0", "/dev/COM0" },
    TDevicePathCase { "COM01", "/dev/COM01" },
    TDevicePathCase { "COM", "/dev/COM" },
    TDevicePathCase { "COM1a", "/dev/COM1a" },
    TDevicePathCase { "COM-1", "/dev/COM-1" },
    TDevicePathCase { "", "" }));

// The five numbers in a TLineCounters stand, in order, for frame, parity, overrun, break and
// buffer overrun, as the rows with one moved counter show. Expected is a mask of the ce flags
// joined with "|".
struct TLineErrorCase {
    const char* Label;
    TLineCounters Before;
    TLineCounters After;
    TComErrors Expected;
};

class ComPortLineErrors : public ::testing::TestWithParam<TLineErrorCase> {};

TEST_P(ComPortLineErrors, ReportsEveryCounterThatMoved)
{
    const auto& c = GetParam();
    EXPECT_EQ(LineErrorsBetween(c.Before, c.After), c.Expected) << c.Label;
}

// A counter counts as moved when it differs, not when it grew: the wrapped row goes from
// 0xFFFFFFFF to 0 and must still give ceFrame, which a "greater than" test would miss. The size of
// the step does not matter either, so parity going from 0 to 7 sets the one flag ceRxParity.
INSTANTIATE_TEST_SUITE_P(Table, ComPortLineErrors, ::testing::Values(
    TLineErrorCase { "nothing", { 1, 2, 3, 4, 5 }, { 1, 2, 3, 4, 5 }, 0u },
    TLineErrorCase { "frame", { 0, 0, 0, 0, 0 }, { 1, 0, 0, 0, 0 }, ceFrame },
    TLineErrorCase { "parity", { 0, 0, 0, 0, 0 }, { 0, 7, 0, 0, 0 }, ceRxParity },
    TLineErrorCase { "overrun", { 0, 0, 3, 0, 0 }, { 0, 0, 4, 0, 0 }, ceOverrun },
    TLineErrorCase { "break", { 0, 0, 0, 9, 0 }, { 0, 0, 0, 10, 0 }, ceBreak },
    TLineErrorCase { "buffer overrun", { 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 2 }, ceRxOver },
    TLineErrorCase { "several", { 5, 5, 5, 5, 5 }, { 6, 5, 6, 6, 5 }, ceFrame | ceOverrun | ceBreak },
    TLineErrorCase { "all", { 0, 0, 0, 0, 0 }, { 1, 1, 1, 1, 1 },
                     ceFrame | ceRxParity | ceOverrun | ceBreak | ceRxOver },
    TLineErrorCase { "counter wrapped", { 0xFFFFFFFFu, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0 }, ceFrame }));

TEST(ComPortOpenFailure, PermissionDeniedNamesPortPathAndTheFix)
{
    // Both codes mean that the system denies access to the device, so they must lead to the same
    // advice.
    for (const int err : { EACCES, EPERM }) {
        // A failure holds Qt's error code, Qt's text and the errno of a separate access() probe,
        // with 0 when the probe found nothing wrong.
        const TOpenFailure failure { QSerialPort::PermissionError, QStringLiteral("Permission denied"), err };
        const QString text = OpenFailureMessage(QStringLiteral("COM1"), QStringLiteral("/dev/ttyS0"), failure, {});
        EXPECT_TRUE(text.contains(QStringLiteral("\"COM1\""))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("/dev/ttyS0"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("permission denied"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral(
            "add your user to the 'dialout' group: sudo usermod -aG dialout $USER, then log in again")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("udev rule"))) << text.toStdString();
        // Qt reports PermissionError for a locked port as well. The non-zero errno settles that
        // access itself was denied, so the text must not blame another program.
        EXPECT_FALSE(text.contains(QStringLiteral("in use"))) << text.toStdString();
    }
}

TEST(ComPortOpenFailure, PermissionErrorWithAccessGrantedMeansInUse)
{
    // Same Qt error as above but errno 0: the user may open the device, so the lock is what failed
    // and the message says the port is in use.
    const TOpenFailure failure { QSerialPort::PermissionError,
                                 QStringLiteral("Permission error while locking the device"), 0 };
    const QString text = OpenFailureMessage(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB0"), failure, {});
    // The whole text is compared, which also shows that a path is not repeated in brackets when
    // the port name is already that path.
    EXPECT_EQ(text, QStringLiteral("Cannot open serial port \"/dev/ttyUSB0\": it is in use by another program "
                                   "(Permission error while locking the device)."));
}

TEST(ComPortOpenFailure, MissingDeviceNamesThePathAndListsTheExistingPorts)
{
    const TOpenFailure failure { QSerialPort::DeviceNotFoundError, QStringLiteral("No such file or directory"), ENOENT };
    // The name typed, "com5", differs from the path it maps to, so both are given; the ports
    // passed in are joined with a comma in the order received.
    EXPECT_EQ(OpenFailureMessage(QStringLiteral("com5"), QStringLiteral("/dev/ttyS4"), failure,
                                 { QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0") }),
              QStringLiteral("Cannot open serial port \"com5\" (/dev/ttyS4): /dev/ttyS4 does not exist. "
                             "Serial ports on this machine: /dev/ttyS0, /dev/ttyUSB0."));
    // With no ports to offer the sentence stays and ends in "none found", so the user still learns
    // that the machine was searched.
    EXPECT_EQ(OpenFailureMessage(QStringLiteral("/dev/ttyACM3"), QStringLiteral("/dev/ttyACM3"), failure, {}),
              QStringLiteral("Cannot open serial port \"/dev/ttyACM3\": /dev/ttyACM3 does not exist. "
                             "Serial ports on this machine: none found."));
    // The probe alone is enough: an ENOENT from access() whatever Qt called it.
    const TOpenFailure probeOnly { QSerialPort::UnknownError, QString(), ENOENT };
    EXPECT_TRUE(OpenFailureMessage(QStringLiteral("x"), QStringLiteral("/dev/x"), probeOnly, {})
                    .contains(QStringLiteral("/dev/x does not exist")));
}

TEST(ComPortOpenFailure, OtherReasonsCarryTheSystemText)
{
    // The path exists and may be opened, but it does not behave as a terminal; Qt's text is kept
    // in brackets behind the plain explanation.
    const TOpenFailure notTty { QSerialPort::UnsupportedOperationError,
                                QStringLiteral("Inappropriate ioctl for device"), 0 };
    EXPECT_EQ(OpenFailureMessage(QStringLiteral("/tmp/file"), QStringLiteral("/tmp/file"), notTty, {}),
              QStringLiteral("Cannot open serial port \"/tmp/file\": /tmp/file is not a serial port "
                             "(Inappropriate ioctl for device)."));
    // An error without a wording of its own passes the system text straight through after the port
    // and path.
    const TOpenFailure busy { QSerialPort::ResourceError, QStringLiteral("Input/output error"), 0 };
    EXPECT_EQ(OpenFailureMessage(QStringLiteral("COM2"), QStringLiteral("/dev/ttyS1"), busy, {}),
              QStringLiteral("Cannot open serial port \"COM2\" (/dev/ttyS1): Input/output error."));
}

TEST(ComPortOpenFailure, EmptyPortNameSaysSoAndListsPorts)
{
    // The empty name is judged before the failure is looked at: a default TOpenFailure carries no
    // reason, yet the message is complete.
    const QString text = OpenFailureMessage(QString(), QString(), TOpenFailure {}, { QStringLiteral("/dev/ttyS0") });
    EXPECT_EQ(text, QStringLiteral("Cannot open the serial port: no port name is set. "
                                   "Serial ports on this machine: /dev/ttyS0."));
}

} // namespace
