// The open link end to end over a pseudo-terminal: bytes both ways, the
// ways a link is taken down (also from inside a batch handler), a device that
// goes away.

#include "usb/comVorloUSB.h"
#include "usb_fixtures.h"

#include "support/support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

using vorlo::test::CountingOpener;
using vorlo::test::OneLinkedDevice;
using vorlo::test::PtyPair;
using vorlo::test::ScopedRegistryDir;
using vorlo::test::ScriptedOpener;
using vorlo::test::TReadCounts;
using vorlo::test::TScriptedDriver;
using vorlo::test::processEventsFor;
using vorlo::test::waitUntil;
using vorlo::test::waitWithoutEvents;

namespace {

// Drives a TVorloUSB over the slave end of a pseudo-terminal while the test writes and reads at
// the master end in the player's place. The fixture announces the terminal in a scoped registry
// before a test connects, so Connect finds the path there. Received bytes reach OnDataReceived as
// batches on the main thread, which is why tests wait with waitUntil or processEventsFor;
// waitWithoutEvents and plain sleeps keep a hand-over pending on purpose. A device opener that
// counts reads or plays a script has to be set before Connect.
const QString Root = QStringLiteral("HKEY_LOCAL_MACHINE");

// The threads of this process. The first thread a test starts can bring
// helpers of the runtime with it (the thread sanitizer starts its own
// background thread then), so a count is taken after one thread has come and
// gone.
int ThreadCount()
{
    static const bool warmedUp = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmedUp;
    return vorlo::test::ProcessThreadCount();
}

QByteArray AllByteValues()
{
    QByteArray bytes;
    // The int counter can reach 256 and end the loop; the cast keeps the bit pattern, so the
    // values run from 0x00 to 0xFF, including zero, carriage return and other bytes a terminal may
    // treat specially.
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

struct UsbLink : ::testing::Test {
    ScopedRegistryDir registry;
    PtyPair pty;
    TVorloUSB usb;
    QByteArray received;
    int batches = 0;

    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        registry.writeFile(Root, OneLinkedDevice(pty.slavePath()));
        usb.OnDataReceived = [this](const QByteArray& data) {
            ++batches;
            received += data;
        };
    }
    // Handlers set by a test capture its locals by reference, and those are gone by now, as
    // received will be before usb is destroyed. Ending the link here keeps a late batch from
    // reaching either.
    void TearDown() override { usb.Disconnect(); }

    bool ReceivedAtLeast(qsizetype size)
    {
        return waitUntil([&] { return received.size() >= size; });
    }
};

TEST_F(UsbLink, CarriesAllByteValuesBothWays)
{
    ASSERT_TRUE(usb.Connect()) << usb.LastError().toStdString();
    const QByteArray bytes = AllByteValues();

    pty.write(bytes);
    ASSERT_TRUE(ReceivedAtLeast(bytes.size()));
    EXPECT_EQ(received, bytes);

    usb.SendData(bytes);
    EXPECT_EQ(pty.read(bytes.size(), std::chrono::seconds(10)), bytes);
}

TEST_F(UsbLink, BatchesAreCompletedReadsOfAtMost8192Bytes)
{
    std::vector<qsizetype> sizes;
    usb.OnDataReceived = [&](const QByteArray& data) {
        sizes.push_back(data.size());
        received += data;
    };
    ASSERT_TRUE(usb.Connect());

    pty.write("1");
    ASSERT_TRUE(ReceivedAtLeast(1));
    ASSERT_EQ(sizes, std::vector<qsizetype> { 1 });

    // The period of 251 does not divide 8192 (32 * 251 + 160), so a lost or swapped block shifts
    // the pattern and the comparison fails. At 8192 bytes a batch, the 100000 bytes need at least
    // 13 batches.
    QByteArray large;
    for (int i = 0; i < 100000; ++i)
        large.append(char(i % 251));
    // More than the terminal buffers: written from another thread while the
    // main thread takes the batches.
    std::thread feeder([&] { pty.write(large); });
    // Kept in a variable because a failing ASSERT would return here, and destroying a thread not
    // yet joined ends the whole program.
    const bool all = ReceivedAtLeast(1 + large.size());
    feeder.join();
    ASSERT_TRUE(all);
    EXPECT_EQ(received, QByteArray("1") + large);
    for (const qsizetype size : sizes) {
        EXPECT_GE(size, 1);
        EXPECT_LE(size, 8192);
    }
}

TEST_F(UsbLink, TwoTextsAreWrittenInTheOrderQueued)
{
    ASSERT_TRUE(usb.Connect());
    usb.SendData("echo \"File List Start\" > /dev/usb\r");
    // The explicit length (6 + 1 + 4 = 11) carries the zero byte; without it the text would end
    // after "second".
    usb.SendData(QByteArray("second\0text", 11));
    const QByteArray expected = QByteArray("echo \"File List Start\" > /dev/usb\r") + QByteArray("second\0text", 11);
    EXPECT_EQ(pty.read(expected.size(), std::chrono::seconds(10)), expected);
}

TEST_F(UsbLink, DisconnectTwiceIsHarmlessAndFreesTheDevice)
{
    ASSERT_TRUE(usb.Connect());
    usb.Disconnect();
    EXPECT_FALSE(usb.Connected());
    usb.Disconnect();
    EXPECT_FALSE(usb.Connected());
    EXPECT_NE(OpenDeviceFile(pty.slavePath()).Device, nullptr);
    usb.SendData("after");
    EXPECT_TRUE(pty.read(1, std::chrono::milliseconds(300)).isEmpty());
}

TEST_F(UsbLink, DisconnectWhileAHandOverIsPendingDropsTheBatch)
{
    auto counts = std::make_shared<TReadCounts>();
    usb.SetDeviceOpener(CountingOpener(counts));
    ASSERT_TRUE(usb.Connect());
    pty.write("pending batch");
    // The reader has the bytes and waits for the main thread, which is busy.
    ASSERT_TRUE(waitWithoutEvents([&] { return counts->Bytes.load() == 13; }));
    // The count rises inside Read, before the reader gets to its hand-over; the pause gives it
    // time to, and msleep processes no events that would complete it.
    QThread::msleep(100);

    QElapsedTimer timer;
    timer.start();
    // The reader waits for this very thread, so a Disconnect that waited for the batch to be
    // delivered would never return.
    usb.Disconnect();
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(usb.Connected());
    // Runs whatever is still queued, so a count of 0 means dropped and not merely late.
    processEventsFor(std::chrono::milliseconds(300));
    EXPECT_EQ(batches, 0);
}

TEST_F(UsbLink, DisconnectStopsSoonWhileAReadNeverCompletes)
{
    auto driver = std::make_shared<TScriptedDriver>();
    // Read now ignores Cancel and sits out its whole timeout, so the time Disconnect takes depends
    // on the wait step the link asks for.
    driver->HonourCancel = false;
    usb.SetDeviceOpener(ScriptedOpener(driver));
    ASSERT_TRUE(usb.Connect());
    ASSERT_TRUE(waitUntil([&] { return driver->ReadCallCount() >= 1; }));
    QElapsedTimer timer;
    timer.start();
    usb.Disconnect();
    EXPECT_LT(timer.elapsed(), 5000); // about one wait step
    EXPECT_FALSE(usb.Connected());
}

TEST_F(UsbLink, DisconnectFromInsideTheBatchHandlerTakesEffectAtOnce)
{
    bool connectedAfterDisconnect = true;
    usb.OnDataReceived = [&](const QByteArray& data) {
        ++batches;
        received += data;
        // The reader is blocked until this handler returns, so Disconnect cannot wait for its end
        // here; the thread count below shows that it does end later.
        usb.Disconnect();
        connectedAfterDisconnect = usb.Connected();
    };
    const int threadsBefore = ThreadCount();
    ASSERT_TRUE(usb.Connect());
    pty.write("first");
    ASSERT_TRUE(waitUntil([&] { return batches == 1; }));
    EXPECT_FALSE(connectedAfterDisconnect);
    EXPECT_FALSE(usb.Connected());

    pty.write("after the disconnect");
    processEventsFor(std::chrono::milliseconds(300));
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(received, QByteArray("first"));
    // Once the hand-over has returned, the stopped reader is waited for.
    EXPECT_TRUE(waitUntil([&] { return ThreadCount() == threadsBefore; }));

    // The old reader ends once its hand-over has returned; the link comes back.
    usb.OnDataReceived = [&](const QByteArray& data) { received += data; };
    ASSERT_TRUE(usb.Connect()) << usb.LastError().toStdString();
    pty.write("again");
    // Only the end is compared, which leaves open whether the text written between the links still
    // arrives.
    ASSERT_TRUE(waitUntil([&] { return received.endsWith("again"); }));
}

TEST_F(UsbLink, ConnectRightAfterADisconnectInsideTheHandlerWorks)
{
    bool reconnected = false;
    usb.OnDataReceived = [&](const QByteArray& data) {
        ++batches;
        received += data;
        if (batches == 1) {
            usb.Disconnect();
            // Works only if Disconnect has already released the device, as a second open is
            // refused as busy, though the old reader is still inside its hand-over.
            reconnected = usb.Connect();
        }
    };
    ASSERT_TRUE(usb.Connect());
    pty.write("first");
    ASSERT_TRUE(waitUntil([&] { return batches == 1; }));
    EXPECT_TRUE(reconnected) << usb.LastError().toStdString();
    EXPECT_TRUE(usb.Connected());

    pty.write("second");
    ASSERT_TRUE(waitUntil([&] { return received == "firstsecond"; }));
    usb.SendData("out");
    EXPECT_EQ(pty.read(3, std::chrono::seconds(10)), QByteArray("out"));
}

TEST_F(UsbLink, DisconnectAndConnectFromAnEventLoopRunningInsideTheHandler)
{
    // A handler that processes events (as a status update does) while the
    // user clicks Disconnect, then Connect, and data arrives on the new link.
    bool nestedOk = false;
    usb.OnDataReceived = [&](const QByteArray& data) {
        ++batches;
        received += data;
        // Batches of the new link re-enter this handler from the nested event loop; they must not
        // start the sequence again.
        if (batches != 1)
            return;
        QMetaObject::invokeMethod(&usb, [&] { usb.Disconnect(); }, Qt::QueuedConnection);
        if (!waitUntil([&] { return !usb.Connected(); }))
            return;
        QMetaObject::invokeMethod(&usb, [&] { usb.Connect(); }, Qt::QueuedConnection);
        if (!waitUntil([&] { return usb.Connected(); }))
            return;
        pty.write("nested");
        nestedOk = waitUntil([&] { return received.endsWith("nested"); });
    };
    ASSERT_TRUE(usb.Connect());
    pty.write("outer");
    // The outer handler runs within this wait, so once the wait returns nestedOk is final.
    ASSERT_TRUE(waitUntil([&] { return batches >= 2; }));
    EXPECT_TRUE(nestedOk);
    EXPECT_EQ(received, QByteArray("outernested"));

    pty.write("later");
    ASSERT_TRUE(waitUntil([&] { return received.endsWith("later"); }));
    usb.Disconnect();
    EXPECT_NE(OpenDeviceFile(pty.slavePath()).Device, nullptr);
}

TEST_F(UsbLink, DisconnectInsideTheHandlerWhileBytesStreamInEndsTheBatches)
{
    QByteArray stream;
    for (int i = 0; i < 2 * 1024 * 1024; ++i)
        stream.append(char(i % 253));
    qsizetype atDisconnect = -1;
    usb.OnDataReceived = [&](const QByteArray& data) {
        ++batches;
        received += data;
        // The limit is crossed by a whole batch, so with batches of at most 8192 bytes the link
        // ends between 100000 and 108191 received.
        if (atDisconnect < 0 && received.size() >= 100000) {
            usb.Disconnect();
            atDisconnect = received.size();
        }
    };
    ASSERT_TRUE(usb.Connect());
    std::atomic<bool> stopFeeding { false };
    std::atomic<bool> feederDone { false };
    std::thread feeder([&] {
        // Feeding in pieces of 4096 lets the stop flag be seen between two writes.
        for (qsizetype offset = 0; offset < stream.size() && !stopFeeding; offset += 4096)
            pty.write(stream.mid(offset, 4096));
        feederDone = true;
    });
    const bool disconnected = waitUntil([&] { return atDisconnect >= 0; });
    processEventsFor(std::chrono::milliseconds(300));
    // Nobody reads the terminal any more: empty it until the feeder has stopped.
    stopFeeding = true;
    // A feeder blocked on a full terminal cannot look at the flag; emptying the slave lets its
    // write finish, so join returns.
    const bool drained = pty.drainSlave([&] { return feederDone.load(); });
    feeder.join();
    ASSERT_TRUE(drained);

    ASSERT_TRUE(disconnected);
    EXPECT_FALSE(usb.Connected());
    EXPECT_EQ(received.size(), atDisconnect) << "batches arrived after the disconnect";
    EXPECT_TRUE(received == stream.left(received.size()));

    ASSERT_TRUE(usb.Connect()) << usb.LastError().toStdString();
    pty.write("back");
    ASSERT_TRUE(waitUntil([&] { return received.endsWith("back"); }));
}

TEST_F(UsbLink, HandlerThatThrowsStopsReceivingWhileSendingGoesOn)
{
    usb.OnDataReceived = [&](const QByteArray&) {
        ++batches;
        throw std::runtime_error("disk full");
    };
    ASSERT_TRUE(usb.Connect());
    pty.write("first");
    ASSERT_TRUE(waitUntil([&] { return batches == 1; }));
    processEventsFor(std::chrono::milliseconds(100));
    pty.write("second");
    processEventsFor(std::chrono::milliseconds(300));
    EXPECT_EQ(batches, 1);
    EXPECT_TRUE(usb.Connected());

    usb.SendData("still sent");
    EXPECT_EQ(pty.read(10, std::chrono::seconds(10)), QByteArray("still sent"));
}

TEST_F(UsbLink, DeviceGoneIsReportedOnceWithoutSpinningAndReconnectWorks)
{
    auto counts = std::make_shared<TReadCounts>();
    usb.SetDeviceOpener(CountingOpener(counts));
    int lost = 0;
    bool onMainThread = false;
    // Declared after the locals the slot captures, it is destroyed before them and takes the
    // connection with it.
    QObject context;
    QObject::connect(&usb, &TVorloUSB::OnLinkLost, &context, [&] {
        ++lost;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    ASSERT_TRUE(usb.Connect());
    pty.write("before");
    ASSERT_TRUE(ReceivedAtLeast(6));

    pty.closeMaster();
    ASSERT_TRUE(waitUntil([&] { return lost == 1; }));
    EXPECT_TRUE(onMainThread);
    // 20 reads in 1000 ms allow for a wait of 50 ms each; a reader retrying without a pause would
    // make far more.
    const int readsBefore = counts->Reads.load();
    processEventsFor(std::chrono::milliseconds(1000));
    EXPECT_LE(counts->Reads.load() - readsBefore, 20) << "the reader spins on a gone device";
    EXPECT_EQ(lost, 1);
    // Losing the device does not end the link by itself: Connected stays true until Disconnect is
    // called.
    EXPECT_TRUE(usb.Connected());
    usb.SendData("into the void");
    processEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(lost, 1);

    // The player comes back (as a new terminal); disconnect and connect again.
    PtyPair back;
    ASSERT_TRUE(back.ok());
    // The new terminal has its own path, so the registry has to name it before Connect looks.
    registry.writeFile(Root, OneLinkedDevice(back.slavePath()));
    usb.Disconnect();
    ASSERT_TRUE(usb.Connect()) << usb.LastError().toStdString();
    back.write("hello again");
    ASSERT_TRUE(waitUntil([&] { return received.endsWith("hello again"); }));
    usb.SendData("reply");
    EXPECT_EQ(back.read(5, std::chrono::seconds(10)), QByteArray("reply"));
    EXPECT_EQ(lost, 1);
}

TEST_F(UsbLink, DestroyingTheConnectedComponentStopsEverything)
{
    auto component = std::make_unique<TVorloUSB>();
    ASSERT_TRUE(component->Connect());
    QElapsedTimer timer;
    timer.start();
    // Destroyed without a Disconnect: the destructor has to stop the reader and release the
    // device.
    component.reset();
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_NE(OpenDeviceFile(pty.slavePath()).Device, nullptr);
}

} // namespace
