#include "player.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

Player::~Player()
{
    stop();
}

QByteArray Player::readPlayerFile(const QString& playerPath) const
{
    QFile f(root() + playerPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace vorlo::test
