#pragma once
// The command line's arguments as the program was given them, in UTF-8.

#include <QByteArray>
#include <QList>

namespace vorlo::cli {

// The arguments after the program's name. The platform's part
// (arguments_posix.cpp, arguments_win.cpp): on Linux argv's bytes as they
// are, which a terminal in UTF-8 types as UTF-8; on Windows the command
// line's own text in UTF-8 (argv holds it in the ANSI code page, without the
// characters that page lacks).
QList<QByteArray> ProgramArguments(int argc, char** argv);

} // namespace vorlo::cli
