#include "platform/comport.h"

#include "platform/registry.h"

#include <QFileInfo>
#include <QPointer>
#include <QSerialPortInfo>
#include <QTimer>

#include <array>
#include <cerrno>
#include <climits>
#include <utility>

#include <poll.h>
#include <unistd.h>

#if defined(Q_OS_LINUX)
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

EComPort::EComPort(const QString& message, TPortSettingsProblem problem)
    : std::runtime_error(message.toStdString())
    , Problem(std::move(problem))
{
}

// ---------------------------------------------------------------------------
// Setting words

namespace {

template <typename T, std::size_t N>
std::optional<T> FindWord(const std::array<const char*, N>& words, const QString& text)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (text.compare(QLatin1String(words[i]), Qt::CaseInsensitive) == 0)
            return static_cast<T>(i);
    }
    return std::nullopt;
}

// In the order of the enumerations.
constexpr std::array<const char*, 16> BaudRateWords {
    "Custom", "110", "300", "600", "1200", "2400", "4800", "9600", "14400",
    "19200", "38400", "56000", "57600", "115200", "128000", "256000"
};
constexpr std::array<const char*, 4> DataBitsWords { "5", "6", "7", "8" };
constexpr std::array<const char*, 3> StopBitsWords { "1", "1.5", "2" };
constexpr std::array<const char*, 5> ParityWords { "None", "Odd", "Even", "Mark", "Space" };
constexpr std::array<const char*, 4> FlowControlWords { "Hardware", "Software", "None", "Custom" };

} // namespace

QString BaudRateToStr(TBaudRate value) { return QLatin1String(BaudRateWords.at(std::size_t(value))); }
QString DataBitsToStr(TDataBits value) { return QLatin1String(DataBitsWords.at(std::size_t(value))); }
QString StopBitsToStr(TStopBits value) { return QLatin1String(StopBitsWords.at(std::size_t(value))); }
QString ParityToStr(TParityBits value) { return QLatin1String(ParityWords.at(std::size_t(value))); }
QString FlowControlToStr(TFlowControl value) { return QLatin1String(FlowControlWords.at(std::size_t(value))); }

std::optional<TBaudRate> StrToBaudRate(const QString& text) { return FindWord<TBaudRate>(BaudRateWords, text); }
std::optional<TDataBits> StrToDataBits(const QString& text) { return FindWord<TDataBits>(DataBitsWords, text); }
std::optional<TStopBits> StrToStopBits(const QString& text) { return FindWord<TStopBits>(StopBitsWords, text); }
std::optional<TParityBits> StrToParity(const QString& text) { return FindWord<TParityBits>(ParityWords, text); }
std::optional<TFlowControl> StrToFlowControl(const QString& text) { return FindWord<TFlowControl>(FlowControlWords, text); }

QStringList SettingWords(const QString& ValueName)
{
    const auto list = [](const auto& words) {
        QStringList result;
        for (const char* word : words)
            result.append(QLatin1String(word));
        return result;
    };
    if (ValueName == QLatin1String("BaudRate"))
        return list(BaudRateWords);
    if (ValueName == QLatin1String("StopBits"))
        return list(StopBitsWords);
    if (ValueName == QLatin1String("DataBits"))
        return list(DataBitsWords);
    if (ValueName == QLatin1String("Parity"))
        return list(ParityWords);
    if (ValueName == QLatin1String("FlowControl"))
        return list(FlowControlWords);
    return {};
}

// ---------------------------------------------------------------------------
// Line errors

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

QString QuotedPort(const QString& portName, const QString& devicePath)
{
    if (portName == devicePath || devicePath.isEmpty())
        return QStringLiteral("\"%1\"").arg(portName);
    return QStringLiteral("\"%1\" (%2)").arg(portName, devicePath);
}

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

    const QString head = QStringLiteral("Cannot open serial port %1: ").arg(QuotedPort(PortName, DevicePath));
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
// TComPort

TComPort::TComPort(QObject* owner)
    : QObject(owner)
    , FPort(new QSerialPort(this))
    , FLineErrorTimer(new QTimer(this))
{
    FLineErrorTimer->setInterval(LineErrorPollMs);
    connect(FLineErrorTimer, &QTimer::timeout, this, &TComPort::PollLineErrors);
    connect(FPort, &QSerialPort::readyRead, this, &TComPort::PortReadyRead);
    connect(FPort, &QSerialPort::errorOccurred, this, &TComPort::PortErrorOccurred);
}

