#pragma once
// Small fixtures shared by the test programs.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

class QProcess;

#include <chrono>
#include <functional>
#include <string>

namespace vorlo::test {

// Set-up every test program makes before anything else: a runtime folder of
// its own, and throwaway settings and cache folders, so that nothing a test
// does can touch the user's own settings or saved catalogue.
void PrepareTestProcess();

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
// opens slavePath(). The master is non-blocking.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    bool ok() const { return FMaster >= 0; }
    int master() const { return FMaster; }
    QString slavePath() const { return FSlavePath; }
    // Raw mode on the slave side (all byte values pass, no echo, no line ends changed).
    void makeRaw();
    void write(const QByteArray& bytes);
    // Reads what is available within the timeout (returns early once `atLeast` bytes arrived).
    QByteArray read(int atLeast, std::chrono::milliseconds timeout);
    void closeMaster();

private:
    int FMaster = -1;
    int FSlaveKeep = -1;
    QString FSlavePath;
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
