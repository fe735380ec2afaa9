#include "support/support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace vorlo::test {

void PrepareTestProcess()
{
    static QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    static QTemporaryDir registryDir;
    qputenv("VORLO_FRIM_REGISTRY_DIR", QFile::encodeName(registryDir.path()));
    static QTemporaryDir cacheDir;
    qputenv("VORLO_FRIM_CACHE_DIR", QFile::encodeName(cacheDir.path()));
}

ScopedRegistryDir::ScopedRegistryDir()
    : FPrevious(qgetenv("VORLO_FRIM_REGISTRY_DIR"))
{
    qputenv("VORLO_FRIM_REGISTRY_DIR", QFile::encodeName(FDir.path()));
}

ScopedRegistryDir::~ScopedRegistryDir()
{
    qputenv("VORLO_FRIM_REGISTRY_DIR", FPrevious);
}

void ScopedRegistryDir::writeFile(const QString& root, const QByteArray& content) const
{
    QFile file(FDir.path() + QLatin1Char('/') + root + QStringLiteral(".reg"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QByteArray ScopedRegistryDir::readFile(const QString& root) const
{
    QFile file(FDir.path() + QLatin1Char('/') + root + QStringLiteral(".reg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void ScopedRegistryDir::writePlayerUsb(const QString& DevicePath) const
{
    const QByteArray classKey = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
                                "{248f0d00-0f88-11d3-9129-00104b62b7d4}";
    const QByteArray instance = classKey + "\\test-player";
    writeFile(QStringLiteral("HKEY_LOCAL_MACHINE"),
              "Windows Registry Editor Version 5.00\n\n"
              + classKey + "]\n\n"
              + instance + "]\n\n"
              + instance + "\\#]\n\"SymbolicLink\"=\"" + QFile::encodeName(DevicePath) + "\"\n\n"
              + instance + "\\#\\Control]\n\"linked\"=dword:00000001\n");
}

PtyPair::PtyPair()
{
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (FMaster < 0)
        return;
    if (::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) {
        ::close(FMaster);
        FMaster = -1;
        return;
    }
    FSlavePath = QString::fromLocal8Bit(::ptsname(FMaster));
    // Holding the slave open keeps the master readable until the code under test opens it.
    FSlaveKeep = ::open(::ptsname(FMaster), O_RDWR | O_NOCTTY | O_NONBLOCK);
    makeRaw();
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (FSlaveKeep >= 0)
        ::close(FSlaveKeep);
}

void PtyPair::makeRaw()
{
    if (FSlaveKeep < 0)
        return;
    termios tio {};
    if (::tcgetattr(FSlaveKeep, &tio) != 0)
        return;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(FSlaveKeep, TCSANOW, &tio);
}

void PtyPair::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size() && FMaster >= 0) {
        const ssize_t n = ::write(FMaster, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p { FMaster, POLLOUT, 0 };
            ::poll(&p, 1, 100);
        } else {
            break;
        }
    }
}

QByteArray PtyPair::read(int atLeast, std::chrono::milliseconds timeout)
{
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (FMaster >= 0 && out.size() < atLeast && timer.elapsed() < timeout.count()) {
        pollfd p { FMaster, POLLIN, 0 };
        const int left = int(timeout.count() - timer.elapsed());
        if (::poll(&p, 1, qMax(1, qMin(left, 50))) > 0 && (p.revents & POLLIN)) {
            char buf[8192];
            const ssize_t n = ::read(FMaster, buf, sizeof buf);
            if (n > 0)
                out.append(buf, n);
        }
        QCoreApplication::processEvents();
    }
    return out;
}

void PtyPair::closeMaster()
{
    if (FMaster >= 0) {
        ::close(FMaster);
        FMaster = -1;
    }
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeout.count())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void processEventsFor(std::chrono::milliseconds time)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < time.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

WhenSeen::WhenSeen(std::function<bool()> condition, std::function<void()> action)
    : FCondition(std::move(condition))
    , FAction(std::move(action))
{
    FTimer.setInterval(5);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
        if (!FDone && FCondition()) {
            FDone = true;
            FTimer.stop();
            FAction();
        }
    });
    FTimer.start();
}

ProgramRun runWithoutDisplay(const QString& program, const QStringList& args, std::chrono::milliseconds timeout)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(QLatin1String(name));
    process.setProcessEnvironment(env);
    process.start(program, args);
    return finishProgram(process, timeout);
}

ProgramRun finishProgram(QProcess& process, std::chrono::milliseconds timeout)
{
    ProgramRun run;
    run.Finished = process.waitForFinished(int(timeout.count()));
    if (!run.Finished) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}

std::string TestName(const char* RowName)
{
    std::string name = RowName;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

} // namespace vorlo::test