TComPort::~TComPort()
{
    FPort->disconnect(this);
    if (FPort->isOpen())
        FPort->close();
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

QStringList TComPort::AvailablePorts()
{
    QStringList ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos)
        ports << info.systemLocation();
    ports.sort();
    return ports;
}

QString TComPort::PortDisplayName() const
{
    if (FPort->isOpen() || FLostPending)
        return QuotedPort(FOpenPort, FOpenPath);
    return QuotedPort(Port, DevicePath(Port));
}

bool TComPort::Connected() const
{
    return FPort->isOpen() && !FLost;
}

void TComPort::SetConnected(bool value)
{
    if (value == Connected())
        return;
    if (!value) {
        ClosePort();
        FInput.clear();
        FRxPending = false;
        FPendingErrors = 0;
        FLostPending = false;
        return;
    }
    if (FPort->isOpen())
        ClosePort();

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
                           .arg(QuotedPort(Port, path))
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
    FInput.clear();
    FRxPending = false;
    FPendingErrors = 0;
    FLostPending = false;
    FLost = false;
    FReadErrors = 0;
    FLineCountersAvailable = ReadLineCounters(FPort->handle(), FLineCounters);
    if (FLineCountersAvailable)
        FLineErrorTimer->start();
}

void TComPort::ClosePort()
{
    FLineErrorTimer->stop();
    FLineCountersAvailable = false;
    FLost = false;
    if (FPort->isOpen())
        FPort->close();
    FPort->clearError();
}

qint64 TComPort::InputCount() const
{
    return FInput.size() + (FPort->isOpen() ? FPort->bytesAvailable() : 0);
}

