#pragma once
// What the settings store needs of the file system: a lock that two programs
// sharing a folder take around a read-modify-write, and replacing a file's
// content so that a reader sees the old file or the new one, never a part.
// storefiles_posix.cpp uses flock and rename; storefiles_win.cpp LockFileEx
// and MoveFileEx.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>

// Holds an exclusive lock on the lock file Path (created when missing) for
// its lifetime; gives up after Timeout while another holder keeps it.
class TFileLock {
public:
    TFileLock(const QString& Path, std::chrono::milliseconds Timeout);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    bool Locked() const { return FLocked; }
    // Why the lock was not taken, in the system's words.
    QString ErrorText() const { return FErrorText; }

private:
    std::intptr_t FHandle = -1;
    bool FLocked = false;
    QString FErrorText;
};

// Writes Content to a temporary file beside Path, makes it durable and puts it
// in Path's place (a link is followed to its target, whose permissions the new
// file keeps). Returns why it failed ("PATH: cannot be written: REASON"), or
// an empty text.
QString ReplaceFileContent(const QString& Path, const QByteArray& Content);

// The user's home folder.
QString HomeFolder();
