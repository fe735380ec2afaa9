// The player under Wine. A Windows program cannot start a Linux one and wait
// for it, so a service on the Linux side (scripts/windows/wine-player.sh, a
// CTest fixture) starts and stops the player for the tests, in the folder
// that VORLO_WINE_PLAYER names:
//
//   the test writes  requests/ID.request   "start", the registry file, the
//                                          image, the run folder (Windows
//                                          paths), then the extra arguments;
//                                          or "stop" and the run folder; or
//                                          "generate", a kind of catalogue
//                                          image and its folder (the
//                                          simulator writes it)
//   the service      requests/ID.reply     "status=N", and for a start
//                                          "console=COMn" and "usb=PATH";
//                                          "error=..." lines when it failed
//
// Each file appears whole (written beside its name, then renamed). The
// service points the fixed names it answers with at the new player's ptys:
// the COM port, and the USB device path that the player's registry entry
// then holds in the form Windows gives it. The tests sharing them take turns
// (a CTest resource lock).

#include "player.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QThread>

#include <atomic>
#include <csignal>

#include <windows.h>

namespace vorlo::test {

namespace {

struct TReply {
    bool Answered = false;
    int Status = -1;
    QString Console;
    QString Usb;
    QString Error;
};

// Sends one request to the service and waits for its reply.
TReply AskService(const QStringList& request, int timeoutMs)
{
    TReply reply;
    const QString folder = qEnvironmentVariable("VORLO_WINE_PLAYER");
    if (folder.isEmpty()) {
        reply.Error = QStringLiteral("VORLO_WINE_PLAYER names no player service");
        return reply;
    }
    static std::atomic<int> counter { 0 };
    const QString id = QStringLiteral("%1-%2").arg(::GetCurrentProcessId()).arg(++counter);
    const QString base = folder + QStringLiteral("/requests/") + id;
    QSaveFile file(base + QStringLiteral(".request"));
    if (!file.open(QIODevice::WriteOnly) || file.write(request.join(QLatin1Char('\n')).toUtf8() + '\n') < 0
        || !file.commit()) {
        reply.Error = QStringLiteral("cannot write the request to the player service in ") + folder;
        return reply;
    }
    QFile answer(base + QStringLiteral(".reply"));
    QElapsedTimer timer;
    timer.start();
    while (!answer.exists()) {
        if (timer.elapsed() > timeoutMs) {
            reply.Error = QStringLiteral("the player service did not answer (is its fixture running?)");
            return reply;
        }
        QThread::msleep(20);
    }
    if (!answer.open(QIODevice::ReadOnly)) {
        reply.Error = QStringLiteral("cannot read the player service's reply");
        return reply;
    }
    reply.Answered = true;
    for (const QByteArray& line : answer.readAll().split('\n')) {
        if (line.startsWith("status="))
            reply.Status = line.mid(7).toInt();
        else if (line.startsWith("console="))
            reply.Console = QString::fromUtf8(line.mid(8));
        else if (line.startsWith("usb="))
            reply.Usb = QString::fromUtf8(line.mid(4));
        else if (line.startsWith("error="))
            reply.Error += QString::fromUtf8(line.mid(6)) + QLatin1Char('\n');
    }
    answer.close();
    answer.remove();
    return reply;
}

std::wstring Wide(const QString& text)
{
    return QDir::toNativeSeparators(text).toStdWString();
}

} // namespace

Player::Player(const PlayerImage& image, const QString& registryFolder, const QStringList& extraStartArgs)
{
    const TReply reply = AskService(QStringList { QStringLiteral("start"), registryFolder + QStringLiteral("/HKEY_LOCAL_MACHINE.reg"),
                                                  image.path(), FRun.path() }
                                        + extraStartArgs,
                                    90000);
    if (!reply.Answered || reply.Status != 0) {
        FError = QStringLiteral("player did not start: ") + reply.Error;
        return;
    }
    FConsole = reply.Console;
    FUsb = reply.Usb;
    FStarted = !FConsole.isEmpty() && !FUsb.isEmpty();
    if (!FStarted) {
        FError = QStringLiteral("the player service named no console and USB device");
        return;
    }
    // The tool must find the device as Windows names it, not by the pty's
    // Linux path (which Wine would open as well, from a Z: folder).
    QFile registry(registryFolder + QStringLiteral("/HKEY_LOCAL_MACHINE.reg"));
    QByteArray link = FUsb.toUtf8();
    link.replace('\\', "\\\\");
    if (!registry.open(QIODevice::ReadOnly) || !registry.readAll().contains("\"SymbolicLink\"=\"" + link + '"')) {
        FError = QStringLiteral("the player's registry entry does not name its device as ") + FUsb;
        stop();
    }
}

void Player::stop()
{
    if (!FStarted)
        return;
    FStarted = false;
    AskService({ QStringLiteral("stop"), FRun.path() }, 60000);
}

struct ConsoleProbe::TImpl {
    HANDLE Port = INVALID_HANDLE_VALUE;
};

ConsoleProbe::ConsoleProbe(const QString& consolePath)
    : F(std::make_unique<TImpl>())
{
    F->Port = ::CreateFileW(Wide(QStringLiteral("\\\\.\\") + consolePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    if (F->Port == INVALID_HANDLE_VALUE)
        return;
    DCB dcb {};
    dcb.DCBlength = sizeof dcb;
    if (::GetCommState(F->Port, &dcb)) {
        dcb.BaudRate = CBR_115200;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fOutX = dcb.fInX = FALSE;
        ::SetCommState(F->Port, &dcb);
    }
    // A read returns at once with what is there.
    COMMTIMEOUTS timeouts {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    ::SetCommTimeouts(F->Port, &timeouts);
    ::PurgeComm(F->Port, PURGE_RXCLEAR);
}

ConsoleProbe::~ConsoleProbe()
{
    if (F->Port != INVALID_HANDLE_VALUE)
        ::CloseHandle(F->Port);
}

bool ConsoleProbe::ok() const
{
    return F->Port != INVALID_HANDLE_VALUE;
}

void ConsoleProbe::Type(const QByteArray& line)
{
    const QByteArray bytes = line + '\r';
    DWORD written = 0;
    ::WriteFile(F->Port, bytes.constData(), DWORD(bytes.size()), &written, nullptr);
}

QByteArray ConsoleProbe::ReadUntil(const QByteArray& text, int ms)
{
    QByteArray seen;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms && (text.isEmpty() || !seen.contains(text))) {
        char buffer[4096];
        DWORD got = 0;
        if (::ReadFile(F->Port, buffer, sizeof buffer, &got, nullptr) && got > 0)
            seen.append(buffer, qsizetype(got));
        else
            ::Sleep(20);
    }
    return seen;
}

namespace {

// The test's own answer to the Ctrl+C it sends to its console: taken, so
// only the program it started stops.
BOOL WINAPI IgnoreCtrlC(DWORD event)
{
    return event == CTRL_C_EVENT ? TRUE : FALSE;
}

} // namespace

bool StopSignalSupported(int signal)
{
    // Ctrl+C reaches every program attached to a console. Windows has no
    // SIGTERM, and Wine sends no Ctrl+Break.
    return signal == SIGINT;
}

void PrepareForStopSignals(QProcess& process)
{
    // A console of the test's own, which the program shares: Ctrl+C is then
    // typed there. (Started without a console window of its own, it would
    // get none and no Ctrl+C.)
    static const bool consoleMade = [] {
        ::FreeConsole();
        const bool made = ::AllocConsole() != FALSE;
        ::SetConsoleCtrlHandler(IgnoreCtrlC, TRUE);
        return made;
    }();
    Q_UNUSED(consoleMade);
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* arguments) { arguments->flags &= ~DWORD(CREATE_NO_WINDOW); });
}

void SendStopSignal(QProcess& process, int signal)
{
    Q_UNUSED(process);
    if (signal == SIGINT)
        ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
}

QString GenerateCatalogImage(const QString& kind, const QString& folder)
{
    const TReply reply = AskService({ QStringLiteral("generate"), kind, folder }, 60000);
    return reply.Answered && reply.Status == 0 ? QString() : QStringLiteral("generate failed: ") + reply.Error;
}

QString MissingPortName()
{
    return QStringLiteral("COM199");
}

} // namespace vorlo::test
