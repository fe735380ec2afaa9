#pragma once
// The player's shell: runs the command lines typed on the console against the
// player's file tree (a host folder standing for "/").
//
// Its messages are those of bash started as "sh" ("sh: foo: command not found",
// "sh: /vorlo/var/x: Read-only file system"); the commands print what GNU
// coreutils and grep print in the C locale. Three mounts: the two music disks
// (/drive0, /drive1: "rw" makes them writable, "ro" read-only again), the
// devices (/dev: always writable, /dev/usb is the USB link) and the main disk
// (everything else: "rwm" and "rom"). All disks start read-only.

#include "sim/shellparse.h"
#include "sim/simio.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <map>

namespace vorlo::sim {

struct TSimShellIo {
    TSimOutput* Console = nullptr; // the terminal: standard output and error unless redirected
    TSimOutput* Usb = nullptr;     // where "/dev/usb" output goes; nullptr discards it
    const std::atomic<bool>* Cancel = nullptr; // set when the player stops: long commands end early
};

enum class TSimLineResult {
    lrDone,     // the command ran (or failed): show the prompt
    lrNeedMore, // the command goes on in the next line: show "> "
    lrExit,     // "exit": the shell has ended
};

enum class TSimMount { mtMain, mtDrives, mtDevices };

class TSimShell {
public:
    explicit TSimShell(const QByteArray& hostRoot, const QByteArray& startFolder = "/vorlo/bin");

    // Runs one typed line (without its line end).
    TSimLineResult RunLine(const QByteArray& line, const TSimShellIo& io);
    // A new shell: the half-typed command and the variables set are gone; the mounts stay.
    void Restart();

    QByteArray Prompt() const { return "vorlo:" + FCwd + "# "; }
    QByteArray Cwd() const { return FCwd; }
    void SetCwd(const QByteArray& playerPath);
    int LastStatus() const { return FStatus; }

    bool MountWritable(TSimMount mount) const;
    void SetMountWritable(TSimMount mount, bool writable);

    // "a/../b" relative to the current folder -> "/vorlo/b"; a trailing "/" is kept; "" stays "".
    QByteArray Absolute(const QByteArray& playerPath) const;
    QByteArray HostPath(const QByteArray& playerPath) const;
    TSimMount MountOf(const QByteArray& playerPath) const;
    bool Writable(const QByteArray& playerPath) const { return MountWritable(MountOf(playerPath)); }
    // Opens a player file for reading; /dev/null reads as empty, as on any
    // Unix. The descriptor, or -1 with errno set.
    int OpenForReading(const QByteArray& playerPath) const;
    // What a create or truncate of the path fails with on a read-only disk
    // (EROFS, or the lookup error a real one would give first); 0 when it may go ahead.
    int CreateError(const QByteArray& playerPath) const;

    QByteArray Variable(const QByteArray& name) const;
    void RequestExit() { FExitRequested = true; }
    const QByteArray& HostRoot() const { return FRoot; }

private:
    int RunCommand(const TSimCommand& command, const TSimShellIo& io);
    std::vector<QByteArray> ExpandWords(const std::vector<QByteArray>& raw) const;

    QByteArray FRoot;
    QByteArray FStartFolder;
    QByteArray FCwd;
    QByteArray FPending;
    int FStatus = 0;
    bool FExitRequested = false;
    bool FDrivesWritable = false;
    bool FMainWritable = false;
    std::map<QByteArray, QByteArray> FVariables;
};

} // namespace vorlo::sim
