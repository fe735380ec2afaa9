// The program itself, without a player: its exit statuses, what goes to
// standard output and standard error, refusals made before anything is
// typed, and that it writes no settings except the device entry of usb register.

#include "support/support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using vorlo::test::ScopedRegistryDir;

const QString Program = QStringLiteral(VORLO_FRIM_CLI_PATH);

using TRun = vorlo::test::ProgramRun;

// Runs the program with standard input from a pipe (no terminal) and the
// settings in the test's registry folder.
TRun RunCli(const QStringList& args, const QString& folder = QString())
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(Program, args);
    process.closeWriteChannel();
    return vorlo::test::finishProgram(process, std::chrono::seconds(30));
}

QStringList Files(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

TEST(CliProgram, HelpAndVersionGoToStandardOutput)
{
    const TRun help = RunCli({ QStringLiteral("--help") });
    EXPECT_EQ(help.Status, 0);
    EXPECT_TRUE(help.Out.startsWith("Usage: vorlo-frim-cli [--port DEVICE] [--usb DEVICE] COMMAND [ARGUMENTS]\n"));
    EXPECT_EQ(help.Err, QByteArray());
    const TRun version = RunCli({ QStringLiteral("search"), QStringLiteral("--version") });
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out, QByteArray("vorlo-frim-cli " VORLO_VERSION "\n"));
}

TEST(CliProgram, BadUsageEndsWithStatus2AndAHint)
{
    ScopedRegistryDir registry;
    const struct {
        QStringList Args;
        QByteArray Err;
    } cases[] = {
        { {}, "vorlo-frim-cli: no command given\nTry 'vorlo-frim-cli --help' for more information.\n" },
        { { "fetch", "x" }, "vorlo-frim-cli: unknown command 'fetch'\nTry 'vorlo-frim-cli --help' for more information.\n" },
        { { "search", "--port", "/dev/ttyS0" },
          "vorlo-frim-cli: --port must come before the command\nTry 'vorlo-frim-cli --help' for more information.\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = RunCli(c.Args);
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Out, QByteArray());
        EXPECT_EQ(run.Err, c.Err);
    }
    EXPECT_TRUE(Files(registry.path()).isEmpty());
}

TEST(CliProgram, AConfigFileTheUploadCannotCarryIsRefusedBeforeAnythingIsTyped)
{
    // No port and no player: a refusal that came later would name those instead.
    ScopedRegistryDir registry;
    QTemporaryDir local;
    const struct {
        QByteArray File;
        QStringList Extra;
        int Status;
        const char* Err;
    } cases[] = {
        { "[player]\r\nvolume=5\r\n", { "--yes" }, 1, "new.ini: line 1 holds a carriage return" },
        { QByteArray("a=1\nb=\0x\nc=3\n", 12), { "--yes" }, 1, "new.ini: line 2 holds a NUL byte" },
        { " \n\t\n", { "--yes" }, 1, "new.ini holds no text" },
        // Nobody at a terminal to confirm the replacement.
        { "a=1\n", {}, 2, "add --yes" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Err);
        QFile file(local.filePath(QStringLiteral("new.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.File);
        file.close();
        const TRun run = RunCli(QStringList { "config", "set", "new.ini" } + c.Extra, local.path());
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out, QByteArray());
        EXPECT_TRUE(run.Err.startsWith("vorlo-frim-cli: ")) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(c.Err)) << run.Err.toStdString();
        EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
    }
    EXPECT_TRUE(Files(registry.path()).isEmpty()) << "no settings written";
}

TEST(CliProgram, WithoutAPortOrAPlayerItFailsSayingWhatToDoAndWritesNoSettings)
{
    ScopedRegistryDir registry;
    const TRun noPort = RunCli({ QStringLiteral("search") });
    EXPECT_EQ(noPort.Status, 1);
    EXPECT_EQ(noPort.Out, QByteArray());
    EXPECT_TRUE(noPort.Err.contains("no serial port is set up: give --port DEVICE")) << noPort.Err.toStdString();

    const TRun noPlayer = RunCli({ QStringLiteral("--port"), QStringLiteral("/dev/vorlo-no-such-console"),
                                QStringLiteral("search") });
    EXPECT_EQ(noPlayer.Status, 1);
    EXPECT_TRUE(noPlayer.Err.contains("Could not connect to vorlo: No vorlo player is registered"))
        << noPlayer.Err.toStdString();
    EXPECT_TRUE(noPlayer.Err.contains("vorlo-frim-cli usb register DEVICE")) << noPlayer.Err.toStdString();

    const TRun noUsb = RunCli({ QStringLiteral("--port"), QStringLiteral("/dev/vorlo-no-such-console"),
                             QStringLiteral("--usb"), QStringLiteral("/dev/vorlo-no-such-link"), QStringLiteral("search") });
    EXPECT_EQ(noUsb.Status, 1);
    EXPECT_TRUE(noUsb.Err.contains("/dev/vorlo-no-such-link does not exist")) << noUsb.Err.toStdString();
    EXPECT_TRUE(noUsb.Err.contains("check the device given with --usb")) << noUsb.Err.toStdString();
    EXPECT_TRUE(Files(registry.path()).isEmpty()) << "no settings written: " << Files(registry.path()).join(' ').toStdString();
}

TEST(CliProgram, AConsolePortThatCannotOpenIsNamed)
{
    ScopedRegistryDir registry;
    vorlo::test::PtyPair usb;
    ASSERT_TRUE(usb.ok());
    const TRun run = RunCli({ QStringLiteral("--port"), QStringLiteral("/dev/vorlo-no-such-console"), QStringLiteral("--usb"),
                           usb.slavePath(), QStringLiteral("get"), QStringLiteral("/drive0/fids/1230") });
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, QByteArray());
    EXPECT_TRUE(run.Err.contains("/dev/vorlo-no-such-console")) << run.Err.toStdString();
}

TEST(CliProgram, UsbRegisterWritesTheDeviceEntryThatDiscoveryFinds)
{
    ScopedRegistryDir registry;
    const TRun run = RunCli({ QStringLiteral("usb"), QStringLiteral("register"), QStringLiteral("ttyUSB7") });
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, QByteArray("/dev/ttyUSB7\n"));
    EXPECT_TRUE(run.Err.contains("/dev/ttyUSB7 does not exist now")) << run.Err.toStdString();
    const QByteArray stored = registry.readFile(QStringLiteral("HKEY_LOCAL_MACHINE"));
    EXPECT_TRUE(stored.contains("##?#USB#vorlo#1\\#]\n\"SymbolicLink\"=\"/dev/ttyUSB7\"")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("\"linked\"=dword:00000001")) << stored.toStdString();

    // The next run connects to it: it is named as the device that does not exist.
    const TRun next = RunCli({ QStringLiteral("--port"), QStringLiteral("/dev/vorlo-no-such-console"), QStringLiteral("search") });
    EXPECT_EQ(next.Status, 1);
    EXPECT_TRUE(next.Err.contains("/dev/ttyUSB7 does not exist")) << next.Err.toStdString();
}

TEST(CliProgram, APullIntoAFolderThatCannotBeMadeFailsFirst)
{
    ScopedRegistryDir registry;
    QTemporaryDir local;
    QFile blocker(local.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const TRun run = RunCli({ QStringLiteral("pull"), local.filePath(QStringLiteral("file/backup")) });
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.startsWith("vorlo-frim-cli: cannot create the folder ")) << run.Err.toStdString();
}

} // namespace
