// The arguments on Linux: argv's bytes; see arguments.h.

#include "cli/arguments.h"

namespace vorlo::cli {

QList<QByteArray> ProgramArguments(int argc, char** argv)
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    return arguments;
}

} // namespace vorlo::cli
