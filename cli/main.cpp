// vorlo-frim-cli: the command line's entry. --help, --version and bad usage
// are answered before anything else exists; every other command runs on a
// core application, without a display.

#include "cli/arguments.h"
#include "cli/clirun.h"
#include "cli/commandline.h"
#include "cli/terminal.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace vorlo::cli;
    PrepareStandardStreams();
    const TCliParse parse = ParseCliArguments(ProgramArguments(argc, argv));
    if (!parse.Error.isEmpty()) {
        std::fprintf(stderr, "vorlo-frim-cli: %s\n%s\n", parse.Error.toLocal8Bit().constData(),
                     CliUsageHint().toLocal8Bit().constData());
        return kExitUsage;
    }
    if (parse.Command.Action == TCliAction::caHelp) {
        std::fputs(CliHelpText().toLocal8Bit().constData(), stdout);
        return kExitOk;
    }
    if (parse.Command.Action == TCliAction::caVersion) {
        std::printf("%s\n", CliVersionText().toLocal8Bit().constData());
        return kExitOk;
    }
    QCoreApplication app(argc, argv);
    return RunCliCommand(parse.Command);
}
