#include "player.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace vorlo::test {

PlayerImage::PlayerImage()
{
    QDir(FDir.path()).mkpath(QStringLiteral("drive0/fids"));
    QDir(FDir.path()).mkpath(QStringLiteral("drive1/fids"));
    QDir(FDir.path()).mkpath(QStringLiteral("vorlo/var"));
}

void PlayerImage::addItem(int disk, const QByteArray& fidStem, const QByteArray& title, const QByteArray& audio)
{
    const QString dir = QStringLiteral("drive%1/fids/").arg(disk);
    writeFile(dir + QString::fromLatin1(fidStem) + QLatin1Char('1'),
              "title=" + title + "\nartist=Test Artist\ncodec=mp3\n");
    writeFile(dir + QString::fromLatin1(fidStem) + QLatin1Char('0'), audio);
}

void PlayerImage::writeFile(const QString& relative, const QByteArray& content)
{
    const QString full = FDir.path() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

QByteArray PlayerImage::readFile(const QString& relative) const
{
    QFile f(FDir.path() + QLatin1Char('/') + relative);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool UsingSimulator()
{
    return qEnvironmentVariableIsEmpty("VORLO_PLAYER_CMD");
}

QStringList RandomBatchArgs(int seed)
{
    if (!UsingSimulator())
        return {};
    return { QStringLiteral("--usb-batch-random"), QString::number(seed) };
}

QStringList Player::command() const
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

Player::Player(const PlayerImage& image, const QString& registryFolder, const QStringList& extraStartArgs)
{
    QStringList cmd = command();
    if (cmd.isEmpty()) {
        FError = QStringLiteral("no player command");
        return;
    }
    const QString program = cmd.takeFirst();
    QStringList args = cmd;
    args << QStringLiteral("start") << extraStartArgs << QStringLiteral("--registry")
         << registryFolder + QStringLiteral("/HKEY_LOCAL_MACHINE.reg") << image.path() << FRun.path();
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        FError = QStringLiteral("player did not start: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return;
    }
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("console="))
            FConsole = QString::fromLocal8Bit(line.mid(8).trimmed());
        else if (line.startsWith("usb="))
            FUsb = QString::fromLocal8Bit(line.mid(4).trimmed());
    }
    FStarted = !FConsole.isEmpty() && !FUsb.isEmpty();
    if (!FStarted)
        FError = QStringLiteral("player printed no console= and usb= lines");
}

Player::~Player()
{
    stop();
}

void Player::stop()
{
    if (!FStarted)
        return;
    FStarted = false;
    QStringList cmd = command();
    const QString program = cmd.takeFirst();
    QProcess p;
    p.start(program, cmd << QStringLiteral("stop") << FRun.path());
    p.waitForFinished(30000);
}

QByteArray Player::readPlayerFile(const QString& playerPath) const
{
    QFile f(root() + playerPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace vorlo::test
