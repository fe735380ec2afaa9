/*
 * Turns typed bytes into command lines with their echo, and moves bytes between the simulator and
 * the master end of a pty. Text passes through TerminalText into WriteRaw, which sends it in paced
 * pieces, while Read polls for typed bytes. Reading and writing take the handle lock shared;
 * opening and closing take it exclusively, so a descriptor is not closed in the middle of a read
 * or write. A Master of -1 marks the console as closed.
 */
#include "sim/console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace vorlo::sim {

namespace {

// A console that nobody reads drops its output rather than hang the player.
constexpr std::chrono::milliseconds ConsoleStallLimit(2000);

// These bytes are echoed as ^ and a letter or sign, two columns on the screen. Tab is left out and
// echoed as it is.
bool IsControl(unsigned char c)
{
    return c < 0x20 && c != '\t';
}

} // namespace

// FLine keeps the unfinished line between calls, so input may arrive in pieces: "l" and then "s\r"
// give the one line "ls".
QByteArray TSimLineDiscipline::Feed(const QByteArray& typed, std::vector<QByteArray>& lines)
{
    QByteArray echo;
    for (const char c : typed) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r' || c == '\n') {
            echo.append("\r\n");
            lines.push_back(FLine);
            FLine.clear();
        } else if (u == 0x7f) {
            if (!FLine.isEmpty()) {
                // A control byte was echoed as two characters, so it takes two steps of back,
                // blank and back to wipe it from the screen.
                const bool wide = IsControl(static_cast<unsigned char>(FLine.back()));
                FLine.chop(1);
                echo.append(wide ? "\b \b\b \b" : "\b \b");
            }
        } else if (u == 0x15) {
            for (const char d : FLine)
                echo.append(IsControl(static_cast<unsigned char>(d)) ? "\b \b\b \b" : "\b \b");
            FLine.clear();
        } else if (u == 0x03) {
            echo.append("^C\r\n");
            FLine.clear();
            lines.push_back(QByteArray());
        } else {
            if (IsControl(u)) {
                echo.append('^');
                // 0x01 + 0x40 is 0x41, so Ctrl-A shows as ^A.
                echo.append(char(u + 0x40));
            } else {
                echo.append(c);
            }
            if (FLine.size() < MaxLine)
                FLine.append(c);
        }
    }
    return echo;
}

QByteArray TerminalText(const char* data, qsizetype size)
{
    QByteArray out;
    // Leaves room for one newline in 16 bytes: 160 bytes reserve 170. With more newlines the array
    // grows as it is appended to.
    out.reserve(size + size / 16);
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == '\n')
            out.append('\r');
        out.append(data[i]);
    }
    return out;
}

bool OpenSimPty(TSimPty& pty, QString* error)
{
    // Reads errno before CloseSimPty runs, since close can change it. The closing also resets both
    // descriptors, so a failed step leaves the pty marked as closed.
    auto fail = [&](const char* step) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QString::fromLatin1(step), QString::fromLocal8Bit(std::strerror(errno)));
        CloseSimPty(pty);
        return false;
    };
    pty.Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (pty.Master < 0)
        return fail("posix_openpt");
    if (::grantpt(pty.Master) != 0 || ::unlockpt(pty.Master) != 0)
        return fail("unlockpt");
    char name[128];
    if (::ptsname_r(pty.Master, name, sizeof name) != 0)
        return fail("ptsname");
    pty.SlavePath = name;
    pty.Slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (pty.Slave < 0)
        return fail("open pty slave");
    termios tio {};
    if (::tcgetattr(pty.Slave, &tio) != 0)
        return fail("tcgetattr");
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem lines and CREAD enables receiving. With software flow control off,
    // a 0x13 byte passes as data instead of pausing the output.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(pty.Slave, TCSANOW, &tio) != 0)
        return fail("tcsetattr");
    return true;
}

void CloseSimPty(TSimPty& pty)
{
    if (pty.Master >= 0)
        ::close(pty.Master);
    if (pty.Slave >= 0)
        ::close(pty.Slave);
    // Without the reset a second call would close the same numbers again, which may by then belong
    // to other files. SlavePath keeps its value.
    pty.Master = -1;
    pty.Slave = -1;
}

bool TSimConsole::Open(QString* error)
{
    const std::unique_lock lock(FHandleLock);
    return OpenSimPty(FPty, error);
}

bool TSimConsole::IsOpen() const
{
    const std::shared_lock lock(FHandleLock);
    return FPty.Master >= 0;
}

int TSimConsole::Write(const char* data, qsizetype size)
{
    WriteRaw(TerminalText(data, size));
    return 0;
}

void TSimConsole::WriteRaw(const QByteArray& bytes)
{
    // Held for the whole write, so Close waits until the write has finished or given up.
    const std::shared_lock handleLock(FHandleLock);
    const std::lock_guard writeLock(FWriteLock);
    if (FPty.Master < 0 || bytes.isEmpty())
        return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qsizetype piece = FPacer.Piece(bytes.size() - done);
        if (!FPacer.Wait(piece, FStop))
            return;
        const qsizetype written = WriteWithStallLimit(FPty.Master, bytes.constData() + done, piece, ConsoleStallLimit, nullptr);
        done += written;
        // A short count means the write stalled, and the rest is given up. done already includes
        // the written part, so the log counts just the lost bytes.
        if (written < piece) {
            SimLog("console: nobody reads the console, " + QByteArray::number(bytes.size() - done) + " bytes dropped");
            return;
        }
    }
}

QByteArray TSimConsole::Read(int timeoutMs, bool& closed)
{
    // The lock is let go before the poll, or Close would have to wait out the timeout. The console
    // may be closed meanwhile, so Master is checked again before the read.
    int handle = -1;
    {
        const std::shared_lock lock(FHandleLock);
        handle = FPty.Master;
    }
    closed = handle < 0;
    if (closed)
        return {};
    pollfd p { handle, POLLIN, 0 };
    if (::poll(&p, 1, timeoutMs) <= 0)
        return {};
    char buffer[4096];
    ssize_t n = 0;
    int readError = 0;
    {
        const std::shared_lock lock(FHandleLock);
        if (FPty.Master < 0) {
            closed = true;
            return {};
        }
        n = ::read(FPty.Master, buffer, sizeof buffer);
        // Saved at once, before the unlock or a later call can change errno.
        readError = errno;
    }
    if (n > 0)
        return QByteArray(buffer, n);
    if (n < 0 && readError != EAGAIN && readError != EINTR)
        ::usleep(20000); // a hung-up pty polls readable for ever
    return {};
}

void TSimConsole::Close()
{
    const std::unique_lock lock(FHandleLock);
    CloseSimPty(FPty);
}

} // namespace vorlo::sim
