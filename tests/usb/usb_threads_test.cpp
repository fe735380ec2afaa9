// The reader and writer threads on a scripted device: batches, order of
// writes, stopping, a failing handler, a device that goes away.

#include "usb/VorloReadAndWriteThreadsUnit.h"
#include "usb_fixtures.h"

#include "support/support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using vorlo::test::TScriptedDevice;
using vorlo::test::TScriptedDriver;
using vorlo::test::processEventsFor;
using vorlo::test::waitUntil;
using vorlo::test::waitWithoutEvents;

namespace {

// Since 31 is odd, each run of 256 bytes holds every byte value once and then the sequence
// repeats. With seed 0 it starts 0, 31, 62, and index 9 gives 279 & 0xff = 23.
QByteArray Pattern(int size, int seed = 0)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed) & 0xff);
    return bytes;
}

// Tests create their reader and writer as locals, so the thread destructors, which stop and join,
// run before the fixture's device is destroyed. The driver is declared before the device because
// the device is built from it.
struct UsbThreads : ::testing::Test {
    std::shared_ptr<TScriptedDriver> driver = std::make_shared<TScriptedDriver>();
    TScriptedDevice device { driver };
};

TEST(UsbBufferToString, TakesTheFirstBytesUnchanged)
{
    TUSBBuffer buffer {};
    buffer[0] = 'a';
    buffer[1] = 0;
    buffer[2] = 0xff;
    buffer[3] = 'z';
    // Index 8192 is the last of the buffer's 8193 elements, so the full-length case below covers
    // the very end.
    buffer[8192] = 7;
    const struct {
        int Count;
        // The expected text with a zero byte needs an explicit length, or it would end at that
        // zero.
        QByteArray Expected;
    } cases[] = {
        { -1, QByteArray() },
        { 0, QByteArray() },
        { 1, QByteArray("a") },
        { 3, QByteArray("a\0\xff", 3) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(BufferToString(buffer, c.Count), c.Expected) << c.Count;
    const QByteArray whole = BufferToString(buffer, 8193);
    EXPECT_EQ(whole.size(), 8193);
    EXPECT_EQ(whole.at(8192), char(7));
}

TEST_F(UsbThreads, ReaderHandsOverEachCompletedReadAsOneBatchOnTheMainThread)
{
    std::vector<QByteArray> batches;
    bool allOnMainThread = true;
    TVorloReceiveThread reader;
    reader.SetDeviceHandle(&device);
    // The handler and the test body both run on the main thread, so these locals need no lock. It
    // is called only while waitUntil processes events, because the hand-over arrives as a queued
    // call.
    reader.OnReceived = [&](const QByteArray& data) {
        allOnMainThread = allOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        batches.push_back(data);
    };
    reader.Start();

    // A single zero byte checks that a batch is recognised by its count, not by its content.
    const QByteArray one("\0", 1);
    const QByteArray full = Pattern(8192);
    QByteArray allValues;
    for (int i = 0; i < 256; ++i)
        allValues.append(char(i));
    driver->PushRead(one);
    ASSERT_TRUE(waitUntil([&] { return batches.size() == 1; }));
    driver->PushRead(full);
    ASSERT_TRUE(waitUntil([&] { return batches.size() == 2; }));
    driver->PushRead(allValues);
    ASSERT_TRUE(waitUntil([&] { return batches.size() == 3; }));

    EXPECT_EQ(batches[0], one);
    EXPECT_EQ(batches[1], full);
    EXPECT_EQ(batches[2], allValues);
    EXPECT_TRUE(allOnMainThread);

    reader.Terminate();
    reader.WaitFor();
    // The reader has been joined by now, so both figures are final.
    std::lock_guard lock(driver->Lock);
    EXPECT_EQ(driver->LargestReadAsked, 8192);
    // The reader looks at the stop flag between reads, so the wait of one read bounds how late a
    // stop is noticed.
    EXPECT_LE(driver->LongestReadWaitMs, 1000);
}

TEST_F(UsbThreads, ReaderDoesNotReadAgainUntilTheHandOverHasReturned)
{
    int handled = 0;
    // Starts at -1 so that a handler that never ran cannot pass for one that saw 0 reads.
    int readsDuringFirstHandOver = -1;
    TVorloReceiveThread reader;
    reader.SetDeviceHandle(&device);
    reader.OnReceived = [&](const QByteArray&) {
        ++handled;
        if (handled == 1) {
            const int before = driver->ReadCallCount();
            driver->PushRead("second");
            QThread::msleep(300); // the reader would have taken "second" by now if it read ahead
            readsDuringFirstHandOver = driver->ReadCallCount() - before;
        }
    };
    reader.Start();
    driver->PushRead("first");
    // The first handler outlasts the 5 ms hand-over slice, so SyncDataReceived does not linger and
    // "second" comes through a new queued call.
    ASSERT_TRUE(waitUntil([&] { return handled == 2; }));
    EXPECT_EQ(readsDuringFirstHandOver, 0);
}

TEST_F(UsbThreads, WriterSendsQueuedTextsInOrderEachAsOneWrite)
{
    TVorloWriteThread writer;
    writer.SetDeviceHandle(&device);
    // The 17 bytes are 5 for "first", 1 for the zero and 11 for the rest.
    const QByteArray first("first\0with a zero", 17);
    const QByteArray second = Pattern(8192, 3);
    // Two texts are queued before the thread exists. Their notifications reach nobody, but the
    // writer checks the queue before it sleeps and so still finds them.
    writer.AddData(first);
    writer.AddData(second);
    writer.Start();
    writer.AddData("third");
    ASSERT_TRUE(driver->WaitForWrites(3, std::chrono::seconds(20)));
    const auto writes = driver->WrittenTexts();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], first);
    EXPECT_EQ(writes[1], second);
    EXPECT_EQ(writes[2], QByteArray("third"));
}

