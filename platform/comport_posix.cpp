// The serial port component's line on Linux: Qt SerialPort, the driver's
// line error counters, and a hang-up seen as the port's loss; see comport.h.

#include "platform/comport_posix.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <unistd.h>

#if defined(Q_OS_LINUX)
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

TComErrors LineErrorsBetween(const TLineCounters& Before, const TLineCounters& After)
{
    TComErrors errors = 0;
    if (After.Frame != Before.Frame)
        errors |= ceFrame;
    if (After.Parity != Before.Parity)
        errors |= ceRxParity;
    if (After.Overrun != Before.Overrun)
        errors |= ceOverrun;
    if (After.Break != Before.Break)
        errors |= ceBreak;
    if (After.BufOverrun != Before.BufOverrun)
        errors |= ceRxOver;
    return errors;
}

namespace {

// Qt 6 reports no framing, parity or break errors, so the driver's counters are
// read instead. Real UARTs and most USB-serial drivers keep them; a
// pseudo-terminal has no line and the ioctl fails with ENOTTY, so no line errors
// are ever reported there.
bool ReadLineCounters(qintptr handle, TLineCounters& counters)
{
#if defined(Q_OS_LINUX) && defined(TIOCGICOUNT)
    serial_icounter_struct icount {};
    if (::ioctl(int(handle), TIOCGICOUNT, &icount) != 0)
        return false;
    counters.Frame = quint32(icount.frame);
    counters.Parity = quint32(icount.parity);
    counters.Overrun = quint32(icount.overrun);
    counters.Break = quint32(icount.brk);
    counters.BufOverrun = quint32(icount.buf_overrun);
    return true;
#else
    Q_UNUSED(handle);
    Q_UNUSED(counters);
    return false;
#endif
}

// A port that went away floods ReadErrors without a hang-up being visible in
// some drivers; after this many in a row without data the port counts as lost.
constexpr int ReadErrorLimit = 20;

// Polled while a port with counters is open, for errors whose bytes the driver
// dropped (so no arrival tells us to look).
constexpr int LineErrorPollMs = 1000;

QString WithoutFinalStop(QString text)
{
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace

QString OpenFailureMessage(const QString& PortName, const QString& DevicePath,
                           const TOpenFailure& Failure, const QStringList& AvailablePorts)
{
    const QString existing = QStringLiteral("Serial ports on this machine: %1.")
                                 .arg(AvailablePorts.isEmpty() ? QStringLiteral("none found")
                                                               : AvailablePorts.join(QStringLiteral(", ")));
    if (PortName.trimmed().isEmpty())
        return QStringLiteral("Cannot open the serial port: no port name is set. ") + existing;

    const QString head = QStringLiteral("Cannot open serial port %1: ").arg(QuotedPortName(PortName, DevicePath));
    if (Failure.Error == QSerialPort::DeviceNotFoundError || Failure.AccessError == ENOENT
        || Failure.AccessError == ENOTDIR) {
        return head + QStringLiteral("%1 does not exist. ").arg(DevicePath) + existing;
    }
    if (Failure.AccessError == EACCES || Failure.AccessError == EPERM) {
        return head
            + QStringLiteral("permission denied. To allow it, add your user to the 'dialout' group: "
                             "sudo usermod -aG dialout $USER, then log in again "
                             "(or give the device a udev rule that lets your user open it).");
    }
    if (Failure.Error == QSerialPort::PermissionError) {
        // Access to the device file is granted, so the lock file or the kernel's
        // exclusive flag refused it: another program holds the port.
        return head
            + QStringLiteral("it is in use by another program (%1).").arg(WithoutFinalStop(Failure.ErrorText));
    }
    if (Failure.Error == QSerialPort::UnsupportedOperationError)
        return head + QStringLiteral("%1 is not a serial port (%2).").arg(DevicePath, WithoutFinalStop(Failure.ErrorText));
    const QString reason = WithoutFinalStop(Failure.ErrorText);
    return head + (reason.isEmpty() ? QStringLiteral("unknown error.") : reason + QLatin1Char('.'));
}

// ---------------------------------------------------------------------------
// The line

struct TComPort::TLine {
    explicit TLine(TComPort& owner);

    void PortReadyRead();
    void PortErrorOccurred(QSerialPort::SerialPortError error);
    void PollLineErrors();
    bool LineHungUp() const;
    void LosePort(const QString& reason);

    TComPort& Owner;
    QSerialPort* Port;
    QTimer* LineErrorTimer;
    bool LineCountersAvailable = false;
    TLineCounters LineCounters;
    int ReadErrors = 0;
};

TComPort::TLine::TLine(TComPort& owner)
    : Owner(owner)
    , Port(new QSerialPort(&owner))
    , LineErrorTimer(new QTimer(&owner))
{
    LineErrorTimer->setInterval(LineErrorPollMs);
    QObject::connect(LineErrorTimer, &QTimer::timeout, &owner, [this] { PollLineErrors(); });
    QObject::connect(Port, &QSerialPort::readyRead, &owner, [this] { PortReadyRead(); });
    QObject::connect(Port, &QSerialPort::errorOccurred, &owner,
                     [this](QSerialPort::SerialPortError error) { PortErrorOccurred(error); });
}

TComPort::TComPort(QObject* owner)
    : QObject(owner)
{
    FLine = std::make_unique<TLine>(*this);
}

TComPort::~TComPort()
{
    FLine->Port->disconnect(this);
    if (FLine->Port->isOpen())
        FLine->Port->close();
}

QString TComPort::DevicePath(const QString& portName)
{
    const QString name = portName.trimmed();
    if (name.size() > 3 && name.left(3).compare(QLatin1String("COM"), Qt::CaseInsensitive) == 0) {
        const QString digits = name.mid(3);
        bool numeric = digits.at(0) != QLatin1Char('0');
        for (const QChar c : digits)
            numeric = numeric && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        bool ok = false;
        const int number = numeric ? digits.toInt(&ok) : 0;
        if (ok && number >= 1)
            return QStringLiteral("/dev/ttyS%1").arg(number - 1);
    }
    if (name.isEmpty())
        return name;
    // A bare name means a node in /dev, as QSerialPort itself reads it.
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./"))
        || name.startsWith(QLatin1String("../")))
        return name;
    return QStringLiteral("/dev/") + name;
}

QList<TSerialPortInfo> ListSerialPorts()
{
    QList<TSerialPortInfo> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos)
        ports.append({ info.systemLocation(), info.description() });
    std::sort(ports.begin(), ports.end(),
              [](const TSerialPortInfo& a, const TSerialPortInfo& b) { return a.Name < b.Name; });
    return ports;
}

