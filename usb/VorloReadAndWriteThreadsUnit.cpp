#include "usb/VorloReadAndWriteThreadsUnit.h"

#include "platform/devicefile.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <utility>

namespace {

// While bytes stream in, the reader is back with the next batch within tens
// of microseconds. The main thread waits this long for it inside the
// hand-over instead of returning to its event loop, which saves a trip
// through the loop and its wake-up for every batch: it about doubles the rate
// from a fast device.
constexpr auto HandOverLinger = std::chrono::microseconds(200);
// The longest the main thread takes batch after batch without returning to
// its event loop, so the window stays responsive.
constexpr auto HandOverSlice = std::chrono::milliseconds(5);

} // namespace

QByteArray BufferToString(const TUSBBuffer& Buffer, int ByteCount)
{
    const int count = std::min<int>(ByteCount, int(Buffer.size()));
    if (count <= 0)
        return {};
    return QByteArray(reinterpret_cast<const char*>(Buffer.data()), count);
}

// ---------------------------------------------------------------------------
// The worker base

TVorloThread::~TVorloThread()
{
    // The derived destructor has ended the thread already.
    if (FThread.joinable())
        FThread.join();
}

void TVorloThread::Start()
{
    if (FThread.joinable())
        return;
    FThread = std::thread([this] { Execute(); });
}

void TVorloThread::Terminate()
{
    FTerminated.store(true);
    WakeUp();
}

void TVorloThread::WaitFor()
{
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void TVorloThread::StopAndWait()
{
    Terminate();
    WaitFor();
}

void TVorloThread::ReportLinkLost()
{
    std::lock_guard lock(FReportLock);
    if (FLinkLostReported)
        return;
    FLinkLostReported = true;
    FLinkLostPending = true;
    // Posted under the lock that SyncLinkLost takes first, so the main thread
    // sees everything this thread did before.
    QMetaObject::invokeMethod(this, "SyncLinkLost", Qt::QueuedConnection);
}

void TVorloThread::SyncLinkLost()
{
    bool pending = false;
    {
        std::lock_guard lock(FReportLock);
        pending = std::exchange(FLinkLostPending, false);
    }
    if (pending && OnLinkLost)
        OnLinkLost();
}

// ---------------------------------------------------------------------------
// The reader

TVorloReceiveThread::~TVorloReceiveThread()
{
    StopAndWait();
}

void TVorloReceiveThread::WakeUp()
{
    { std::lock_guard lock(FSyncLock); }
    FSyncSignal.notify_all();
}

void TVorloReceiveThread::Pause(int milliseconds)
{
    std::unique_lock lock(FSyncLock);
    FSyncSignal.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return Terminated(); });
}

void TVorloReceiveThread::Execute()
{
    ::pthread_setname_np(::pthread_self(), "vorlo-usb-read");
    if (FDeviceHandle == nullptr)
        return;
    TUSBBuffer buffer {};
    while (!Terminated()) {
        try {
            // One wait step at most, so the stop request is looked at again soon.
            const auto started = std::chrono::steady_clock::now();
            const qint64 count = FDeviceHandle->Read(buffer.data(), TDeviceFile::MaxTransfer, TDeviceFile::MaxWaitStepMs);
            if (count == 0 && std::chrono::steady_clock::now() - started < std::chrono::milliseconds(10)) {
                // Nothing, and without having waited (a cancelled device, a
                // driver that does not block): pause so the loop cannot spin.
                Pause(200);
            } else if (count == TDeviceFile::Gone) {
                // An unplugged device fails every read at once: report it once
                // and keep pausing between attempts instead of spinning.
                ReportLinkLost();
                Pause(200);
            } else if (count > 0) {
                {
                    std::lock_guard lock(FLock);
                    FReceived.append(BufferToString(buffer, int(count)));
                }
                HandOver();
            }
        } catch (...) {
            // A pass that fails, the batch handler included, ends the reader
            // for good. Nothing is shown; the link stays connected.
            Terminate();
        }
    }
}

