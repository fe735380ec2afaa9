// The vorlo-player-sim program through its command line, as the end-to-end
// suite and the demo use it: start, the console and USB ptys, the registry
// entries, stop, and the fault flags.

#include "sim/program.h"
#include "sim_testing.h"
#include "support/catalogimage.h"
#include "support/support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace vorlo::sim;
using namespace vorlo::sim::test;

namespace {

// Runs the simulator as a separate process and plays the PC at the other end of its two lines.
// RunProgram carries out one command line and collects its result; TPort opens a pty path the
// program printed and reads it against a time limit. The fixture generates one image for the
// suite, and its Start launches a simulator in a fresh work folder. A test then calls EnterShell,
// types lines, waits for the prompt, and compares USB bytes, registry text and files in the run
// folder. TearDown stops a simulator that is still running.
const QString SimProgram = QStringLiteral(VORLO_SIM_PATH);
// Marks the end of a command on the console. It must match the simulator's prompt down to the
// trailing space, or reads that wait for it run into their time limit.
const QByteArray Prompt = "vorlo:/vorlo/bin# ";

// The two output streams are kept apart so that a failed status can be reported with the error
// text alone.
struct TProgramResult {
    int Status = -1;
    QByteArray Out;
    QByteArray Err;
};

// Waits up to 60 seconds for the program to end. A timeout is recorded as a test failure, yet a
// result is still returned, so callers go on to their own checks. The start command has to end by
// itself and leave the simulator running, or this wait would not return in time.
TProgramResult RunProgram(const QStringList& args)
{
    QProcess process;
    // The arguments go over as a list without a shell, so an empty one, as in the exit command
    // test, arrives as an empty argument.
    process.start(SimProgram, args);
    const bool finished = process.waitForFinished(60000);
    EXPECT_TRUE(finished) << args.join(' ').toStdString();
    return { process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError() };
}

// One end of a pty as the tool opens it: raw, non-blocking.
class TPort {
public:
    // Lets the fixture hold its ports before their paths are known; Start opens them later.
    TPort() = default;
    // A failed open is not reported here; callers ask Ok().
    explicit TPort(const QByteArray& path) { Open(path); }
    ~TPort()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    // Raw mode switches off the echo, line editing and carriage return translation at this end, so
    // tests see the exact bytes sent. TCSAFLUSH also drops input that has arrived but was not
    // read, so open a port before causing output on it.
    void Open(const QByteArray& path)
    {
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal; O_NONBLOCK keeps a
        // read from waiting past the time limit.
        FHandle = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio {};
        if (FHandle >= 0 && ::tcgetattr(FHandle, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(FHandle, TCSAFLUSH, &tio);
        }
    }
    bool Ok() const { return FHandle >= 0; }
    // Nothing is appended, so the line must bring its own "\r". A short or refused write fails the
    // assertion, which leaves this method but not the calling test.
    void Type(const QByteArray& line) { ASSERT_EQ(::write(FHandle, line.constData(), size_t(line.size())), line.size()); }

    // Reads until `text` has arrived (returns all read so far), the end hangs up, or time is out.
    QByteArray ReadUntil(const QByteArray& text, int timeoutMs = 10000)
    {
        // Searches everything got in this call, so a text split over two reads is found. Bytes
        // that arrive behind it in the same read are returned too and are gone for the next call.
        return ReadWhile([&](const QByteArray& got) { return !got.contains(text); }, timeoutMs);
    }
    // Returns at least `count` bytes unless the line hangs up or time runs out, and more if one
    // read brings more. Comparing the result for equality therefore also notices surplus bytes in
    // that read.
    QByteArray ReadCount(qsizetype count, int timeoutMs = 10000)
    {
        return ReadWhile([&](const QByteArray& got) { return got.size() < count; }, timeoutMs);
    }
    // Set by a read that meets the end of the line, so a test has to read before asking.
    bool HungUp() const { return FHungUp; }

private:
    // The loop behind both read methods. `more` sees all bytes got so far and is asked first, so a
    // satisfied call returns without another wait; after a hang-up, later calls return empty at
    // once.
    template <typename Pred>
    QByteArray ReadWhile(Pred more, int timeoutMs)
    {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (more(got) && timer.elapsed() < timeoutMs && !FHungUp) {
            // Waits of 20 ms let the loop look at the clock often. poll reports a hang-up even
            // though only POLLIN is asked for, so the read below gets to see it.
            pollfd p { FHandle, POLLIN, 0 };
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buffer[16384];
            // No bytes, or an error other than EAGAIN and EINTR, counts as a hang-up; those two
            // just mean try again.
            const ssize_t n = ::read(FHandle, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                FHungUp = true;
        }
        return got;
    }
    int FHandle = -1;
    bool FHungUp = false;
};

// Keeps one image for the whole suite, while the registry file and run folder are new for each
// test. TearDown runs before the members are destroyed, so the simulator is stopped before FWork
// removes its files.
class SimProgramTest : public ::testing::Test {
protected:
    // Generated once with 30 items and shared: a run serves a copy under its run folder's root, so
    // tests can compare against the image afterwards.
    static void SetUpTestSuite()
    {
        Image = new QTemporaryDir();
        const TProgramResult generated = RunProgram({ QStringLiteral("generate"), QStringLiteral("30"), Image->path() });
        ASSERT_EQ(generated.Status, 0) << generated.Err.constData();
    }
    static void TearDownTestSuite()
    {
        delete Image;
        Image = nullptr;
    }

    void TearDown() override
    {
        // FStarted is false if start failed or the test has already stopped the simulator itself.
        if (FStarted)
            RunProgram({ QStringLiteral("stop"), Run() });
    }

    // The file name matters: start refuses HKEY_CURRENT_USER.reg, as RejectsBadUse checks.
    QString Registry() const { return FWork.path() + QStringLiteral("/reg/HKEY_LOCAL_MACHINE.reg"); }
    // The simulator keeps ports, sim.pid, sim.log and its copy of the image, root, in here.
    QString Run() const { return FWork.path() + QStringLiteral("/run"); }
    QByteArray RegistryText() const { return ReadFile(Registry()); }

    // Starts the simulator with extra flags; opens both ports.
    void Start(const QStringList& flags = {})
    {
        // Extra flags go before the image and run folder, which are the last two arguments.
        QStringList args { QStringLiteral("start") };
        args += flags;
        args += { QStringLiteral("--registry"), Registry(), Image->path(), Run() };
        const TProgramResult started = RunProgram(args);
        ASSERT_EQ(started.Status, 0) << started.Err.constData();
        // Set before the output is checked, so that TearDown stops the simulator even if one of
        // the checks below returns early.
        FStarted = true;
        const QList<QByteArray> lines = started.Out.split('\n');
        ASSERT_GE(lines.size(), 2) << started.Out.constData();
        ASSERT_TRUE(lines[0].startsWith("console=")) << started.Out.constData();
        ASSERT_TRUE(lines[1].startsWith("usb=")) << started.Out.constData();
        // The offsets are the lengths of "console=" and "usb=": "usb=/dev/pts/5" gives
        // "/dev/pts/5".
        FConsolePath = lines[0].mid(8);
        FUsbPath = lines[1].mid(4);
        FConsole.Open(FConsolePath);
        FUsb.Open(FUsbPath);
        ASSERT_TRUE(FConsole.Ok());
        ASSERT_TRUE(FUsb.Ok());
    }

    // Types the default exit command and waits for the shell.
    void EnterShell()
    {
        // The carriage return is what the Enter key sends. Without this step typed lines reach the
        // player application, not a shell.
        FConsole.Type("q\r");
        ASSERT_TRUE(FConsole.ReadUntil(Prompt).endsWith(Prompt));
    }

    static QTemporaryDir* Image;
    QTemporaryDir FWork;
    // True while TearDown has a simulator to stop.
    bool FStarted = false;
    QByteArray FConsolePath;
    QByteArray FUsbPath;
    TPort FConsole;
    TPort FUsb;
};

QTemporaryDir* SimProgramTest::Image = nullptr;

TEST_F(SimProgramTest, StartServeAndStopCycle)
{
    Start({ QStringLiteral("--write-port-settings") });

    // Registered as a linked USB device, and the console stored as the tool's port.
    const QByteArray registry = RegistryText();
    // The opening bracket is part of the text, so the checks match a section heading. Carrying on
    // over the line feed, they also require the value to be the first one under it.
    const QByteArray deviceKey = "[HKEY_LOCAL_MACHINE\\" + SimDeviceKey().toLatin1();
    EXPECT_TRUE(registry.contains(deviceKey + "\\#]\n\"SymbolicLink\"=\"" + FUsbPath + "\"")) << registry.constData();
    EXPECT_TRUE(registry.contains(deviceKey + "\\#\\Control]\n\"linked\"=dword:00000001")) << registry.constData();
    EXPECT_TRUE(registry.contains("[HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol\\ComPort]\n\"Port\"=\"" + FConsolePath
                                  + "\"\n\"BaudRate\"=\"115200\"\n\"StopBits\"=\"1\"\n\"DataBits\"=\"8\"\n\"Parity\"=\"None\"\n"
                                    "\"FlowControl\"=\"None\""))
        << registry.constData();
    EXPECT_EQ(ReadFile(Run() + "/ports"), "console=" + FConsolePath + "\nusb=" + FUsbPath + "\n");
    // Read now because the file is gone after stop, and the process is looked up by this number at
    // the end. Text that is no number gives 0 and fails the next line.
    const pid_t pid = pid_t(ReadFile(Run() + "/sim.pid").trimmed().toInt());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ReadFile(Run() + "/root/vorlo/var/config.ini"), ReadFile(Image->path() + "/vorlo/var/config.ini"));

    // The player application ignores other lines; "q" brings the shell.
    FConsole.Type("hello\r");
    FConsole.Type("q\r");
    // One read covers both typed lines, since no prompt comes before "q". Each "\r" typed is
    // echoed as "\r\n".
    EXPECT_EQ(FConsole.ReadUntil(Prompt), "hello\r\nq\r\nplayer: stopped\r\n" + Prompt);

    FConsole.Type("echo \"x\" > /dev/usb\r");
    EXPECT_EQ(FConsole.ReadUntil(Prompt), "echo \"x\" > /dev/usb\r\n" + Prompt);
    // USB carries the bare line feed; the "\r\n" seen on the console is not applied to it.
    EXPECT_EQ(FUsb.ReadCount(2), QByteArray("x\n"));

    FConsole.Type("ls -lQ /nope\r");
    // The error text comes on the console, between the echo and the prompt.
    EXPECT_EQ(FConsole.ReadUntil(Prompt),
              "ls -lQ /nope\r\nls: cannot access '/nope': No such file or directory\r\n" + Prompt);

    FConsole.Type("cat /vorlo/var/config.ini > /dev/usb\r");
    // Takes the echo and the prompt off the console, so that the next read does not stop at this
    // old prompt.
    FConsole.ReadUntil(Prompt);
    const QByteArray config = ReadFile(Image->path() + "/vorlo/var/config.ini");
    EXPECT_EQ(FUsb.ReadCount(config.size()), config);

    FConsole.Type("exit\r");
    // The word appears twice: first the echo of the typed line, then a line printed on leaving the
    // shell.
    EXPECT_TRUE(FConsole.ReadUntil("starting player\r\n").endsWith("exit\r\nexit\r\nstarting player\r\n"));
    // The application runs again and wants the exit command again.
    FConsole.Type("q\r");
    EXPECT_TRUE(FConsole.ReadUntil(Prompt).endsWith(Prompt));

    const TProgramResult stopped = RunProgram({ QStringLiteral("stop"), Run() });
    EXPECT_EQ(stopped.Status, 0) << stopped.Err.constData();
    // Keeps TearDown from stopping it a second time.
    FStarted = false;
    EXPECT_TRUE(RegistryText().contains(deviceKey + "\\#\\Control]\n\"linked\"=dword:00000000"));
    EXPECT_FALSE(QFile::exists(Run() + "/sim.pid"));
    EXPECT_TRUE(ReadFile(Run() + "/sim.log").contains("simulator stopped"));
    // Either the process is gone and ReadFile gives "<missing>", or it has ended and is a zombie,
    // state Z after the name in parentheses, until its parent collects it.
    const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
    EXPECT_TRUE(stat == "<missing>" || stat.contains(") Z ")) << stat.constData();
    // The console's far end is gone with it.
    FConsole.ReadUntil("never", 2000);
    EXPECT_TRUE(FConsole.HungUp());
}

TEST_F(SimProgramTest, ExitCommandSequenceMustComeInOrder)
{
    // Repeating the flag builds a sequence: "a", then an empty line, then "q".
    Start({ QStringLiteral("--exit-command"), QStringLiteral("a"), QStringLiteral("--exit-command"), QString(),
            QStringLiteral("--exit-command"), QStringLiteral("q") });
    FConsole.Type("q\r");
    EXPECT_FALSE(FConsole.ReadUntil(Prompt, 500).contains(Prompt));
    // "a" and the empty line are right, but "x" stands where "q" should, so the sequence starts
    // over and the following "q" brings no shell.
    FConsole.Type("a\r\rx\r");
    FConsole.Type("q\r");
    EXPECT_FALSE(FConsole.ReadUntil(Prompt, 500).contains(Prompt));
    FConsole.Type("a\r");
    FConsole.Type("\r");
    FConsole.Type("q\r");
    EXPECT_TRUE(FConsole.ReadUntil(Prompt).endsWith(Prompt));
}

TEST_F(SimProgramTest, TypedLinesAreEchoedWhileACommandRuns)
{
    Start({ QStringLiteral("--slow-command-ms"), QStringLiteral("600") });
    EnterShell();
    QElapsedTimer timer;
    timer.start();
    FConsole.Type("echo one > /dev/usb\r");
    // Typed without waiting for the first command's prompt.
    FConsole.Type("echo two > /dev/usb\r");
    // Both echoes come at once, before either command has run and shown its prompt.
    EXPECT_EQ(FConsole.ReadUntil(Prompt + Prompt), "echo one > /dev/usb\r\necho two > /dev/usb\r\n" + Prompt + Prompt);
    // Two commands at 600 ms each take at least 1200 ms.
    EXPECT_GE(timer.elapsed(), 1200);
    EXPECT_EQ(FUsb.ReadCount(8), QByteArray("one\ntwo\n"));
}

TEST_F(SimProgramTest, UsbBatchAndDelayCutTheOutput)
{
    Start({ QStringLiteral("--usb-batch"), QStringLiteral("5"), QStringLiteral("--usb-delay-ms"), QStringLiteral("100") });
    EnterShell();
    // 20 characters and a line feed make 21 bytes, sent in batches of 5, 5, 5, 5 and 1.
    FConsole.Type("echo \"0123456789abcdefghij\" > /dev/usb\r");
    std::vector<qsizetype> sizes;
    QByteArray got;
    while (got.size() < 21) {
        // Asking for one byte returns whatever the first successful read brings, so each call
        // gives one piece. Batches may merge if the test runs late, hence the loose bound on their
        // number below.
        const QByteArray piece = FUsb.ReadCount(1, 2000);
        // Nothing for two seconds or a hang-up: leave the loop and let the comparison below fail.
        if (piece.isEmpty())
            break;
        sizes.push_back(piece.size());
        got += piece;
    }
    EXPECT_EQ(got, QByteArray("0123456789abcdefghij\n"));
    // Five writes 100 ms apart: the PC sees the reply arrive in pieces.
    EXPECT_GE(sizes.size(), 2u);
    EXPECT_TRUE(FConsole.ReadUntil(Prompt).endsWith(Prompt));
}

TEST_F(SimProgramTest, LineSpeedsHoldEachWay)
{
    // Time on a line can only be longer than its bytes need, never shorter:
    // the lower bounds are exact (less the head start of one piece, 10 ms of
    // the line); the upper ones only say the pacing is not far too slow.
    constexpr qint64 consoleRate = 20000;
    // The head start of 10 ms is 1000 bytes at this speed and 200 bytes at the console's.
    constexpr qint64 usbRate = 100000;
    Start({ QStringLiteral("--console-bytes-per-second"), QString::number(consoleRate),
            QStringLiteral("--usb-bytes-per-second"), QString::number(usbRate) });
    EnterShell();
    // For 1528 bytes at 20000 a second, the least time is (1528 - 200) * 1000 / 20000 = 66 ms and
    // the longest allowed is 764 + 3000 = 3764 ms.
    auto expectTime = [](qint64 ms, qint64 bytes, qint64 rate, const char* what) {
        EXPECT_GE(ms, (bytes - rate / 100) * 1000 / rate) << what << ": " << bytes << " bytes in " << ms << " ms";
        EXPECT_LE(ms, 10 * bytes * 1000 / rate + 3000) << what << ": " << bytes << " bytes in " << ms << " ms";
    };

    // Typed bytes reach the shell at the console's speed: what a line typed
    // behind 1500 bytes sends over USB waits for them.
    const QByteArray typed = "true " + QByteArray(1500, 'a') + "\recho typed > /dev/usb\r";
    QElapsedTimer timer;
    timer.start();
    FConsole.Type(typed);
    EXPECT_EQ(FUsb.ReadUntil("typed\n"), QByteArray("typed\n"));
    expectTime(timer.elapsed(), typed.size(), consoleRate, "typed");
    // The echo, and a prompt after each of the two lines.
    QByteArray echoed;
    // A read may end at the first prompt or bring both, so the pieces are joined and the prompts
    // counted in the whole.
    while (echoed.count(Prompt) < 2) {
        const QByteArray more = FConsole.ReadUntil(Prompt);
        if (more.isEmpty())
            break;
        echoed += more;
    }
    EXPECT_EQ(echoed.count(Prompt), 2) << echoed.toStdString();

    // The console's output: config.ini four times.
    const QByteArray config = ReadFile(Image->path() + "/vorlo/var/config.ini");
    const QByteArray four = "cat /vorlo/var/config.ini /vorlo/var/config.ini /vorlo/var/config.ini /vorlo/var/config.ini";
    timer.restart();
    FConsole.Type(four + '\r');
    const QByteArray shown = FConsole.ReadUntil(Prompt);
    ASSERT_TRUE(shown.endsWith(Prompt));
    // The size includes the echoed command line, which shares the console's output with the files.
    expectTime(timer.elapsed(), shown.size(), consoleRate, "console");

    // The USB link's: config.ini forty times, the line typed only once.
    QByteArray forty = "cat";
    // The typed line comes to 895 bytes, about 45 ms at the console's speed, so the USB link
    // decides the time measured.
    for (int i = 0; i < 40; ++i)
        forty += " /vorlo/var/config.ini";
    timer.restart();
    FConsole.Type(forty + " > /dev/usb\r");
    EXPECT_EQ(FUsb.ReadCount(40 * config.size(), 20000).size(), 40 * config.size());
    expectTime(timer.elapsed(), 40 * config.size(), usbRate, "usb");
    EXPECT_TRUE(FConsole.ReadUntil(Prompt).endsWith(Prompt));
}

TEST(SimProgram, GeneratesTheCatalogueImages)
{
    QTemporaryDir mixed;
    QTemporaryDir split;
    EXPECT_EQ(RunProgram({ QStringLiteral("generate"), QStringLiteral("--catalog"), QStringLiteral("mixed"), mixed.path() }).Status, 0);
    EXPECT_EQ(RunProgram({ QStringLiteral("generate"), QStringLiteral("--catalog"), QStringLiteral("split"), split.path() }).Status, 0);
    EXPECT_EQ(vorlo::test::ImageCatalog(mixed.path()).size(), 19u);
    EXPECT_EQ(vorlo::test::ImageCatalog(split.path()).size(), 4u);
    EXPECT_TRUE(QFile::exists(split.path() + QStringLiteral("/vorlo/var/config.ini")));
    // An unknown catalogue name counts as wrong use, status 2.
    EXPECT_EQ(RunProgram({ QStringLiteral("generate"), QStringLiteral("--catalog"), QStringLiteral("other"), split.path() }).Status, 2);
}

TEST_F(SimProgramTest, DropUsbStillShowsThePrompt)
{
    Start({ QStringLiteral("--drop-usb") });
    EnterShell();
    FConsole.Type("echo \"File List Start\" > /dev/usb\r");
    EXPECT_TRUE(FConsole.ReadUntil(Prompt).endsWith(Prompt));
    // The prompt is already there, so the command is over; half a second of silence shows its
    // output was dropped.
    EXPECT_EQ(FUsb.ReadCount(1, 500), QByteArray());
}

TEST_F(SimProgramTest, UnplugAfterBytesEndsTheLinkAndUnlinksTheDevice)
{
    Start({ QStringLiteral("--unplug-after-bytes"), QStringLiteral("100") });
    EnterShell();
    FConsole.Type("cat /vorlo/var/config.ini > /dev/usb\r");
    // Asks for more than the 100 bytes that can come, so the read goes on until it meets the
    // hang-up checked below.
    const QByteArray received = FUsb.ReadCount(1000, 5000);
    EXPECT_EQ(received, ReadFile(Image->path() + "/vorlo/var/config.ini").left(100));
    EXPECT_TRUE(FUsb.HungUp());
    EXPECT_TRUE(FConsole.ReadUntil(Prompt).endsWith(Prompt));
    EXPECT_TRUE(RegistryText().contains("\"linked\"=dword:00000000"));
    // The shell goes on; USB output now vanishes.
    FConsole.Type("echo x > /dev/usb\r");
    EXPECT_TRUE(FConsole.ReadUntil(Prompt).endsWith(Prompt));
}

TEST_F(SimProgramTest, ReplugBringsTheLinkBackOnANewRegisteredNode)
{
    Start({ QStringLiteral("--unplug-after-bytes"), QStringLiteral("100"), QStringLiteral("--replug") });
    EnterShell();
    FConsole.Type("cat /vorlo/var/config.ini > /dev/usb\r");
    EXPECT_EQ(FUsb.ReadCount(1000, 5000), ReadFile(Image->path() + "/vorlo/var/config.ini").left(100));
    EXPECT_TRUE(FUsb.HungUp());
    EXPECT_TRUE(FConsole.ReadUntil(Prompt).endsWith(Prompt));

    // start has long printed its paths, so the new node is learned from the ports file, which is
    // written again on replugging.
    const QList<QByteArray> ports = ReadFile(Run() + "/ports").split('\n');
    ASSERT_GE(ports.size(), 2);
    ASSERT_TRUE(ports[1].startsWith("usb="));
    const QByteArray usbPath = ports[1].mid(4);
    EXPECT_NE(usbPath, FUsbPath);
    const QByteArray registry = RegistryText();
    const QByteArray deviceKey = "[HKEY_LOCAL_MACHINE\\" + SimDeviceKey().toLatin1();
    EXPECT_TRUE(registry.contains(deviceKey + "\\#]\n\"SymbolicLink\"=\"" + usbPath + "\"")) << registry.constData();
    EXPECT_TRUE(registry.contains(deviceKey + "\\#\\Control]\n\"linked\"=dword:00000001")) << registry.constData();

    // Unplugged once only: the whole file comes through the new node.
    TPort usb(usbPath);
    ASSERT_TRUE(usb.Ok());
    FConsole.Type("cat /vorlo/var/config.ini > /dev/usb\r");
    const QByteArray config = ReadFile(Image->path() + "/vorlo/var/config.ini");
    EXPECT_EQ(usb.ReadCount(config.size(), 5000), config);
    EXPECT_FALSE(usb.HungUp());
}

TEST_F(SimProgramTest, ChatterNeverHoldsThePrompt)
{
    Start({ QStringLiteral("--chatter") });
    FConsole.ReadUntil("never", 1600); // the running application talks by itself
    EnterShell();
    // Begins after EnterShell, so the messages counted below are those that came during the four
    // commands.
    QByteArray console;
    for (int i = 0; i < 4; ++i) {
        FConsole.Type("echo " + QByteArray::number(i) + " > /dev/usb\r");
        console += FConsole.ReadUntil(Prompt);
    }
    EXPECT_EQ(FUsb.ReadCount(8), QByteArray("0\n1\n2\n3\n"));
    // A message may follow a prompt on the same line, as kernel messages do;
    // the message itself never holds the prompt text.
    int chatterLines = 0;
    for (const QByteArray& line : console.split('\n')) {
        // A message is known by its "[ " and a later "] ". Cutting the line at start leaves out a
        // prompt standing before it, which would otherwise fail the check.
        const qsizetype start = line.indexOf("[ ");
        if (start < 0 || line.indexOf("] ", start) < 0)
            continue;
        ++chatterLines;
        EXPECT_FALSE(line.mid(start).contains("vorlo:/vorlo/bin#")) << line.constData();
        EXPECT_FALSE(line.mid(start).contains("starting player")) << line.constData();
    }
    // Without enough messages the checks in the loop would prove nothing.
    EXPECT_GE(chatterLines, 4);
}

TEST_F(SimProgramTest, ConsoleClosesAfterTheGivenNumberOfCommands)
{
    Start({ QStringLiteral("--close-console-after-commands"), QStringLiteral("2") });
    EnterShell();
    FConsole.Type("echo a > /dev/usb\r");
    EXPECT_TRUE(FConsole.ReadUntil(Prompt).endsWith(Prompt));
    FConsole.Type("echo b > /dev/usb\r");
    const QByteArray rest = FConsole.ReadUntil(Prompt, 3000);
    EXPECT_FALSE(rest.contains(Prompt));
    EXPECT_TRUE(FConsole.HungUp());
    // Both commands reached USB, so the console closes after the second has run, in place of its
    // prompt.
    EXPECT_EQ(FUsb.ReadCount(4), QByteArray("a\nb\n"));
}

TEST_F(SimProgramTest, RejectsBadUse)
{
    // Status 2 stands for a wrong command line: bad registry name, no registry, unknown flag, no
    // command, zero speed. Status 1 stands for a proper one that cannot be carried out: no such
    // image, or nothing to stop.
    const QString wrongName = FWork.path() + QStringLiteral("/reg/HKEY_CURRENT_USER.reg");
    EXPECT_EQ(RunProgram({ QStringLiteral("start"), QStringLiteral("--registry"), wrongName, Image->path(), Run() }).Status, 2);
    EXPECT_EQ(RunProgram({ QStringLiteral("start"), Image->path(), Run() }).Status, 2);
    EXPECT_EQ(RunProgram({ QStringLiteral("start"), QStringLiteral("--bogus"), QStringLiteral("--registry"), Registry(),
                           Image->path(), Run() })
                  .Status,
              2);
    EXPECT_EQ(RunProgram({ QStringLiteral("start"), QStringLiteral("--registry"), Registry(),
                           FWork.path() + QStringLiteral("/no-image"), Run() })
                  .Status,
              1);
    EXPECT_EQ(RunProgram({ QStringLiteral("stop"), FWork.path() + QStringLiteral("/nothing") }).Status, 1);
    EXPECT_EQ(RunProgram({}).Status, 2);
    EXPECT_EQ(RunProgram({ QStringLiteral("start"), QStringLiteral("--usb-bytes-per-second"), QStringLiteral("0"),
                           QStringLiteral("--registry"), Registry(), Image->path(), Run() })
                  .Status,
              2);
}

TEST(SimProgram, HelpAndVersionPrintAndEndWithoutADisplay)
{
    const auto help = vorlo::test::runWithoutDisplay(SimProgram, { QStringLiteral("--help") });
    ASSERT_TRUE(help.Finished);
    EXPECT_EQ(help.Status, 0);
    EXPECT_TRUE(help.Out.startsWith("Usage: vorlo-player-sim start ")) << help.Out.toStdString();
    EXPECT_TRUE(help.Out.contains("vorlo-player-sim --help | --version\n"));
    EXPECT_TRUE(help.Out.contains("--registry FILE"));
    EXPECT_TRUE(help.Out.contains("--console-bytes-per-second N"));
    EXPECT_TRUE(help.Out.contains("--usb-bytes-per-second N"));
    EXPECT_TRUE(help.Out.contains("generate --catalog mixed|split IMAGE"));
    EXPECT_TRUE(help.Out.contains("A simulated vorlo player"));

    // After a command too: the usage, not an error before it.
    for (const QStringList& args : { QStringList { "generate", "--help" }, QStringList { "start", "-h" },
                                     QStringList { "generate", "20", "--help" } }) {
        const auto afterCommand = vorlo::test::runWithoutDisplay(SimProgram, args);
        ASSERT_TRUE(afterCommand.Finished);
        EXPECT_EQ(afterCommand.Status, 0) << args.join(' ').toStdString();
        // The same help text byte for byte, whichever command stands before the flag.
        EXPECT_EQ(afterCommand.Out, help.Out) << args.join(' ').toStdString();
        EXPECT_TRUE(afterCommand.Err.isEmpty()) << afterCommand.Err.toStdString();
    }

    const auto version = vorlo::test::runWithoutDisplay(SimProgram, { QStringLiteral("--version") });
    ASSERT_TRUE(version.Finished);
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out, QByteArray("vorlo-player-sim " VORLO_VERSION "\n"));
    EXPECT_TRUE(version.Err.isEmpty());
}

TEST_F(SimProgramTest, RunServesInTheForegroundUntilSigterm)
{
    // Unlike start, run stays in the foreground, so RunProgram would wait in vain for it to end;
    // the process is held here and its output read while it runs.
    QProcess process;
    process.start(SimProgram, { QStringLiteral("run"), QStringLiteral("--registry"), Registry(), Image->path(), Run() });
    ASSERT_TRUE(process.waitForStarted());
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (out.count('\n') < 2 && timer.elapsed() < 20000) {
        // No event loop runs in this test, so output is collected during this wait.
        process.waitForReadyRead(200);
        out += process.readAllStandardOutput();
    }
    ASSERT_TRUE(out.startsWith("console=")) << out.constData();
    const QByteArray consolePath = out.split('\n')[0].mid(8);
    TPort console(consolePath);
    console.Type("q\r");
    EXPECT_TRUE(console.ReadUntil(Prompt).endsWith(Prompt));
    EXPECT_TRUE(RegistryText().contains("\"linked\"=dword:00000001"));
    ::kill(pid_t(process.processId()), SIGTERM);
    EXPECT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    // Ending by signal unlinks the device in the registry just as the stop command does.
    EXPECT_TRUE(RegistryText().contains("\"linked\"=dword:00000000"));
}

} // namespace
