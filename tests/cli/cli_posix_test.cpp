// vorlo-frim-cli on Linux: device nodes named on the command line, usb
// register, and the advice to register the player's node.

#include "cli/commandline.h"
#include "cliprogram.h"
#include "support/support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using vorlo::test::Files;
using vorlo::test::RunCli;
using vorlo::test::ScopedRegistryDir;
using vorlo::test::TRun;

// Checks how device names on the command line become paths, then runs the whole program and looks
// at its exit status, its output and its messages. Each test that runs it makes a
// ScopedRegistryDir first, so that settings are looked up and written in a folder of the test's
// own. Runs within one such test share that folder, which is how a player registered by one run is
// found by the next.
TEST(CliArguments, DeviceArgumentsBecomePaths)
{
    const QString here = QDir::currentPath();
    // A bare name is looked up in /dev. A name with a slash in it is an ordinary path, taken from
    // the current folder when relative, so "./link" is the way to name a link that lies there.
    // Doubled slashes are reduced to one.
    const struct {
        QString Argument;
        QString Path;
    } cases[] = {
        { "ttyUSB0", "/dev/ttyUSB0" },
        { "vorlo", "/dev/vorlo" },
        { "/dev/serial/by-id/usb-x", "/dev/serial/by-id/usb-x" },
        { "/dev//vorlo", "/dev/vorlo" },
        { "./link", here + "/link" },
        { "sub/node", here + "/sub/node" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(vorlo::cli::DevicePathArgument(c.Argument), c.Path) << c.Argument.toStdString();
}

TEST(CliProgram, WithoutAPortOrAPlayerItFailsSayingWhatToDoAndWritesNoSettings)
{
    ScopedRegistryDir registry;
    const TRun noPort = RunCli({ QStringLiteral("search") });
    EXPECT_EQ(noPort.Status, 1);
    // Messages belong on standard error; a script reading standard output must find nothing there
    // after a failure.
    EXPECT_EQ(noPort.Out, QByteArray());
    EXPECT_TRUE(noPort.Err.contains("no serial port is set up: give --port DEVICE")) << noPort.Err.toStdString();

    // The console named here is missing too, but the message has to be about the player, with the
    // command that registers one.
    const TRun noPlayer = RunCli({ QStringLiteral("--port"), QStringLiteral("/dev/vorlo-no-such-console"),
                                QStringLiteral("search") });
    EXPECT_EQ(noPlayer.Status, 1);
    EXPECT_TRUE(noPlayer.Err.contains("Could not connect to vorlo: No vorlo player is registered"))
        << noPlayer.Err.toStdString();
    EXPECT_TRUE(noPlayer.Err.contains("vorlo-frim-cli usb register DEVICE")) << noPlayer.Err.toStdString();

    // With --usb the registry is not what decides, so the advice points to that option instead of
    // usb register.
    const TRun noUsb = RunCli({ QStringLiteral("--port"), QStringLiteral("/dev/vorlo-no-such-console"),
                             QStringLiteral("--usb"), QStringLiteral("/dev/vorlo-no-such-link"), QStringLiteral("search") });
    EXPECT_EQ(noUsb.Status, 1);
    EXPECT_TRUE(noUsb.Err.contains("/dev/vorlo-no-such-link does not exist")) << noUsb.Err.toStdString();
    EXPECT_TRUE(noUsb.Err.contains("check the device given with --usb")) << noUsb.Err.toStdString();
    // Looked at after all three runs, so a settings file left by one of them would be found.
    EXPECT_TRUE(Files(registry.path()).isEmpty()) << "no settings written: " << Files(registry.path()).join(' ').toStdString();
}

TEST(CliProgram, UsbRegisterWritesTheDeviceEntryThatDiscoveryFinds)
{
    ScopedRegistryDir registry;
    const TRun run = RunCli({ QStringLiteral("usb"), QStringLiteral("register"), QStringLiteral("ttyUSB7") });
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, QByteArray("/dev/ttyUSB7\n"));
    // A node that is missing now is still registered with status 0; the remark goes to standard
    // error, so standard output holds the path alone. The test counts on a machine without
    // /dev/ttyUSB7.
    EXPECT_TRUE(run.Err.contains("/dev/ttyUSB7 does not exist now")) << run.Err.toStdString();
    const QByteArray stored = registry.readFile(QStringLiteral("HKEY_LOCAL_MACHINE"));
    // The link must stand directly under its key line, as the first value of the key that ends in
    // "#".
    EXPECT_TRUE(stored.contains("##?#USB#vorlo#1\\#]\n\"SymbolicLink\"=\"/dev/ttyUSB7\"")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("\"linked\"=dword:00000001")) << stored.toStdString();

    // The next run connects to it: it is named as the device that does not exist.
    const TRun next = RunCli({ QStringLiteral("--port"), QStringLiteral("/dev/vorlo-no-such-console"), QStringLiteral("search") });
    EXPECT_EQ(next.Status, 1);
    // No --usb was given, so this path can only have come from the entry stored by the first run.
    EXPECT_TRUE(next.Err.contains("/dev/ttyUSB7 does not exist")) << next.Err.toStdString();
}

} // namespace
