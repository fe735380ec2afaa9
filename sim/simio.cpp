/*
 * Moves bytes to descriptors and other outputs, keeps the log and deletes host trees. The write
 * loops carry on after partial writes and interruptions, and wait with poll() when a descriptor is
 * full. The log's state is shared by all threads behind one lock.
 */
#include "sim/simio.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <ftw.h>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <utility>
#include <unistd.h>

namespace vorlo::sim {

// With a capacity of 100 and 90 bytes held, 10 more fill the block and send it, while 20 more send
// the 90 first and are then held. Large data bypasses the buffer, but only after the flush, which
// keeps the order.
int TSimBufferedOutput::Write(const char* data, qsizetype size)
{
    if (FBuffer.size() + size <= FCapacity) {
        FBuffer.append(data, size);
        if (FBuffer.size() < FCapacity)
            return 0;
        return Flush();
    }
    if (const int error = Flush())
        return error;
    if (size >= FCapacity)
        return FTarget.Write(data, size);
    FBuffer.append(data, size);
    return 0;
}

int TSimBufferedOutput::Flush()
{
    if (FBuffer.isEmpty())
        return 0;
    // The buffer is emptied before the write, so a failed block is dropped and a later Flush does
    // not send it again.
    const QByteArray block = std::exchange(FBuffer, QByteArray());
    const int error = FTarget.Write(block);
    return error ? error : FTarget.Flush();
}

TSimFileOutput::~TSimFileOutput()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

int TSimFileOutput::Write(const char* data, qsizetype size)
{
    return WriteAll(FHandle, data, size);
}

int WriteAll(int handle, const char* data, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::write(handle, data + done, size_t(size - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p { handle, POLLOUT, 0 };
            ::poll(&p, 1, 100);
            continue;
        }
        // A write that takes nothing without an error becomes EIO; retrying it could loop forever.
        return n < 0 ? errno : EIO;
    }
    return 0;
}

qsizetype WriteWithStallLimit(int handle, const char* data, qsizetype size,
                              std::chrono::milliseconds stallLimit, const std::atomic<bool>* stop)
{
    using Clock = std::chrono::steady_clock;
    qsizetype done = 0;
    auto lastProgress = Clock::now();
    while (done < size && handle >= 0) {
        if (stop && stop->load())
            break;
        const ssize_t n = ::write(handle, data + done, size_t(size - done));
        if (n > 0) {
            done += n;
            // Each byte of progress restarts the limit, so a slow reader may take far longer than
            // stallLimit in total.
            lastProgress = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            break;
        if (Clock::now() - lastProgress >= stallLimit)
            break;
        pollfd p { handle, POLLOUT, 0 };
        ::poll(&p, 1, 50);
    }
    return done;
}

namespace {

std::mutex LogLock;
FILE* LogFile = nullptr;
bool LogToStderr = false;

} // namespace

void SimLogOpen(const QString& path, bool alsoToStderr)
{
    const std::lock_guard lock(LogLock);
    if (LogFile)
        std::fclose(LogFile);
    // Appends to an existing log, and the e flag closes the descriptor in programs started later.
    // If opening fails, LogFile is null and SimLog skips the file.
    LogFile = path.isEmpty() ? nullptr : std::fopen(QFile::encodeName(path).constData(), "ae");
    LogToStderr = alsoToStderr;
}

void SimLog(const QByteArray& line)
{
    const QByteArray stamped = QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz ")).toLatin1()
        + line + '\n';
    const std::lock_guard lock(LogLock);
    if (LogFile) {
        std::fwrite(stamped.constData(), 1, size_t(stamped.size()), LogFile);
        std::fflush(LogFile);
    }
    if (LogToStderr)
        std::fwrite(stamped.constData(), 1, size_t(stamped.size()), stderr);
}

void SimLog(const QString& line)
{
    SimLog(line.toUtf8());
}

QByteArray LogText(const QByteArray& bytes, qsizetype maxLength)
{
    QByteArray out;
    // The length is tested before each byte, so a last \x0a may pass maxLength by up to three
    // characters.
    for (qsizetype i = 0; i < bytes.size() && out.size() < maxLength; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 32 && c < 127) {
            out.append(char(c));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out.append(buf);
        }
    }
    if (out.size() >= maxLength)
        out.append("...(" + QByteArray::number(bytes.size()) + " bytes)");
    return out;
}

namespace {

int RemoveEntry(const char* path, const struct stat*, int, FTW*)
{
    return ::remove(path);
}

} // namespace

int RemoveTree(const QByteArray& hostPath)
{
    // FTW_DEPTH visits a folder after its contents, since remove() needs it empty. FTW_PHYS
    // removes a symbolic link itself and leaves its target alone. The first failure ends the walk.
    return ::nftw(hostPath.constData(), RemoveEntry, 32, FTW_DEPTH | FTW_PHYS) == 0 ? 0 : errno;
}

} // namespace vorlo::sim
