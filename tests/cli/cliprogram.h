#pragma once
// Running vorlo-frim-cli itself, for the tests of the program.

#include "support/support.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

namespace vorlo::test {

using TRun = ProgramRun;

// Runs the program with standard input from a pipe (no terminal) and the
// settings in the test's registry folder.
inline TRun RunCli(const QStringList& args, const QString& folder = QString())
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(QStringLiteral(VORLO_FRIM_CLI_PATH), args);
    process.closeWriteChannel();
    return finishProgram(process, std::chrono::seconds(30));
}

// The files in a folder (the settings a run may have written).
inline QStringList Files(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace vorlo::test
