#pragma once
// The player's USB device as a file: open it exclusively, read and write raw
// bytes in bounded waits, send the driver's control requests.
//
// TDeviceFile is the interface the USB link's threads use. On Linux
// (devicefile_posix.cpp) it drives a character device or a pseudo-terminal; on
// Windows (devicefile_win.cpp) the player driver's device through CreateFileW
// with FILE_FLAG_OVERLAPPED, ReadFile and WriteFile with an OVERLAPPED record
// each, waits in steps, DeviceIoControl for Control and CancelIoEx for Cancel.
// Tests put doubles behind it to script what a driver answers.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TDeviceFile {
public:
    // Largest transfer the player's driver takes in one read or write.
    static constexpr qint64 MaxTransfer = 8192;
    // Longest a single Read or Write wait lasts before the caller gets control
    // back and can look at its stop request.
    static constexpr int MaxWaitStepMs = 1000;
    // Read's result when the device is gone (end of file, hang-up, I/O error).
    static constexpr qint64 Gone = -1;

    virtual ~TDeviceFile() = default;

    // Reads at most Max (<= MaxTransfer) bytes into Buffer, waiting at most
    // TimeoutMs (<= MaxWaitStepMs). Returns the count read, 0 when nothing
    // arrived in time or the wait was cancelled, or Gone.
    virtual qint64 Read(unsigned char* Buffer, qint64 Max, int TimeoutMs) = 0;
    // Writes all Size bytes of Data, waiting as long as the device takes them
    // slowly, until GiveUp() returns true (asked between wait steps) or Cancel
    // is called. Returns the count written (less than Size when it gave up), or
    // Gone when the device failed.
    virtual qint64 Write(const unsigned char* Data, qint64 Size, const std::function<bool()>& GiveUp) = 0;
    // Sends a driver control request without data. True only when the driver
    // completed it at once and with success.
    virtual bool Control(std::uint32_t Code) = 0;
    // Makes every Read and Write, pending or later, return at once. Used while
    // the link is being taken down; it cannot be undone.
    virtual void Cancel() = 0;
    // Releases the device (also done by destruction). Read and Write must have
    // returned first.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
};

// Why an open failed.
enum class TDeviceOpenError {
    doeNone,
    doeNotFound, // no such path (or an empty one)
    doeAccessDenied, // the user may not open it
    doeBusy, // another program, or another open in this one, holds it
    doeOther,
};

struct TDeviceOpenResult {
    std::unique_ptr<TDeviceFile> Device; // set exactly when Error is doeNone
    TDeviceOpenError Error = TDeviceOpenError::doeNone;
    QString SystemMessage; // the operating system's words for the failure
    QString OwnerGroup; // with doeAccessDenied: the group that owns the device, if known
};

// Opens Path for reading and writing, exclusively and without blocking. A
// terminal (Linux) is put into raw mode (all 256 byte values pass, no flow
// control); a device Windows presents as a serial port gets read timeouts that
// complete a read as soon as bytes are there. Input that was waiting before
// the open is discarded.
TDeviceOpenResult OpenDeviceFile(const QString& Path);

// A device as a user names it (the command line's --usb): Linux: a bare name
// is a node in /dev ("ttyUSB0" is "/dev/ttyUSB0"), a path is made absolute.
// Windows: a device path ("\\?\usb#...", "\\.\COM5") stays as it is, a plain
// name is a device ("COM5" is "\\.\COM5"), a file path is made absolute.
QString DevicePathFromUserText(const QString& Text);

// What to do about a device the user may not open, for the message that says
// so (OwnerGroup: the group that owns it, if known).
QString DeviceAccessAdvice(const QString& OwnerGroup);

// Whether the USB link starts with the two driver probes skipped ("Win 2000"
// ticked): on the Windows NT family, and on Linux, where no driver answers them.
bool SkipDriverProbesByDefault();

// How the USB link opens its device; tests substitute their own.
using TDeviceOpener = std::function<TDeviceOpenResult(const QString& Path)>;
