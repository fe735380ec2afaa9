#pragma once
// The simulated player: its console (the player application, then the shell)
// and its USB link.
//
// At power-on the player application holds the console: it prints its boot
// messages and "starting player" and ignores what is typed until it has seen
// the exit command lines one after another, in order (by default the single
// line "q"; a line that breaks the sequence starts it over). Then the shell
// shows its prompt "vorlo:/vorlo/bin# ". "exit" ends the shell and the
// application starts again ("starting player").
//
// Two threads: one reads the console and echoes every byte at once, as a
// tty does even while a command runs; one runs the typed lines in order.

#include "sim/console.h"
#include "sim/shell.h"
#include "sim/usblink.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlo::sim {

struct TSimPlayerConfig {
    QByteArray HostRoot;                          // the host folder that is the player's "/"
    std::vector<QByteArray> ExitCommands { "q" }; // lines that end the player application
    TSimFaults Faults;
    qint64 ConsoleBytesPerSecond = 0; // each way; 0 is unlimited
    qint64 UsbBytesPerSecond = 0;     // 0 is unlimited
};

class TSimPlayer {
public:
    // `onUnplugged` runs when a fault takes the USB link away.
    TSimPlayer(TSimPlayerConfig config, std::function<void()> onUnplugged);
    ~TSimPlayer();
    TSimPlayer(const TSimPlayer&) = delete;
    TSimPlayer& operator=(const TSimPlayer&) = delete;

    // Creates the two ptys.
    bool Open(QString* error);
    QByteArray ConsolePath() const { return FConsole.SlavePath(); }
    QByteArray UsbPath() const { return FUsb.SlavePath(); }
    // Runs with the new USB node's path when the link comes back after an unplug.
    void SetOnReplugged(std::function<void(const QByteArray& path)> onReplugged)
    {
        FUsb.SetOnReplugged(std::move(onReplugged));
    }

    // Boots: prints the boot messages and starts serving the console.
    void Start();
    // Ends both threads; returns false when one did not end within a few seconds.
    bool Stop();

private:
    void ConsoleLoop();
    void CommandLoop();
    bool WaitLine(QByteArray& line, int timeoutMs);
    void Chatter();
    void Sleep(int ms);
    void RunShellLine(const QByteArray& line);

    TSimPlayerConfig FConfig;
    TSimConsole FConsole;
    TSimUsbLink FUsb;
    TSimShell FShell;
    TSimPacer FTyped; // what the PC types reaches the player at the console's speed
    std::atomic<bool> FStop { false };

    std::mutex FQueueLock;
    std::condition_variable FQueueChanged;
    std::deque<QByteArray> FLines;

    std::mutex FDoneLock;
    std::condition_variable FDoneChanged;
    int FThreadsDone = 0;
    std::thread FConsoleThread;
    std::thread FCommandThread;

    bool FInShell = false;
    size_t FExitProgress = 0;
    int FCommandCount = 0;
    int FChatterIndex = 0;
    std::chrono::steady_clock::time_point FBootTime;
};

} // namespace vorlo::sim
