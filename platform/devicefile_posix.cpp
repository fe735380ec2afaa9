#include "platform/devicefile_posix.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// A character device or pseudo-terminal opened by path. Every wait also
// watches an eventfd, so Cancel ends a poll at once instead of after its step.
class TPosixDeviceFile final : public TDeviceFile {
public:
    TPosixDeviceFile(int handle, int cancelHandle, bool isTerminal)
        : FHandle(handle)
        , FCancelHandle(cancelHandle)
        , FIsTerminal(isTerminal)
    {
    }
    ~TPosixDeviceFile() override { Close(); }

    qint64 Read(unsigned char* Buffer, qint64 Max, int TimeoutMs) override;
    qint64 Write(const unsigned char* Data, qint64 Size, const std::function<bool()>& GiveUp) override;
    bool Control(std::uint32_t Code) override;
    void Cancel() override;
    void Close() override;
    bool IsOpen() const override { return FHandle >= 0; }

private:
    enum class TWaitResult { wrReady, wrTimeout, wrCancelled, wrHangUp };
    TWaitResult WaitFor(short events, int timeoutMs);
    // One read() without waiting: a count, 0 for "nothing there yet", or Gone.
    qint64 ReadNow(unsigned char* buffer, qint64 max);

    int FHandle;
    int FCancelHandle;
    bool FIsTerminal;
    std::atomic<bool> FCancelled { false };
};

TPosixDeviceFile::TWaitResult TPosixDeviceFile::WaitFor(short events, int timeoutMs)
{
    pollfd fds[2] = { { FHandle, events, 0 }, { FCancelHandle, POLLIN, 0 } };
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready <= 0)
        return TWaitResult::wrTimeout; // EINTR counts as an empty step
    if (fds[1].revents != 0)
        return TWaitResult::wrCancelled;
    if (fds[0].revents & events)
        return TWaitResult::wrReady;
    // POLLHUP, POLLERR or POLLNVAL without the wanted event: the far end is
    // gone and will stay gone.
    return TWaitResult::wrHangUp;
}

qint64 TPosixDeviceFile::ReadNow(unsigned char* buffer, qint64 max)
{
    for (;;) {
        const ssize_t n = ::read(FHandle, buffer, size_t(max));
        if (n > 0)
            return n;
        if (n == 0)
            return Gone; // end of file: a raw terminal with VMIN 1 never returns 0 for "no data"
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return Gone; // EIO once a terminal's far end has hung up
    }
}

qint64 TPosixDeviceFile::Read(unsigned char* Buffer, qint64 Max, int TimeoutMs)
{
    if (FHandle < 0)
        return Gone;
    Max = std::clamp<qint64>(Max, 1, MaxTransfer);
    TimeoutMs = std::clamp(TimeoutMs, 0, MaxWaitStepMs);
    if (FCancelled.load())
        return 0;
    // Try first: under load the data is usually there and the poll is saved.
    const qint64 now = ReadNow(Buffer, Max);
    if (now != 0)
        return now;
    switch (WaitFor(POLLIN, TimeoutMs)) {
    case TWaitResult::wrReady:
        return ReadNow(Buffer, Max);
    case TWaitResult::wrHangUp:
        return Gone;
    case TWaitResult::wrTimeout:
    case TWaitResult::wrCancelled:
        break;
    }
    return 0;
}