TEST_F(UsbThreads, EmptyQueueAndEmptyTextsWriteNothing)
{
    TVorloWriteThread writer;
    writer.SetDeviceHandle(&device);
    writer.Start();
    writer.AddData(QByteArray());
    // Success here means the whole 500 ms passed without a write, as AddData drops an empty text
    // before it reaches the queue.
    EXPECT_FALSE(driver->WaitForWrites(1, std::chrono::milliseconds(500)));
    writer.AddData("x");
    EXPECT_TRUE(driver->WaitForWrites(1, std::chrono::seconds(20)));
    EXPECT_EQ(driver->WrittenTexts().size(), 1u);
}

TEST_F(UsbThreads, TextLongerThan8192BytesGoesAsPiecesOf8192)
{
    TVorloWriteThread writer;
    writer.SetDeviceHandle(&device);
    writer.Start();
    const QByteArray text = Pattern(20000, 9);
    writer.AddData(text);
    ASSERT_TRUE(driver->WaitForWrites(3, std::chrono::seconds(20)));
    const auto writes = driver->WrittenTexts();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].size(), 8192);
    EXPECT_EQ(writes[1].size(), 8192);
    // The pieces start at offsets 0, 8192 and 16384, which leaves 3616 bytes for the last.
    EXPECT_EQ(writes[2].size(), 20000 - 2 * 8192);
    EXPECT_EQ(writes[0] + writes[1] + writes[2], text);
}

TEST_F(UsbThreads, StopEndsTheReaderSoonWhileAReadNeverCompletes)
{
    driver->HonourCancel = false;
    TVorloReceiveThread reader;
    reader.SetDeviceHandle(&device);
    reader.Start();
    // Stopping before the first read would let the loop end without ever waiting on the device.
    ASSERT_TRUE(waitUntil([&] { return driver->ReadCallCount() >= 1; }));
    QElapsedTimer timer;
    timer.start();
    // Terminate wakes only the reader's condition waits and does not cancel the device, so the
    // pending read has to run out its own wait step.
    reader.Terminate();
    reader.WaitFor();
    EXPECT_LT(timer.elapsed(), 5000); // one wait step of at most a second
}