bool TComPort::LineOpen() const
{
    return FLine->Port->isOpen();
}

void TComPort::OpenLine()
{
    QSerialPort* const FPort = FLine->Port;
    const QString path = DevicePath(Port);
    const auto failOpen = [&](const TOpenFailure& failure) {
        return EComPort(OpenFailureMessage(Port, path, failure, AvailablePorts()));
    };
    if (path.isEmpty())
        throw failOpen(TOpenFailure { QSerialPort::DeviceNotFoundError, QString(), ENOENT });

    const qint32 rate = BaudRate == TBaudRate::brCustom ? CustomBaudRate
                                                        : BaudRateToStr(BaudRate).toInt();
    if (rate <= 0) {
        throw EComPort(QStringLiteral("Cannot open serial port %1: the custom baud rate %2 is not valid.")
                           .arg(QuotedPortName(Port, path))
                           .arg(rate));
    }

    // Set before open() so that QSerialPort applies them as it opens the device.
    FPort->setPortName(path);
    FPort->setBaudRate(rate);
    FPort->setDataBits(static_cast<QSerialPort::DataBits>(QSerialPort::Data5 + int(DataBits)));
    // Linux has no 1.5 stop bits setting; with two stop bits selected a UART
    // sends 1.5 for 5 data bits, the only size where 1.5 is defined at all.
    FPort->setStopBits(StopBits == TStopBits::sbOneStopBit ? QSerialPort::OneStop : QSerialPort::TwoStop);
    switch (Parity) {
    case TParityBits::prNone: FPort->setParity(QSerialPort::NoParity); break;
    case TParityBits::prOdd: FPort->setParity(QSerialPort::OddParity); break;
    case TParityBits::prEven: FPort->setParity(QSerialPort::EvenParity); break;
    case TParityBits::prMark: FPort->setParity(QSerialPort::MarkParity); break;
    case TParityBits::prSpace: FPort->setParity(QSerialPort::SpaceParity); break;
    }
    // A custom flow control has no further flags here: it runs without any.
    switch (FlowControl) {
    case TFlowControl::fcHardware: FPort->setFlowControl(QSerialPort::HardwareControl); break;
    case TFlowControl::fcSoftware: FPort->setFlowControl(QSerialPort::SoftwareControl); break;
    case TFlowControl::fcNone:
    case TFlowControl::fcCustom: FPort->setFlowControl(QSerialPort::NoFlowControl); break;
    }

    // Qt leaves IGNPAR set, so a byte received with a framing or parity error is
    // dropped by the driver rather than passed on garbled. That is kept: the
    // console text stays clean, and the driver counts the error before dropping
    // the byte, so the user still hears of it through OnError.
    if (!FPort->open(QIODevice::ReadWrite)) {
        const QByteArray native = QFileInfo(path).absoluteFilePath().toLocal8Bit();
        TOpenFailure failure { FPort->error(), FPort->errorString(), 0 };
        if (::access(native.constData(), R_OK | W_OK) != 0)
            failure.AccessError = errno;
        FPort->clearError();
        throw failOpen(failure);
    }

    // DTR and RTS are held off while the port is open (with hardware flow
    // control the driver owns RTS). A pseudo-terminal has no modem lines and
    // refuses both with UnsupportedOperationError; the port works regardless.
    FPort->setDataTerminalReady(false);
    if (FlowControl != TFlowControl::fcHardware)
        FPort->setRequestToSend(false);
    // Whatever the far end sent while nobody listened is not for us.
    FPort->clear(QSerialPort::Input);
    FPort->clearError();

    FOpenPort = Port;
    FOpenPath = path;
    FLine->ReadErrors = 0;
    FLine->LineCountersAvailable = ReadLineCounters(FPort->handle(), FLine->LineCounters);
    if (FLine->LineCountersAvailable)
        FLine->LineErrorTimer->start();
}

