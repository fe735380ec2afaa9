// The arguments on Windows: the command line's UTF-16 text in UTF-8; see arguments.h.

#include "cli/arguments.h"

#include <QString>

#include <windows.h>
#include <shellapi.h>

namespace vorlo::cli {

QList<QByteArray> ProgramArguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) {
        // Not expected; argv in the ANSI code page is the best there is then.
        QList<QByteArray> arguments;
        for (int i = 1; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]).toUtf8());
        return arguments;
    }
    QList<QByteArray> arguments;
    for (int i = 1; i < count; ++i)
        arguments.append(QString::fromWCharArray(wide[i]).toUtf8());
    ::LocalFree(wide);
    return arguments;
}

} // namespace vorlo::cli
