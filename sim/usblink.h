#pragma once
// The player's USB link: a raw pty whose master end carries what commands
// write to /dev/usb, with the faults the tests ask for.

#include "sim/console.h"
#include "sim/pacer.h"
#include "sim/simio.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <random>

namespace vorlo::sim {

struct TSimFaults {
    qsizetype UsbBatch = 0;                   // cut USB output into writes of this many bytes
    std::optional<quint32> UsbBatchRandomSeed; // or into writes of 1..8192 bytes, seeded
    int UsbDelayMs = 0;                        // pause after every USB write
    int SlowCommandMs = 0;                     // every shell command waits this long first
    bool DropUsb = false;                      // USB output vanishes
    qint64 UnplugAfterBytes = -1;              // the link goes away after this many bytes
    bool Replug = false;                       // ... and comes back as a new node once the command ends
    bool Chatter = false;                      // player messages between commands
    int CloseConsoleAfterCommands = -1;        // the serial cable is pulled after N commands
};

class TSimUsbLink : public TSimOutput {
public:
    // `onUnplugged` runs (on the writing thread) when the link goes away.
    TSimUsbLink(const TSimFaults& faults, std::function<void()> onUnplugged);
    ~TSimUsbLink() override { Close(); }

    bool Open(QString* error);
    QByteArray SlavePath() const
    {
        const std::lock_guard lock(FLock);
        return FPty.SlavePath;
    }
    bool IsOpen() const;
    qint64 BytesSent() const { return FSent.load(); }

    // Sends bytes in order; never fails the command (a real gadget driver
    // swallows what a missing host does not take).
    int Write(const char* data, qsizetype size) override;
    using TSimOutput::Write;
    // Ends waits for a PC that does not read, and paced writes.
    void SetStopFlag(const std::atomic<bool>* stop) { FStop = stop; }
    // The link carries this many bytes a second (0: as fast as the PC reads).
    void SetSpeed(qint64 bytesPerSecond)
    {
        const std::lock_guard lock(FLock);
        FPacer = TSimPacer(bytesPerSecond);
    }
    // A shell command has ended: a link unplugged while it ran comes back now
    // (with Replug) on a new pty, and stays.
    void CommandEnded();
    // Runs (on the writing thread) with the new node's path when the link
    // comes back after an unplug.
    void SetOnReplugged(std::function<void(const QByteArray& path)> onReplugged) { FOnReplugged = std::move(onReplugged); }
    void Close();

protected:
    // One write to the pty (a batch as the PC may see it); returns the bytes written.
    virtual qsizetype WriteChunk(const char* data, qsizetype size);

private:
    void Unplug();
    bool UnplugDue() const; // with FLock held
    qsizetype NextChunk(qsizetype left);

    TSimFaults FFaults;
    std::function<void()> FOnUnplugged;
    std::function<void(const QByteArray&)> FOnReplugged;
    mutable std::mutex FLock;
    TSimPty FPty;
    std::atomic<qint64> FSent { 0 };
    bool FStalled = false;
    bool FUnplugged = false;
    bool FReplugDue = false;
    std::mt19937 FRandom;
    TSimPacer FPacer;
    const std::atomic<bool>* FStop = nullptr;
};

} // namespace vorlo::sim
