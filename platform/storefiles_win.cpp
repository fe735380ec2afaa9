// The store's file services on Windows: LockFileEx on the lock file and a
// replacing MoveFileEx; see storefiles.h.

#include "platform/storefiles.h"

#include "platform/win32util.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <thread>

using vorlo::win32::LongPath;
using vorlo::win32::SystemMessage;
using vorlo::win32::THandle;

TFileLock::TFileLock(const QString& Path, std::chrono::milliseconds Timeout)
{
    // Full sharing lets other programs open the lock file too and wait at LockFileEx; otherwise
    // their open would already fail.
    THandle file(::CreateFileW(LongPath(Path).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        FErrorText = SystemMessage(::GetLastError());
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    for (;;) {
        // Offset 0 with the largest length covers the whole file. The range may reach past the
        // end, so an empty lock file works.
        OVERLAPPED whole {};
        if (::LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
            break;
        const DWORD error = ::GetLastError();
        // Only a lock held elsewhere is worth waiting for; other errors end the attempt at once.
        if (error != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() > deadline) {
            FErrorText = SystemMessage(error);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The handle leaves the local owner here, which would otherwise close it on return and drop
    // the lock.
    FHandle = reinterpret_cast<std::intptr_t>(file.Release());
    FLocked = true;
}

TFileLock::~TFileLock()
{
    // Closing the handle releases the lock.
    if (FLocked)
        ::CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

QString ReplaceFileContent(const QString& Path, const QByteArray& Content)
{
    QString target = Path;
    const QFileInfo info(Path);
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty())
        target = info.canonicalFilePath();
    const QFileInfo targetInfo(target);
    const QString temp = targetInfo.absolutePath() + QLatin1String("/.") + targetInfo.fileName()
        + QStringLiteral(".%1-%2.tmp").arg(::GetCurrentProcessId()).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const std::wstring tempName = LongPath(temp);
    // The error code is taken by the caller before DeleteFileW runs, since that call can change
    // the last error.
    const auto failed = [&](DWORD error) {
        ::DeleteFileW(tempName.c_str());
        return QStringLiteral("%1: cannot be written: %2").arg(Path, SystemMessage(error));
    };

    {
        // The inner block closes this unshared handle before the move, which an open one would
        // block. CREATE_NEW refuses a name already in use.
        THandle file(::CreateFileW(tempName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.Valid())
            return QStringLiteral("%1: cannot be written: %2").arg(Path, SystemMessage(::GetLastError()));
        qsizetype done = 0;
        while (done < Content.size()) {
            DWORD written = 0;
            // At most 1 MiB at a time, so the count fits a DWORD: 2.5 MiB goes out as 1048576,
            // 1048576 and 524288 bytes.
            const DWORD chunk = DWORD(qMin<qsizetype>(Content.size() - done, 1 << 20));
            // A write of no bytes ends the loop too, as it would otherwise repeat forever.
            if (!::WriteFile(file.Get(), Content.constData() + done, chunk, &written, nullptr) || written == 0)
                return failed(::GetLastError());
            done += written;
        }
        // Flushed before the move, so the target's name never leads to content still waiting in
        // the cache.
        if (!::FlushFileBuffers(file.Get()))
            return failed(::GetLastError());
    }
    // Write-through makes the call return only once the move has reached the disk.
    if (!::MoveFileExW(tempName.c_str(), LongPath(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return failed(::GetLastError());
    return QString();
}

QString HomeFolder()
{
    return QDir::homePath();
}
