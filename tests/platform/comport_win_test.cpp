// The serial port component on Windows: a pseudo-terminal of the Linux side
// mapped as a COM port, the test holding the other end; the settings as a
// DCB, the line errors, the texts of a failed open.

#include "platform/comport_win.h"

#include "support/support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using vorlo::test::PtyPair;
using vorlo::test::processEventsFor;
using vorlo::test::waitUntil;

namespace {

// Each round appends the values 0 to 255 in order, so 64 rounds give 64 * 256 = 16384 bytes. The
// run holds NUL and the XON and XOFF characters, which shows up a line setting that swallows or
// interprets them.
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
    // The handler keeps this, so the recorder must stay at its address and no announcement may be
    // delivered once it is gone. Using the port as the context object makes Qt run the handler in
    // the port's thread.
    explicit TRxRecorder(TComPort& port)
    {
        QObject::connect(&port, &TComPort::OnRxChar, &port, [this, &port](int count) {
            Counts.push_back(count);
            // The count is compared before ReadStr takes the bytes, because afterwards InputCount
            // would be lower. Both flags latch: one bad announcement leaves them false for the
            // rest of the test.
            CountsMatched = CountsMatched && count >= 1 && count == port.InputCount();
            OnMainThread = OnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            Text += port.ReadStr(count);
        });
    }
    std::vector<int> Counts;
    bool CountsMatched = true;
    bool OnMainThread = true;
    QByteArray Text;
};

class ComPortWin : public ::testing::Test {
protected:
    // Only names the port and leaves it closed, so that a test can write to the other end first or
    // set another name before it opens. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(Pty.ok()) << "no pty pair from the test run's fixture (scripts/run-windows-tests.sh)";
        Port.Port = Pty.slavePath();
    }
    // Takes out the replacement function a test may have installed, which would otherwise stay for
    // the tests that follow. GoogleTest calls this after a failed test too.
    void TearDown() override { SetClearCommError({}); }
    void Open()
    {
        // Turns the exception into a test failure that carries its text. FAIL and ASSERT_TRUE
        // return from Open only, so the calling test goes on after it.
        try {
            Port.SetConnected(true);
        } catch (const EComPort& e) {
            FAIL() << e.what();
        }
        ASSERT_TRUE(Port.Connected());
    }

    // Declared before Port, so it is destroyed after it: the other end still exists while the port
    // is torn down.
    PtyPair Pty;
    TComPort Port;
};

TEST_F(ComPortWin, ACOMPortCarriesAllByteValuesBothWays)
{
    Open();
    const QByteArray bytes = AllByteValues(64); // 16 KiB, more than one read
    Port.WriteStr(bytes);
    EXPECT_EQ(Pty.read(int(bytes.size()), 10s), bytes);

    // Connected only for the incoming half; the outgoing half above is checked by reading the
    // other end directly.
    TRxRecorder rx(Port);
    Pty.write(bytes);
    // Waits for the size alone, with >=, so that surplus bytes end the wait and then fail the
    // exact comparison below.
    ASSERT_TRUE(waitUntil([&] { return rx.Text.size() >= bytes.size(); }));
    EXPECT_EQ(rx.Text, bytes);
    EXPECT_TRUE(rx.CountsMatched);
    EXPECT_TRUE(rx.OnMainThread);
    EXPECT_EQ(Port.InputCount(), 0);

    Port.SetConnected(false);
    EXPECT_FALSE(Port.Connected());
    // Opened again, the port works as before.
    Open();
    Port.WriteStr("again");
    EXPECT_EQ(Pty.read(5, 10s), QByteArray("again"));
}

TEST_F(ComPortWin, ReadStrTakesNoMoreThanAsked)
{
    Open();
    Pty.write("abcdef");
    // All six bytes must have arrived before the first read, or the counts below would depend on
    // timing. From 6 waiting bytes, ReadStr(2) leaves 4, and ReadStr(100) returns just those 4
    // without waiting for more.
    ASSERT_TRUE(waitUntil([&] { return Port.InputCount() >= 6; }));
    EXPECT_EQ(Port.ReadStr(2), QByteArray("ab"));
    EXPECT_EQ(Port.InputCount(), 4);
    EXPECT_EQ(Port.ReadStr(100), QByteArray("cdef"));
    EXPECT_EQ(Port.InputCount(), 0);
}

