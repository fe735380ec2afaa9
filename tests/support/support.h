#pragma once
// Small fixtures shared by the test programs.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

class QObject;
class QProcess;

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlo::test {

// Set-up every test program makes before anything else: a runtime folder of
// its own, and throwaway settings and cache folders, so that nothing a test
// does can touch the user's own settings or saved catalogue.
void PrepareTestProcess();

// Sets or removes one environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QByteArray> value)
        : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

// Points the registry store at a fresh empty folder for the lifetime of the object.
class ScopedRegistryDir {
public:
    ScopedRegistryDir();
    ~ScopedRegistryDir();
    QString path() const { return FDir.path(); }
    // Writes a whole .reg file for a root ("HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE").
    void writeFile(const QString& root, const QByteArray& content) const;
    QByteArray readFile(const QString& root) const;
    // Registers one player whose USB device is DevicePath (a pty's slave
    // end), as the player's driver does, so that the USB link finds and opens it.
    void writePlayerUsb(const QString& DevicePath) const;

private:
    QTemporaryDir FDir;
    QByteArray FPrevious;
};

// A pseudo-terminal pair: the test keeps the master end, the code under test
// opens slavePath(). On Linux the pair is made here (support_posix.cpp). Under
// Wine (support_win.cpp) the test run's fixture has made socat pairs on the
// Linux side, each mapped as a COM port: the pair takes a free one, the code
// under test opens it as that COM port, and the test's end is the other pty,
// opened by its Z: path.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const;
    // Linux: the master's descriptor, for the tests that poll it themselves.
    int master() const;
    QString slavePath() const;
    // Raw mode on the slave side (all byte values pass, no echo, no line ends changed).
    void makeRaw();
    void write(const QByteArray& bytes);
    // Reads what is available within the timeout (returns early once `atLeast` bytes arrived).
    QByteArray read(int atLeast, std::chrono::milliseconds timeout);
    // What the code under test has written, waiting up to the timeout for the
    // first bytes; empty when nothing came. Safe on any one thread.
    QByteArray readSome(std::chrono::milliseconds timeout);
    // Calls Readable on Context's thread whenever bytes may have come
    // (readSome with no wait takes them), until the master is closed.
    void notifyReadable(QObject* Context, std::function<void()> Readable);
    // The far end goes away (the cable is pulled): the code under test sees a hang-up.
    void closeMaster();
    // Opens the slave end as another reader would and empties it until
    // Done() holds (a writer blocked on a full pty goes on); false when it
    // cannot be opened.
    bool drainSlave(const std::function<bool()>& Done);

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

// The threads this process runs now.
int ProcessThreadCount();

// The system's words for a folder that was to be opened as a file.
QString FolderOpenedAsFileReason();
// A device that refuses every write as a full disk does (Linux: /dev/full);
// empty where there is none.
QString DeviceThatIsAlwaysFull();

// The system's error code that the name of a POSIX error stands for on this
// platform: "ENOSPC", "EDQUOT", "EROFS", "EIO", "EFBIG" (errno on Linux; on
// Windows ERROR_DISK_FULL, ERROR_DISK_QUOTA_EXCEEDED, ERROR_WRITE_PROTECT,
// ERROR_IO_DEVICE, ERROR_FILE_TOO_LARGE); 0 for another name.
long SystemErrorCode(const char* Name);

// A folder can be removed while a file in it is open for writing (Linux);
// Windows refuses it.
bool FolderWithAnOpenFileCanBeRemoved();

// A small disk of a test's own: a tmpfs of Bytes mounted on a fresh folder,
// read-only when asked, unmounted at the end (Linux, as root). ok() is false
// where that cannot be, with why in error().
class SmallDisk {
public:
    explicit SmallDisk(qint64 Bytes, bool ReadOnly = false);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool ok() const { return FMounted; }
    QString error() const { return FError; }
    QString path() const { return FDir.path(); }

private:
    QTemporaryDir FDir;
    bool FMounted = false;
    QString FError;
};

// Runs the Qt event loop until pred() is true or the timeout passes; returns pred().
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Looks every few milliseconds, also from inside the waits of the code under
// test (a click returns only once its operation has ended), and acts once
// when the condition first holds.
class WhenSeen {
public:
    WhenSeen(std::function<bool()> condition, std::function<void()> action);
    bool Done() const { return FDone; }

private:
    std::function<bool()> FCondition;
    std::function<void()> FAction;
    QTimer FTimer;
    bool FDone = false;
};

// Runs the Qt event loop for the given time (late bytes, timers, queued calls).
void processEventsFor(std::chrono::milliseconds time);

// A table row's name as a test's name: every character that is not a letter
// or a digit becomes "_".
std::string TestName(const char* RowName);

// A program run to its end (or stopped after the timeout: Finished false).
struct ProgramRun {
    bool Finished = false;
    int Status = -1;
    QByteArray Out;
    QByteArray Err;
};
// Waits for a started program's end; one that does not end within the
// timeout is killed (Finished false, Status -1), as is a crash (Status -1).
ProgramRun finishProgram(QProcess& process, std::chrono::milliseconds timeout);
// Runs a program as from a text console: no DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM, so a program that opened a window would fail.
ProgramRun runWithoutDisplay(const QString& program, const QStringList& args,
                             std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace vorlo::test
