#pragma once
// How the Library table shares its width among its columns: a plain function,
// so the rule is tested without a window.

#include <QList>

struct TColumnRoom {
    int Least = 0;       // never narrower (a shared column: its header, or its texts when they are short)
    int Want = 0;        // a shared column needs no more for its widest text
    int Weight = 0;      // 0: a fixed column that keeps Least (Fid, Size, Disk, one the user dragged)
};

// The widths of Columns in a view Room pixels wide. Fixed columns keep their
// Least; the shared ones (Weight > 0) get their Least, then the room left in
// proportion to their weights up to their Want, then what is still left in
// proportion to their weights again; the odd pixels go to the first shared
// column (the title), so the columns fill the view exactly. When the room is
// too small, every column keeps its Least and the view scrolls.
QList<int> FitColumnWidths(const QList<TColumnRoom>& Columns, int Room);
