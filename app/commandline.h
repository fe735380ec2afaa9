#pragma once
// The program's own command-line options, --help and --version: they print
// and end the program before the application object exists, so they need no
// display. Everything else is left alone: Qt's options (-platform, -style ...)
// go on to the application object, and other arguments are ignored.

#include <QString>
#include <QStringList>

#include <optional>

// "vorlo-frim 0.1.0": the name and the version of the build.
QString VersionText();

// The help text, with the usage, the options and the settings folder.
QString HelpText();

// What the arguments ask for before the window opens: the text to print and
// the exit status for --help and --version, nothing when the window should
// open. Arguments holds argv, the program's path first.
struct TCommandLineAnswer {
    QString Text;
    int ExitStatus = 0;
};
std::optional<TCommandLineAnswer> InfoOptionAnswer(const QStringList& Arguments);