TEST_F(UsbThreads, HandlerThatThrowsStopsTheReaderButNotTheWriter)
{
    int handled = 0;
    TVorloReceiveThread reader;
    reader.SetDeviceHandle(&device);
    reader.OnReceived = [&](const QByteArray&) {
        ++handled;
        // RunHandler catches this on the main thread, HandOver rethrows it on the reader thread,
        // and Execute then ends the loop by calling Terminate.
        throw std::runtime_error("cannot write the local file");
    };
    TVorloWriteThread writer;
    writer.SetDeviceHandle(&device);
    reader.Start();
    writer.Start();

    driver->PushRead("batch");
    ASSERT_TRUE(waitUntil([&] { return handled == 1; }));
    // The handler's count rises before the exception has reached the reader, so the stop needs a
    // wait of its own.
    ASSERT_TRUE(waitUntil([&] { return reader.Terminated(); }));
    reader.WaitFor();

    driver->PushRead("never handed over");
    // Events are processed here so that a wrongly queued hand-over would get the chance to run and
    // be counted.
    processEventsFor(std::chrono::milliseconds(300));
    EXPECT_EQ(handled, 1);

    // Each thread has its own stop flag, so the reader's end leaves the writer's queue working.
    writer.AddData("still sent");
    ASSERT_TRUE(driver->WaitForWrites(1, std::chrono::seconds(20)));
    EXPECT_EQ(driver->WrittenTexts().front(), QByteArray("still sent"));
}

TEST_F(UsbThreads, GoneDeviceIsReportedOnceAndTheReaderPausesBetweenAttempts)
{
    int lost = 0;
    bool onMainThread = false;
    TVorloReceiveThread reader;
    reader.SetDeviceHandle(&device);
    reader.OnLinkLost = [&] {
        ++lost;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    };
    reader.Start();
    driver->SetGone();
    ASSERT_TRUE(waitUntil([&] { return lost == 1; }));
    EXPECT_TRUE(onMainThread);

    const int before = driver->ReadCallCount();
    processEventsFor(std::chrono::milliseconds(1000));
    const int during = driver->ReadCallCount() - before;
    // A pause of 200 ms after each failed read allows about 5 attempts in this second; 20 leaves
    // room for timing.
    EXPECT_LE(during, 20) << "the reader spins on a gone device";
    // Later attempts find the device gone too, but ReportLinkLost returns early once its flag is
    // set.
    EXPECT_EQ(lost, 1);

    QElapsedTimer timer;
    timer.start();
    reader.Terminate();
    reader.WaitFor();
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(UsbThreads, ReaderPausesWhenReadsReturnNothingWithoutWaiting)
{
    device.Cancel(); // every read now returns 0 at once
    TVorloReceiveThread reader;
    reader.SetDeviceHandle(&device);
    reader.Start();
    processEventsFor(std::chrono::milliseconds(1000));
    // A read that returns 0 in under 10 ms is followed by a 200 ms pause, so about 5 reads are
    // expected.
    EXPECT_LE(driver->ReadCallCount(), 20) << "the reader spins";
    // Without a lower bound, a reader that never started would pass.
    EXPECT_GE(driver->ReadCallCount(), 1);
}

TEST_F(UsbThreads, StopWithdrawsAHandOverTheMainThreadHasNotBegun)
{
    int handled = 0;
    TVorloReceiveThread reader;
    reader.SetDeviceHandle(&device);
    reader.OnReceived = [&](const QByteArray&) { ++handled; };
    reader.Start();
    driver->PushRead("pending");
    // Without processing events the hand-over stays queued.
    ASSERT_TRUE(waitWithoutEvents([&] {
        // The reader thread takes entries from this queue, so it is looked at under the driver's
        // lock.
        std::lock_guard lock(driver->Lock);
        return driver->Reads.empty();
    }));
    // An empty queue shows only that the read was taken; this gives the reader time to request the
    // hand-over and wait for it.
    QThread::msleep(100);
    QElapsedTimer timer;
    timer.start();
    reader.Terminate();
    // The main thread blocks here and cannot serve the request, so the join can return only
    // because HandOver withdraws it on seeing the stop.
    reader.WaitFor();
    EXPECT_LT(timer.elapsed(), 5000);
    // The queued SyncDataReceived call is still posted and runs now; it finds the state cancelled
    // and returns without calling the handler.
    processEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(handled, 0);
}

} // namespace