TEST_F(ComPortWin, WhatCameBeforeTheOpenIsDropped)
{
    Pty.write("stale");
    // Gives the bytes time to reach the port while it is still closed; arriving after the open,
    // they would rightly count as input.
    processEventsFor(200ms);
    Open();
    TRxRecorder rx(Port);
    Pty.write("fresh");
    ASSERT_TRUE(waitUntil([&] { return rx.Text.size() >= 5; }));
    // Leaves time for stray bytes to be announced after the wait has ended, so that the comparison
    // catches them.
    processEventsFor(100ms);
    EXPECT_EQ(rx.Text, QByteArray("fresh"));
}

TEST_F(ComPortWin, APortThatGoesAwayIsLostOnceAndClosed)
{
    Open();
    TRxRecorder rx(Port);
    QStringList lost;
    QObject::connect(&Port, &TComPort::OnPortLost, &Port, [&](const QString& message) { lost << message; });
    Pty.write("last words");
    // The text is taken in before the other end closes, so the final check on it does not depend
    // on whether data or loss is noticed first.
    ASSERT_TRUE(waitUntil([&] { return rx.Text.size() >= 10; }));

    Pty.closeMaster();
    ASSERT_TRUE(waitUntil([&] { return !lost.isEmpty(); }));
    // A second loss report would arrive in this time and make the count 2.
    processEventsFor(300ms);
    EXPECT_EQ(lost.size(), 1);
    EXPECT_TRUE(lost[0].startsWith(QStringLiteral("Serial port \"%1\"").arg(Pty.slavePath()))) << lost[0].toStdString();
    EXPECT_TRUE(lost[0].endsWith(QStringLiteral("The port has been closed."))) << lost[0].toStdString();
    EXPECT_FALSE(Port.Connected());
    EXPECT_EQ(rx.Text, QByteArray("last words"));
    try {
        Port.WriteStr("x");
        // Reached only if WriteStr returns without throwing.
        ADD_FAILURE() << "a write on a lost port must fail";
    } catch (const EComPort& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("the port is not open"))) << e.what();
    }
}

TEST_F(ComPortWin, LineErrorsAreReportedAsTheirSetOnTheMainThread)
{
    // A pseudo-terminal has no line: ClearCommError's stand-in reports what a
    // UART would, once.
    std::atomic<int> calls { 0 };
    // The first call reports three flags together and later calls none, so one combined report is
    // expected, not three. The counter is atomic, which lets the port call this from a thread
    // other than the test's.
    SetClearCommError([&](HANDLE, DWORD* errors, COMSTAT* status) {
        *errors = ++calls == 1 ? DWORD(CE_FRAME | CE_BREAK | CE_RXOVER) : 0;
        *status = COMSTAT {};
        return TRUE;
    });
    Open();
    std::vector<TComErrors> reported;
    bool onMainThread = true;
    QObject::connect(&Port, &TComPort::OnError, &Port, [&](TComErrors errors) {
        reported.push_back(errors);
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    TRxRecorder rx(Port);
    Pty.write("x");
    // Waits for both, as the error and the character come through separate signals and neither
    // order is assumed.
    ASSERT_TRUE(waitUntil([&] { return !reported.empty() && !rx.Text.isEmpty(); }));
    processEventsFor(200ms);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], TComErrors(ceFrame | ceBreak | ceRxOver));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(rx.Text, QByteArray("x"));
    EXPECT_TRUE(Port.Connected()) << "line errors leave the port open";
}

TEST_F(ComPortWin, APortThatDoesNotExistIsNamed)
{
    // Replaces the name SetUp gave, so the fixture's pair is not opened here.
    Port.Port = QStringLiteral("COM199");
    try {
        Port.SetConnected(true);
        ADD_FAILURE() << "COM199 opened";
    } catch (const EComPort& e) {
        const QString text = QString::fromUtf8(e.what());
        // Only the start is compared, because the list of ports that follows differs between
        // machines.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot open serial port \"COM199\" (\\\\.\\COM199): it does not exist. "
                                                   "Serial ports on this machine: ")))
            << e.what();
    }
    EXPECT_FALSE(Port.Connected());
}

// A port another program holds is refused by the share mode, which Wine
// applies to files but not to serial devices: a file stands in for the port.
TEST(ComPortWinOpen, APortInUseIsNamedAsSuch)
{
    QTemporaryDir dir;
    const QString path = QDir::toNativeSeparators(dir.filePath(QStringLiteral("port")));
    // Share mode 0 refuses every further open for as long as this handle lives. It is closed at
    // the end of the test, before the temporary directory is removed, since Windows does not
    // delete a file held this way.
    const HANDLE held = ::CreateFileW(path.toStdWString().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    TComPort port;
    port.Port = path;
    try {
        port.SetConnected(true);
        ADD_FAILURE() << "opened while another holds it";
    } catch (const EComPort& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("it is in use by another program"))) << e.what();
    }
    EXPECT_FALSE(port.Connected());
    ::CloseHandle(held);
}

