#pragma once
// The player for end-to-end tests: started by `$VORLO_PLAYER_CMD start
// --registry FILE IMAGE RUN` (default: the project's simulator), which prints
// `console=PATH` and `usb=PATH`; stopped by `$VORLO_PLAYER_CMD stop RUN`.
// Expectations come from the image's files, so the suite runs unchanged
// against another player.
//
// What differs between platforms lives in player_posix.cpp and
// player_win.cpp: how the player is started and stopped (under Wine a Linux
// service does it, see player_win.cpp), how the test itself types on the
// player's console, and how a run of the command line is stopped.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace vorlo::test {

// An image folder: drive0/fids, drive1/fids, vorlo/var/config.ini.
class PlayerImage {
public:
    PlayerImage();
    QString path() const { return FDir.path(); }
    // Writes one item: the tag file <fid>1 with "title=..." and the audio file <fid>0.
    void addItem(int disk, const QByteArray& fidStem, const QByteArray& title, const QByteArray& audio);
    // Writes one item with the tag file's lines as given ("title=...\nartist=...\n").
    void addTaggedItem(int disk, const QByteArray& fidStem, const QByteArray& tagLines, const QByteArray& audio);
    void writeFile(const QString& relative, const QByteArray& content);
    QByteArray readFile(const QString& relative) const;

private:
    QTemporaryDir FDir;
};

class Player {
public:
    // extraStartArgs go right after "start" (fault flags of the simulator;
    // ignored by players that are not the simulator).
    Player(const PlayerImage& image, const QString& registryFolder, const QStringList& extraStartArgs = {});
    ~Player();

    bool started() const { return FStarted; }
    QString error() const { return FError; }
    // The names the tool opens: the console's port and the USB device's path.
    QString consolePath() const { return FConsole; }
    QString usbPath() const { return FUsb; }
    // The player's root as it is now (RUN/root): what the tool changed.
    QString root() const { return FRun.path() + QStringLiteral("/root"); }
    QByteArray readPlayerFile(const QString& playerPath) const;
    void stop();

private:
    QTemporaryDir FRun;
    QString FConsole;
    QString FUsb;
    QString FError;
    bool FStarted = false;
};

// An audio file of Size bytes (at least its head's) that begins as a file of
// Type does: "mp3" (frames), "mp3-id3" (an ID3v2 tag, then frames), "wav",
// "ogg", "flac", "wma", "m4a" (any other, "raw": no head at all); the rest
// from a seeded generator.
QByteArray AudioFile(const QByteArray& Type, qsizetype Size, quint32 Seed);

// The simulator's fault flags for "USB output cut into random batches", or
// nothing when another player is used.
QStringList RandomBatchArgs(int seed);
bool UsingSimulator();

// The player's console opened by the test itself, raw, once the tool has
// closed it: to see what state a run of the tool left the player in.
class ConsoleProbe {
public:
    explicit ConsoleProbe(const QString& consolePath);
    ~ConsoleProbe();
    ConsoleProbe(const ConsoleProbe&) = delete;
    ConsoleProbe& operator=(const ConsoleProbe&) = delete;
    bool ok() const;
    // Types a line and its carriage return.
    void Type(const QByteArray& line);
    // Reads until text has come by or the time is up; returns what came.
    QByteArray ReadUntil(const QByteArray& text, int ms);

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

// Stopping a running program as a user does: SIGINT is Ctrl+C (on Windows a
// console control event), SIGTERM a request to end. Call
// PrepareForStopSignals before the program starts; StopSignalSupported says
// whether the platform can send that signal at all.
bool StopSignalSupported(int signal);
void PrepareForStopSignals(QProcess& process);
void SendStopSignal(QProcess& process, int signal);

// Writes the simulator's generated catalogue image KIND ("generate --catalog
// KIND") into Folder; returns why it failed, or an empty text.
QString GenerateCatalogImage(const QString& kind, const QString& folder);

// A serial port name that names no port on this machine.
QString MissingPortName();

} // namespace vorlo::test
