#pragma once
// What the console's control events ask of a run on Windows; see stopsignals.h.

#include "cli/stopsignals.h"

#include <windows.h>

enum class TConsoleEventAction {
    ceaNone,   // not one of ours: the next handler's
    ceaStop,   // Ctrl+C, Ctrl+Break: the stop SIGINT is on Linux
    // The console window closes, the user logs off, the machine shuts down:
    // Windows ends the process a few seconds later whatever it does, too
    // little to leave command mode, which waits for the player. The run ends
    // at once and types nothing more.
    ceaEndNow,
};
TConsoleEventAction ConsoleEventAction(DWORD Event);