void TComPort::CloseLine()
{
    FLine->LineErrorTimer->stop();
    FLine->LineCountersAvailable = false;
    if (FLine->Port->isOpen())
        FLine->Port->close();
    FLine->Port->clearError();
}

qint64 TComPort::LineInputCount() const
{
    return FLine->Port->isOpen() ? FLine->Port->bytesAvailable() : 0;
}

void TComPort::TakeInput()
{
    if (FLine->Port->isOpen())
        FInput += FLine->Port->readAll();
}

void TComPort::WriteStr(const QByteArray& Data)
{
    const auto fail = [this](const QString& reason) {
        return EComPort(QStringLiteral("Cannot write to serial port %1: %2").arg(PortDisplayName(), reason));
    };
    if (!Connected())
        throw fail(QStringLiteral("the port is not open."));
    if (Data.isEmpty())
        return;

    QSerialPort* const FPort = FLine->Port;
    FPort->clearError();
    if (FPort->write(Data) != Data.size()) {
        const QString reason = WithoutFinalStop(FPort->errorString());
        FPort->clear(QSerialPort::Output);
        FPort->clearError();
        throw fail(reason + QLatin1Char('.'));
    }
    // waitForBytesWritten() returns after each chunk, so it is called until the
    // whole of Data has gone; each call allows WriteTimeoutMs for some progress.
    // Arrivals it reads meanwhile are queued and reported from the event loop.
    while (FPort->bytesToWrite() > 0) {
        if (FPort->waitForBytesWritten(WriteTimeoutMs))
            continue;
        const bool timedOut = FPort->error() == QSerialPort::TimeoutError;
        const QString reason = WithoutFinalStop(FPort->errorString());
        if (FLost || FLine->LineHungUp()) {
            FLine->LosePort(reason);
            const QString message = FLostMessage;
            CompleteLoss();
            throw fail(QStringLiteral("the port was lost. ") + message);
        }
        // Bytes left in the queue would go out at some later, random moment.
        FPort->clear(QSerialPort::Output);
        FPort->clearError();
        if (timedOut) {
            throw fail(QStringLiteral("nothing could be sent for %1 ms (the write timed out).")
                           .arg(WriteTimeoutMs));
        }
        throw fail(reason + QLatin1Char('.'));
    }
}

void TComPort::TLine::PortReadyRead()
{
    Owner.FInput += Port->readAll();
    ReadErrors = 0;
    PollLineErrors();
    if (!Owner.FInput.isEmpty()) {
        Owner.FRxPending = true;
        Owner.ScheduleDelivery();
    }
}

void TComPort::TLine::PortErrorOccurred(QSerialPort::SerialPortError error)
{
    if (!Port->isOpen() || Owner.FLost)
        return;
    switch (error) {
    case QSerialPort::ResourceError:
        LosePort(Port->errorString());
        break;
    case QSerialPort::ReadError:
        // After a hang-up Qt 6.4 reports a ReadError for every wake-up of its
        // notifier (with a stale errno text); left open, the port would spin.
        if (LineHungUp() || ++ReadErrors >= ReadErrorLimit)
            LosePort(Port->errorString());
        break;
    case QSerialPort::WriteError:
        if (LineHungUp())
            LosePort(Port->errorString());
        break;
    default:
        // NoError follows every successful call, UnsupportedOperationError every
        // modem-line call on a pseudo-terminal, TimeoutError a wait: none of
        // them says anything about the line.
        break;
    }
}

bool TComPort::TLine::LineHungUp() const
{
    if (!Port->isOpen())
        return false;
    pollfd probe { int(Port->handle()), POLLIN, 0 };
    if (::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return true;
    return !QFileInfo::exists(Owner.FOpenPath);
}

void TComPort::TLine::LosePort(const QString& reason)
{
    if (Owner.FLost || !Port->isOpen())
        return;
    LineErrorTimer->stop();
    QString why;
    if (!QFileInfo::exists(Owner.FOpenPath))
        why = QStringLiteral("the device is gone (unplugged?)");
    else if (LineHungUp())
        why = QStringLiteral("the line was hung up (the far end closed it or the device was unplugged)");
    else
        why = WithoutFinalStop(reason);
    Owner.MarkLost(why);
}

void TComPort::TLine::PollLineErrors()
{
    if (!LineCountersAvailable || !Port->isOpen())
        return;
    TLineCounters now;
    if (!ReadLineCounters(Port->handle(), now)) {
        LineCountersAvailable = false;
        LineErrorTimer->stop();
        return;
    }
    const TComErrors errors = LineErrorsBetween(LineCounters, now);
    LineCounters = now;
    if (errors != 0) {
        Owner.FPendingErrors |= errors;
        Owner.ScheduleDelivery();
    }
}
