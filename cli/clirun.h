#pragma once
// One run of vorlo-frim-cli: reads the settings, brings up both links and
// command mode, runs the command on the session, and leaves the player in
// command mode no longer, whatever happened (an error, SIGINT, SIGTERM).

#include "cli/commandline.h"

// Runs Command (not --help or --version) and returns the exit status. A
// QCoreApplication must exist.
int RunCliCommand(const vorlo::cli::TCliCommand& Command);
