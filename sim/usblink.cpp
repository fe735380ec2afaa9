#include "sim/usblink.h"

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace vorlo::sim {

namespace {

// How long a write waits for a PC that takes nothing before the rest is dropped.
constexpr std::chrono::milliseconds UsbStallLimit(10000);
// How long an unplug waits for the PC to read what was sent before it.
constexpr std::chrono::milliseconds UnplugDrainLimit(2000);

} // namespace

TSimUsbLink::TSimUsbLink(const TSimFaults& faults, std::function<void()> onUnplugged)
    : FFaults(faults)
    , FOnUnplugged(std::move(onUnplugged))
    , FRandom(faults.UsbBatchRandomSeed.value_or(1))
{
}

bool TSimUsbLink::Open(QString* error)
{
    const std::lock_guard lock(FLock);
    return OpenSimPty(FPty, error);
}

bool TSimUsbLink::IsOpen() const
{
    const std::lock_guard lock(FLock);
    return FPty.Master >= 0;
}

void TSimUsbLink::Close()
{
    const std::lock_guard lock(FLock);
    CloseSimPty(FPty);
}

qsizetype TSimUsbLink::NextChunk(qsizetype left)
{
    qsizetype chunk = left;
    if (FFaults.UsbBatch > 0)
        chunk = std::min(chunk, FFaults.UsbBatch);
    if (FFaults.UsbBatchRandomSeed)
        chunk = std::min<qsizetype>(chunk, std::uniform_int_distribution<int>(1, 8192)(FRandom));
    if (FFaults.UnplugAfterBytes >= 0 && !FUnplugged)
        chunk = std::min<qsizetype>(chunk, FFaults.UnplugAfterBytes - FSent.load());
    return chunk;
}

qsizetype TSimUsbLink::WriteChunk(const char* data, qsizetype size)
{
    return WriteWithStallLimit(FPty.Master, data, size, UsbStallLimit, FStop);
}

int TSimUsbLink::Write(const char* data, qsizetype size)
{
    if (size <= 0)
        return 0;
    if (FFaults.DropUsb) {
        SimLog("usb: dropped " + QByteArray::number(size) + " bytes (--drop-usb)");
        return 0;
    }
    bool unplugNow = false;
    {
        const std::lock_guard lock(FLock);
        if (FPty.Master < 0) {
            SimLog("usb: link is down, " + QByteArray::number(size) + " bytes dropped");
            return 0;
        }
        qsizetype done = 0;
        while (done < size) {
            if (UnplugDue()) {
                unplugNow = true;
                break;
            }
            if (FStalled) {
                pollfd p { FPty.Master, POLLOUT, 0 };
                if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLOUT)) {
                    SimLog("usb: nobody reads the link, " + QByteArray::number(size - done) + " bytes dropped");
                    return 0;
                }
                FStalled = false;
            }
            const qsizetype chunk = FPacer.Piece(NextChunk(size - done));
            // A chunk reaches the PC once the link has carried all of it.
            if (!FPacer.Wait(chunk, FStop))
                return 0;
            const qsizetype written = WriteChunk(data + done, chunk);
            done += written;
            FSent += written;
            if (written < chunk) {
                if (FStop && FStop->load())
                    return 0;
                FStalled = true;
                SimLog("usb: nobody reads the link, " + QByteArray::number(size - done) + " bytes dropped");
                return 0;
            }
            if (FFaults.UsbDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(FFaults.UsbDelayMs));
        }
        if (UnplugDue())
            unplugNow = true;
        if (!unplugNow)
            return 0;
    }
    Unplug();
    return 0;
}

void TSimUsbLink::Unplug()
{
    {
        const std::lock_guard lock(FLock);
        if (FUnplugged || FPty.Master < 0)
            return;
        FUnplugged = true;
        // Let the PC read what went out before the link goes, so exactly the
        // announced number of bytes arrives.
        // Written bytes reach the slave's input queue a moment later, so the
        // queue must be seen empty twice, a little apart.
        const auto deadline = std::chrono::steady_clock::now() + UnplugDrainLimit;
        int emptySeen = 0;
        while (emptySeen < 2 && std::chrono::steady_clock::now() < deadline && !(FStop && FStop->load())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            int pending = 0;
            if (::ioctl(FPty.Slave, FIONREAD, &pending) != 0)
                break;
            emptySeen = pending == 0 ? emptySeen + 1 : 0;
        }
        CloseSimPty(FPty);
    }
    SimLog("usb: unplugged after " + QByteArray::number(FSent.load()) + " bytes");
    if (FOnUnplugged)
        FOnUnplugged();
    const std::lock_guard lock(FLock);
    FReplugDue = FFaults.Replug;
}

void TSimUsbLink::CommandEnded()
{
    // Plugged in again: a device node of its own, as a real device gets. The
    // rest of the command's output went nowhere, as with a real cable.
    QByteArray path;
    {
        const std::lock_guard lock(FLock);
        if (!FReplugDue)
            return;
        FReplugDue = false;
        QString error;
        if (!OpenSimPty(FPty, &error)) {
            SimLog(QStringLiteral("usb: cannot plug in again: %1").arg(error));
            return;
        }
        FStalled = false;
        path = FPty.SlavePath;
    }
    SimLog("usb: plugged in again as " + path);
    if (FOnReplugged)
        FOnReplugged(path);
}

bool TSimUsbLink::UnplugDue() const
{
    // Once only: a link plugged in again stays.
    return FFaults.UnplugAfterBytes >= 0 && !FUnplugged && FSent.load() >= FFaults.UnplugAfterBytes;
}

} // namespace vorlo::sim
