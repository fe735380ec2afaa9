// A pseudo-terminal pair made in the test process; see support.h.

#include "support/support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <termios.h>
#include <unistd.h>

namespace vorlo::test {

struct PtyPair::TImpl {
    // -1 when the pair could not be made or closeMaster has run; the methods that use the master
    // test for it first.
    int Master = -1;
    int SlaveKeep = -1;
    QString SlavePath;
    // Clears itself when the context deletes the notifier, so closeMaster cannot delete it a
    // second time.
    QPointer<QSocketNotifier> Notifier; // owned by the context it reports to
};

PtyPair::PtyPair()
    : F(std::make_unique<TImpl>())
{
    // Non-blocking, which readSome relies on to stop when the pty is empty and write to notice
    // that it is full. O_NOCTTY keeps the pty from becoming the process's controlling terminal.
    F->Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (F->Master < 0)
        return;
    if (::grantpt(F->Master) != 0 || ::unlockpt(F->Master) != 0) {
        ::close(F->Master);
        F->Master = -1;
        return;
    }
    F->SlavePath = QString::fromLocal8Bit(::ptsname(F->Master));
    // Holding the slave open keeps the master readable until the code under test opens it.
    F->SlaveKeep = ::open(::ptsname(F->Master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    makeRaw();
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (F->SlaveKeep >= 0)
        ::close(F->SlaveKeep);
}

bool PtyPair::ok() const
{
    return F->Master >= 0;
}

int PtyPair::master() const
{
    return F->Master;
}

QString PtyPair::slavePath() const
{
    return F->SlavePath;
}

void PtyPair::makeRaw()
{
    if (F->SlaveKeep < 0)
        return;
    termios tio {};
    if (::tcgetattr(F->SlaveKeep, &tio) != 0)
        return;
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines and CREAD lets input be received.
    tio.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(F->SlaveKeep, TCSANOW, &tio);
}

void PtyPair::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size() && F->Master >= 0) {
        const ssize_t n = ::write(F->Master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The pty is full or a signal came in: waits up to 100 ms for room, then tries again
            // from the first unsent byte. There is no overall time limit and no Qt events run
            // here, so a large write needs a reader on another thread.
            pollfd p { F->Master, POLLOUT, 0 };
            ::poll(&p, 1, 100);
        } else {
            break;
        }
    }
}

QByteArray PtyPair::read(int atLeast, std::chrono::milliseconds timeout)
{
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    // The master is tested on each round because the events run below may close it. The result can
    // be longer than atLeast, since one read takes up to 8192 bytes.
    while (F->Master >= 0 && out.size() < atLeast && timer.elapsed() < timeout.count()) {
        pollfd p { F->Master, POLLIN, 0 };
        const int left = int(timeout.count() - timer.elapsed());
        // Waits in slices of at most 50 ms, so that Qt events run in between: a silent 120 ms
        // timeout is split into about 50, 50 and 20. The lower bound of 1 matters, as poll takes a
        // negative time to mean forever.
        if (::poll(&p, 1, qMax(1, qMin(left, 50))) > 0 && (p.revents & POLLIN)) {
            char buf[8192];
            const ssize_t n = ::read(F->Master, buf, sizeof buf);
            if (n > 0)
                out.append(buf, n);
        }
        QCoreApplication::processEvents();
    }
    return out;
}

QByteArray PtyPair::readSome(std::chrono::milliseconds timeout)
{
    QByteArray out;
    if (F->Master < 0)
        return out;
    pollfd p { F->Master, POLLIN, 0 };
    // With a timeout of zero the poll is skipped, and the non-blocking read below finds out
    // whether anything is there.
    if (timeout.count() > 0 && (::poll(&p, 1, int(timeout.count())) <= 0 || !(p.revents & POLLIN)))
        return out;
    char buffer[8192];
    // Reads on until the pty is empty, so input longer than the buffer comes back whole.
    for (;;) {
        const ssize_t n = ::read(F->Master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    return out;
}

void PtyPair::notifyReadable(QObject* Context, std::function<void()> Readable)
{
    if (F->Master < 0)
        return;
    // The notifier fires again as long as bytes are left unread, so Readable should take them with
    // readSome.
    F->Notifier = new QSocketNotifier(F->Master, QSocketNotifier::Read, Context);
    QObject::connect(F->Notifier, &QSocketNotifier::activated, Context, [Readable = std::move(Readable)] { Readable(); });
}

void PtyPair::closeMaster()
{
    // The notifier goes before the descriptor is closed, or it would go on watching a number the
    // system may give to another file.
    delete F->Notifier;
    F->Notifier = nullptr;
    if (F->Master >= 0) {
        ::close(F->Master);
        F->Master = -1;
    }
}

bool PtyPair::drainSlave(const std::function<bool()>& Done)
{
    const int fd = ::open(QFile::encodeName(F->SlavePath).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    char sink[8192];
    // No Qt events run here and there is no time limit, so Done has to come true through another
    // thread or its own work.
    while (!Done())
        if (::read(fd, sink, sizeof sink) <= 0)
            QThread::msleep(2);
    ::close(fd);
    return true;
}

int ProcessThreadCount()
{
    // Linux keeps one folder per thread of the process here.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

QString FolderOpenedAsFileReason()
{
    return QString::fromLocal8Bit(std::strerror(EISDIR));
}

QString DeviceThatIsAlwaysFull()
{
    return QStringLiteral("/dev/full");
}

long SystemErrorCode(const char* Name)
{
    const QByteArray name(Name);
    if (name == "ENOSPC")
        return ENOSPC;
    if (name == "EDQUOT")
        return EDQUOT;
    if (name == "EROFS")
        return EROFS;
    if (name == "EIO")
        return EIO;
    if (name == "EFBIG")
        return EFBIG;
    return 0;
}

bool FolderWithAnOpenFileCanBeRemoved()
{
    return true;
}

SmallDisk::SmallDisk(qint64 Bytes, bool ReadOnly)
{
    if (!FDir.isValid()) {
        FError = QStringLiteral("no temporary folder");
        return;
    }
    // A size of 1048576 gives the mount option "size=1048576", the most the files on the disk can
    // take up together.
    const QByteArray size = "size=" + QByteArray::number(Bytes);
    if (::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", ReadOnly ? MS_RDONLY : 0,
                size.constData())
        != 0) {
        FError = QStringLiteral("cannot mount a tmpfs (needs root): ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    FMounted = true;
}

// The unmount comes before FDir's own destructor, which runs after this body and could not remove
// a folder that is still a mount point.
SmallDisk::~SmallDisk()
{
    // Detached, so a file a failed test left open does not keep it.
    if (FMounted)
        ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
}

} // namespace vorlo::test
