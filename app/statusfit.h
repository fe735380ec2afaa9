#pragma once
// How the second status panel shows its detail when the window is narrow:
// the whole detail, else its short form (a run's progress has one), and the
// download's progress bar beside it only while the text it shows still fits.
// A plain function of widths in pixels, so tests decide it without a window.

struct TStatusFit {
    bool Short = false;   // the short form instead of the whole detail
    bool ShowBar = false; // the progress bar beside the panel
};

// RoomWithBar and RoomWithoutBar: the panel's width with the progress bar
// shown and without it. ShortWidth is -1 when the detail has no short form.
TStatusFit FitStatus(int RoomWithBar, int RoomWithoutBar, int WholeWidth, int ShortWidth, bool BarWanted);
