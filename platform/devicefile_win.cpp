// The player's USB device on Windows: CreateFileW for overlapped input and
// output, reads and writes in bounded wait steps, the driver probes; see
// devicefile.h.

#include "platform/devicefile_win.h"

#include "platform/win32util.h"

#include <QDir>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

using vorlo::win32::LongPath;
using vorlo::win32::SystemMessage;
using vorlo::win32::THandle;

namespace {

// The result of an overlapped read, asked without waiting. A serial-style
// device's read that its interval timeout ended is a completed read; Wine
// reports it as ERROR_TIMEOUT, with the count of what it read.
bool ReadCompleted(HANDLE device, OVERLAPPED& record, DWORD& count)
{
    return ::GetOverlappedResult(device, &record, &count, FALSE) || ::GetLastError() == ERROR_TIMEOUT;
}

// An OVERLAPPED record with its own manual-reset event, and whether an
// operation started with it is still outstanding.
struct TOverlappedOperation {
    OVERLAPPED Record {};
    THandle Event { ::CreateEventW(nullptr, TRUE, FALSE, nullptr) };
    bool Pending = false;

    void Prepare()
    {
        const HANDLE event = Event.Get();
        Record = OVERLAPPED {};
        Record.hEvent = event;
        ::ResetEvent(event);
    }
};

class TWin32DeviceFile final : public TDeviceFile {
public:
    TWin32DeviceFile(THandle handle, TDeviceControlCalls calls)
        : FHandle(std::move(handle))
        , FCalls(std::move(calls))
    {
    }
    ~TWin32DeviceFile() override { Close(); }

    bool Usable() const { return FCancelEvent.Valid() && FRead.Event.Valid() && FWrite.Event.Valid(); }

    qint64 Read(unsigned char* Buffer, qint64 Max, int TimeoutMs) override;
    qint64 Write(const unsigned char* Data, qint64 Size, const std::function<bool()>& GiveUp) override;
    bool Control(std::uint32_t Code) override;
    void Cancel() override;
    void Close() override;
    bool IsOpen() const override { return FHandle.Valid(); }

private:
    qint64 TakeRead(unsigned char* buffer, qint64 max, DWORD count);
    // Waits for an outstanding operation to end after it has been cancelled.
    void Finish(TOverlappedOperation& operation);

    THandle FHandle;
    TDeviceControlCalls FCalls;
    THandle FCancelEvent { ::CreateEventW(nullptr, TRUE, FALSE, nullptr) };
    std::atomic<bool> FCancelled { false };
    // The reader's operation and the buffer the system fills: a read left
    // outstanding at the end of one wait step is taken up by the next Read.
    TOverlappedOperation FRead;
    std::array<unsigned char, MaxTransfer> FReadBuffer {};
    QByteArray FReadSurplus; // bytes of a read larger than the Read that took it asked for
    TOverlappedOperation FWrite;
    // The probes' record: no event, file position 0, kept until the device closes.
    OVERLAPPED FControl {};
    bool FControlSent = false;
};

qint64 TWin32DeviceFile::TakeRead(unsigned char* buffer, qint64 max, DWORD count)
{
    const qint64 taken = std::min<qint64>(max, count);
    std::memcpy(buffer, FReadBuffer.data(), std::size_t(taken));
    if (count > taken)
        FReadSurplus = QByteArray(reinterpret_cast<const char*>(FReadBuffer.data()) + taken, qsizetype(count - taken));
    return taken;
}

qint64 TWin32DeviceFile::Read(unsigned char* Buffer, qint64 Max, int TimeoutMs)
{
    if (!FHandle.Valid())
        return Gone;
    Max = std::clamp<qint64>(Max, 1, MaxTransfer);
    TimeoutMs = std::clamp(TimeoutMs, 0, MaxWaitStepMs);
    if (!FReadSurplus.isEmpty()) {
        const qint64 taken = std::min<qint64>(Max, FReadSurplus.size());
        std::memcpy(Buffer, FReadSurplus.constData(), std::size_t(taken));
        FReadSurplus.remove(0, qsizetype(taken));
        return taken;
    }
    if (FCancelled.load())
        return 0;
    if (!FRead.Pending) {
        FRead.Prepare();
        if (!::ReadFile(FHandle.Get(), FReadBuffer.data(), DWORD(MaxTransfer), nullptr, &FRead.Record)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_IO_PENDING)
                return DeviceGoneError(error, FCancelled.load()) ? Gone : 0;
        }
        // Completed at once or not, the record tells the result.
        FRead.Pending = true;
    }
    const HANDLE waits[] = { FRead.Event.Get(), FCancelEvent.Get() };
    if (::WaitForMultipleObjects(2, waits, FALSE, DWORD(TimeoutMs)) == WAIT_OBJECT_0 + 1)
        return 0; // cancelled: the read stays outstanding until Close
    DWORD count = 0;
    if (!ReadCompleted(FHandle.Get(), FRead.Record, count)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_IO_INCOMPLETE)
            return 0;
        FRead.Pending = false;
        return DeviceGoneError(error, FCancelled.load()) ? Gone : 0;
    }
    FRead.Pending = false;
    // A serial-style device completes an empty read when its timeout passes.
    return count == 0 ? 0 : TakeRead(Buffer, Max, count);
}

