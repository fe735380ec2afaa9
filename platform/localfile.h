#pragma once
// Writing a downloaded file to the local disk, and why that failed. A failure
// comes as a kind the caller acts on (a full disk ends a whole run; a name
// that cannot be created concerns that file alone) with the system's own
// words, taken from errno (localfile_posix.cpp) or GetLastError
// (localfile_win.cpp) right at the call that failed. Qt's QFile is no help
// here: on a full disk its write first returns a short count with the error
// text "Unknown error", and the reason is lost by the time it is asked.

#include <QString>

#include <functional>
#include <memory>

// Why a local file could not be created, written or renamed.
struct TFileError {
    enum TKind {
        feNone,
        feThisFile,   // this file alone (its name cannot be created, a folder in its way, ...)
        feNoSpace,    // the disk is full
        feQuota,      // the user's quota on the disk is used up
        feReadOnly,   // the file system is read-only
        feDiskFailed, // the disk reported an input/output error, or went away
        feFolderGone, // the folder the file was written into no longer exists
    };
    TKind Kind = feNone;
    // The system's own words ("No space left on device"); empty when it gave none.
    QString Reason;

    bool Failed() const { return Kind != feNone; }
    // The cause lies with the disk or the folder, not with this file: no
    // later file would fare better, so a run of many ends with it.
    bool EndsRun() const { return Kind != feNone && Kind != feThisFile; }
};

// A local file written from its start, byte for byte, each write handed to
// the system before it returns.
class TLocalFile {
public:
    virtual ~TLocalFile() = default;
    // Creates Path, or empties it when it exists.
    virtual TFileError Open(const QString& Path) = 0;
    // Writes every byte of Data. A short write is continued; the call that
    // takes no more says why.
    virtual TFileError Write(const char* Data, qint64 Size) = 0;
    // Nothing when the file is not open.
    virtual TFileError Close() = 0;
};

namespace vorlo {

// The writer downloads use: this platform's, unless a test has put a double
// in its place.
std::unique_ptr<TLocalFile> NewLocalFile();
// This platform's writer, whatever a test has put in place.
std::unique_ptr<TLocalFile> NewPlatformLocalFile();
// Replaces the writer (tests); an empty function restores the platform's.
void SetLocalFileFactory(std::function<std::unique_ptr<TLocalFile>()> Factory);

// The kind and the words of a system error code: errno on Linux, a Win32
// error code on Windows. 0 is no error.
TFileError FileErrorOf(long SystemCode);

// Gives the file From the name To, in place of a file To that exists, in one
// step (paths of any length).
TFileError RenameLocalFile(const QString& From, const QString& To);

// Error, unless the folder Path lies in has gone meanwhile (removed, its disk
// unplugged): then that, whatever the system said about the file itself.
TFileError WithFolderCheck(const TFileError& Error, const QString& Path);

} // namespace vorlo
