// The file writer on Linux: open, write and rename, errno read right at the
// call that failed.

#include "platform/localfile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

class TPosixLocalFile final : public TLocalFile {
public:
    ~TPosixLocalFile() override { Close(); }

    TFileError Open(const QString& Path) override
    {
        Close();
        do
            FHandle = ::open(QFile::encodeName(Path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        while (FHandle < 0 && errno == EINTR);
        return FHandle < 0 ? vorlo::FileErrorOf(errno) : TFileError();
    }

    TFileError Write(const char* Data, qint64 Size) override
    {
        // A full disk first takes what still fits (a short count and no
        // error); the next call, for the rest, fails and says why.
        bool nothingTaken = false;
        while (Size > 0) {
            const ssize_t written = ::write(FHandle, Data, size_t(Size));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return vorlo::FileErrorOf(errno);
            }
            if (written == 0) {
                // Not seen on a disk: a second call that takes nothing gives up.
                if (nothingTaken)
                    return { TFileError::feDiskFailed, QString() };
                nothingTaken = true;
                continue;
            }
            nothingTaken = false;
            Data += written;
            Size -= written;
        }
        return {};
    }

    TFileError Close() override
    {
        if (FHandle < 0)
            return {};
        // Linux closes the descriptor also when close fails: never again.
        const int result = ::close(FHandle);
        FHandle = -1;
        return result != 0 && errno != EINTR ? vorlo::FileErrorOf(errno) : TFileError();
    }

private:
    int FHandle = -1;
};

} // namespace

namespace vorlo {

std::unique_ptr<TLocalFile> NewPlatformLocalFile()
{
    return std::make_unique<TPosixLocalFile>();
}

TFileError FileErrorOf(long SystemCode)
{
    TFileError error;
    switch (SystemCode) {
    case 0: return error;
    case ENOSPC: error.Kind = TFileError::feNoSpace; break;
    case EDQUOT: error.Kind = TFileError::feQuota; break;
    case EROFS: error.Kind = TFileError::feReadOnly; break;
    // The disk failed, or its device went away (a card pulled out).
    case EIO:
    case ENXIO:
    case ENODEV: error.Kind = TFileError::feDiskFailed; break;
    default: error.Kind = TFileError::feThisFile; break;
    }
    error.Reason = QString::fromLocal8Bit(std::strerror(int(SystemCode)));
    return error;
}

TFileError RenameLocalFile(const QString& From, const QString& To)
{
    if (std::rename(QFile::encodeName(From).constData(), QFile::encodeName(To).constData()) == 0)
        return {};
    return FileErrorOf(errno);
}

} // namespace vorlo
