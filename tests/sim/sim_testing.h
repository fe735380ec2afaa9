#pragma once
// Helpers of the simulator tests: running a line in the simulated shell, the
// same line in a real bash with the GNU tools, and small file fixtures.

#include "sim/shell.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

// Failure messages show byte strings as escaped text, not as arrays of bytes.
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << ::testing::PrintToString(bytes.toStdString());
}

namespace vorlo::sim::test {

struct TRunResult {
    QByteArray Out;
    QByteArray Err;
    int Status = -1;
};

// Runs `line` in the simulated shell with its standard output sent to
// /dev/usb, so output and errors are told apart.
inline TRunResult RunSim(TSimShell& shell, const QByteArray& line)
{
    TSimBufferOutput console;
    TSimBufferOutput usb;
    const TSimShellIo io { &console, &usb, nullptr };
    shell.RunLine(line + " > /dev/usb", io);
    return { usb.Data, console.Data, shell.LastStatus() };
}

// Runs `line` in the simulated shell as typed, everything on the console.
inline TRunResult RunSimConsole(TSimShell& shell, const QByteArray& line)
{
    TSimBufferOutput console;
    TSimBufferOutput usb;
    const TSimShellIo io { &console, &usb, nullptr };
    shell.RunLine(line, io);
    return { usb.Data, console.Data, shell.LastStatus() };
}

// Runs `line` with the real bash and the real GNU tools in `folder`, C locale.
// The line goes through a script file, so every byte reaches bash unchanged.
inline TRunResult RunReal(const QString& folder, const QByteArray& line)
{
    QTemporaryDir scriptFolder;
    const QString script = scriptFolder.path() + QStringLiteral("/line.sh");
    {
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(line + '\n');
    }
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.remove(QStringLiteral("POSIXLY_CORRECT"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("/bin/bash"), { script });
    process.waitForFinished(30000);
    return { process.readAllStandardOutput(), process.readAllStandardError(), process.exitCode() };
}

// `name` is a host path in bytes, so file names may hold any byte (Latin-1 names).
inline bool WriteFile(const QByteArray& name, const QByteArray& content, time_t mtime = 0)
{
    const int handle = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (handle < 0)
        return false;
    const bool ok = ::write(handle, content.constData(), size_t(content.size())) == content.size();
    ::close(handle);
    if (mtime != 0) {
        const timespec times[2] = { { mtime, 0 }, { mtime, 0 } };
        ::utimensat(AT_FDCWD, name.constData(), times, 0);
    }
    return ok;
}

inline bool WriteFile(const QString& path, const QByteArray& content, time_t mtime = 0)
{
    return WriteFile(QFile::encodeName(path), content, mtime);
}

inline QByteArray ReadFile(const QString& path)
{
    const int handle = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    if (handle < 0)
        return "<missing>";
    QByteArray content;
    char buffer[65536];
    for (ssize_t n; (n = ::read(handle, buffer, sizeof buffer)) > 0;)
        content.append(buffer, n);
    ::close(handle);
    return content;
}

inline bool Exists(const QString& path)
{
    struct stat st {};
    return ::lstat(path.toLocal8Bit().constData(), &st) == 0;
}

} // namespace vorlo::sim::test