TEST(ComPortWinPorts, TheRegistrysSerialPortsAreListed)
{
    // The fixture's pairs are COM ports in Wine's registry, so Windows lists them.
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const QString name = pty.slavePath().mid(4); // "\\.\COM21" -> "COM21"
    QStringList names;
    for (const TSerialPortInfo& info : ListSerialPorts())
        names << info.Name;
    EXPECT_TRUE(names.contains(name)) << names.join(QLatin1Char(' ')).toStdString();
    // QStringList compares element by element, so both functions must agree on the order as well
    // as the names.
    EXPECT_EQ(TComPort::AvailablePorts(), names);
    // COM2 before COM10, as a person counts.
    for (qsizetype i = 1; i < names.size(); ++i) {
        const QString a = names[i - 1], b = names[i];
        if (a.startsWith(QLatin1String("COM")) && b.startsWith(QLatin1String("COM"))) {
            // The numbers are compared, since as text "COM10" sorts before "COM2". Strictly less
            // also rules out a port listed twice. Pairs in which either name lacks the COM prefix
            // are skipped.
            EXPECT_LT(a.mid(3).toInt(), b.mid(3).toInt()) << a.toStdString() << " " << b.toStdString();
        }
    }
}

TEST(ComPortWinFunctions, PlainNamesAreDevicesAndPathsStay)
{
    // Spaces around a plain name go but its case stays, a name that already has the device prefix
    // does not get a second one, and an empty name stays empty instead of becoming a bare prefix.
    const struct {
        const char* Name;
        const char* Path;
    } cases[] = {
        { "COM1", "\\\\.\\COM1" }, { "COM12", "\\\\.\\COM12" }, { " com3 ", "\\\\.\\com3" },
        { "\\\\.\\COM21", "\\\\.\\COM21" }, { "Z:\\tmp\\pty", "Z:\\tmp\\pty" }, { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TComPort::DevicePath(QString::fromLatin1(c.Name)), QString::fromLatin1(c.Path)) << c.Name;
}

TEST(ComPortWinFunctions, EveryCommErrorFlagIsItsLineError)
{
    // Covers each flag alone, all eight together as 0xff, and a flag outside the set, which must
    // yield no error.
    const struct {
        DWORD Flags;
        TComErrors Errors;
    } cases[] = {
        { 0, 0 },
        { CE_FRAME, ceFrame },
        { CE_RXPARITY, ceRxParity },
        { CE_OVERRUN, ceOverrun },
        { CE_BREAK, ceBreak },
        { CE_IOE, ceIO },
        { CE_MODE, ceMode },
        { CE_RXOVER, ceRxOver },
        { CE_TXFULL, ceTxFull },
        { CE_FRAME | CE_RXPARITY | CE_OVERRUN | CE_BREAK | CE_IOE | CE_MODE | CE_RXOVER | CE_TXFULL, 0xffu },
        { 0x0020 /* CE_PTO, a printer's */, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LineErrorsFromCommErrors(c.Flags), c.Errors) << std::hex << c.Flags;
}

TEST(ComPortWinFunctions, TheSettingsBecomeTheDcb)
{
    // These fields start out opposite to what the settings should produce, so a field that is
    // merely copied from the base fails the checks. XonLim is the exception: it must come through
    // unchanged.
    DCB base {};
    base.fAbortOnError = TRUE;
    base.fNull = TRUE;
    base.fOutxDsrFlow = TRUE;
    base.fDtrControl = DTR_CONTROL_ENABLE;
    base.XonLim = 2048;
    const DCB plain = PortSettingsDcb(base, 115200, TDataBits::dbEight, TStopBits::sbOneStopBit, TParityBits::prNone,
                                      TFlowControl::fcNone);
    EXPECT_EQ(plain.DCBlength, sizeof(DCB));
    EXPECT_EQ(plain.BaudRate, 115200u);
    EXPECT_EQ(plain.ByteSize, 8);
    EXPECT_EQ(plain.StopBits, ONESTOPBIT);
    EXPECT_EQ(plain.Parity, NOPARITY);
    EXPECT_FALSE(plain.fParity);
    EXPECT_TRUE(plain.fBinary);
    EXPECT_FALSE(plain.fOutxCtsFlow);
    EXPECT_FALSE(plain.fOutxDsrFlow);
    EXPECT_FALSE(plain.fOutX);
    EXPECT_FALSE(plain.fInX);
    EXPECT_EQ(plain.fDtrControl, DWORD(DTR_CONTROL_DISABLE));
    EXPECT_EQ(plain.fRtsControl, DWORD(RTS_CONTROL_DISABLE));
    EXPECT_FALSE(plain.fAbortOnError) << "an error must not stop the reads";
    EXPECT_FALSE(plain.fNull) << "NUL bytes pass";
    EXPECT_EQ(plain.XonLim, 2048) << "what the settings do not name stays";

    // The baud rate is passed on as a plain number, so 250000 needs no entry in a table of
    // standard rates. Any parity other than none must also switch fParity on.
    const DCB hardware = PortSettingsDcb(base, 250000, TDataBits::dbSeven, TStopBits::sbTwoStopBits, TParityBits::prEven,
                                         TFlowControl::fcHardware);
    EXPECT_EQ(hardware.BaudRate, 250000u);
    EXPECT_EQ(hardware.ByteSize, 7);
    EXPECT_EQ(hardware.StopBits, TWOSTOPBITS);
    EXPECT_EQ(hardware.Parity, EVENPARITY);
    EXPECT_TRUE(hardware.fParity);
    EXPECT_TRUE(hardware.fOutxCtsFlow);
    EXPECT_EQ(hardware.fRtsControl, DWORD(RTS_CONTROL_HANDSHAKE));
    EXPECT_EQ(hardware.fDtrControl, DWORD(DTR_CONTROL_DISABLE));

    const DCB software = PortSettingsDcb(base, 9600, TDataBits::dbFive, TStopBits::sbOne5StopBits, TParityBits::prSpace,
                                         TFlowControl::fcSoftware);
    EXPECT_EQ(software.ByteSize, 5);
    EXPECT_EQ(software.StopBits, ONE5STOPBITS);
    EXPECT_EQ(software.Parity, SPACEPARITY);
    EXPECT_TRUE(software.fOutX);
    EXPECT_TRUE(software.fInX);
    EXPECT_FALSE(software.fOutxCtsFlow);
    EXPECT_EQ(software.XonChar, 0x11);
    EXPECT_EQ(software.XoffChar, 0x13);

    // Covers the two parities left over; only the Parity field is looked at.
    EXPECT_EQ(PortSettingsDcb(base, 300, TDataBits::dbSix, TStopBits::sbOneStopBit, TParityBits::prMark,
                              TFlowControl::fcCustom).Parity,
              MARKPARITY);
    EXPECT_EQ(PortSettingsDcb(base, 300, TDataBits::dbSix, TStopBits::sbOneStopBit, TParityBits::prOdd,
                              TFlowControl::fcCustom).Parity,
              ODDPARITY);
}

TEST(ComPortWinFunctions, OpenFailuresNameThePortAndTheReason)
{
    const QStringList ports { QStringLiteral("COM1"), QStringLiteral("COM3") };
    // For a missing port the system's own text is left out, and the ports that do exist are listed
    // instead.
    EXPECT_EQ(Win32OpenFailureMessage(QStringLiteral("COM5"), QStringLiteral("\\\\.\\COM5"), ERROR_FILE_NOT_FOUND,
                                      QStringLiteral("File not found."), ports),
              QStringLiteral("Cannot open serial port \"COM5\" (\\\\.\\COM5): it does not exist. Serial ports on this "
                             "machine: COM1, COM3."));
    // The system's text goes into brackets without its full stop, which moves to the end of the
    // sentence.
    EXPECT_EQ(Win32OpenFailureMessage(QStringLiteral("COM3"), QStringLiteral("\\\\.\\COM3"), ERROR_ACCESS_DENIED,
                                      QStringLiteral("Access denied."), ports),
              QStringLiteral("Cannot open serial port \"COM3\" (\\\\.\\COM3): it is in use by another program (Access denied)."));
    // An error with no wording of its own shows the system's text as it is, with no list of ports.
    EXPECT_EQ(Win32OpenFailureMessage(QStringLiteral("COM3"), QStringLiteral("\\\\.\\COM3"), ERROR_GEN_FAILURE,
                                      QStringLiteral("A device attached to the system is not functioning."), ports),
              QStringLiteral("Cannot open serial port \"COM3\" (\\\\.\\COM3): A device attached to the system is not "
                             "functioning."));
    // A name of only spaces counts as unset, and this takes precedence over the error code, which
    // is the same as in the first case. An empty port list reads "none found".
    EXPECT_EQ(Win32OpenFailureMessage(QStringLiteral(" "), QString(), ERROR_FILE_NOT_FOUND, QString(), {}),
              QStringLiteral("Cannot open the serial port: no port name is set. Serial ports on this machine: none found."));
}

} // namespace
