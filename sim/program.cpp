/*
 * Implements the command line of the simulator: it starts, serves and stops a player, or writes an
 * image. start and run share PrepareRun and Serve; start forks first and learns through a pipe
 * whether the child came up. The processes meet in the run folder: Serve leaves its pid and the
 * registry file's path there, and stop reads them to end the process and, if needed, clean up
 * after it. The registry entry tells the tool where the USB link is and whether it is plugged in.
 */
#include "sim/program.h"

#include "platform/registry.h"
#include "sim/image.h"
#include "sim/player.h"
#include "sim/simio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vorlo::sim {

namespace {

const QString InterfaceClass = QStringLiteral("{248f0d00-0f88-11d3-9129-00104b62b7d4}");
const QString DeviceInstance = QStringLiteral("##?#USB#Vid_1209&Pid_0001#sim#") + InterfaceClass;

const char* const Synopsis =
    "Usage: vorlo-player-sim start [OPTIONS] --registry FILE IMAGE RUN\n"
    "  or:  vorlo-player-sim run [OPTIONS] --registry FILE IMAGE RUN\n"
    "  or:  vorlo-player-sim stop RUN\n"
    "  or:  vorlo-player-sim generate N IMAGE\n"
    "  or:  vorlo-player-sim generate --catalog mixed|split IMAGE\n"
    "  or:  vorlo-player-sim --help | --version\n";

const char* const Options =
    "Options:\n"
    "  --registry FILE                  HKEY_LOCAL_MACHINE.reg that gets the USB device entry\n"
    "  --write-port-settings            also store the console as the tool's serial port\n"
    "  --exit-command LINE              a line that ends the player application (repeat for a\n"
    "                                   sequence; default \"q\")\n"
    "  --console-bytes-per-second N     the console's speed each way (115200 baud carries 11520;\n"
    "                                   default: as fast as the ptys go)\n"
    "  --usb-bytes-per-second N         the USB link's speed (a real player's: about 1000000;\n"
    "                                   default: as fast as the pty goes)\n"
    "  --usb-batch N                    cut USB output into writes of N bytes\n"
    "  --usb-batch-random SEED          cut USB output into writes of 1..8192 bytes\n"
    "  --usb-delay-ms N                 pause N ms after every USB write\n"
    "  --slow-command-ms N              every shell command waits N ms before it runs\n"
    "  --drop-usb                       discard all USB output\n"
    "  --unplug-after-bytes N           unplug the USB link after N bytes\n"
    "  --replug                         plug the link in again once the command that saw the\n"
    "                                   unplug has ended: a new device node, registered again\n"
    "  --chatter                        player messages on the console between commands\n"
    "  --close-console-after-commands N\n"
    "                                   pull the serial cable after N commands\n";

// Shown by --help between the synopsis and the options (help2man makes the
// man page's description of it).
const char* const Description =
    "\n"
    "A simulated vorlo player for demos and end-to-end tests of vorlo-frim: a serial\n"
    "console and a USB link on two pseudo-terminals, a player application that gives\n"
    "way to a shell when its exit command is typed, and a file tree standing for the\n"
    "player's disks.\n"
    "\n"
    "start copies IMAGE to RUN/root, registers the USB link in FILE for the tool to\n"
    "find, prints console=PATH and usb=PATH, and keeps running in the background;\n"
    "run does the same in the foreground; stop ends the player started in RUN;\n"
    "generate writes a sample library of N items into IMAGE, or with --catalog one\n"
    "of the two images of the catalogue's tests (the items it must get right; split\n"
    "has tag files only on drive0 and audio files only on drive1).\n"
    "\n";

// What start and run were asked to do. Zero speeds mean unlimited, and the paths are absolute once
// ParseServeArguments has succeeded.
struct TArguments {
    QString Command;
    TSimFaults Faults;
    qint64 ConsoleBytesPerSecond = 0;
    qint64 UsbBytesPerSecond = 0;
    std::vector<QByteArray> ExitCommands;
    bool WritePortSettings = false;
    QString Registry;
    QString Image;
    QString Run;
    int Items = 0;
};

// Wrong usage ends with status 2 and shows the usage text; Fail reports everything else with
// status 1.
int UsageError(const QString& message)
{
    std::fprintf(stderr, "vorlo-player-sim: %s\n%s%s", message.toLocal8Bit().constData(), Synopsis, Options);
    return 2;
}

int PrintHelp()
{
    std::fputs(Synopsis, stdout);
    std::fputs(Description, stdout);
    std::fputs(Options, stdout);
    return 0;
}

int Fail(const QString& message)
{
    std::fprintf(stderr, "vorlo-player-sim: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// The whole text must be a number that fits 64 bits and is at least `low`; "12x" is refused.
// `value` is overwritten even on failure, so callers must look at the result first.
bool ParseNumber(const char* text, qint64 low, qint64& value)
{
    bool ok = false;
    value = QByteArray(text).toLongLong(&ok);
    return ok && value >= low;
}

// Returns an error text, empty when the arguments are usable.
QString ParseServeArguments(int argc, char** argv, TArguments& a)
{
    std::vector<QString> positional;
    // Starts after the program name and the command.
    for (int i = 2; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // Takes the next argument as the option's number and moves `i` past it. A missing argument
        // and a bad number both give false, and the callers then give up at once.
        auto value = [&](qint64 low, qint64& number) -> bool {
            return i + 1 < argc && ParseNumber(argv[++i], low, number);
        };
        qint64 number = 0;
        if (arg == "--registry") {
            if (i + 1 >= argc)
                return QStringLiteral("--registry needs a file");
            a.Registry = QFile::decodeName(argv[++i]);
        } else if (arg == "--write-port-settings") {
            a.WritePortSettings = true;
        } else if (arg == "--exit-command") {
            if (i + 1 >= argc)
                return QStringLiteral("--exit-command needs a line");
            a.ExitCommands.emplace_back(argv[++i]);
        } else if (arg == "--console-bytes-per-second") {
            if (!value(1, number))
                return QStringLiteral("--console-bytes-per-second needs a positive number");
            a.ConsoleBytesPerSecond = number;
        } else if (arg == "--usb-bytes-per-second") {
            if (!value(1, number))
                return QStringLiteral("--usb-bytes-per-second needs a positive number");
            a.UsbBytesPerSecond = number;
        } else if (arg == "--usb-batch") {
            if (!value(1, number))
                return QStringLiteral("--usb-batch needs a positive number");
            a.Faults.UsbBatch = qsizetype(number);
        } else if (arg == "--usb-batch-random") {
            if (!value(0, number))
                return QStringLiteral("--usb-batch-random needs a seed");
            a.Faults.UsbBatchRandomSeed = quint32(number);
        } else if (arg == "--usb-delay-ms") {
            if (!value(0, number))
                return QStringLiteral("--usb-delay-ms needs a number");
            a.Faults.UsbDelayMs = int(number);
        } else if (arg == "--slow-command-ms") {
            if (!value(0, number))
                return QStringLiteral("--slow-command-ms needs a number");
            a.Faults.SlowCommandMs = int(number);
        } else if (arg == "--drop-usb") {
            a.Faults.DropUsb = true;
        } else if (arg == "--unplug-after-bytes") {
            if (!value(0, number))
                return QStringLiteral("--unplug-after-bytes needs a number");
            a.Faults.UnplugAfterBytes = number;
        } else if (arg == "--replug") {
            a.Faults.Replug = true;
        } else if (arg == "--chatter") {
            a.Faults.Chatter = true;
        } else if (arg == "--close-console-after-commands") {
            if (!value(0, number))
                return QStringLiteral("--close-console-after-commands needs a number");
            a.Faults.CloseConsoleAfterCommands = int(number);
        } else if (arg.startsWith("--")) {
            // Only two dashes make an option here; anything else that was not recognised counts as
            // IMAGE or RUN.
            return QStringLiteral("unknown option %1").arg(QString::fromLocal8Bit(arg));
        } else {
            positional.push_back(QFile::decodeName(arg));
        }
    }
    if (a.Registry.isEmpty())
        return QStringLiteral("--registry FILE is required");
    // The registry store is given only the folder, so a file with another name would be silently
    // passed over.
    if (QFileInfo(a.Registry).fileName() != QStringLiteral("HKEY_LOCAL_MACHINE.reg"))
        return QStringLiteral("the registry file must be named HKEY_LOCAL_MACHINE.reg");
    if (positional.size() != 2)
        return QStringLiteral("IMAGE and RUN are required");
    // The registry path is saved in the run folder and read back by stop, which may be called from
    // a different working folder, so a relative path would not do.
    a.Registry = QFileInfo(a.Registry).absoluteFilePath();
    a.Image = QFileInfo(positional[0]).absoluteFilePath();
    a.Run = QFileInfo(positional[1]).absoluteFilePath();
    if (a.ExitCommands.empty())
        a.ExitCommands.push_back("q");
    return {};
}

// The registry store looks for HKEY_LOCAL_MACHINE.reg in this folder.
void PointRegistryAt(const QString& registryFile)
{
    // Must run before the registry is first opened. Serve and StopCommand both do so.
    const QString folder = QFileInfo(registryFile).absolutePath();
    QDir().mkpath(folder);
    qputenv("VORLO_FRIM_REGISTRY_DIR", QFile::encodeName(folder));
}

// The player's callbacks can change the registry from its own threads while Serve works on the
// main one. Each function that writes holds this from opening the key to closing it.
std::mutex RegistryLock;

// Sets the flag that tells whether the device is plugged in. If the key cannot be opened, the flag
// is left as it was.
void WriteLinked(bool linked)
{
    const std::lock_guard lock(RegistryLock);
    TRegistry registry(TRootKey::HKEY_LOCAL_MACHINE);
    if (registry.OpenKey(SimDeviceKey() + QStringLiteral("\\#\\Control"), true))
        registry.WriteInteger(QStringLiteral("linked"), linked ? 1 : 0);
    registry.CloseKey();
}

// Stores the path of the USB node first and sets linked to 1 afterwards, so the device is not
// marked as present before its path is there. Also used after a replug, when it replaces the old
// path.
void RegisterDevice(const QByteArray& usbPath)
{
    {
        // The inner block gives the lock back before WriteLinked takes it. std::mutex is not
        // recursive, so holding it across that call would deadlock.
        const std::lock_guard lock(RegistryLock);
        TRegistry registry(TRootKey::HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(SimDeviceKey() + QStringLiteral("\\#"), true))
            throw ERegistryException(QStringLiteral("cannot create the device key"));
        registry.WriteString(QStringLiteral("SymbolicLink"), QFile::decodeName(usbPath));
        registry.CloseKey();
    }
    WriteLinked(true);
}

void WritePortSettings(const QByteArray& consolePath)
{
    const std::lock_guard lock(RegistryLock);
    TRegistry registry(TRootKey::HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey(QStringLiteral("Software\\Marvolen\\vorlocontrol\\ComPort"), true))
        throw ERegistryException(QStringLiteral("cannot create the port settings key"));
    registry.WriteString(QStringLiteral("Port"), QFile::decodeName(consolePath));
    // Stored as a fixed text; it does not follow the speed given with --console-bytes-per-second.
    registry.WriteString(QStringLiteral("BaudRate"), QStringLiteral("115200"));
    registry.WriteString(QStringLiteral("StopBits"), QStringLiteral("1"));
    registry.WriteString(QStringLiteral("DataBits"), QStringLiteral("8"));
    registry.WriteString(QStringLiteral("Parity"), QStringLiteral("None"));
    registry.WriteString(QStringLiteral("FlowControl"), QStringLiteral("None"));
    registry.CloseKey();
}

void MarkUnlinked(const char* why)
{
    // Registry errors end here in the log: this runs while the simulator shuts down and from the
    // unplug callback, where an exception would cut off the remaining work.
    try {
        WriteLinked(false);
        SimLog(QByteArray("registry: linked=0 (") + why + ")");
    } catch (const ERegistryException& e) {
        SimLog(QStringLiteral("registry: cannot set linked=0: %1").arg(QString::fromUtf8(e.what())));
    }
}

bool WriteTextFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

// A missing or unreadable file gives the same empty result as an empty one; the callers treat both
// as "nothing recorded".
QByteArray ReadTextFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool ProcessAlive(pid_t pid)
{
    // Signal 0 only tests for the process. EPERM means that it exists but belongs to someone else,
    // so it counts as alive.
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM))
        return false;
    // A daemon whose parent does not reap it stays a zombie: that is gone too.
    const QByteArray stat = ReadTextFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The line looks like "123 (name) Z 1 ...". The name may itself contain parentheses, so the
    // state is looked up two characters after the last one. If the file cannot be read, the
    // process counts as alive.
    const qsizetype close = stat.lastIndexOf(')');
    return !(close >= 0 && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// Gives 0 when there is no pid file or its content is not a number, which the callers take as no
// simulator.
pid_t RunningPid(const QString& run)
{
    return pid_t(ReadTextFile(run + QStringLiteral("/sim.pid")).trimmed().toInt());
}

// Copies the image to RUN/root; the common first step of start and run.
QString PrepareRun(const TArguments& a)
{
    if (!QFileInfo(a.Image).isDir())
        return QStringLiteral("image folder %1 does not exist").arg(a.Image);
    if (!QDir().mkpath(a.Run))
        return QStringLiteral("cannot create %1").arg(a.Run);
    // Has to come before the tree is removed below, or a second start would delete the files of a
    // player still running. A pid file left by a dead process does not block the start.
    if (const pid_t pid = RunningPid(a.Run); pid > 0 && ProcessAlive(pid))
        return QStringLiteral("a simulator is already running in %1 (pid %2)").arg(a.Run).arg(pid);
    const QByteArray root = QFile::encodeName(a.Run + QStringLiteral("/root"));
    QString error;
    // The old copy goes first, so changes made in an earlier run do not carry over. Whichever step
    // fails leaves its reason in `error`.
    if (!RemoveHostTree(root, &error) || !CopyHostTree(QFile::encodeName(a.Image), root, &error))
        return error;
    return {};
}

// Serves the player until SIGTERM, SIGINT or SIGHUP. `announce` gets the two
// port lines once the player is ready, or an error text starting "error: ".
int Serve(const TArguments& a, const std::function<void(const QByteArray&)>& announce, bool foreground)
{
    SimLogOpen(a.Run + QStringLiteral("/sim.log"), foreground);
    SimLog(QStringLiteral("simulator starting, pid %1, image %2").arg(::getpid()).arg(a.Image));

    // Blocked before any thread starts, so only the sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a pipe or socket whose reader has gone then fails with an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    PointRegistryAt(a.Registry);
    TSimPlayerConfig config;
    config.HostRoot = QFile::encodeName(a.Run + QStringLiteral("/root"));
    config.ExitCommands = a.ExitCommands;
    config.Faults = a.Faults;
    config.ConsoleBytesPerSecond = a.ConsoleBytesPerSecond;
    config.UsbBytesPerSecond = a.UsbBytesPerSecond;
    // Runs when the fault unplugs the link; registering it again is left to the callback set
    // further down.
    TSimPlayer player(config, [] { MarkUnlinked("USB unplugged"); });

    QString error;
    // Nothing has been registered yet, so there is nothing to undo on this path.
    if (!player.Open(&error)) {
        announce("error: cannot create the ptys: " + error.toLocal8Bit() + "\n");
        return 1;
    }
    try {
        RegisterDevice(player.UsbPath());
        if (a.WritePortSettings)
            WritePortSettings(player.ConsolePath());
    } catch (const std::exception& e) {
        announce(QByteArray("error: registry: ") + e.what() + "\n");
        return 1;
    }
    const QByteArray ports = "console=" + player.ConsolePath() + "\nusb=" + player.UsbPath() + "\n";
    // The pid file is written last: once stop can find a pid, the registry path it may need for
    // cleaning up is there too.
    if (!WriteTextFile(a.Run + QStringLiteral("/ports"), ports)
        || !WriteTextFile(a.Run + QStringLiteral("/registry"), QFile::encodeName(a.Registry) + "\n")
        || !WriteTextFile(a.Run + QStringLiteral("/sim.pid"), QByteArray::number(::getpid()) + "\n")) {
        // The device was registered above, so a failed start must take the flag back.
        MarkUnlinked("start failed");
        announce("error: cannot write the run folder " + QFile::encodeName(a.Run) + "\n");
        return 1;
    }
    // A link plugged in again after an unplug is registered again, as a
    // real device's new node would be.
    player.SetOnReplugged([&a, &player](const QByteArray& usbPath) {
        try {
            RegisterDevice(usbPath);
            SimLog(QByteArray("registry: linked=1 (USB plugged in again)"));
        } catch (const std::exception& e) {
            SimLog(QStringLiteral("registry: cannot register the new node: %1").arg(QString::fromUtf8(e.what())));
        }
        // The new node has another path, so the ports file is rewritten; the console keeps its
        // own.
        WriteTextFile(a.Run + QStringLiteral("/ports"), "console=" + player.ConsolePath() + "\nusb=" + usbPath + "\n");
    });
    player.Start();
    SimLog("player ready: " + LogText(ports, 400));
    // Comes after Start, so whoever reads the port lines can connect and find the player being
    // served.
    announce(ports);

    int received = 0;
    // sigwait returns 0 once it has taken one of the signals; an error just leads to another try.
    while (::sigwait(&stopSignals, &received) != 0) {
    }
    SimLog(QStringLiteral("signal %1: stopping").arg(received));
    // The player is stopped before the flag is cleared, so that a replug happening at the same
    // moment does not set it to 1 again afterwards.
    const bool ended = player.Stop();
    MarkUnlinked("simulator stopped");
    QFile::remove(a.Run + QStringLiteral("/sim.pid"));
    SimLog(QByteArray("simulator stopped"));
    if (!ended) {
        // _exit does not flush stdio, so that is done by hand. Leaving this way also skips the
        // player's destructor, whose members the detached thread may still be using.
        std::fflush(nullptr);
        ::_exit(0); // a thread is stuck in a write: do not wait for it
    }
    return 0;
}

// Copies the image, then serves in this process until a signal arrives, so the call returns only
// when the player has ended or could not start.
int RunCommand(const TArguments& a)
{
    if (const QString error = PrepareRun(a); !error.isEmpty())
        return Fail(error);
    return Serve(a, [](const QByteArray& text) {
        if (text.startsWith("error: ")) {
            // Skips the seven characters of "error: ", which only mark the kind of text.
            std::fputs(text.mid(7).constData(), stderr);
            return;
        }
        std::fputs(text.constData(), stdout);
        // Into a pipe, stdout is buffered in blocks. Without the flush a script would not see the
        // ports while the simulator runs.
        std::fflush(stdout);
    }, true);
}

// The daemon must not hold what its starter had open (a test's pty ends, the
// pipe a shell reads the port lines from).
void CloseInheritedDescriptors(int keep)
{
    // Closes the ranges on both sides of `keep` and leaves 0 to 2 alone: with keep = 5 these are 3
    // to 4 and 6 upwards; with keep = 3 there is no lower range.
    if (keep > 3)
        ::close_range(3, unsigned(keep - 1), 0);
    ::close_range(unsigned(std::max(keep + 1, 3)), ~0U, 0);
}

// Prepares the run in the calling process, so mistakes in the paths are reported directly. Then
// the child becomes the daemon, while the parent waits for its announcement, prints it and
// returns.
int StartCommand(const TArguments& a)
{
    if (const QString error = PrepareRun(a); !error.isEmpty())
        return Fail(error);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return Fail(QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Text still in the stdio buffers would be copied by fork and could be printed by both
    // processes.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return Fail(QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (child == 0) {
        ::close(ready[0]);
        ::setsid();
        // The write end of the pipe is spared, because the child still has to announce its ports
        // on it.
        CloseInheritedDescriptors(ready[1]);
        const int null = ::open("/dev/null", O_RDWR);
        // Becomes the daemon's stderr, so messages printed there are kept. If the log cannot be
        // opened, they go to /dev/null.
        const int log = ::open(QFile::encodeName(a.Run + QStringLiteral("/sim.log")).constData(),
                               O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(log >= 0 ? log : null, 2);
        // With a standard descriptor closed at the start, open may have returned 0, 1 or 2 itself.
        // Closing that number would undo the redirection.
        if (null > 2)
            ::close(null);
        if (log > 2)
            ::close(log);
        ::umask(022);
        // Closing the pipe after the first text is what lets the parent go on. The -1 afterwards
        // makes later announcements do nothing and keeps the handle from being closed twice.
        int announceHandle = ready[1];
        const int status = Serve(a, [&announceHandle](const QByteArray& text) {
            if (announceHandle < 0)
                return;
            WriteAll(announceHandle, text.constData(), text.size());
            ::close(announceHandle);
            announceHandle = -1;
        }, false);
        if (announceHandle >= 0)
            ::close(announceHandle);
        // The child leaves here and must not return into the caller's code or run the exit
        // handlers it inherited, so it flushes and calls _exit.
        std::fflush(nullptr);
        ::_exit(status);
    }

    ::close(ready[1]);
    QByteArray text;
    char buffer[1024];
    // Reads until end of file, which comes once no process holds the write end. That is why the
    // parent closed its own copy first; otherwise this would wait forever.
    for (;;) {
        const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, n);
            continue;
        }
        // A signal interrupted the read before any data came; this is not the end of the text.
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(ready[0]);
    if (text.startsWith("console=")) {
        std::fputs(text.constData(), stdout);
        std::fflush(stdout);
        return 0;
    }
    ::waitpid(child, nullptr, WNOHANG);
    if (text.startsWith("error: "))
        return Fail(QString::fromLocal8Bit(text.mid(7).trimmed()));
    // The child ended without a word, so the log is the one place left to look.
    return Fail(QStringLiteral("the simulator did not start (see %1/sim.log)").arg(a.Run));
}

// Asks the simulator to end, forces it if it does not, and cleans up in its place where necessary.
// Returns 0 as well when the process had already died and only its traces were left.
int StopCommand(const QString& runArgument)
{
    const QString run = QFileInfo(runArgument).absoluteFilePath();
    const pid_t pid = RunningPid(run);
    if (pid <= 0)
        return Fail(QStringLiteral("no simulator is running in %1").arg(run));
    // Checks every 20 ms, so 5000 ms means up to 250 checks and a last one after the final sleep.
    // Returns early once the process is gone.
    auto waitGone = [pid](int ms) {
        for (int waited = 0; waited < ms; waited += 20) {
            if (!ProcessAlive(pid))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return !ProcessAlive(pid);
    };
    if (ProcessAlive(pid)) {
        ::kill(pid, SIGTERM);
        // After SIGTERM, Serve clears the linked flag and removes the pid file itself, so nothing
        // is left to do here.
        if (waitGone(5000))
            return 0;
        ::kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so Serve gets no chance to clean up and the steps below stand
        // in for it.
        waitGone(2000);
    }
    // It did not clean up after itself: unplug it and forget it here.
    const QString registry = QFile::decodeName(ReadTextFile(run + QStringLiteral("/registry")).trimmed());
    if (!registry.isEmpty()) {
        PointRegistryAt(registry);
        try {
            WriteLinked(false);
        } catch (const std::exception& e) {
            // Reported but not fatal: the pid file is removed all the same, so the folder can be
            // used again.
            std::fprintf(stderr, "vorlo-player-sim: registry: %s\n", e.what());
        }
    }
    QFile::remove(run + QStringLiteral("/sim.pid"));
    return 0;
}

// Writes a sample library or a catalogue image. The catalogue form has exactly five arguments
// counting the program name, the numbered form four, and in both the image folder comes last.
int GenerateCommand(int argc, char** argv)
{
    // generate N IMAGE, or generate --catalog mixed|split IMAGE
    const bool catalog = argc == 5 && QByteArray(argv[2]) == "--catalog";
    const QByteArray kind = catalog ? QByteArray(argv[3]) : QByteArray();
    qint64 items = 0;
    // The number is parsed only in the form without --catalog; `items` stays 0 otherwise and is
    // not used.
    if (catalog ? (kind != "mixed" && kind != "split") : (argc != 4 || !ParseNumber(argv[2], 0, items)))
        return UsageError(QStringLiteral("generate needs N and IMAGE, or --catalog mixed|split and IMAGE"));
    const QString image = QFileInfo(QFile::decodeName(argv[argc - 1])).absoluteFilePath();
    if (!QDir().mkpath(image))
        return Fail(QStringLiteral("cannot create %1").arg(image));
    QString error;
    const bool written = catalog ? WriteCatalogImage(kind == "mixed" ? TCatalogImage::ciMixed : TCatalogImage::ciSplit,
                                                     QFile::encodeName(image), &error)
                                 : GenerateImage(int(items), QFile::encodeName(image), &error);
    if (!written)
        return Fail(error);
    return 0;
}

} // namespace

// The key under which the device is described. RegisterDevice adds "\#" for the link's path, and
// WriteLinked "\#\Control" for the flag, so both must build on the same text.
QString SimDeviceKey()
{
    return QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\") + InterfaceClass + QLatin1Char('\\')
        + DeviceInstance;
}

// Picks the command and returns the exit status: 0 for success, 1 for a failure while working, 2
// for wrong usage.
int SimMain(int argc, char** argv)
{
    if (argc < 2)
        return UsageError(QStringLiteral("a command is needed"));
    const QByteArray command(argv[1]);
    // --help after a command asks for the usage too, not for an error.
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "--help" || QByteArray(argv[i]) == "-h")
            return PrintHelp();
    if (command == "generate" || command == "--generate")
        return GenerateCommand(argc, argv);
    if (command == "stop") {
        if (argc != 3)
            return UsageError(QStringLiteral("stop needs RUN"));
        return StopCommand(QFile::decodeName(argv[2]));
    }
    if (command == "start" || command == "run") {
        TArguments a;
        // Arguments are checked in full before the run folder is touched, so a mistyped option
        // leaves an earlier run's files as they were.
        if (const QString error = ParseServeArguments(argc, argv, a); !error.isEmpty())
            return UsageError(error);
        return command == "start" ? StartCommand(a) : RunCommand(a);
    }
    if (command == "--version") {
        std::fputs("vorlo-player-sim " VORLO_VERSION "\n", stdout);
        return 0;
    }
    return UsageError(QStringLiteral("unknown command %1").arg(QString::fromLocal8Bit(command)));
}

} // namespace vorlo::sim
