// The program itself, without a player: its exit statuses, what goes to
// standard output and standard error, refusals made before anything is
// typed, and that it writes no settings except the device entry of usb register.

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

// The version is asked for after a command word, and it is still printed with status 0 instead of
// the search being run. The expected line is joined from literals at compile time, so it follows
// VORLO_VERSION.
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

// Status 2 is kept for a wrong command line and 1 for a command that failed. The whole of standard
// error is compared, hint included, and standard output must stay empty so that a script reading
// it gets nothing.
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

// The first three cases are faults in the file and end with 1. The last file is good but lacks
// --yes, which is a fault of the call and ends with 2.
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
        // Every case reuses the same file name, so the old content is cut off before the new one
        // is written.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.File);
        file.close();
        const TRun run = RunCli(QStringList { "config", "set", "new.ini" } + c.Extra, local.path());
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out, QByteArray());
        EXPECT_TRUE(run.Err.startsWith("vorlo-frim-cli: ")) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(c.Err)) << run.Err.toStdString();
        // Exactly one line feed means one message on one line, with no usage hint after it, even
        // for status 2.
        EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
    }
    EXPECT_TRUE(Files(registry.path()).isEmpty()) << "no settings written";
}

TEST(CliProgram, AConsolePortThatCannotOpenIsNamed)
{
    ScopedRegistryDir registry;
    // The USB side is a working pty, so the console port is the only device that can fail and the
    // message has to name it.
    vorlo::test::PtyPair usb;
    ASSERT_TRUE(usb.ok());
    const TRun run = RunCli({ QStringLiteral("--port"), QStringLiteral("/dev/vorlo-no-such-console"), QStringLiteral("--usb"),
                           usb.slavePath(), QStringLiteral("get"), QStringLiteral("/drive0/fids/1230") });
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, QByteArray());
    EXPECT_TRUE(run.Err.contains("/dev/vorlo-no-such-console")) << run.Err.toStdString();
}

TEST(CliProgram, APullIntoAFolderThatCannotBeMadeFailsFirst)
{
    ScopedRegistryDir registry;
    QTemporaryDir local;
    // A plain file stands where the parent folder should be. Creating a folder below it fails for
    // any user, root included, which a test based on permissions could not promise.
    QFile blocker(local.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // No port is given and none is stored, so getting the folder's error shows that the folder is
    // tried before the port.
    const TRun run = RunCli({ QStringLiteral("pull"), local.filePath(QStringLiteral("file/backup")) });
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.startsWith("vorlo-frim-cli: cannot create the folder ")) << run.Err.toStdString();
}

} // namespace
