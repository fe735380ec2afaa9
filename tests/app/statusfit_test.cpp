// How the second status panel shows a detail in the room it has: the whole
// detail, else its short form, and the progress bar only beside text that fits.

#include "app/statusfit.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusFit, TheWholeDetailFirstThenWithoutTheBarThenTheShortForm)
{
    const struct {
        const char* name;
        int withBar, withoutBar, whole, shortWidth;
        bool barWanted;
        bool useShort, showBar;
    } cases[] = {
        { "fits beside the bar", 300, 386, 300, 190, true, false, true },
        { "fits only without the bar", 299, 385, 300, 190, true, false, false },
        { "the short form beside the bar", 199, 285, 300, 190, true, true, true },
        { "the short form without the bar", 150, 236, 300, 190, true, true, false },
        { "even the short form is cut", 100, 186, 300, 190, true, true, false },
        { "no bar wanted, the whole fits", 300, 300, 300, 190, false, false, false },
        { "no bar wanted, the short form", 300, 299, 300, 190, false, true, false },
        { "no short form: the bar goes if that makes room", 299, 385, 300, -1, true, false, false },
        { "no short form, cut anyway: the bar stays", 100, 186, 300, -1, true, false, true },
        { "no short form, no bar", 100, 186, 300, -1, false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TStatusFit fit = FitStatus(c.withBar, c.withoutBar, c.whole, c.shortWidth, c.barWanted);
        EXPECT_EQ(fit.Short, c.useShort);
        EXPECT_EQ(fit.ShowBar, c.showBar);
    }
}

} // namespace
