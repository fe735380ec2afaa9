#pragma once
// The USB link's two worker threads: the reader hands every completed read to
// the main thread as one batch and waits until it has been handled; the writer
// sends queued byte strings in order.

#include <QByteArray>
#include <QObject>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class TDeviceFile;

// One batch of USB input, 1 to 8192 bytes of any value.
using TVorloDataReceived = std::function<void(const QByteArray& TheData)>;

using TUSBBuffer = std::array<unsigned char, 8193>;

// The first ByteCount bytes of Buffer, each unchanged; empty for 0 or less.
QByteArray BufferToString(const TUSBBuffer& Buffer, int ByteCount);

// What both workers share: a thread that runs Execute once started, a stop
// request that wakes the thread's waits at once, and the report that the
// device has gone away. The object lives on the main thread; it is created
// suspended, gets its device and starts there, and is destroyed there (which
// stops the thread and waits for its end). Never destroy it from inside its
// own hand-over.
class TVorloThread : public QObject {
    Q_OBJECT
public:
    ~TVorloThread() override;

    // Not owned; set before Start, used only by the thread.
    void SetDeviceHandle(TDeviceFile* DeviceHandle) { FDeviceHandle = DeviceHandle; }
    void Start();
    // The stop request: seen before every pass and wakes every wait of the thread.
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // Waits for the thread's end (after Terminate, or after it stopped itself).
    void WaitFor();

    // Called on the main thread, at most once per thread, when a read or a
    // write found the device gone. Set before Start.
    std::function<void()> OnLinkLost;

protected:
    TVorloThread() = default;
    virtual void Execute() = 0;
    // Makes the thread's condition waits look at the stop request now.
    virtual void WakeUp() = 0;
    // Ends the thread; every derived destructor calls it first, while the
    // members Execute uses still exist.
    void StopAndWait();
    // From the thread: queue the OnLinkLost call (only the first time).
    void ReportLinkLost();

    TDeviceFile* FDeviceHandle = nullptr;

private:
    Q_INVOKABLE void SyncLinkLost();

    std::thread FThread;
    std::atomic<bool> FTerminated { false };
    std::mutex FReportLock;
    bool FLinkLostReported = false; // guarded by FReportLock
    bool FLinkLostPending = false; // guarded by FReportLock
};

// The reader: one read of up to 8192 bytes at a time; each completed read is
// one batch, handed to the main thread and waited for before the next read.
class TVorloReceiveThread final : public TVorloThread {
    Q_OBJECT
public:
    TVorloReceiveThread() = default;
    ~TVorloReceiveThread() override;

    // Called with each batch on the main thread. Set before Start. An exception
    // it throws is carried back to the reader, which then stops for good.
    TVorloDataReceived OnReceived;

    // The main thread's part of the hand-over; run by a queued call. A request
    // the reader gave up because it was told to stop is dropped here. While
    // batches follow each other closely it also hands over the next ones, each
    // once the one before has returned, for at most a few milliseconds.
    Q_INVOKABLE void SyncDataReceived();
    // Main thread only: a SyncDataReceived of this reader is running further
    // up the main thread's stack, so the reader must not be waited for now.
    bool HandingOver() const { return FHandingOver; }

protected:
    void Execute() override;
    void WakeUp() override;

private:
    enum class THandOverState { hsIdle, hsRequested, hsRunning, hsDone, hsCancelled };

    // Asks for SyncDataReceived and waits until it has returned; raises the
    // handler's exception here. Gives up, dropping the batch, when told to stop
    // before the main thread has begun the hand-over.
    void HandOver();
    // A pause that a stop request cuts short.
    void Pause(int milliseconds);

    QByteArray FReceived; // bytes read, not yet handed over; guarded by FLock
    std::mutex FLock; // held by the main thread for the whole hand-over

    // The main thread's part for one batch: the handler under FLock, then the
    // end recorded for the reader. False when the handler raised an error.
    bool RunHandler();

    std::mutex FSyncLock; // guards FSyncState, FSyncError, FMainLingering
    std::condition_variable FSyncSignal;
    THandOverState FSyncState = THandOverState::hsIdle;
    std::exception_ptr FSyncError;
    // The main thread is inside SyncDataReceived, waiting a moment for the
    // next request: a new request needs no queued call, only a notify.
    bool FMainLingering = false;
    bool FHandingOver = false; // main thread only
};

// The writer: texts leave in the order AddData queued them, each as one write
// of its own length; a text longer than 8192 bytes goes as several writes of
// 8192 bytes and a last, shorter one. It sleeps until a text is queued.
class TVorloWriteThread final : public TVorloThread {
    Q_OBJECT
public:
    TVorloWriteThread() = default;
    ~TVorloWriteThread() override;

    // Queues Data (an empty one is ignored) and returns at once; any thread.
    // Texts still queued when the writer stops are never sent.
    void AddData(const QByteArray& Data);

protected:
    void Execute() override;
    void WakeUp() override;

private:
    void WriteText(const QByteArray& Text);

    std::deque<QByteArray> FQueue; // guarded by FLock
    std::mutex FLock;
    std::condition_variable FQueueSignal;
};
