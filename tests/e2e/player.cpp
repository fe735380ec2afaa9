/*
 * Builds the image folder a player is started from, makes audio content to fill it, and holds the
 * parts of Player that are the same on each platform. PlayerImage puts its files below its own
 * temporary folder through writeFile, and readFile reads them back from there.
 * Player::readPlayerFile looks below root() instead, where the tool's changes show.
 */
#include "player.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace vorlo::test {

PlayerImage::PlayerImage()
{
    QDir(FDir.path()).mkpath(QStringLiteral("drive0/fids"));
    QDir(FDir.path()).mkpath(QStringLiteral("drive1/fids"));
    QDir(FDir.path()).mkpath(QStringLiteral("vorlo/var"));
}

// Stem "g0a" on disk 1 gives drive1/fids/g0a1 for the tags and drive1/fids/g0a0 for the audio. The
// title goes in as it is, so a line break in it would start a new tag line.
void PlayerImage::addItem(int disk, const QByteArray& fidStem, const QByteArray& title, const QByteArray& audio)
{
    const QString dir = QStringLiteral("drive%1/fids/").arg(disk);
    writeFile(dir + QString::fromLatin1(fidStem) + QLatin1Char('1'),
              "title=" + title + "\nartist=Test Artist\ncodec=mp3\n");
    writeFile(dir + QString::fromLatin1(fidStem) + QLatin1Char('0'), audio);
}

void PlayerImage::addTaggedItem(int disk, const QByteArray& fidStem, const QByteArray& tagLines, const QByteArray& audio)
{
    const QString dir = QStringLiteral("drive%1/fids/").arg(disk);
    writeFile(dir + QString::fromLatin1(fidStem) + QLatin1Char('1'), tagLines);
    writeFile(dir + QString::fromLatin1(fidStem) + QLatin1Char('0'), audio);
}

// Makes the parent folders first, since QFile creates a file but no folder; an existing file is
// replaced whole.
void PlayerImage::writeFile(const QString& relative, const QByteArray& content)
{
    const QString full = FDir.path() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

// A file that cannot be opened reads as empty, the same as one with no content.
QByteArray PlayerImage::readFile(const QString& relative) const
{
    QFile f(FDir.path() + QLatin1Char('/') + relative);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

namespace {

// Takes ints because values such as 0xFF would be a narrowing error in a list of signed chars.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int v : values)
        bytes.append(char(v));
    return bytes;
}

// An MPEG-1 layer III frame at 128 kbit/s and 44.1 kHz: 417 bytes.
QByteArray Mp3Frame()
{
    // 4 header bytes and 413 of filler make the 417, so a second frame starts right where a reader
    // expects it.
    return Bytes({ 0xFF, 0xFB, 0x90, 0x44 }) + QByteArray(413, '\x55');
}

QByteArray AudioHead(const QByteArray& Type)
{
    if (Type == "mp3")
        return Mp3Frame() + Mp3Frame();
    if (Type == "mp3-id3")
        return "ID3" + Bytes({ 3, 0, 0, 0, 0, 0, 20 }) + QByteArray(20, '\0') + Mp3Frame() + Mp3Frame();
    if (Type == "wav")
        return "RIFF" + Bytes({ 0x24, 0x08, 0, 0 }) + "WAVEfmt " + QByteArray(20, '\x01');
    if (Type == "ogg")
        return "OggS" + Bytes({ 0, 2 }) + QByteArray(22, '\0') + Bytes({ 1, 0x1E }) + "\x01vorbis";
    if (Type == "flac")
        return "fLaC" + Bytes({ 0, 0, 0, 0x22 }) + QByteArray(34, '\x01');
    if (Type == "wma")
        return Bytes({ 0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C })
            + QByteArray(14, '\x02');
    if (Type == "m4a")
        return Bytes({ 0, 0, 0, 20 }) + "ftypM4A " + Bytes({ 0, 0, 2, 0 }) + "isom" + Bytes({ 0, 0, 0, 8 }) + "free";
    return {};
}

} // namespace

// "mp3" with Size 1000 is 834 bytes of head and 166 random ones; with Size 500 the 834 stay uncut.
// The same Seed gives the same bytes.
QByteArray AudioFile(const QByteArray& Type, qsizetype Size, quint32 Seed)
{
    QByteArray file = AudioHead(Type);
    QRandomGenerator random(Seed);
    while (file.size() < Size)
        file.append(char(random.bounded(256)));
    return file;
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
    // Has to happen here, while FRun still exists: stop() passes its path to the command.
    stop();
}

QByteArray Player::readPlayerFile(const QString& playerPath) const
{
    // playerPath must begin with a slash, as none is added between it and root().
    QFile f(root() + playerPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace vorlo::test
