// The Library table's column widths; see columnfit.h.

#include "app/columnfit.h"

#include <algorithm>

QList<int> FitColumnWidths(const QList<TColumnRoom>& Columns, int Room)
{
    QList<int> widths;
    widths.reserve(Columns.size());
    int left = Room;
    for (const TColumnRoom& column : Columns) {
        widths.append(column.Least);
        left -= column.Least;
    }
    // The room left, handed out in rounds to the shared columns that still
    // want more, each its share by weight; a column that reaches its Want
    // leaves the rest of its share to the others in the next round.
    while (left > 0) {
        int weights = 0;
        for (qsizetype i = 0; i < Columns.size(); ++i)
            if (Columns[i].Weight > 0 && widths[i] < Columns[i].Want)
                weights += Columns[i].Weight;
        if (weights == 0)
            break;
        int given = 0;
        const int round = left;
        for (qsizetype i = 0; i < Columns.size(); ++i) {
            if (Columns[i].Weight <= 0 || widths[i] >= Columns[i].Want)
                continue;
            const int share = std::min(round * Columns[i].Weight / weights, Columns[i].Want - widths[i]);
            widths[i] += share;
            given += share;
        }
        left -= given;
        if (given == 0)
            break; // shares rounded down to nothing: the odd pixels go below
    }
    if (left > 0) {
        const auto first = std::find_if(Columns.cbegin(), Columns.cend(), [](const TColumnRoom& c) { return c.Weight > 0; });
        if (first != Columns.cend())
            widths[first - Columns.cbegin()] += left;
    }
    return widths;
}
