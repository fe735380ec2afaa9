// The Library table's column widths; see columnfit.h.

#include "app/columnfit.h"

#include <algorithm>

namespace {

// Hands out Left pixels to the shared columns that Takes, each its share by
// weight, in rounds (a column that stops taking leaves the rest of its share
// to the others); returns what is left (the shares' odd pixels).
template <typename Limit>
int ShareOut(const QList<TColumnRoom>& Columns, QList<int>& Widths, int Left, Limit Takes)
{
    while (Left > 0) {
        int weights = 0;
        for (qsizetype i = 0; i < Columns.size(); ++i)
            if (Columns[i].Weight > 0 && Takes(i) > 0)
                weights += Columns[i].Weight;
        if (weights == 0)
            break;
        int given = 0;
        const int round = Left;
        for (qsizetype i = 0; i < Columns.size(); ++i) {
            if (Columns[i].Weight <= 0 || Takes(i) <= 0)
                continue;
            const int share = std::min(round * Columns[i].Weight / weights, Takes(i));
            Widths[i] += share;
            given += share;
        }
        Left -= given;
        if (given == 0)
            break;
    }
    return Left;
}

} // namespace

QList<int> FitColumnWidths(const QList<TColumnRoom>& Columns, int Room)
{
    QList<int> widths;
    widths.reserve(Columns.size());
    int left = Room;
    for (const TColumnRoom& column : Columns) {
        widths.append(column.Least);
        left -= column.Least;
    }
    // First up to what each one's texts want, then the rest by weight alike.
    left = ShareOut(Columns, widths, left, [&](qsizetype i) { return Columns[i].Want - widths[i]; });
    left = ShareOut(Columns, widths, left, [](qsizetype) { return 1 << 30; });
    if (left > 0) {
        const auto first = std::find_if(Columns.cbegin(), Columns.cend(), [](const TColumnRoom& c) { return c.Weight > 0; });
        if (first != Columns.cend())
            widths[first - Columns.cbegin()] += left;
    }
    return widths;
}
