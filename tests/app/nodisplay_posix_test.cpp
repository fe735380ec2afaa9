// The window program started where no display can be reached (Linux: no
// DISPLAY, no WAYLAND_DISPLAY). Windows always has its desktop.

#include "support/support.h"

#include <gtest/gtest.h>

namespace {

using vorlo::test::runWithoutDisplay;

const QString Program = QStringLiteral(VORLO_FRIM_PATH);

TEST(CommandLine, WithoutADisplayItSaysWhatIsMissingAndWhatWorksWithoutOne)
{
    const auto run = runWithoutDisplay(Program, {});
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, QByteArray());
    EXPECT_EQ(run.Err.toStdString(),
              "vorlo-frim: no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
              "vorlo-frim needs a display: start it in a desktop session. vorlo-frim-cli does the same work from a "
              "terminal and needs none (vorlo-frim-cli --help).\n");
}

} // namespace
