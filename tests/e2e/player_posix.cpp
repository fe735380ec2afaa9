// The player started and stopped by this process, the test's own raw line
// to its console, and stopping a program with a signal.

#include "player.h"

#include "support/support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace vorlo::test {

namespace {

// The variable may hold a program with arguments of its own, split at spaces outside double
// quotes. The built-in simulator path is one entry, so spaces in it do no harm. An empty list
// means there is nothing to start.
QStringList PlayerCommand()
{
    const QString cmd = qEnvironmentVariable("VORLO_PLAYER_CMD");
    if (!cmd.isEmpty())
        return QProcess::splitCommand(cmd);
#ifdef VORLO_SIM_PATH
    return { QStringLiteral(VORLO_SIM_PATH) };
#else
    return {};
#endif
}

} // namespace

// Runs the start command to its end and learns the two names from what it printed. The command
// must therefore return while the player itself goes on. Failures throw nothing: they leave
// FStarted false and a text in FError.
Player::Player(const PlayerImage& image, const QString& registryFolder, const QStringList& extraStartArgs)
{
    QStringList cmd = PlayerCommand();
    if (cmd.isEmpty()) {
        FError = QStringLiteral("no player command");
        return;
    }
    const QString program = cmd.takeFirst();
    QStringList args = cmd;
    // Arguments that came with the command stay in front of "start"; the extra ones follow it
    // directly, before the registry file and the two folders.
    args << QStringLiteral("start") << extraStartArgs << QStringLiteral("--registry")
         << registryFolder + QStringLiteral("/HKEY_LOCAL_MACHINE.reg") << image.path() << FRun.path();
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    // waitForFinished is also false when the program could not be launched, so that case ends here
    // too.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        FError = QStringLiteral("player did not start: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return;
    }
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        // 8 and 4 are the lengths of "console=" and "usb="; trimming drops a carriage return left
        // at the line's end.
        if (line.startsWith("console="))
            FConsole = QString::fromLocal8Bit(line.mid(8).trimmed());
        else if (line.startsWith("usb="))
            FUsb = QString::fromLocal8Bit(line.mid(4).trimmed());
    }
    FStarted = !FConsole.isEmpty() && !FUsb.isEmpty();
    if (!FStarted)
        FError = QStringLiteral("player printed no console= and usb= lines");
}

void Player::stop()
{
    if (!FStarted)
        return;
    // Cleared before the command runs, so an explicit stop() followed by the destructor sends just
    // one stop.
    FStarted = false;
    // The command is read afresh, so VORLO_PLAYER_CMD must still name the same player as at the
    // start.
    QStringList cmd = PlayerCommand();
    const QString program = cmd.takeFirst();
    QProcess p;
    p.start(program, cmd << QStringLiteral("stop") << FRun.path());
    p.waitForFinished(30000);
}

struct ConsoleProbe::TImpl {
    int Fd = -1;
};

ConsoleProbe::ConsoleProbe(const QString& consolePath)
    : F(std::make_unique<TImpl>())
{
    // O_NOCTTY keeps the console from becoming the test's controlling terminal; O_NONBLOCK lets
    // open and read return without waiting.
    F->Fd = ::open(QFile::encodeName(consolePath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio {};
    // Raw mode turns off echo, line editing and the translation of line ends, and the flush drops
    // input that came before the probe. ok() looks at the descriptor alone, not at whether these
    // settings took.
    if (F->Fd >= 0 && ::tcgetattr(F->Fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(F->Fd, TCSANOW, &tio);
        ::tcflush(F->Fd, TCIFLUSH);
    }
}

ConsoleProbe::~ConsoleProbe()
{
    if (F->Fd >= 0)
        ::close(F->Fd);
}

bool ConsoleProbe::ok() const
{
    return F->Fd >= 0;
}

void ConsoleProbe::Type(const QByteArray& line)
{
    (void)!::write(F->Fd, (line + '\r').constData(), size_t(line.size() + 1));
}

// The search covers all that has come so far, so a text split over two reads is still found. With
// an empty text it collects for the whole time. The caller must check the result, as a timeout
// returns what came just the same.
QByteArray ConsoleProbe::ReadUntil(const QByteArray& text, int ms)
{
    QByteArray seen;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms && (text.isEmpty() || !seen.contains(text))) {
        pollfd p { F->Fd, POLLIN, 0 };
        // Waits in slices of 20 ms, so that the time limit is looked at again even when the
        // console is silent.
        if (::poll(&p, 1, 20) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(F->Fd, buffer, sizeof buffer);
            if (n > 0)
                seen.append(buffer, n);
        }
    }
    return seen;
}

bool StopSignalSupported(int signal)
{
    return signal == SIGINT || signal == SIGTERM;
}

void PrepareForStopSignals(QProcess& process)
{
    // Nothing to set up here: kill() needs no more than the process id.
    Q_UNUSED(process);
}

// The process must still be running: processId() is 0 otherwise, and kill() with 0 signals the
// caller's whole process group.
void SendStopSignal(QProcess& process, int signal)
{
    ::kill(pid_t(process.processId()), signal);
}

QString GenerateCatalogImage(const QString& kind, const QString& folder)
{
#ifdef VORLO_SIM_PATH
    // Uses the built simulator even when VORLO_PLAYER_CMD names another player.
    const ProgramRun made = runWithoutDisplay(QStringLiteral(VORLO_SIM_PATH),
                                              { QStringLiteral("generate"), QStringLiteral("--catalog"), kind, folder });
    return made.Status == 0 ? QString() : QStringLiteral("generate failed: ") + QString::fromLocal8Bit(made.Err);
#else
    Q_UNUSED(kind);
    Q_UNUSED(folder);
    return QStringLiteral("no simulator built");
#endif
}

QString MissingPortName()
{
    return QStringLiteral("/nonexistent/ttyVORLO");
}

} // namespace vorlo::test
