// vorlo-frim-cli on Windows: the registered players as "usb list" shows them,
// "usb register" left to the driver, results on standard output byte for
// byte, and Ctrl+C and Ctrl+Break as the stop a shell's SIGINT is.

#include "cli/commandline.h"
#include "cli/stopsignals_win.h"

#include "cliprogram.h"
#include "support/support.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include <windows.h>

namespace {

using vorlo::test::ScopedRegistryDir;
using vorlo::test::waitUntil;

using vorlo::test::RunCli;

// Runs the program against a registry file written by hand or an empty registry folder, and calls
// the device path and console event functions directly. The ScopedRegistryDir must exist before
// RunCli, as the program's settings are in the test's folder. The Ctrl+C test acts on the test
// process itself: it changes the console the process is attached to, raises the event there and
// waits for the callback.
TEST(CliWindows, UsbListShowsTheRegisteredPlayersLineByLineUnchanged)
{
    ScopedRegistryDir registry;
    // Left without its closing bracket, so that the deeper keys can be built by appending to it;
    // each use adds the "]".
    const QByteArray classKey = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
                                "{248f0d00-0f88-11d3-9129-00104b62b7d4}";
    const QByteArray instance = classKey + "\\##?#USB#Vid_1209&Pid_0001#A1B2";
    registry.writeFile(QStringLiteral("HKEY_LOCAL_MACHINE"),
                       "Windows Registry Editor Version 5.00\n\n" + classKey + "]\n\n" + instance + "]\n\n" + instance
                           + "\\#]\n\"SymbolicLink\"=\"\\\\\\\\?\\\\usb#vid_1209&pid_0001#A1B2#{248f0d00-0f88-11d3-9129-"
                             "00104b62b7d4}\"\n\n"
                           + instance + "\\#\\Control]\n\"linked\"=dword:00000001\n");
    const auto run = RunCli({ QStringLiteral("usb"), QStringLiteral("list") });
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    // Standard output is binary: a line ends in a line feed alone.
    EXPECT_EQ(run.Out, QByteArray("\\\\?\\usb#vid_1209&pid_0001#A1B2#{248f0d00-0f88-11d3-9129-00104b62b7d4}\t"
                                  "serial A1B2, id 1209:0001, linked\n"));

    // A second, empty folder for the next run, made while the first one still exists.
    ScopedRegistryDir empty;
    const auto none = RunCli({ QStringLiteral("usb"), QStringLiteral("list") });
    // Having no player is a valid answer to a list, so the status is 0 and the hint goes to
    // standard error.
    EXPECT_EQ(none.Status, 0);
    EXPECT_EQ(none.Out, QByteArray());
    EXPECT_TRUE(none.Err.contains("no vorlo player is registered: plug the player in")) << none.Err.toStdString();
}

TEST(CliWindows, UsbRegisterIsTheDriversJob)
{
    ScopedRegistryDir registry;
    const auto run = RunCli({ QStringLiteral("usb"), QStringLiteral("register"), QStringLiteral("COM5") });
    // Refused as wrong usage, not as a failed run, since no device argument could make the command
    // work here.
    EXPECT_EQ(run.Status, vorlo::cli::kExitUsage);
    EXPECT_EQ(run.Out, QByteArray());
    EXPECT_TRUE(run.Err.contains("the player's USB driver registers the player when it is plugged in")) << run.Err.toStdString();
    EXPECT_TRUE(registry.readFile(QStringLiteral("HKEY_LOCAL_MACHINE")).isEmpty()) << "nothing registered";
}

TEST(CliWindows, WithoutARegisteredPlayerItSaysThatTheDriverRegistersIt)
{
    ScopedRegistryDir registry;
    const auto run = RunCli({ QStringLiteral("--port"), QStringLiteral("COM199"), QStringLiteral("search") });
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.contains("Could not connect to vorlo: No vorlo player is registered")) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("check that its USB driver is installed")) << run.Err.toStdString();
    // The command is refused on Windows, so advising it would lead nowhere.
    EXPECT_FALSE(run.Err.contains("usb register")) << run.Err.toStdString();
}

TEST(CliWindows, DeviceArgumentsAreWindowsDevicesOrPaths)
{
    // QDir gives forward slashes even on Windows, while the expected paths have backslashes.
    const QString here = QDir::toNativeSeparators(QDir::currentPath());
    const struct {
        QString Argument;
        QString Path;
    } cases[] = {
        { "COM5", "\\\\.\\COM5" },
        { "\\\\.\\COM12", "\\\\.\\COM12" },
        { "\\\\?\\usb#vid_1209&pid_0001#1#{248f0d00-0f88-11d3-9129-00104b62b7d4}",
          "\\\\?\\usb#vid_1209&pid_0001#1#{248f0d00-0f88-11d3-9129-00104b62b7d4}" },
        { "C:\\links\\vorlo", "C:\\links\\vorlo" },
        { "sub\\node", here + "\\sub\\node" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(vorlo::cli::DevicePathArgument(c.Argument), c.Path) << c.Argument.toStdString();
}

TEST(CliWindows, CtrlCStopsARunAsSigintDoes)
{
    // The console's control events reach every program attached to it,
    // this one included; they arrive on a thread of Windows' own.
    ::FreeConsole();
    // A process can have only one console, so this fails unless the old one has been let go first.
    ASSERT_TRUE(::AllocConsole());
    TStopSignals stopSignals;
    std::vector<int> stops;
    bool onMainThread = true;
    // The event begins on another thread, but the callback is expected on the application's main
    // thread. The vector and the flag have no lock and rely on that.
    stopSignals.OnStop = [&](int Signal) {
        stops.push_back(Signal);
        // Once false it stays false, so one call on a wrong thread is enough to fail the check
        // below.
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    };
    // (Wine sends no Ctrl+Break: CliWindows.ConsoleEventsAreStopsOrTheEnd.)
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    // The event is delivered asynchronously; nothing has to be recorded yet when the call that
    // raised it returns.
    ASSERT_TRUE(waitUntil([&] { return stops.size() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(stops, std::vector<int> { SIGINT });
    EXPECT_TRUE(onMainThread);
    ::FreeConsole();
}

TEST(CliWindows, ConsoleEventsAreStopsOrTheEnd)
{
    // After close, logoff and shutdown events Windows ends the process soon, so there is no time
    // for an orderly stop. The value 3 is none of the five named events and must be left alone.
    const struct {
        DWORD Event;
        TConsoleEventAction Action;
    } cases[] = {
        { CTRL_C_EVENT, TConsoleEventAction::ceaStop },
        { CTRL_BREAK_EVENT, TConsoleEventAction::ceaStop },
        { CTRL_CLOSE_EVENT, TConsoleEventAction::ceaEndNow },
        { CTRL_LOGOFF_EVENT, TConsoleEventAction::ceaEndNow },
        { CTRL_SHUTDOWN_EVENT, TConsoleEventAction::ceaEndNow },
        { 3, TConsoleEventAction::ceaNone },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConsoleEventAction(c.Event), c.Action) << c.Event;
}

} // namespace
