/*
 * Runs the player on two threads joined by a queue. ConsoleLoop reads typed bytes, echoes them and
 * queues finished lines; CommandLoop takes the lines out and, depending on FInShell, matches them
 * against the exit sequence or hands them to the shell. FStop ends both loops, and a count of
 * finished threads lets Stop wait with a time limit. The object must be opened before it is
 * started.
 */
#include "sim/player.h"

#include <QByteArray>

#include <cstdio>

namespace vorlo::sim {

namespace {

const char* const BootText =
    "\n"
    "U-Boot 1.1.4-vorlo (Oct 12 2011 - 09:41:27)\n"
    "DRAM:  64 MB\n"
    "## Booting kernel from image at 00080000 ...\n"
    "[    0.000000] Linux version 2.6.28-vorlo (build@vorlo) (gcc version 4.3.2) #1 PREEMPT\n"
    "[    0.451230] ide: disk 0 on /drive0, disk 1 on /drive1\n"
    "[    1.102311] usb: vorlo gadget 1209:0001 registered\n"
    "[    1.873002] EXT3-fs: mounted filesystem with ordered data mode (ro)\n";

// What the kernel and the player print now and then. None of them may hold
// the prompt, the starting text or a reply marker.
const char* const ChatterTexts[] = {
    "usb: ep2 stall cleared",
    "ide0: spin down after 120 s idle",
    "player: buffer refill 512 KiB",
    "usb: ep1 nak timeout, retrying",
    "thermal: fan level 1",
    "ide1: spin up",
};

} // namespace

// FConfig is declared before the other members, so it is already filled when the link, the shell
// and the pacer are built from it.
TSimPlayer::TSimPlayer(TSimPlayerConfig config, std::function<void()> onUnplugged)
    : FConfig(std::move(config))
    , FUsb(FConfig.Faults, std::move(onUnplugged))
    , FShell(FConfig.HostRoot)
    , FTyped(FConfig.ConsoleBytesPerSecond)
{
    // CommandLoop reads the first element without checking, so the sequence must not be empty.
    if (FConfig.ExitCommands.empty())
        FConfig.ExitCommands = { "q" };
    FUsb.SetStopFlag(&FStop);
    FUsb.SetSpeed(FConfig.UsbBytesPerSecond);
    FConsole.SetStopFlag(&FStop);
    FConsole.SetSpeed(FConfig.ConsoleBytesPerSecond);
}

TSimPlayer::~TSimPlayer()
{
    // After a Stop neither thread is joinable, so stopping explicitly and then destroying the
    // player does not wait twice.
    if (FConsoleThread.joinable() || FCommandThread.joinable())
        Stop();
}

bool TSimPlayer::Open(QString* error)
{
    return FConsole.Open(error) && FUsb.Open(error);
}

void TSimPlayer::Start()
{
    FBootTime = std::chrono::steady_clock::now();
    // Written before the threads exist, so no echo can land in the middle of the boot messages.
    FConsole.Write(QByteArray(BootText));
    FConsole.Write(QByteArray("starting player\n"));
    FConsoleThread = std::thread([this] { ConsoleLoop(); });
    FCommandThread = std::thread([this] { CommandLoop(); });
}

bool TSimPlayer::Stop()
{
    FStop = true;
    FQueueChanged.notify_all();
    std::unique_lock lock(FDoneLock);
    // std::thread has no join with a time limit, so the loops report their end through this
    // counter and join is called only when both have.
    const bool ended = FDoneChanged.wait_for(lock, std::chrono::seconds(3), [this] { return FThreadsDone == 2; });
    lock.unlock();
    for (std::thread* thread : { &FConsoleThread, &FCommandThread }) {
        if (!thread->joinable())
            continue;
        if (ended)
            thread->join();
        else
            thread->detach();
    }
    if (!ended)
        SimLog(QByteArray("player: a thread did not end in time"));
    return ended;
}

void TSimPlayer::ConsoleLoop()
{
    // Lives across reads, because a line may arrive in several pieces.
    TSimLineDiscipline discipline;
    while (!FStop) {
        bool closed = false;
        const QByteArray typed = FConsole.Read(100, closed);
        if (closed)
            break;
        if (typed.isEmpty())
            continue;
        // Each piece is taken, echoed and its lines run once the line has carried it.
        for (qsizetype done = 0; done < typed.size();) {
            const qsizetype piece = FTyped.Piece(typed.size() - done);
            // Fails only on a stop; the outer loop then sees FStop and ends too.
            if (!FTyped.Wait(piece, &FStop))
                break;
            std::vector<QByteArray> lines;
            FConsole.WriteRaw(discipline.Feed(typed.mid(done, piece), lines));
            done += piece;
            if (lines.empty())
                continue;
            {
                const std::lock_guard lock(FQueueLock);
                FLines.insert(FLines.end(), lines.begin(), lines.end());
            }
            FQueueChanged.notify_all();
        }
    }
    const std::lock_guard lock(FDoneLock);
    ++FThreadsDone;
    FDoneChanged.notify_all();
}

bool TSimPlayer::WaitLine(QByteArray& line, int timeoutMs)
{
    std::unique_lock lock(FQueueLock);
    // The time limit lets CommandLoop chatter when nothing is typed, and also bounds how long a
    // missed wake-up could hide a stop.
    if (!FQueueChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FStop || !FLines.empty(); }))
        return false;
    if (FStop || FLines.empty())
        return false;
    line = FLines.front();
    FLines.pop_front();
    return true;
}

