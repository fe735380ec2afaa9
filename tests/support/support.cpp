/*
 * Gives a test process its own environment, writes and reads the registry store's files, and
 * offers helpers that wait on the Qt event loop or run another program. The folders are handed on
 * through environment variables, so PrepareTestProcess must run before anything reads them; a
 * ScopedRegistryDir then swaps the registry variable alone. The waits run events on the calling
 * thread, which is how the timer of a WhenSeen gets to fire during them.
 */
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

namespace vorlo::test {

void PrepareTestProcess()
{
    // Wine hands no variable whose name begins with QT_ to a program: a test
    // run under Wine passes them as VORLO_WINE_QT_... (a font folder, say).
    const QStringList names = QProcessEnvironment::systemEnvironment().keys();
    for (const QString& name : names) {
        // Drops the 11 characters of the prefix: VORLO_WINE_QT_QPA_FONTDIR is set again as
        // QT_QPA_FONTDIR, with the same value.
        if (name.startsWith(QLatin1String("VORLO_WINE_QT_")))
            qputenv(name.mid(int(qstrlen("VORLO_WINE_"))).toLatin1(), qgetenv(name.toLatin1().constData()));
    }
    // Static, so that the folder outlives this call; a second call uses the same three folders
    // again.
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
    // Puts back the value found at construction, so nested objects must end in the reverse order
    // of their creation.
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
    // The closing bracket is left off here and in instance, so that subkeys can be appended before
    // it.
    const QByteArray classKey = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
                                "{248f0d00-0f88-11d3-9129-00104b62b7d4}";
    const QByteArray instance = classKey + "\\test-player";
    // A Windows device path holds backslashes: escaped, as the file format asks.
    QByteArray link = QFile::encodeName(DevicePath);
    // Backslashes go first: the other way round, the backslash added before a quote would itself
    // be doubled. \\.\COM5 becomes \\\\.\\COM5.
    link.replace('\\', "\\\\").replace('"', "\\\"");
    writeFile(QStringLiteral("HKEY_LOCAL_MACHINE"),
              "Windows Registry Editor Version 5.00\n\n"
              + classKey + "]\n\n"
              + instance + "]\n\n"
              + instance + "\\#]\n\"SymbolicLink\"=\"" + link + "\"\n\n"
              + instance + "\\#\\Control]\n\"linked\"=dword:00000001\n");
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        // One last look at the deadline, as the condition may have come true since the check
        // above.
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
            // Marked done and stopped before the action runs: an action that runs the event loop
            // itself would otherwise be started again by the next tick.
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
    // A program that could not be started comes here too. The second wait collects the killed
    // process; its output is not kept.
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
    // "size > 4 GB" becomes "size___4_GB". Rows that differ only in punctuation get the same name.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

} // namespace vorlo::test