QByteArray TComPort::ReadStr(qint64 Count)
{
    if (FPort->isOpen())
        FInput += FPort->readAll();
    if (Count <= 0)
        return {};
    const qsizetype n = qsizetype(qMin<qint64>(Count, FInput.size()));
    QByteArray chunk = FInput.left(n);
    FInput.remove(0, n);
    return chunk;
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
        if (FLost || LineHungUp()) {
            LosePort(reason);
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

void TComPort::PortReadyRead()
{
    FInput += FPort->readAll();
    FReadErrors = 0;
    PollLineErrors();
    if (!FInput.isEmpty()) {
        FRxPending = true;
        ScheduleDelivery();
    }
}

void TComPort::PortErrorOccurred(QSerialPort::SerialPortError error)
{
    if (!FPort->isOpen() || FLost)
        return;
    switch (error) {
    case QSerialPort::ResourceError:
        LosePort(FPort->errorString());
        break;
    case QSerialPort::ReadError:
        // After a hang-up Qt 6.4 reports a ReadError for every wake-up of its
        // notifier (with a stale errno text); left open, the port would spin.
        if (LineHungUp() || ++FReadErrors >= ReadErrorLimit)
            LosePort(FPort->errorString());
        break;
    case QSerialPort::WriteError:
        if (LineHungUp())
            LosePort(FPort->errorString());
        break;
    default:
        // NoError follows every successful call, UnsupportedOperationError every
        // modem-line call on a pseudo-terminal, TimeoutError a wait: none of
        // them says anything about the line.
        break;
    }
}

bool TComPort::LineHungUp() const
{
    if (!FPort->isOpen())
        return false;
    pollfd probe { int(FPort->handle()), POLLIN, 0 };
    if (::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return true;
    return !QFileInfo::exists(FOpenPath);
}

void TComPort::LosePort(const QString& reason)
{
    if (FLost || !FPort->isOpen())
        return;
    FLost = true;
    FLineErrorTimer->stop();
    QString why;
    if (!QFileInfo::exists(FOpenPath))
        why = QStringLiteral("the device is gone (unplugged?)");
    else if (LineHungUp())
        why = QStringLiteral("the line was hung up (the far end closed it or the device was unplugged)");
    else
        why = WithoutFinalStop(reason);
    FLostMessage = QStringLiteral("Serial port %1 was lost: %2. The port has been closed.")
                       .arg(QuotedPort(FOpenPort, FOpenPath), why);
    // Closing from inside QSerialPort's own notification would delete the
    // notifier that is calling us; the close is queued instead, and until then
    // the port already counts as closed.
    QMetaObject::invokeMethod(this, [this] { CompleteLoss(); }, Qt::QueuedConnection);
}

void TComPort::CompleteLoss()
{
    if (!FLost)
        return;
    FInput += FPort->readAll();
    ClosePort();
    FLostPending = true;
    if (!FInput.isEmpty())
        FRxPending = true;
    ScheduleDelivery();
}

void TComPort::PollLineErrors()
{
    if (!FLineCountersAvailable || !FPort->isOpen())
        return;
    TLineCounters now;
    if (!ReadLineCounters(FPort->handle(), now)) {
        FLineCountersAvailable = false;
        FLineErrorTimer->stop();
        return;
    }
    const TComErrors errors = LineErrorsBetween(FLineCounters, now);
    FLineCounters = now;
    if (errors != 0) {
        FPendingErrors |= errors;
        ScheduleDelivery();
    }
}

void TComPort::ScheduleDelivery()
{
    if (FDeliveryQueued)
        return;
    FDeliveryQueued = true;
    QMetaObject::invokeMethod(this, [this] { DeliverEvents(); }, Qt::QueuedConnection);
}

// Events are raised from a queued call on the main thread, never from inside
// QSerialPort's notification or a blocking write, and one at a time: while a
// handler runs (an error box, say) nothing further is delivered; what came in
// meanwhile follows once it has returned.
void TComPort::DeliverEvents()
{
    FDeliveryQueued = false;
    if (FDelivering)
        return;
    FDelivering = true;
    QPointer<TComPort> self(this);
    struct TDeliveryGuard {
        QPointer<TComPort>& Self;
        ~TDeliveryGuard()
        {
            if (Self)
                Self->FDelivering = false;
        }
    } guard { self };

    for (;;) {
        if (FRxPending) {
            FRxPending = false;
            if (!FInput.isEmpty()) {
                emit OnRxChar(int(qMin<qint64>(FInput.size(), INT_MAX)));
                if (!self)
                    return;
            }
        } else if (FPendingErrors != 0) {
            const TComErrors errors = std::exchange(FPendingErrors, 0);
            emit OnError(errors);
            if (!self)
                return;
        } else if (FLostPending) {
            FLostPending = false;
            emit OnPortLost(FLostMessage);
            if (!self)
                return;
        } else {
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Settings store

namespace {

struct TSettingsKey {
    TRootKey Root;
    QString Path;
};

// "HKEY_LOCAL_MACHINE\Software\Marvolen\vorlocontrol" -> the machine root and
// "Software\Marvolen\vorlocontrol\ComPort".
std::optional<TSettingsKey> ParseKeyText(const QString& keyText)
{
    const qsizetype slash = keyText.indexOf(QLatin1Char('\\'));
    const QString rootName = slash < 0 ? keyText : keyText.left(slash);
    QString path = slash < 0 ? QString() : keyText.mid(slash + 1);
    TSettingsKey key { TRootKey::HKEY_CURRENT_USER, QString() };
    if (rootName.compare(QLatin1String("HKEY_LOCAL_MACHINE"), Qt::CaseInsensitive) == 0)
        key.Root = TRootKey::HKEY_LOCAL_MACHINE;
    else if (rootName.compare(QLatin1String("HKEY_CURRENT_USER"), Qt::CaseInsensitive) == 0)
        key.Root = TRootKey::HKEY_CURRENT_USER;
    else
        return std::nullopt;
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    key.Path = path.isEmpty() ? QStringLiteral("ComPort") : path + QStringLiteral("\\ComPort");
    return key;
}

// Where the settings live, for a problem's text: the key in full and the
// file that holds it (the key text as given when it names no root).
TPortSettingsProblem ProblemPlace(const QString& KeyText, const std::optional<TSettingsKey>& Key)
{
    TPortSettingsProblem problem;
    if (!Key) {
        problem.Key = KeyText;
        return problem;
    }
    problem.Key = RootKeyName(Key->Root) + QLatin1Char('\\') + Key->Path;
    if (const auto* files = dynamic_cast<const TRegistryFileBackend*>(DefaultRegistryBackend().get()))
        problem.File = files->FilePath(Key->Root);
    return problem;
}

} // namespace

void TComPort::StoreSettings(const QString& KeyText)
{
    using TKind = TPortSettingsProblem::TKind;
    TPortSettingsProblem problem;
    const auto failure = [&problem](TKind kind) {
        problem.Kind = kind;
        return EComPort(QStringLiteral("Failed to store settings"), problem);
    };
    const auto key = ParseKeyText(KeyText);
    problem = ProblemPlace(KeyText, key);
    if (!key)
        throw failure(TKind::BadKeyText);
    try {
        TRegistry registry(key->Root);
        // A key that cannot be created makes the first write fail, with the
        // store's reason.
        registry.OpenKey(key->Path, true);
        registry.WriteString(QStringLiteral("Port"), Port);
        registry.WriteString(QStringLiteral("BaudRate"), BaudRateToStr(BaudRate));
        if (BaudRate == TBaudRate::brCustom)
            registry.WriteInteger(QStringLiteral("CustomBaudRate"), CustomBaudRate);
        registry.WriteString(QStringLiteral("StopBits"), StopBitsToStr(StopBits));
        registry.WriteString(QStringLiteral("DataBits"), DataBitsToStr(DataBits));
        registry.WriteString(QStringLiteral("Parity"), ParityToStr(Parity));
        registry.WriteString(QStringLiteral("FlowControl"), FlowControlToStr(FlowControl));
        registry.CloseKey();
    } catch (const ERegistryException& e) {
        problem.StoreError = QString::fromUtf8(e.what());
        throw failure(dynamic_cast<const ERegistryWriteFailure*>(&e) || problem.StoreError.startsWith(QLatin1String("Failed to set"))
                          ? TKind::NotWritable
                          : TKind::Unreadable);
    }
}

void TComPort::LoadSettings(const QString& KeyText)
{
    using TKind = TPortSettingsProblem::TKind;
    TPortSettingsProblem problem;
    const auto failure = [&problem](TKind kind, const QString& value = {}, const QString& stored = {}) {
        problem.Kind = kind;
        problem.Value = value;
        problem.Stored = stored;
        return EComPort(QStringLiteral("Failed to load settings"), problem);
    };
    const auto key = ParseKeyText(KeyText);
    problem = ProblemPlace(KeyText, key);
    if (!key)
        throw failure(TKind::BadKeyText);
    try {
        TRegistry registry(key->Root);
        if (!registry.OpenKey(key->Path, true))
            throw failure(TKind::NotWritable);
        // Each value is applied as soon as it is read, so a failure leaves the
        // values before it in place.
        const auto readString = [&](const QString& name) {
            if (!registry.ValueExists(name))
                throw failure(TKind::MissingValue, name);
            try {
                return registry.ReadString(name);
            } catch (const ERegistryException&) {
                throw failure(TKind::WrongType, name);
            }
        };
        const auto readWord = [&](const QString& name, auto parse) {
            const QString text = readString(name);
            const auto value = parse(text);
            if (!value)
                throw failure(TKind::WrongWord, name, text);
            return *value;
        };

        Port.clear();
        const QString port = QStringLiteral("Port");
        if (!registry.ValueExists(port)) {
            // A key without any of its values is the one the first load created.
            bool anyValue = false;
            for (const char* name : { "BaudRate", "CustomBaudRate", "StopBits", "DataBits", "Parity", "FlowControl" })
                anyValue = anyValue || registry.ValueExists(QLatin1String(name));
            throw failure(anyValue ? TKind::MissingValue : TKind::NotSetUp, anyValue ? port : QString());
        }
        Port = readString(port);
        BaudRate = readWord(QStringLiteral("BaudRate"), StrToBaudRate);
        if (BaudRate == TBaudRate::brCustom) {
            const QString custom = QStringLiteral("CustomBaudRate");
            if (!registry.ValueExists(custom))
                throw failure(TKind::MissingValue, custom);
            qint32 rate = 0;
            try {
                rate = registry.ReadInteger(custom);
            } catch (const ERegistryException&) {
                throw failure(TKind::WrongType, custom);
            }
            if (rate <= 0)
                throw failure(TKind::BadRate, custom, QString::number(rate));
            CustomBaudRate = rate;
        }
        StopBits = readWord(QStringLiteral("StopBits"), StrToStopBits);
        DataBits = readWord(QStringLiteral("DataBits"), StrToDataBits);
        Parity = readWord(QStringLiteral("Parity"), StrToParity);
        FlowControl = readWord(QStringLiteral("FlowControl"), StrToFlowControl);
        registry.CloseKey();
    } catch (const ERegistryException& e) {
        problem.StoreError = QString::fromUtf8(e.what());
        throw failure(TKind::Unreadable);
    }
}
