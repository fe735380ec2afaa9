// The store's file services on Linux: flock and an atomic rename; see storefiles.h.

#include "platform/storefiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    // A write may take only part of the bytes: of 10, the first call may take 6, and the next
    // starts at offset 6 with 4 left. Empty content succeeds without a write.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A signal interrupted the call before anything was written, so it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

TFileLock::TFileLock(const QString& Path, std::chrono::milliseconds Timeout)
{
    // Close-on-exec keeps a started program from inheriting the descriptor, which would hold the
    // lock after this object is gone.
    const int handle = ::open(QFile::encodeName(Path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (handle < 0) {
        FErrorText = SystemError(errno);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    // Non-blocking tries with short sleeps, since flock has no timeout of its own. Even a zero
    // Timeout gets one try.
    while (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline) {
            // Running out of time during an interruption is reported as the lock being held.
            FErrorText = SystemError(errno == EINTR ? EWOULDBLOCK : errno);
            ::close(handle);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FHandle = handle;
    FLocked = true;
}

TFileLock::~TFileLock()
{
    if (FHandle >= 0)
        ::close(int(FHandle)); // releases the lock
}

QString ReplaceFileContent(const QString& Path, const QByteArray& Content)
{
    QString target = Path;
    const QFileInfo info(Path);
    // Renaming onto a link would replace the link and leave its target unchanged.
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty())
        target = info.canonicalFilePath();
    const QFileInfo targetInfo(target);
    const QByteArray targetName = QFile::encodeName(target);
    // The temporary file must be in the target's folder, because rename cannot cross file systems.
    const QByteArray tempName = QFile::encodeName(targetInfo.absolutePath() + QLatin1String("/.")
        + targetInfo.fileName() + QStringLiteral(".%1-%2.tmp").arg(::getpid()).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));

    struct stat existing {};
    const bool exists = ::stat(targetName.constData(), &existing) == 0;
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return QStringLiteral("%1: cannot be written: %2").arg(Path, SystemError(errno));
    bool ok = WriteAll(fd, Content);
    // The umask has already trimmed the mode given to open, so an existing file's permissions are
    // set explicitly.
    if (ok && exists)
        ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
    // Synced before the rename, or a crash could leave the new name with incomplete content.
    ok = ok && ::fsync(fd) == 0;
    // The close comes first in the expression so that it runs even after a failure.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tempName.constData(), targetName.constData()) == 0;
    if (!ok) {
        // Saved before unlink can overwrite it.
        const int error = errno;
        ::unlink(tempName.constData());
        return QStringLiteral("%1: cannot be written: %2").arg(Path, SystemError(error));
    }
    // The rename itself must survive a crash too.
    const int dir = ::open(QFile::encodeName(targetInfo.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failure here is not reported, as the new content is already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return QString();
}

QString HomeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    // Without HOME, the user database supplies the folder.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return QFile::decodeName(pw->pw_dir);
    return QStringLiteral("/");
}
