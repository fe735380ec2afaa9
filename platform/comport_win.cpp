// The serial port component's line on Windows: the Win32 comm API, a DCB for
// the settings, and a watcher thread that keeps an overlapped read and a
// WaitCommEvent outstanding and hands what they bring to the main thread;
// see comport.h.

#include "platform/comport_win.h"

#include "platform/win32util.h"

#include <QMetaObject>

#include <algorithm>
#include <array>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using vorlo::win32::LongPath;
using vorlo::win32::SystemMessage;
using vorlo::win32::THandle;

namespace {

std::mutex gClearCommErrorLock;
TClearCommError gClearCommError; // empty: the system's call

BOOL CallClearCommError(HANDLE port, DWORD* errors, COMSTAT* status)
{
    TClearCommError call;
    {
        std::lock_guard lock(gClearCommErrorLock);
        call = gClearCommError;
    }
    return call ? call(port, errors, status) : ::ClearCommError(port, errors, status);
}

// A read or a line event waited for with an OVERLAPPED record of its own.
struct TCommOperation {
    OVERLAPPED Record {};
    THandle Event { ::CreateEventW(nullptr, TRUE, FALSE, nullptr) };
    bool Pending = false;

    void Prepare()
    {
        Record = OVERLAPPED {};
        Record.hEvent = Event.Get();
        ::ResetEvent(Event.Get());
    }
};

// How a failed read says the port went away.
QString LossReason(DWORD error)
{
    switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_HANDLE_EOF:
        return QStringLiteral("the line was hung up (the far end closed it or the device was unplugged)");
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_COMMAND:
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_OPERATION_ABORTED:
        return QStringLiteral("the device is gone (unplugged?)");
    default: {
        QString text = SystemMessage(error);
        while (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        return text;
    }
    }
}

// "COM3" before "COM10".
bool PortNameBefore(const QString& a, const QString& b)
{
    const auto split = [](const QString& name) {
        qsizetype digits = name.size();
        while (digits > 0 && name.at(digits - 1).isDigit())
            --digits;
        return std::pair<QString, qulonglong>(name.left(digits).toUpper(), name.mid(digits).toULongLong());
    };
    return split(a) < split(b);
}

} // namespace

// ---------------------------------------------------------------------------
// Plain functions

DCB PortSettingsDcb(DCB Base, qint32 Rate, TDataBits DataBits, TStopBits StopBits, TParityBits Parity,
                    TFlowControl FlowControl)
{
    DCB dcb = Base;
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = DWORD(Rate);
    dcb.fBinary = TRUE;
    dcb.ByteSize = BYTE(5 + int(DataBits));
    switch (StopBits) {
    case TStopBits::sbOneStopBit: dcb.StopBits = ONESTOPBIT; break;
    case TStopBits::sbOne5StopBits: dcb.StopBits = ONE5STOPBITS; break;
    case TStopBits::sbTwoStopBits: dcb.StopBits = TWOSTOPBITS; break;
    }
    switch (Parity) {
    case TParityBits::prNone: dcb.Parity = NOPARITY; break;
    case TParityBits::prOdd: dcb.Parity = ODDPARITY; break;
    case TParityBits::prEven: dcb.Parity = EVENPARITY; break;
    case TParityBits::prMark: dcb.Parity = MARKPARITY; break;
    case TParityBits::prSpace: dcb.Parity = SPACEPARITY; break;
    }
    dcb.fParity = Parity != TParityBits::prNone;
    const bool hardware = FlowControl == TFlowControl::fcHardware;
    const bool software = FlowControl == TFlowControl::fcSoftware;
    dcb.fOutxCtsFlow = hardware;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
    dcb.fOutX = software;
    dcb.fInX = software;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    return dcb;
}

TComErrors LineErrorsFromCommErrors(DWORD Flags)
{
    TComErrors errors = 0;
    const std::pair<DWORD, TComError> table[] = {
        { CE_FRAME, ceFrame }, { CE_RXPARITY, ceRxParity }, { CE_OVERRUN, ceOverrun }, { CE_BREAK, ceBreak },
        { CE_IOE, ceIO }, { CE_MODE, ceMode }, { CE_RXOVER, ceRxOver }, { CE_TXFULL, ceTxFull },
    };
    for (const auto& [flag, error] : table) {
        if (Flags & flag)
            errors |= error;
    }
    return errors;
}