void TVorloReceiveThread::HandOver()
{
    bool mainLingering = false;
    {
        std::lock_guard lock(FSyncLock);
        FSyncState = THandOverState::hsRequested;
        FSyncError = nullptr;
        mainLingering = FMainLingering;
        // Posted while FSyncLock is held: SyncDataReceived takes the lock before
        // it touches anything, so all this thread wrote happens before it.
        if (!mainLingering)
            QMetaObject::invokeMethod(this, "SyncDataReceived", Qt::QueuedConnection);
    }
    if (mainLingering)
        FSyncSignal.notify_all();

    std::unique_lock lock(FSyncLock);
    while (FSyncState != THandOverState::hsDone) {
        // Until the main thread has taken the request, a stop may withdraw it;
        // once it runs, it must be waited for, since it uses this object.
        if (FSyncState == THandOverState::hsRequested && Terminated()) {
            FSyncState = THandOverState::hsCancelled;
            return;
        }
        FSyncSignal.wait(lock);
    }
    FSyncState = THandOverState::hsIdle;
    const std::exception_ptr error = std::exchange(FSyncError, nullptr);
    lock.unlock();
    if (error)
        std::rethrow_exception(error);
}

void TVorloReceiveThread::SyncDataReceived()
{
    {
        std::lock_guard lock(FSyncLock);
        if (FSyncState != THandOverState::hsRequested)
            return; // withdrawn by a stop, or taken already
        FSyncState = THandOverState::hsRunning;
        FMainLingering = true;
    }
    const auto sliceEnd = std::chrono::steady_clock::now() + HandOverSlice;
    for (;;) {
        const bool handled = RunHandler();
        std::unique_lock lock(FSyncLock);
        const auto nextRequested = [this] { return FSyncState == THandOverState::hsRequested || Terminated(); };
        bool takeNext = false;
        if (handled && !Terminated() && std::chrono::steady_clock::now() < sliceEnd) {
            FSyncSignal.wait_for(lock, HandOverLinger, nextRequested);
            takeNext = FSyncState == THandOverState::hsRequested && !Terminated()
                && std::chrono::steady_clock::now() < sliceEnd;
        }
        if (takeNext) {
            FSyncState = THandOverState::hsRunning;
            continue;
        }
        FMainLingering = false;
        // A request made while this call lingered found no queued call: make
        // one, so it is handed over from the event loop.
        if (FSyncState == THandOverState::hsRequested && !Terminated())
            QMetaObject::invokeMethod(this, "SyncDataReceived", Qt::QueuedConnection);
        return;
    }
}

bool TVorloReceiveThread::RunHandler()
{
    FHandingOver = true;
    std::exception_ptr error;
    try {
        std::lock_guard received(FLock);
        if (OnReceived)
            OnReceived(FReceived);
        FReceived.clear();
    } catch (...) {
        error = std::current_exception();
    }
    FHandingOver = false;
    const bool handled = !error;
    {
        std::lock_guard lock(FSyncLock);
        FSyncError = std::move(error);
        FSyncState = THandOverState::hsDone;
    }
    FSyncSignal.notify_all();
    return handled;
}

// ---------------------------------------------------------------------------
// The writer

TVorloWriteThread::~TVorloWriteThread()
{
    StopAndWait();
}

void TVorloWriteThread::WakeUp()
{
    { std::lock_guard lock(FLock); }
    FQueueSignal.notify_all();
}

void TVorloWriteThread::AddData(const QByteArray& Data)
{
    if (Data.isEmpty())
        return;
    {
        std::lock_guard lock(FLock);
        FQueue.push_back(Data);
    }
    FQueueSignal.notify_one();
}

void TVorloWriteThread::Execute()
{
    ::pthread_setname_np(::pthread_self(), "vorlo-usb-write");
    if (FDeviceHandle == nullptr)
        return;
    for (;;) {
        QByteArray text;
        {
            std::unique_lock lock(FLock);
            FQueueSignal.wait(lock, [this] { return Terminated() || !FQueue.empty(); });
            if (Terminated())
                return;
            text = std::move(FQueue.front());
            FQueue.pop_front();
        }
        try {
            WriteText(text);
        } catch (...) {
            Terminate();
        }
    }
}

void TVorloWriteThread::WriteText(const QByteArray& Text)
{
    const auto giveUp = [this] { return Terminated(); };
    const auto* data = reinterpret_cast<const unsigned char*>(Text.constData());
    for (qint64 offset = 0; offset < Text.size(); offset += TDeviceFile::MaxTransfer) {
        const qint64 size = std::min<qint64>(TDeviceFile::MaxTransfer, Text.size() - offset);
        const qint64 written = FDeviceHandle->Write(data + offset, size, giveUp);
        if (written == TDeviceFile::Gone) {
            ReportLinkLost();
            return;
        }
        if (written < size)
            return; // told to stop in the middle
    }
}
