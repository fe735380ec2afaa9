// vorlo-frim --help and --version: printed without a display, the program's
// exit status 0; Qt's own options still work and other arguments are ignored.
// Without a display the program says so in its own words and ends with 1.

#include "app/nodisplay.h"
#include "support/support.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using vorlo::test::runWithoutDisplay;

// Both macros come from the build, so the tests start the program that was built and expect the
// version it was built with.
const QString Program = QStringLiteral(VORLO_FRIM_PATH);
const QByteArray Version = "vorlo-frim " VORLO_VERSION "\n";

TEST(CommandLine, HelpAndVersionPrintAndEndWithoutADisplay)
{
    const struct {
        QStringList Args;
        bool Help; // else the version
    } cases[] = {
        { { "--help" }, true },
        { { "-h" }, true },
        { { "--version" }, false },
        { { "-v" }, false },
        // Qt's own options and unknown arguments do not get in the way.
        { { "-platform", "offscreen", "--version" }, false },
        { { "--no-such-option", "file.txt", "--help" }, true },
        { { "-reverse", "--version" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const auto run = runWithoutDisplay(Program, c.Args);
        // Checked first, because a program that opened its window would not end by itself, and its
        // status and output would then say nothing.
        ASSERT_TRUE(run.Finished);
        EXPECT_EQ(run.Status, 0);
        // Nothing on the error output either, so an unknown option such as --no-such-option brings
        // no complaint.
        EXPECT_EQ(run.Err, QByteArray());
        if (c.Help) {
            // Only the first line and a few words of the help are pinned, so the rest of its text
            // may change. The version below is compared whole, line end included.
            EXPECT_TRUE(run.Out.startsWith("Usage: vorlo-frim [options]\n")) << run.Out.toStdString();
            for (const char* part : { "-h, --help", "-v, --version", "VORLO_FRIM_REGISTRY_DIR", "-platform" })
                EXPECT_TRUE(run.Out.contains(part)) << part << " in:\n" << run.Out.toStdString();
        } else {
            EXPECT_EQ(run.Out, Version);
        }
    }
}

TEST(CommandLine, OtherArgumentsOpenTheWindowAsBeforeAndQtsPlatformOptionWorks)
{
    // No display in the environment: only -platform makes the window possible.
    QTemporaryDir registry;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too, since it would choose a platform just as -platform does.
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(QLatin1String(name));
    // Keeps the started program away from the settings of the user who runs the tests.
    env.insert(QStringLiteral("VORLO_FRIM_REGISTRY_DIR"), registry.path());
    process.setProcessEnvironment(env);
    process.start(Program, { QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--frobnicate"),
                             QStringLiteral("some-file") });
    ASSERT_TRUE(process.waitForStarted());
    // Passing means waitForFinished gives false: the program is still running after 1500 ms, so it
    // neither refused the unknown arguments nor failed for want of a display.
    EXPECT_FALSE(process.waitForFinished(1500)) << "ended: " << process.readAllStandardError().toStdString();
    process.kill();
    // Waits for the killed process to be gone, since destroying a QProcess that still runs brings
    // a warning.
    process.waitForFinished();
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
}

TEST(CommandLine, NoDisplayTextNamesWhatTheEnvironmentNamed)
{
    const QString tail = QStringLiteral("vorlo-frim needs a display: start it in a desktop session. vorlo-frim-cli "
                                        "does the same work from a terminal and needs none (vorlo-frim-cli --help).\n");
    // All cases pass this same message. The first expects it to be left out, because there the
    // environment named no display.
    const QStringList qt = { QStringLiteral("could not connect to display :77") };
    const struct {
        // An empty value is left out of the brackets: with only Display set the text says
        // (DISPLAY=:77), with the other two set it names both, parted by a comma.
        QString Display, Wayland, Platform;
        QString First; // what comes before the tail
    } cases[] = {
        { {}, {}, {}, QStringLiteral("vorlo-frim: no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set.\n") },
        { QStringLiteral(":77"), {}, {},
          QStringLiteral("vorlo-frim: the window could not be opened (DISPLAY=:77).\n  could not connect to display :77\n") },
        { {}, QStringLiteral("wayland-0"), QStringLiteral("wayland"),
          QStringLiteral("vorlo-frim: the window could not be opened (WAYLAND_DISPLAY=wayland-0, QT_QPA_PLATFORM=wayland).\n"
                         "  could not connect to display :77\n") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.First.toStdString());
        EXPECT_EQ(NoDisplayText(c.Display, c.Wayland, c.Platform, qt).toStdString(), (c.First + tail).toStdString());
    }
}

} // namespace
