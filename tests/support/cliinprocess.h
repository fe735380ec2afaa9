#pragma once
// vorlo-frim-cli's command run in the test's own process, as its main runs
// it, standard output and error caught in files: so a test can put its own
// free-space figure or file writer in place. Header only, for the test
// programs that link the command line's library.

#include "cli/clirun.h"
#include "cli/commandline.h"

#include <QByteArray>
#include <QList>
#include <QTemporaryFile>

#include <cstdio>

#include <unistd.h>

namespace vorlo::test {

struct TCliResult {
    int Status = -1;
    QByteArray Out;
    QByteArray Err;
};

inline TCliResult RunCliInProcess(const QList<QByteArray>& Arguments)
{
    const vorlo::cli::TCliParse parse = vorlo::cli::ParseCliArguments(Arguments);
    if (!parse.Error.isEmpty())
        return { vorlo::cli::kExitUsage, {}, parse.Error.toUtf8() };
    QTemporaryFile out, err;
    if (!out.open() || !err.open())
        return {};
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(STDOUT_FILENO), savedErr = ::dup(STDERR_FILENO);
    ::dup2(out.handle(), STDOUT_FILENO);
    ::dup2(err.handle(), STDERR_FILENO);
    TCliResult result;
    result.Status = RunCliCommand(parse.Command);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);
    out.seek(0);
    err.seek(0);
    result.Out = out.readAll();
    result.Err = err.readAll();
    return result;
}

} // namespace vorlo::test