QString Win32OpenFailureMessage(const QString& PortName, const QString& DevicePath, DWORD Error,
                                const QString& SystemText, const QStringList& AvailablePorts)
{
    const QString existing = QStringLiteral("Serial ports on this machine: %1.")
                                 .arg(AvailablePorts.isEmpty() ? QStringLiteral("none found")
                                                               : AvailablePorts.join(QStringLiteral(", ")));
    if (PortName.trimmed().isEmpty())
        return QStringLiteral("Cannot open the serial port: no port name is set. ") + existing;
    QString reason = SystemText;
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    const QString head = QStringLiteral("Cannot open serial port %1: ").arg(QuotedPortName(PortName, DevicePath));
    switch (Error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return head + QStringLiteral("it does not exist. ") + existing;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        // Windows answers "access denied" for a port another program holds.
        return head + QStringLiteral("it is in use by another program (%1).").arg(reason);
    default:
        return head + (reason.isEmpty() ? QStringLiteral("unknown error.") : reason + QLatin1Char('.'));
    }
}

void SetClearCommError(TClearCommError Call)
{
    std::lock_guard lock(gClearCommErrorLock);
    gClearCommError = std::move(Call);
}

QList<TSerialPortInfo> ListSerialPorts()
{
    QList<TSerialPortInfo> ports;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key)
        != ERROR_SUCCESS)
        return ports;
    std::vector<wchar_t> name(256);
    std::vector<BYTE> data(512);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = DWORD(name.size());
        DWORD dataSize = DWORD(data.size());
        DWORD type = REG_NONE;
        const LSTATUS status = ::RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;
        QString port = QString::fromWCharArray(reinterpret_cast<const wchar_t*>(data.data()), int(dataSize / sizeof(wchar_t)));
        const qsizetype zero = port.indexOf(QChar(0));
        if (zero >= 0)
            port.truncate(zero);
        if (!port.isEmpty())
            ports.append({ port, QString::fromWCharArray(name.data(), int(nameLength)) });
    }
    ::RegCloseKey(key);
    std::sort(ports.begin(), ports.end(),
              [](const TSerialPortInfo& a, const TSerialPortInfo& b) { return PortNameBefore(a.Name, b.Name); });
    return ports;
}

// ---------------------------------------------------------------------------
// The line

struct TComPort::TLine {
    explicit TLine(TComPort& owner)
        : Owner(owner)
    {
    }
    ~TLine() { Close(); }

    void Start();
    void Close();
    // The watcher's body.
    void Watch();
    // On the watcher: what came, for the main thread.
    void Received(const char* bytes, DWORD count);
    void CollectErrors();
    void Lost(const QString& why);
    void Post();
    // On the main thread: takes what the watcher posted.
    void Deliver();

    TComPort& Owner;
    THandle Port;
    THandle StopEvent;
    std::thread Watcher;

    mutable std::mutex Lock; // guards the four below
    QByteArray Arrived;
    TComErrors Errors = 0;
    std::optional<QString> LostWhy;
    bool Posted = false;
};

void TComPort::TLine::Start()
{
    StopEvent.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Watcher = std::thread([this] { Watch(); });
}

void TComPort::TLine::Close()
{
    if (Watcher.joinable()) {
        ::SetEvent(StopEvent.Get());
        Watcher.join();
    }
    Port.Reset();
    StopEvent.Reset();
    // A delivery posted before the close finds nothing.
    std::lock_guard lock(Lock);
    Arrived.clear();
    Errors = 0;
    LostWhy.reset();
}

void TComPort::TLine::Received(const char* bytes, DWORD count)
{
    {
        std::lock_guard lock(Lock);
        Arrived.append(bytes, qsizetype(count));
    }
    Post();
}

void TComPort::TLine::CollectErrors()
{
    DWORD flags = 0;
    COMSTAT status {};
    if (!CallClearCommError(Port.Get(), &flags, &status))
        return;
    const TComErrors errors = LineErrorsFromCommErrors(flags);
    if (errors == 0)
        return;
    {
        std::lock_guard lock(Lock);
        Errors |= errors;
    }
    Post();
}

void TComPort::TLine::Lost(const QString& why)
{
    {
        std::lock_guard lock(Lock);
        LostWhy = why;
    }
    Post();
}

void TComPort::TLine::Post()
{
    {
        std::lock_guard lock(Lock);
        if (std::exchange(Posted, true))
            return;
    }
    QMetaObject::invokeMethod(&Owner, [this] { Deliver(); }, Qt::QueuedConnection);
}