qint64 TWin32DeviceFile::Write(const unsigned char* Data, qint64 Size, const std::function<bool()>& GiveUp)
{
    if (!FHandle.Valid())
        return Gone;
    qint64 done = 0;
    while (done < Size && !FCancelled.load()) {
        const DWORD chunk = DWORD(std::min<qint64>(Size - done, MaxTransfer));
        FWrite.Prepare();
        if (!::WriteFile(FHandle.Get(), Data + done, chunk, nullptr, &FWrite.Record)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_IO_PENDING)
                return DeviceGoneError(error, FCancelled.load()) ? Gone : done;
        }
        FWrite.Pending = true;
        // Waits in steps, so a stop request is seen; the data must stay in
        // place until the write has ended, so a write given up is cancelled
        // and waited for before returning.
        for (;;) {
            const HANDLE waits[] = { FWrite.Event.Get(), FCancelEvent.Get() };
            ::WaitForMultipleObjects(2, waits, FALSE, DWORD(MaxWaitStepMs));
            DWORD count = 0;
            if (::GetOverlappedResult(FHandle.Get(), &FWrite.Record, &count, FALSE)) {
                FWrite.Pending = false;
                done += count;
                break;
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_IO_INCOMPLETE) {
                FWrite.Pending = false;
                return DeviceGoneError(error, FCancelled.load()) ? Gone : done;
            }
            if (FCancelled.load() || (GiveUp && GiveUp())) {
                ::CancelIoEx(FHandle.Get(), &FWrite.Record);
                if (::GetOverlappedResult(FHandle.Get(), &FWrite.Record, &count, TRUE))
                    done += count;
                FWrite.Pending = false;
                return done;
            }
        }
        if (GiveUp && GiveUp())
            break;
    }
    return done;
}

bool TWin32DeviceFile::Control(std::uint32_t Code)
{
    if (!FHandle.Valid())
        return false;
    FControlSent = true;
    return ProbeDevice(FCalls, FHandle.Get(), DWORD(Code), FControl);
}

void TWin32DeviceFile::Cancel()
{
    if (FCancelled.exchange(true))
        return;
    ::SetEvent(FCancelEvent.Get());
    if (FHandle.Valid())
        ::CancelIoEx(FHandle.Get(), nullptr);
}

void TWin32DeviceFile::Finish(TOverlappedOperation& operation)
{
    if (!operation.Pending)
        return;
    DWORD count = 0;
    ::GetOverlappedResult(FHandle.Get(), &operation.Record, &count, TRUE);
    operation.Pending = false;
}

void TWin32DeviceFile::Close()
{
    if (!FHandle.Valid())
        return;
    FCancelled.store(true);
    ::SetEvent(FCancelEvent.Get());
    ::CancelIoEx(FHandle.Get(), nullptr);
    // The buffers and records belong to this object: every operation that
    // uses them has to be over before they go.
    Finish(FRead);
    Finish(FWrite);
    if (FControlSent) {
        // A probe's record has no event; a driver that left it pending has
        // been told to cancel it, and gets a moment to do so.
        for (int i = 0; i < 100 && !HasOverlappedIoCompleted(&FControl); ++i)
            ::Sleep(10);
    }
    FHandle.Reset();
}

TDeviceOpenResult Failure(TDeviceOpenError error, DWORD code)
{
    TDeviceOpenResult result;
    result.Error = error;
    result.SystemMessage = SystemMessage(code);
    return result;
}

} // namespace

