#pragma once
// Fixtures of the USB link tests: a scriptable device that stands in for the
// player's driver, and the registry entries that announce a device.

#include "platform/devicefile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vorlo::test {

// Waits on the main thread without processing events, so a queued hand-over
// cannot run meanwhile; returns pred(), false after 20 s.
inline bool waitWithoutEvents(const std::function<bool()>& pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// What a scripted device does and what was done to it. Shared between the test
// and the device, so it can be looked at after the device is gone.
struct TScriptedDriver {
    std::mutex Lock;
    std::condition_variable Changed;

    // Script
    std::deque<QByteArray> Reads; // each completes one Read (split when larger than asked)
    bool Gone = false; // every Read and Write fails
    bool HonourCancel = true; // false: a Read waits its whole step whatever happens
    std::set<std::uint32_t> CompletedControls; // control codes the driver completes

    // Record
    std::vector<QByteArray> Writes;
    std::vector<std::uint32_t> Controls;
    int ReadCalls = 0;
    int LongestReadWaitMs = 0;
    qint64 LargestReadAsked = 0;
    bool Cancelled = false;
    bool Closed = false;

    void PushRead(const QByteArray& bytes)
    {
        {
            std::lock_guard lock(Lock);
            // A copy of its own: the reader thread changes it, and Qt counts
            // the users of a shared buffer inside its library, where the
            // thread sanitizer cannot see it.
            Reads.emplace_back(bytes.constData(), bytes.size());
        }
        Changed.notify_all();
    }
    void SetGone()
    {
        {
            std::lock_guard lock(Lock);
            Gone = true;
        }
        Changed.notify_all();
    }
    int ReadCallCount()
    {
        std::lock_guard lock(Lock);
        return ReadCalls;
    }
    std::vector<QByteArray> WrittenTexts()
    {
        std::lock_guard lock(Lock);
        return Writes;
    }
    std::vector<std::uint32_t> SentControls()
    {
        std::lock_guard lock(Lock);
        return Controls;
    }
    bool WaitForWrites(std::size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(Lock);
        return Changed.wait_for(lock, timeout, [&] { return Writes.size() >= count; });
    }
};

class TScriptedDevice final : public TDeviceFile {
public:
    explicit TScriptedDevice(std::shared_ptr<TScriptedDriver> driver)
        : FDriver(std::move(driver))
    {
    }
    ~TScriptedDevice() override { Close(); }

    qint64 Read(unsigned char* Buffer, qint64 Max, int TimeoutMs) override
    {
        std::unique_lock lock(FDriver->Lock);
        ++FDriver->ReadCalls;
        FDriver->LongestReadWaitMs = std::max(FDriver->LongestReadWaitMs, TimeoutMs);
        FDriver->LargestReadAsked = std::max(FDriver->LargestReadAsked, Max);
        auto& d = *FDriver;
        if (!d.HonourCancel) {
            // A driver whose read never completes and cannot be cancelled.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
            while (d.Changed.wait_until(lock, deadline) != std::cv_status::timeout) {
            }
            return 0;
        }
        d.Changed.wait_for(lock, std::chrono::milliseconds(TimeoutMs),
                           [&] { return !d.Reads.empty() || d.Gone || d.Cancelled; });
        if (d.Gone)
            return Gone;
        if (d.Cancelled || d.Reads.empty())
            return 0;
        QByteArray& next = d.Reads.front();
        const qint64 count = std::min<qint64>(Max, next.size());
        std::copy_n(next.constData(), count, reinterpret_cast<char*>(Buffer));
        next.remove(0, count);
        if (next.isEmpty())
            d.Reads.pop_front();
        return count;
    }

    qint64 Write(const unsigned char* Data, qint64 Size, const std::function<bool()>&) override
    {
        {
            std::lock_guard lock(FDriver->Lock);
            if (FDriver->Gone)
                return Gone;
            FDriver->Writes.emplace_back(reinterpret_cast<const char*>(Data), Size);
        }
        FDriver->Changed.notify_all();
        return Size;
    }

    bool Control(std::uint32_t Code) override
    {
        std::lock_guard lock(FDriver->Lock);
        FDriver->Controls.push_back(Code);
        return FDriver->CompletedControls.count(Code) > 0;
    }

    void Cancel() override
    {
        {
            std::lock_guard lock(FDriver->Lock);
            FDriver->Cancelled = true;
        }
        FDriver->Changed.notify_all();
    }

    void Close() override
    {
        std::lock_guard lock(FDriver->Lock);
        FDriver->Closed = true;
    }
    bool IsOpen() const override
    {
        std::lock_guard lock(FDriver->Lock);
        return !FDriver->Closed;
    }

private:
    std::shared_ptr<TScriptedDriver> FDriver;
};

struct TReadCounts {
    std::atomic<int> Reads { 0 };
    std::atomic<qint64> Bytes { 0 };
};

// Wraps a real device and counts the reads made on it and the bytes they got.
class TCountingDevice final : public TDeviceFile {
public:
    TCountingDevice(std::unique_ptr<TDeviceFile> device, std::shared_ptr<TReadCounts> counts)
        : FDevice(std::move(device))
        , FCounts(std::move(counts))
    {
    }
    qint64 Read(unsigned char* Buffer, qint64 Max, int TimeoutMs) override
    {
        ++FCounts->Reads;
        const qint64 count = FDevice->Read(Buffer, Max, TimeoutMs);
        if (count > 0)
            FCounts->Bytes += count;
        return count;
    }
    qint64 Write(const unsigned char* Data, qint64 Size, const std::function<bool()>& GiveUp) override
    {
        return FDevice->Write(Data, Size, GiveUp);
    }
    bool Control(std::uint32_t Code) override { return FDevice->Control(Code); }
    void Cancel() override { FDevice->Cancel(); }
    void Close() override { FDevice->Close(); }
    bool IsOpen() const override { return FDevice->IsOpen(); }

private:
    std::unique_ptr<TDeviceFile> FDevice;
    std::shared_ptr<TReadCounts> FCounts;
};

inline TDeviceOpener CountingOpener(std::shared_ptr<TReadCounts> counts)
{
    return [counts](const QString& path) {
        TDeviceOpenResult result = OpenDeviceFile(path);
        if (result.Device)
            result.Device = std::make_unique<TCountingDevice>(std::move(result.Device), counts);
        return result;
    };
}

// An opener that hands out scripted devices for any path and remembers the paths.
inline TDeviceOpener ScriptedOpener(std::shared_ptr<TScriptedDriver> driver, std::shared_ptr<QStringList> opened = {})
{
    return [driver, opened](const QString& path) {
        if (opened)
            opened->append(path);
        TDeviceOpenResult result;
        result.Device = std::make_unique<TScriptedDevice>(driver);
        return result;
    };
}

// One instance key below the player's interface class key.
struct TRegInstance {
    QString Name;
    bool HasControlKey = true;
    // The raw .reg data of "linked" (as after the '='); empty: no such value.
    QString Linked = QStringLiteral("dword:00000001");
    // The raw .reg data of "SymbolicLink"; empty: no such value.
    QString SymbolicLink;
};

inline QString RegString(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// A whole HKEY_LOCAL_MACHINE .reg file announcing the given instances, in the
// order given (the registry enumerates them alphabetically regardless).
inline QByteArray DeviceClassesRegFile(const QList<TRegInstance>& instances)
{
    const QString classKey = QStringLiteral(
        "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{248f0d00-0f88-11d3-9129-00104b62b7d4}");
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\n\n[%1]\n\n").arg(classKey);
    for (const TRegInstance& instance : instances) {
        const QString key = classKey + QLatin1Char('\\') + instance.Name;
        text += QStringLiteral("[%1]\n\n[%1\\#]\n").arg(key);
        if (!instance.SymbolicLink.isEmpty())
            text += QStringLiteral("\"SymbolicLink\"=%1\n").arg(instance.SymbolicLink);
        text += QLatin1Char('\n');
        if (instance.HasControlKey) {
            text += QStringLiteral("[%1\\#\\Control]\n").arg(key);
            if (!instance.Linked.isEmpty())
                text += QStringLiteral("\"linked\"=%1\n").arg(instance.Linked);
            text += QLatin1Char('\n');
        }
    }
    return text.toUtf8();
}

// The common case: one linked instance whose device is at path.
inline QByteArray OneLinkedDevice(const QString& path)
{
    return DeviceClassesRegFile({ { QStringLiteral("##?#USB#Vid_1234&Pid_5678#0001"), true,
                                    QStringLiteral("dword:00000001"), RegString(path) } });
}

} // namespace vorlo::test