void TComPort::TLine::Deliver()
{
    TComErrors errors = 0;
    std::optional<QString> lost;
    {
        std::lock_guard lock(Lock);
        Posted = false;
        errors = std::exchange(Errors, 0);
        lost = std::exchange(LostWhy, std::nullopt);
    }
    // A ReadStr may have taken the watcher's bytes ahead of this delivery and
    // left some of them waiting: what waits is announced, however it came.
    Owner.TakeInput();
    const bool bytes = !Owner.FInput.isEmpty();
    if (bytes)
        Owner.FRxPending = true;
    Owner.FPendingErrors |= errors;
    if (bytes || errors != 0)
        Owner.ScheduleDelivery();
    if (lost)
        Owner.MarkLost(*lost);
}

void TComPort::TLine::Watch()
{
    const HANDLE port = Port.Get();
    TCommOperation read;
    TCommOperation event;
    std::array<char, 4096> buffer {};
    DWORD mask = 0;
    // Line errors and breaks come as events. A driver that keeps no events
    // (and Wine on a pseudo-terminal, which has no modem lines) ends the wait
    // at once; the reads still bring the data and see the port go, and each
    // of them collects the errors too.
    bool events = ::SetCommMask(port, EV_ERR | EV_BREAK) != FALSE;
    for (;;) {
        if (!read.Pending) {
            read.Prepare();
            if (!::ReadFile(port, buffer.data(), DWORD(buffer.size()), nullptr, &read.Record)
                && ::GetLastError() != ERROR_IO_PENDING) {
                Lost(LossReason(::GetLastError()));
                break;
            }
            read.Pending = true;
        }
        if (events && !event.Pending) {
            event.Prepare();
            mask = 0;
            if (!::WaitCommEvent(port, &mask, &event.Record) && ::GetLastError() != ERROR_IO_PENDING)
                events = false;
            else
                event.Pending = true;
        }
        const HANDLE waits[] = { StopEvent.Get(), read.Event.Get(), event.Event.Get() };
        if (::WaitForMultipleObjects(event.Pending ? 3 : 2, waits, FALSE, INFINITE) == WAIT_OBJECT_0)
            break;

        DWORD count = 0;
        // Wine ends a read that the interval timeout completes with ERROR_TIMEOUT.
        if (::GetOverlappedResult(port, &read.Record, &count, FALSE) || ::GetLastError() == ERROR_TIMEOUT) {
            read.Pending = false;
            if (count > 0)
                Received(buffer.data(), count);
            CollectErrors();
        } else if (::GetLastError() != ERROR_IO_INCOMPLETE) {
            read.Pending = false;
            Lost(LossReason(::GetLastError()));
            break;
        }
        if (event.Pending) {
            if (::GetOverlappedResult(port, &event.Record, &count, FALSE)) {
                event.Pending = false;
                if (mask & (EV_ERR | EV_BREAK))
                    CollectErrors();
            } else if (::GetLastError() != ERROR_IO_INCOMPLETE) {
                event.Pending = false;
                events = false;
            }
        }
    }
    // The records and the buffer live here: what is still outstanding ends
    // first. A line event is ended by clearing the mask (Wine does not cancel
    // a WaitCommEvent), the read by cancelling it.
    if (event.Pending)
        ::SetCommMask(port, 0);
    ::CancelIoEx(port, nullptr);
    DWORD count = 0;
    if (read.Pending)
        ::GetOverlappedResult(port, &read.Record, &count, TRUE);
    if (event.Pending)
        ::GetOverlappedResult(port, &event.Record, &count, TRUE);
}

// ---------------------------------------------------------------------------
// TComPort's platform part

TComPort::TComPort(QObject* owner)
    : QObject(owner)
{
    FLine = std::make_unique<TLine>(*this);
}

TComPort::~TComPort()
{
    FLine->Close();
}

QString TComPort::DevicePath(const QString& portName)
{
    const QString name = portName.trimmed();
    if (name.isEmpty())
        return name;
    // A path names the device itself ("\\.\COM3", "\\?\...", "C:\...").
    if (name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char(':')))
        return name;
    // Only COM1 to COM9 exist without the device prefix; with it, every port does.
    return QStringLiteral("\\\\.\\") + name;
}

bool TComPort::LineOpen() const
{
    return FLine->Port.Valid();
}