TDeviceControlCalls SystemDeviceControlCalls()
{
    TDeviceControlCalls calls;
    calls.IoControl = [](HANDLE device, DWORD code, DWORD* returned, OVERLAPPED* record) {
        return ::DeviceIoControl(device, code, nullptr, 0, nullptr, 0, returned, record);
    };
    calls.OverlappedResult = [](HANDLE device, OVERLAPPED* record, DWORD* returned, BOOL wait) {
        return ::GetOverlappedResult(device, record, returned, wait);
    };
    return calls;
}

bool ProbeDevice(const TDeviceControlCalls& Calls, HANDLE Device, DWORD Code, OVERLAPPED& Record)
{
    DWORD returned = 0;
    (void)Calls.IoControl(Device, Code, &returned, &Record);
    return Calls.OverlappedResult(Device, &Record, &returned, FALSE) != FALSE;
}

TDeviceOpenError DeviceOpenErrorFromWin32(DWORD Error)
{
    switch (Error) {
    case ERROR_SUCCESS:
        return TDeviceOpenError::doeNone;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
        return TDeviceOpenError::doeNotFound;
    case ERROR_ACCESS_DENIED:
        return TDeviceOpenError::doeAccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return TDeviceOpenError::doeBusy;
    default:
        return TDeviceOpenError::doeOther;
    }
}

bool DeviceGoneError(DWORD Error, bool CancelRequested)
{
    switch (Error) {
    case ERROR_OPERATION_ABORTED:
        return !CancelRequested;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_COMMAND:
    case ERROR_BROKEN_PIPE:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_HANDLE_EOF:
    case ERROR_INVALID_HANDLE:
        return true;
    default:
        return false;
    }
}

TDeviceOpenResult OpenDeviceFileWith(const QString& Path, TDeviceControlCalls Calls)
{
    if (Path.isEmpty())
        return Failure(TDeviceOpenError::doeNotFound, ERROR_FILE_NOT_FOUND);
    THandle handle(::CreateFileW(LongPath(Path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
    if (!handle.Valid()) {
        const DWORD error = ::GetLastError();
        return Failure(DeviceOpenErrorFromWin32(error), error);
    }

    // A device Windows presents as a serial port (a USB-serial link) would
    // hold a read back until its buffer is full. An interval of 1 ms and no
    // total timeout completes a read once bytes have come and the line has
    // paused; a read waits as long as nothing comes. (MAXDWORD, MAXDWORD and a
    // constant, which should do the same, never completes a read under Wine.)
    // The player's own driver refuses the call and is used as it is.
    COMMTIMEOUTS timeouts {};
    timeouts.ReadIntervalTimeout = 1;
    if (::SetCommTimeouts(handle.Get(), &timeouts)) {
        // Bytes that came before the open belong to no request of ours.
        ::PurgeComm(handle.Get(), PURGE_RXCLEAR | PURGE_RXABORT);
    }

    auto device = std::make_unique<TWin32DeviceFile>(std::move(handle), std::move(Calls));
    if (!device->Usable())
        return Failure(TDeviceOpenError::doeOther, ::GetLastError());
    TDeviceOpenResult result;
    result.Device = std::move(device);
    return result;
}

TDeviceOpenResult OpenDeviceFile(const QString& Path)
{
    return OpenDeviceFileWith(Path, SystemDeviceControlCalls());
}

QString DeviceAccessAdvice(const QString& OwnerGroup)
{
    Q_UNUSED(OwnerGroup);
    return QStringLiteral("Another program, or another copy of this tool, may have it open: close that program, or "
                          "unplug the player and plug it in again.");
}

bool SkipDriverProbesByDefault()
{
    // The high-order bit of GetVersion is clear on the NT family.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return (::GetVersion() & 0x80000000u) == 0;
#pragma GCC diagnostic pop
}

QString DevicePathFromUserText(const QString& Text)
{
    if (Text.isEmpty() || Text.startsWith(QLatin1String("\\\\")))
        return Text;
    if (Text.contains(QLatin1Char('\\')) || Text.contains(QLatin1Char('/')) || Text.contains(QLatin1Char(':')))
        return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(Text))));
    return QStringLiteral("\\\\.\\") + Text;
}