void TSimPlayer::Sleep(int ms)
{
    std::unique_lock lock(FQueueLock);
    FQueueChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FStop.load(); });
}

void TSimPlayer::Chatter()
{
    // Starting at 3 seconds keeps these stamps later than the last one in the boot text, 1.873002.
    const double uptime = 3.0 + std::chrono::duration<double>(std::chrono::steady_clock::now() - FBootTime).count();
    char line[160];
    const size_t count = sizeof ChatterTexts / sizeof ChatterTexts[0];
    std::snprintf(line, sizeof line, "[%5d.%06d] %s\n", int(uptime), int((uptime - int(uptime)) * 1e6),
                  ChatterTexts[size_t(FChatterIndex++) % count]);
    FConsole.Write(QByteArray(line));
}

void TSimPlayer::CommandLoop()
{
    while (!FStop) {
        QByteArray line;
        // FInShell, the exit progress and the command count are used by this thread alone and need
        // no lock.
        const bool appChatter = FConfig.Faults.Chatter && !FInShell;
        if (!WaitLine(line, appChatter ? 700 : 250)) {
            if (appChatter && !FStop && FConsole.IsOpen())
                Chatter();
            continue;
        }
        if (FInShell) {
            RunShellLine(line);
            continue;
        }
        const auto& sequence = FConfig.ExitCommands;
        // A wrong line may itself start the sequence anew: with "a", "b" as the sequence, typing
        // a, a, b still reaches the shell, since the second "a" sets the progress back to 1, not
        // 0.
        if (line == sequence[FExitProgress])
            ++FExitProgress;
        else
            FExitProgress = (line == sequence[0]) ? 1 : 0;
        SimLog("player: typed \"" + LogText(line) + "\" (" + QByteArray::number(qulonglong(FExitProgress)) + "/"
               + QByteArray::number(qulonglong(sequence.size())) + " exit lines)");
        if (FExitProgress == sequence.size()) {
            FExitProgress = 0;
            FInShell = true;
            FShell.Restart();
            FConsole.Write(QByteArray("player: stopped\n"));
            FConsole.Write(FShell.Prompt());
        }
    }
    const std::lock_guard lock(FDoneLock);
    ++FThreadsDone;
    FDoneChanged.notify_all();
}

void TSimPlayer::RunShellLine(const QByteArray& line)
{
    const TSimFaults& faults = FConfig.Faults;
    // The wait sits on the queue's condition, so Stop can cut it short.
    if (faults.SlowCommandMs > 0)
        Sleep(faults.SlowCommandMs);
    if (FStop)
        return;
    if (faults.Chatter)
        Chatter();
    const qint64 usbBefore = FUsb.BytesSent();
    const TSimShellIo io { &FConsole, &FUsb, &FStop };
    const TSimLineResult result = FShell.RunLine(line, io);
    FUsb.CommandEnded();
    if (result == TSimLineResult::lrNeedMore) {
        // The shell wants more input for an unfinished command, so the line is not counted as one.
        FConsole.Write(QByteArray("> "));
        return;
    }
    ++FCommandCount;
    SimLog("sh: \"" + LogText(line) + "\" status " + QByteArray::number(FShell.LastStatus()) + ", usb "
           + QByteArray::number(FUsb.BytesSent() - usbBefore) + " bytes");
    // A negative limit turns this off. The count runs on across shell sessions, and as it was just
    // raised, a limit of 0 acts like 1.
    if (faults.CloseConsoleAfterCommands >= 0 && FCommandCount >= faults.CloseConsoleAfterCommands) {
        FConsole.Close();
        SimLog("console: closed after " + QByteArray::number(FCommandCount) + " commands (--close-console-after-commands)");
        return;
    }
    if (result == TSimLineResult::lrExit) {
        FInShell = false;
        FConsole.Write(QByteArray("starting player\n"));
        return;
    }
    FConsole.Write(FShell.Prompt());
    // Every third command also gets a message after the prompt, so a reader meets text behind it.
    if (faults.Chatter && FCommandCount % 3 == 0)
        Chatter();
}

} // namespace vorlo::sim
