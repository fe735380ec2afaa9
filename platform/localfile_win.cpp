// The file writer on Windows: CreateFileW, WriteFile and MoveFileExW, with
// GetLastError read right at the call that failed; paths of any length.

#include "platform/localfile.h"

#include "platform/win32util.h"

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;

// Holds one handle at a time: Open closes an earlier file first, and that file's close error is
// dropped, as is one met in the destructor. A caller who needs to know whether closing worked must
// call Close itself.
class TWinLocalFile final : public TLocalFile {
public:
    ~TWinLocalFile() override { Close(); }

    TFileError Open(const QString& Path) override
    {
        Close();
        // Others may read it meanwhile, as QFile allows.
        FHandle.Reset(::CreateFileW(vorlo::win32::LongPath(Path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        return FHandle.Valid() ? TFileError() : vorlo::FileErrorOf(long(::GetLastError()));
    }

    TFileError Write(const char* Data, qint64 Size) override
    {
        bool nothingTaken = false;
        while (Size > 0) {
            // WriteFile counts in a DWORD, so a 64-bit Size goes out in chunks of at most 1 GiB:
            // 2.5 GiB takes three calls when each chunk is taken whole.
            const DWORD chunk = DWORD(qMin<qint64>(Size, qint64(1) << 30));
            DWORD written = 0;
            if (!::WriteFile(FHandle.Get(), Data, chunk, &written, nullptr))
                return vorlo::FileErrorOf(long(::GetLastError()));
            if (written == 0) {
                // A call that succeeds but takes nothing is tried once more. The second in a row
                // gives up, without a reason because the system reported no error; any progress in
                // between starts the count again.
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
        if (!FHandle.Valid())
            return {};
        const BOOL closed = ::CloseHandle(FHandle.Release());
        return closed ? TFileError() : vorlo::FileErrorOf(long(::GetLastError()));
    }

private:
    vorlo::win32::THandle FHandle;
};

} // namespace

namespace vorlo {

std::unique_ptr<TLocalFile> NewPlatformLocalFile()
{
    return std::make_unique<TWinLocalFile>();
}

TFileError FileErrorOf(long SystemCode)
{
    TFileError error;
    const DWORD code = DWORD(SystemCode);
    // Codes that concern the whole disk get a kind of their own, because EndsRun then stops a run
    // of many files. A code not listed counts against this file alone.
    switch (code) {
    case ERROR_SUCCESS: return error;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: error.Kind = TFileError::feNoSpace; break;
    case kDiskQuotaExceeded: error.Kind = TFileError::feQuota; break;
    case ERROR_WRITE_PROTECT: error.Kind = TFileError::feReadOnly; break;
    // The disk failed, or its device went away (a stick pulled out).
    case ERROR_IO_DEVICE:
    case ERROR_CRC:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED: error.Kind = TFileError::feDiskFailed; break;
    default: error.Kind = TFileError::feThisFile; break;
    }
    error.Reason = win32::SystemMessage(code);
    return error;
}

TFileError RenameLocalFile(const QString& From, const QString& To)
{
    // MOVEFILE_COPY_ALLOWED is left out: a rename to another volume fails instead of becoming a
    // copy, which would not be one step.
    if (::MoveFileExW(win32::LongPath(From).c_str(), win32::LongPath(To).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return FileErrorOf(long(::GetLastError()));
}

} // namespace vorlo