qint64 TPosixDeviceFile::Write(const unsigned char* Data, qint64 Size, const std::function<bool()>& GiveUp)
{
    if (FHandle < 0)
        return Gone;
    qint64 done = 0;
    while (done < Size && !FCancelled.load()) {
        const ssize_t n = ::write(FHandle, Data + done, size_t(Size - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Gone;
        // The device takes no more for now: wait until it does, in steps, so a
        // stop request is seen.
        if (GiveUp && GiveUp())
            break;
        if (WaitFor(POLLOUT, MaxWaitStepMs) == TWaitResult::wrHangUp)
            return Gone;
    }
    return done;
}

bool TPosixDeviceFile::Control(std::uint32_t Code)
{
    // The request goes to the driver as an ioctl without data. Terminals and
    // pseudo-terminals know no such request and refuse it (ENOTTY).
    return FHandle >= 0 && ::ioctl(FHandle, static_cast<unsigned long>(Code), nullptr) == 0;
}

void TPosixDeviceFile::Cancel()
{
    if (FCancelled.exchange(true))
        return;
    const eventfd_t one = 1;
    (void)::eventfd_write(FCancelHandle, one);
}

void TPosixDeviceFile::Close()
{
    if (FHandle >= 0) {
        // The exclusive flag stays on the terminal after our close as long as
        // anyone else holds it open; clear it so the next open succeeds.
        if (FIsTerminal)
            ::ioctl(FHandle, TIOCNXCL);
        ::close(FHandle); // also releases the flock
        FHandle = -1;
    }
    if (FCancelHandle >= 0) {
        ::close(FCancelHandle);
        FCancelHandle = -1;
    }
}

QString OwnerGroupOf(const QByteArray& nativePath)
{
    struct stat info {};
    if (::stat(nativePath.constData(), &info) != 0)
        return {};
    std::vector<char> scratch(16384);
    group entry {};
    group* found = nullptr;
    if (::getgrgid_r(info.st_gid, &entry, scratch.data(), scratch.size(), &found) != 0 || found == nullptr)
        return {};
    return QString::fromLocal8Bit(found->gr_name);
}

TDeviceOpenResult Failure(TDeviceOpenError error, int errorNumber)
{
    TDeviceOpenResult result;
    result.Error = error;
    result.SystemMessage = qt_error_string(errorNumber);
    return result;
}

// Raw mode: every byte value passes unchanged both ways, no echo, no line
// editing, no software or hardware flow control, receiver on, modem lines ignored.
bool MakeRaw(int handle)
{
    termios tio {};
    if (::tcgetattr(handle, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return ::tcsetattr(handle, TCSANOW, &tio) == 0;
}

} // namespace

TDeviceOpenError DeviceOpenErrorFromErrno(int ErrorNumber)
{
    switch (ErrorNumber) {
    case 0:
        return TDeviceOpenError::doeNone;
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
        return TDeviceOpenError::doeNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return TDeviceOpenError::doeAccessDenied;
    case EBUSY:
    case EWOULDBLOCK:
        return TDeviceOpenError::doeBusy;
    default:
        return TDeviceOpenError::doeOther;
    }
}

TDeviceOpenResult OpenDeviceFile(const QString& Path)
{
    if (Path.isEmpty())
        return Failure(TDeviceOpenError::doeNotFound, ENOENT);
    const QByteArray nativePath = QFile::encodeName(Path);

    const int handle = ::open(nativePath.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) {
        const int error = errno;
        TDeviceOpenResult result = Failure(DeviceOpenErrorFromErrno(error), error);
        if (result.Error == TDeviceOpenError::doeAccessDenied)
            result.OwnerGroup = OwnerGroupOf(nativePath);
        return result;
    }

    // TIOCEXCL keeps other users' programs out of a terminal but does not stop
    // root; the lock also keeps out a second open by this program or another
    // copy of it, whoever runs them.
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(handle);
        return Failure(error == EWOULDBLOCK ? TDeviceOpenError::doeBusy : TDeviceOpenError::doeOther, error);
    }

    const bool isTerminal = ::isatty(handle) == 1;
    if (isTerminal) {
        if (::ioctl(handle, TIOCEXCL) != 0 || !MakeRaw(handle)) {
            const int error = errno;
            ::ioctl(handle, TIOCNXCL);
            ::close(handle);
            return Failure(TDeviceOpenError::doeOther, error);
        }
        // The far end may have written before we opened; those bytes belong to
        // no request of ours.
        ::tcflush(handle, TCIFLUSH);
    }

    const int cancelHandle = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancelHandle < 0) {
        const int error = errno;
        if (isTerminal)
            ::ioctl(handle, TIOCNXCL);
        ::close(handle);
        return Failure(TDeviceOpenError::doeOther, error);
    }

    TDeviceOpenResult result;
    result.Device = std::make_unique<TPosixDeviceFile>(handle, cancelHandle, isTerminal);
    return result;
}

QString DeviceAccessAdvice(const QString& OwnerGroup)
{
    const QString group = OwnerGroup.isEmpty() || OwnerGroup == QLatin1String("root") ? QStringLiteral("dialout")
                                                                                     : OwnerGroup;
    return QStringLiteral("Add your user to the group that owns the device: sudo usermod -aG %1 $USER (then log "
                          "out and in again), or grant access with a udev rule.")
        .arg(group);
}

bool SkipDriverProbesByDefault()
{
    return true;
}

QString DevicePathFromUserText(const QString& Text)
{
    if (Text.isEmpty() || Text.contains(QLatin1Char('/')))
        return Text.isEmpty() ? Text : QDir::cleanPath(QDir::current().absoluteFilePath(Text));
    return QStringLiteral("/dev/") + Text;
}