void TComPort::OpenLine()
{
    const QString path = DevicePath(Port);
    const auto failOpen = [&](DWORD error) {
        return EComPort(Win32OpenFailureMessage(Port, path, error, SystemMessage(error), AvailablePorts()));
    };
    const auto refused = [&](const char* what, DWORD error) {
        QString reason = SystemMessage(error);
        while (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        return EComPort(QStringLiteral("Cannot open serial port %1: %2 (%3).")
                            .arg(QuotedPortName(Port, path), QLatin1String(what), reason));
    };
    if (path.isEmpty())
        throw failOpen(ERROR_FILE_NOT_FOUND);

    const qint32 rate = BaudRate == TBaudRate::brCustom ? CustomBaudRate
                                                        : BaudRateToStr(BaudRate).toInt();
    if (rate <= 0) {
        throw EComPort(QStringLiteral("Cannot open serial port %1: the custom baud rate %2 is not valid.")
                           .arg(QuotedPortName(Port, path))
                           .arg(rate));
    }

    THandle port(::CreateFileW(LongPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr));
    if (!port.Valid())
        throw failOpen(::GetLastError());

    DCB dcb {};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port.Get(), &dcb))
        throw refused("it is not a serial port", ::GetLastError());
    dcb = PortSettingsDcb(dcb, rate, DataBits, StopBits, Parity, FlowControl);
    if (!::SetCommState(port.Get(), &dcb))
        throw refused("it refuses these settings", ::GetLastError());
    // A read completes once bytes have come and the line has paused for a
    // millisecond, and waits as long as nothing comes; writes have no timeout
    // of their own (WriteStr waits for them).
    COMMTIMEOUTS timeouts {};
    timeouts.ReadIntervalTimeout = 1;
    if (!::SetCommTimeouts(port.Get(), &timeouts))
        throw refused("it refuses its timeouts", ::GetLastError());
    ::SetupComm(port.Get(), 8192, 8192);
    // Whatever the far end sent while nobody listened is not for us.
    ::PurgeComm(port.Get(), PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    // DTR and RTS are held off while the port is open (with hardware flow
    // control the driver owns RTS). A pseudo-terminal under Wine has no modem
    // lines and refuses both; the port works regardless.
    ::EscapeCommFunction(port.Get(), CLRDTR);
    if (FlowControl != TFlowControl::fcHardware)
        ::EscapeCommFunction(port.Get(), CLRRTS);
    DWORD errors = 0;
    COMSTAT status {};
    ::ClearCommError(port.Get(), &errors, &status);

    FLine->Port = std::move(port);
    FLine->Start();
    FOpenPort = Port;
    FOpenPath = path;
}

void TComPort::CloseLine()
{
    FLine->Close();
}

qint64 TComPort::LineInputCount() const
{
    // The watcher's bytes count once the main thread has taken them, so the
    // count stays what OnRxChar said while its handler runs.
    return 0;
}

void TComPort::TakeInput()
{
    std::lock_guard lock(FLine->Lock);
    FInput += FLine->Arrived;
    FLine->Arrived.clear();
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

    const HANDLE port = FLine->Port.Get();
    TCommOperation write;
    write.Prepare();
    if (!::WriteFile(port, Data.constData(), DWORD(Data.size()), nullptr, &write.Record)
        && ::GetLastError() != ERROR_IO_PENDING) {
        const DWORD error = ::GetLastError();
        throw fail(SystemMessage(error));
    }
    // The write may take as long as the bytes need on the line, and
    // WriteTimeoutMs more for a far end that holds them back.
    const qint32 rate = BaudRate == TBaudRate::brCustom ? CustomBaudRate : BaudRateToStr(BaudRate).toInt();
    const qint64 lineMs = Data.size() * 10000 / qMax<qint64>(rate, 1) + 1;
    ::WaitForSingleObject(write.Event.Get(), DWORD(qMin<qint64>(WriteTimeoutMs + lineMs, MAXDWORD - 1)));
    DWORD written = 0;
    if (::GetOverlappedResult(port, &write.Record, &written, FALSE) && written == DWORD(Data.size()))
        return;
    const DWORD error = ::GetLastError();
    if (error == ERROR_IO_INCOMPLETE || written < DWORD(Data.size())) {
        // Bytes left would go out at some later, random moment.
        ::CancelIoEx(port, &write.Record);
        ::GetOverlappedResult(port, &write.Record, &written, TRUE);
        ::PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR);
        throw fail(QStringLiteral("nothing could be sent for %1 ms (the write timed out).").arg(WriteTimeoutMs));
    }
    const QString reason = LossReason(error);
    if (error == ERROR_BROKEN_PIPE || error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_GEN_FAILURE
        || error == ERROR_BAD_COMMAND || error == ERROR_ACCESS_DENIED || error == ERROR_FILE_NOT_FOUND) {
        MarkLost(reason);
        const QString message = FLostMessage;
        CompleteLoss();
        throw fail(QStringLiteral("the port was lost. ") + message);
    }
    throw fail(reason + QLatin1Char('.'));
}
