#include "app/statusfit.h"

TStatusFit FitStatus(int RoomWithBar, int RoomWithoutBar, int WholeWidth, int ShortWidth, bool BarWanted)
{
    const bool hasShort = ShortWidth >= 0;
    if (!BarWanted)
        return { hasShort && WholeWidth > RoomWithoutBar, false };
    if (WholeWidth <= RoomWithBar)
        return { false, true };
    if (WholeWidth <= RoomWithoutBar)
        return { false, false };
    if (hasShort && ShortWidth <= RoomWithBar)
        return { true, true };
    // The text needs all the room there is; the bar stays only for a detail
    // that is cut anyway.
    return { hasShort, !hasShort };
}
