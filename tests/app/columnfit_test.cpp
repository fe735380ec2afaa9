// How the Library table shares its width: fixed columns keep theirs, the
// shared ones get their least, then what their texts want by weight, then
// the rest by weight, filling the view to the pixel; a view too narrow scrolls.

#include "app/columnfit.h"

#include <gtest/gtest.h>

#include <numeric>

TEST(ColumnFit, FixedKeepTheirsSharedFillTheRestByWeight)
{
    // Title (weight 3), two tag columns (1 each), Fid, Size, Disk (fixed).
    const QList<TColumnRoom> library = {
        { 80, 300, 3 }, { 60, 120, 1 }, { 60, 70, 1 }, { 50, 50, 0 }, { 60, 60, 0 }, { 35, 35, 0 },
    };
    const struct {
        const char* Name;
        QList<TColumnRoom> Columns;
        int Room;
        QList<int> Widths;
    } cases[] = {
        { "too narrow: every least, the view scrolls", library, 300, { 80, 60, 60, 50, 60, 35 } },
        { "exactly the least", library, 345, { 80, 60, 60, 50, 60, 35 } },
        // 100 over the least: 60, 20 and 10 (its want), then 7 and 2 of the 10 left, the odd one to the title.
        { "wants by weight", library, 445, { 80 + 60 + 7 + 1, 60 + 20 + 2, 60 + 10, 50, 60, 35 } },
        // 800 over: the wants (220, 60, 10), then 510 by weight 3:1:1.
        { "every want met, the rest by weight", library, 1145, { 300 + 306, 120 + 102, 70 + 102, 50, 60, 35 } },
        { "odd pixels to the title", { { 10, 10, 1 }, { 10, 10, 1 } }, 23, { 12, 11 } },
        // 200 over: 150 and 10 (its want), then the 40 left to the title, which still wants.
        { "a dragged column is a fixed one", { { 80, 300, 3 }, { 260, 260, 0 }, { 60, 70, 1 } }, 600,
          { 80 + 150 + 40, 260, 60 + 10 } },
        { "no shared column: the fixed ones as they are", { { 50, 50, 0 }, { 60, 60, 0 } }, 500, { 50, 60 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QList<int> widths = FitColumnWidths(c.Columns, c.Room);
        const int least = std::accumulate(c.Columns.cbegin(), c.Columns.cend(), 0,
                                          [](int sum, const TColumnRoom& r) { return sum + r.Least; });
        const bool shared = std::any_of(c.Columns.cbegin(), c.Columns.cend(), [](const TColumnRoom& r) { return r.Weight > 0; });
        EXPECT_EQ(std::accumulate(widths.cbegin(), widths.cend(), 0), shared ? std::max(c.Room, least) : least);
        for (qsizetype i = 0; i < widths.size(); ++i) {
            EXPECT_GE(widths[i], c.Columns[i].Least) << i;
            if (c.Columns[i].Weight == 0)
                EXPECT_EQ(widths[i], c.Columns[i].Least) << i;
        }
        if (!c.Widths.isEmpty())
            EXPECT_EQ(widths, c.Widths);
    }
}
