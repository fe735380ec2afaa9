// The file download on the session against a scripted player: the commands
// it types, the bytes it writes, and every way a download ends (finished,
// refused, Save dialog cancelled, cancelled while running, link lost, session
// closing, a second download refused while one runs, a local file that
// cannot be written).

#include "sessionready.h"

#include "operations/transfer.h"
#include "platform/filenames.h"
#include "session/filelistmodel.h"
#include "support/sessionaccess.h"
#include "support/transferplayer.h"
#include "usb/comVorloUSB.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using vorlo::test::AskedBox;
using vorlo::test::ReadyForOperations;
using vorlo::test::TTransferSession;
using vorlo::test::WhenSeen;
using A = TVorloSessionAccess;

namespace {

const QByteArray kPath = "/drive0/fids/1230";
// The 5000 in the marker is the size given to Entry, not the length of the player's file. Tests
// compare whole typed lines with these, so quoting and blanks count.
const QByteArray kMarkerLine = "echo \"vorlofrim5000;\" > /dev/usb";
const QByteArray kCatLine = "cat \"/drive0/fids/1230\" > /dev/usb";

// Every byte value, in an order that is not just a count.
QByteArray AllByteValues(int size, int seed = 0)
{
    QByteArray bytes(size, '\0');
    // Each run of 256 is shifted by 101 more than the one before: with seed 0, byte 0 is 0 and
    // byte 256 is 101. A lost, repeated or swapped block therefore shows in a comparison.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i + (i / 256) * 101 + seed) & 0xff);
    return bytes;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened yields a text of its own, so it is not taken for an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A list entry as the size query leaves it.
TFileEntry Entry(const QByteArray& size, const QByteArray& title = "Blue Song", const QByteArray& path = kPath)
{
    // The first field is what follows the last slash, "1230" for kPath. An empty path has no
    // slash, so lastIndexOf gives -1 and mid starts at 0, which leaves it empty.
    return { path.mid(path.lastIndexOf('/') + 1), size, title, path };
}

bool IsUsbFileData(const QByteArray& usb)
{
    // Output that does not begin with the marker word counts as file data, empty output included.
    // The test files begin with another byte, so the cat's output is not mistaken for a marker.
    return !usb.startsWith("vorlofrim");
}

QString Status(const vorlo::test::TScriptedView& view)
{
    return view.Action + QStringLiteral(" | ") + view.Detail;
}

struct TRoute {
    const char* Name;
    int Batch;
    bool AfterPrompt;
    int DelayMs;
    QByteArray Surplus; // bytes behind the file in the cat's output
};

class DownloadRoutes : public ::testing::TestWithParam<TRoute> {};

} // namespace

TEST_P(DownloadRoutes, WritesEveryByteAndTypesTheExactCommands)
{
    const TRoute& route = GetParam();
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    const QByteArray content = AllByteValues(5000);
    f.Player.Files[kPath] = content + route.Surplus;
    f.Player.UsbBatch = route.Batch;
    f.Player.UsbAfterPrompt = route.AfterPrompt;
    f.Player.UsbDelayMs = route.DelayMs;
    bool shownWhileReceiving = false;
    qint64 progressMaximum = -1;
    // The player calls this before it hands the output on. For the cat that is before the first
    // file byte arrives, so the progress and the cancel option must be there by then.
    f.Player.OnUsb = [&](QByteArray& usb) {
        if (IsUsbFileData(usb)) {
            shownWhileReceiving = f.View.ProgressSize > 0 && f.Session.CanCancel();
            progressMaximum = f.View.ProgressSize;
        }
    };
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("song.bin"));
    {
        // An existing file is replaced without a question.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Longer than the 5000 bytes to come, so a file that was not truncated would keep a tail
        // of x's and fail the comparison.
        old.write(QByteArray(9000, 'x'));
    }
    f.View.SaveAnswers = { target };

    EXPECT_TRUE(f.Session.GetSelected(Entry("5000", "AC/DC: ..Live")));

    // The call returns once the transfer and the player's cat have ended.
    EXPECT_EQ(f.View.Action, QStringLiteral("Finished"));
    // The outer parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(f.Player.Lines, (QList<QByteArray> { kMarkerLine, kCatLine }));
    EXPECT_EQ(f.View.SaveProposals, QStringList { vorlo::PlatformFileName(QStringLiteral("AC_DC: ..Live")) });
    EXPECT_TRUE(ReadFile(target) == content) << "the file holds exactly the announced bytes";
    // With surplus bytes the count is not left standing and the detail ends empty.
    EXPECT_EQ(f.View.Detail, route.Surplus.isEmpty() ? QStringLiteral("5000/5000") : QString());
    EXPECT_TRUE(shownWhileReceiving);
    EXPECT_EQ(progressMaximum, 5000);
    EXPECT_EQ(f.Session.Mode(), tmIdle);
    EXPECT_FALSE(A::downloadOpen(f.Session));
    EXPECT_EQ(f.View.ProgressSize, 0) << "the progress is hidden";
    EXPECT_TRUE(ReadyForOperations(f.Session));
    EXPECT_TRUE(f.View.Boxes.isEmpty());
}

// The 5000 bytes arrive as 4095 and 905, as five whole batches of 1000 with the end on a batch
// border, or in one batch with the surplus behind them. That surplus looks like a marker and must
// not start anything. Batches of 777 come after the prompt, so the prompt alone must not end the
// download while bytes are still due.
INSTANTIATE_TEST_SUITE_P(
    Routes, DownloadRoutes,
    ::testing::Values(TRoute { "reads_of_4095", 4095, false, 0, {} },
                      TRoute { "exact_final_batch", 1000, false, 0, {} },
                      TRoute { "one_batch_with_surplus", 8192, false, 0, "vorlofrim9;\nsurplus" },
                      TRoute { "surplus_in_last_batch", 4095, false, 0, "junk after the file" },
                      TRoute { "small_batches_after_the_prompt", 777, true, 30, {} }),
    [](const ::testing::TestParamInfo<TRoute>& info) { return std::string(info.param.Name); });

TEST(DownloadSession, StatusTextsOfEveryStep)
{
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    f.Player.Files[kPath] = AllByteValues(5000);
    f.Player.UsbBatch = 2048;
    QStringList seen;
    // Notes what the view shows at the moment a hook runs, so the list gives the order of texts
    // against typed lines, USB output and dialog. A step between two hooks does not appear here;
    // Statuses is checked for those below.
    const auto note = [&] { seen.append(Status(f.View)); };
    f.Player.OnLine = [&](const QByteArray&) { note(); return true; };
    // Runs once for a command's whole output, before it is cut into batches of 2048, so the counts
    // 2048 and 4096 are not in the list.
    f.Player.OnUsb = [&](QByteArray&) { note(); };
    f.View.OnSave = [&](const QString&) { note(); };
    QTemporaryDir dir;
    f.View.SaveAnswers = { dir.filePath(QStringLiteral("a")) };

    f.Session.GetSelected(Entry("5000"));
    note();

    // Each text as the player saw it when the next thing happened.
    const QString starting = QStringLiteral("Downloading | Starting to Download \"/drive0/fids/1230\"");
    const QStringList expected = {
        QStringLiteral("Downloading | Init"), // the marker's echo typed
        QStringLiteral("Downloading | Init"), // its USB output
        QStringLiteral("Downloading | Init"), // the Save dialog
        starting,                             // the cat typed
        starting,                             // its USB output
        QStringLiteral("Finished | 5000/5000"),
    };
    EXPECT_EQ(seen, expected);
    // The count the marker announced is shown between the dialog and the cat.
    ASSERT_GE(f.View.Statuses.size(), 5);
    EXPECT_EQ(f.View.Statuses.mid(0, 3),
              (QStringList { QStringLiteral("Downloading | Init"), QStringLiteral("Ready for | 5000 bytes"), starting }));
    EXPECT_EQ(f.View.Statuses.mid(f.View.Statuses.size() - 2),
              (QStringList { QStringLiteral("Downloading | 5000/5000"), QStringLiteral("Finished | 5000/5000") }));
}

TEST(DownloadSession, ProgressDetailAfterEachBatch)
{
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    const QByteArray content = AllByteValues(5000);
    f.Player.Files[kPath] = content;
    // The cat's bytes and its prompt come from the test.
    f.Player.OnLine = [&](const QByteArray& line) { return line != kCatLine; };
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a"));
    f.View.SaveAnswers = { target };
    TTransferMode modeAtCat = tmIdle;
    QString atCat, afterFirst, afterLast;
    qint64 progressAfterFirst = -1;
    qint64 fileAfterFirst = -1;
    bool busyUntilPrompt = false;
    bool promptWritten = false;
    // The action runs while GetSelected below is still waiting, since that call returns after the
    // cat's prompt and the prompt is written by this action.
    const WhenSeen catTyped([&] { return f.Player.Lines.contains(kCatLine); },
                            [&] {
                                modeAtCat = f.Session.Mode();
                                atCat = Status(f.View);
                                // The bytes go to the session directly, one call for one batch, so
                                // status and file size can be read between 4096 and the remaining
                                // 904.
                                f.Session.VorloUSBDataReceived(content.left(4096));
                                afterFirst = Status(f.View);
                                progressAfterFirst = f.View.ProgressReceived;
                                fileAfterFirst = QFileInfo(target).size();
                                f.Session.VorloUSBDataReceived(content.mid(4096));
                                afterLast = Status(f.View);
                                // The prompt is held back for 300 ms after the last byte. Busy is
                                // read just before it is written, which shows that the prompt, and
                                // not the byte count, lets the call return.
                                QTimer::singleShot(300, &f.Session, [&] {
                                    busyUntilPrompt = f.Session.Busy();
                                    f.Console.write(kCatLine + "\r\n" + f.Player.Prompt);
                                    promptWritten = true;
                                });
                            });

    f.Session.GetSelected(Entry("5000"));

    ASSERT_TRUE(catTyped.Done());
    // The whole file is in long before the cat's prompt: the download still
    // runs until the prompt has come.
    EXPECT_TRUE(promptWritten);
    EXPECT_TRUE(busyUntilPrompt);
    EXPECT_EQ(modeAtCat, tmDownload);
    EXPECT_EQ(atCat, QStringLiteral("Downloading | Starting to Download \"/drive0/fids/1230\""));
    EXPECT_EQ(afterFirst, QStringLiteral("Downloading | 4096/5000"));
    EXPECT_EQ(progressAfterFirst, 4096);
    EXPECT_EQ(fileAfterFirst, 4096) << "each batch is flushed";
    EXPECT_EQ(afterLast, QStringLiteral("Finished | 5000/5000"));
    EXPECT_EQ(ReadFile(target), content);
}

TEST(DownloadSession, InvalidFileDetailsSendNothing)
{
    // Each row fails on one field: the size does not read as a positive 32-bit number, or the path
    // is empty. 4294967296 is all digits but too large.
    const struct {
        const char* name;
        QByteArray size;
        QByteArray path;
    } cases[] = {
        { "size_zero", "0", kPath },
        { "size_negative", "-5", kPath },
        { "size_not_a_number", "12 kB", kPath },
        { "size_too_big", "4294967296", kPath },
        { "size_still_tba", "TBA", kPath },
        { "no_path", "5000", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTransferSession f;
        ASSERT_TRUE(f.Ok());
        // True although nothing is downloaded: the request was dealt with. A request refused while
        // another download runs gets false, as SecondDownload checks.
        EXPECT_TRUE(f.Session.GetSelected(Entry(c.size, "t", c.path)));
        EXPECT_EQ(f.View.Action, QStringLiteral("Downloading"));
        EXPECT_EQ(f.View.Detail, QStringLiteral("Invalid File Details"));
        // Gives a line typed by mistake the time to reach the player before Lines is checked.
        vorlo::test::processEventsFor(std::chrono::milliseconds(100));
        EXPECT_TRUE(f.Player.Lines.isEmpty());
        EXPECT_TRUE(f.View.SaveProposals.isEmpty());
        EXPECT_TRUE(ReadyForOperations(f.Session));
    }
}

TEST(DownloadSession, CancelledSaveDialogCreatesNothing)
{
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    f.Player.Files[kPath] = AllByteValues(5000);
    QTemporaryDir dir;
    f.View.SaveAnswers = { QString() };

    f.Session.GetSelected(Entry("5000", "Blue Song"));

    EXPECT_EQ(f.View.Action, QStringLiteral("Downloading"));
    EXPECT_EQ(f.View.Detail, QStringLiteral("Cancelled"));
    EXPECT_EQ(f.View.SaveProposals, QStringList { QStringLiteral("Blue Song") });
    // The marker goes out before the dialog opens, so its line is there; the cat would follow
    // after a file has been chosen.
    EXPECT_EQ(f.Player.Lines, QList<QByteArray> { kMarkerLine });
    EXPECT_EQ(f.Session.Mode(), tmIdle);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(ReadyForOperations(f.Session));
}

namespace {

enum class TEnd { Cancel, UsbLinkLost, PortLost, Closing };

// Reason is the text the session adds to the detail for this end, so it has to match the session's
// wording to the letter.
struct TStop {
    const char* Name;
    TEnd How;
    const char* Reason;
};

// Cancel and BeginClose act on the session at once. The two losses just close the far end of a
// pty, and the session finds out when its events run, so a test that needs the loss noticed has to
// wait for it.
void Stop(TTransferSession& f, TEnd how)
{
    switch (how) {
    case TEnd::Cancel: f.Session.Cancel(); break;
    case TEnd::UsbLinkLost: f.Usb.closeMaster(); break;
    case TEnd::PortLost: f.Player.Hangup(); break;
    case TEnd::Closing: f.Session.BeginClose(); break;
    }
}

class DownloadStops : public ::testing::TestWithParam<TStop> {
protected:
    // The lost port's error box comes from a queued call, sooner or later.
    void AllowTheLostPortsBox(TTransferSession& f) const { f.View.AllowUnexpectedBoxes = GetParam().How == TEnd::PortLost; }
};

} // namespace

// Cuts the cat's output at 1000 of 5000 bytes, stops the transfer in one of four ways and checks
// what is left: a closed file with the bytes that came, the progress hidden, and a detail with
// count and reason.
TEST_P(DownloadStops, RunningTransferEndsWithThePartialFileClosed)
{
    const TStop& stop = GetParam();
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    AllowTheLostPortsBox(f);
    const QByteArray content = AllByteValues(5000);
    f.Player.Files[kPath] = content;
    // The player stops after 1000 bytes: the transfer stays short.
    f.Player.OnUsb = [](QByteArray& usb) {
        if (IsUsbFileData(usb))
            usb.truncate(1000);
    };
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("partial.bin"));
    f.View.SaveAnswers = { target };
    bool runningShown = false;
    // With 1000 bytes in and no more to come, this text stays until the stop, so the stop falls in
    // the middle of the transfer.
    const WhenSeen transferring([&] { return f.View.Detail == QStringLiteral("1000/5000"); },
                                [&] {
                                    runningShown = f.Session.Mode() == tmDownload && f.Session.CanCancel()
                                        && f.View.ProgressSize == 5000;
                                    Stop(f, stop.How);
                                });

    EXPECT_TRUE(f.Session.GetSelected(Entry("5000")));

    ASSERT_TRUE(transferring.Done());
    EXPECT_TRUE(runningShown);
    EXPECT_FALSE(A::downloadOpen(f.Session));
    EXPECT_EQ(ReadFile(target), content.left(1000));
    EXPECT_FALSE(f.Session.Busy());
    EXPECT_EQ(f.View.ProgressSize, 0) << "the progress is hidden";
    EXPECT_EQ(f.View.Action, QStringLiteral("Download incomplete"));
    EXPECT_EQ(f.View.Detail, QStringLiteral("1000/5000 bytes, ") + QString::fromLatin1(stop.Reason));
    // A closing session stays in tmClosing and takes no part in the checks below, which expect an
    // idle one.
    if (stop.How == TEnd::Closing) {
        EXPECT_EQ(f.Session.Mode(), tmClosing);
        return;
    }
    EXPECT_EQ(f.Session.Mode(), tmIdle);
    // Later bytes of the stopped transfer are stray output now.
    f.Session.VorloUSBDataReceived(content.mid(1000, 100));
    // 100 bytes that would continue the file arrive after the stop; the file must still hold 1000,
    // not 1100.
    EXPECT_EQ(ReadFile(target), content.left(1000));
    if (stop.How == TEnd::UsbLinkLost) {
        EXPECT_TRUE(f.Session.UsbLinkLost());
    } else if (stop.How == TEnd::PortLost) {
        EXPECT_FALSE(f.Session.ComPort->Connected());
    } else {
        EXPECT_TRUE(ReadyForOperations(f.Session));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DownloadStops,
    ::testing::Values(TStop { "cancel", TEnd::Cancel, "cancelled" },
                      TStop { "usb_link_lost", TEnd::UsbLinkLost, "USB link lost" },
                      TStop { "serial_port_lost", TEnd::PortLost, "serial port lost" },
                      TStop { "closing", TEnd::Closing, "window closed" }),
    [](const ::testing::TestParamInfo<TStop>& info) { return std::string(info.param.Name); });

// The stop comes before a file has been chosen, so there is no partial file and the status reads
// "Downloading" with a cancellation, not "Download incomplete".
TEST_P(DownloadStops, WaitForTheMarkerEnds)
{
    const TStop& stop = GetParam();
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    AllowTheLostPortsBox(f);
    f.Player.Files[kPath] = AllByteValues(5000);
    // The marker never comes back.
    f.Player.OnUsb = [](QByteArray& usb) { usb.clear(); };
    bool stopped = false;
    bool waitingThen = false;
    bool cancellableThen = false;
    // Fires inside GetSelected, which runs events while it waits. The 300 ms leave time for the
    // marker command to be typed and its emptied output delivered.
    QTimer::singleShot(300, &f.Session, [&] {
        waitingThen = A::downloadAwaitingMarker(f.Session);
        cancellableThen = f.Session.CanCancel();
        Stop(f, stop.How);
        stopped = true;
    });

    f.Session.GetSelected(Entry("5000"));

    EXPECT_TRUE(stopped);
    EXPECT_TRUE(waitingThen);
    EXPECT_TRUE(cancellableThen);
    EXPECT_FALSE(A::downloadAwaitingMarker(f.Session));
    EXPECT_TRUE(f.View.SaveProposals.isEmpty());
    // value(0) gives an empty line when nothing was typed, so the check fails instead of reading
    // past the list.
    EXPECT_EQ(f.Player.Lines.value(0), kMarkerLine);
    EXPECT_FALSE(f.Player.Lines.contains(kCatLine));
    EXPECT_FALSE(f.Session.Busy());
    EXPECT_EQ(f.View.Action, QStringLiteral("Downloading"));
    // A cancel by the person needs no reason; the other ends add one, as in "Cancelled: serial
    // port lost".
    EXPECT_EQ(f.View.Detail, stop.How == TEnd::Cancel ? QStringLiteral("Cancelled")
                                                      : QStringLiteral("Cancelled: ") + QString::fromLatin1(stop.Reason));
    if (stop.How == TEnd::Closing)
        return;
    // A marker that comes late opens no Save dialog (one would fail the test).
    f.Session.VorloUSBDataReceived("vorlofrim5000;\n");
    EXPECT_EQ(f.Session.Mode(), tmIdle);
    if (stop.How == TEnd::Cancel) {
        EXPECT_TRUE(ReadyForOperations(f.Session));
    }
}

TEST_P(DownloadStops, StopWhileTheSaveDialogIsOpenCreatesNothingAndTypesNoCat)
{
    const TStop& stop = GetParam();
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    AllowTheLostPortsBox(f);
    f.Player.Files[kPath] = AllByteValues(5000);
    QTemporaryDir dir;
    // The answer is a usable path, so nothing but the stop itself can keep the file from being
    // created.
    f.View.SaveAnswers = { dir.filePath(QStringLiteral("song.bin")) };
    // The dialog runs events while it is open, as a modal dialog does; the
    // person then chooses a file anyway.
    f.View.OnSave = [&](const QString&) {
        // The stop happens inside the dialog call, so the session must look at its own state again
        // once the dialog returns with a path.
        Stop(f, stop.How);
        // The loss has to be noticed before the dialog returns, otherwise the test would check the
        // case of a link lost later.
        if (stop.How == TEnd::UsbLinkLost) {
            EXPECT_TRUE(vorlo::test::waitUntil([&] { return f.Session.UsbLinkLost(); }));
        } else if (stop.How == TEnd::PortLost) {
            EXPECT_TRUE(vorlo::test::waitUntil([&] { return !f.Session.ComPort->Connected(); }));
        }
        vorlo::test::processEventsFor(std::chrono::milliseconds(50));
    };

    f.Session.GetSelected(Entry("5000"));

    EXPECT_EQ(f.View.SaveProposals.size(), 1);
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "no file is created";
    EXPECT_EQ(f.Player.Lines, QList<QByteArray> { kMarkerLine }) << "no bytes are asked for";
    EXPECT_FALSE(A::downloadOpen(f.Session));
    EXPECT_FALSE(f.Session.Busy());
    EXPECT_EQ(f.View.Action, QStringLiteral("Downloading"));
    EXPECT_EQ(f.View.Detail, stop.How == TEnd::Cancel ? QStringLiteral("Cancelled")
                                                      : QStringLiteral("Cancelled: ") + QString::fromLatin1(stop.Reason));
    EXPECT_EQ(f.Session.Mode(), stop.How == TEnd::Closing ? tmClosing : tmIdle);
}

// The word and the count are there but neither semicolon nor slash, so the marker is found without
// an end. The session shows that and goes on waiting, which is why the test has to cancel.
TEST(DownloadSession, MarkerWithoutEndSaysInvalidByteCountAndKeepsWaiting)
{
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    f.Player.OnUsb = [](QByteArray& usb) { usb = "VorloFrim5000\n"; };
    f.Player.Files[kPath] = "x";
    QString statusAtCancel;
    QTimer::singleShot(300, &f.Session, [&] {
        statusAtCancel = f.View.Action;
        f.Session.Cancel();
    });
    f.Session.GetSelected(Entry("5000"));
    EXPECT_EQ(statusAtCancel, QStringLiteral("Invalid Byte Count"));
    EXPECT_TRUE(f.View.SaveProposals.isEmpty());
    EXPECT_EQ(f.View.Detail, QStringLiteral("Cancelled"));
}

TEST(DownloadSession, MarkerThatNeverComesIsAskedForAndCancelGivesUp)
{
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    f.Player.Files[kPath] = AllByteValues(5000);
    f.Player.OnUsb = [](QByteArray& usb) { usb.clear(); };
    // The short timeout brings the question up soon, and the answer Cancel ends a wait that the
    // person could also have prolonged.
    f.View.SerialTimeout = QStringLiteral("1");
    f.View.BoxAnswers = { TMsgButton::Cancel };

    f.Session.GetSelected(Entry("5000"));

    ASSERT_EQ(f.View.Boxes.size(), 1);
    EXPECT_EQ(f.View.Boxes[0].Caption, QStringLiteral("Confirm"));
    EXPECT_EQ(f.View.Boxes[0].Text,
              QStringLiteral("I'm still waiting for \"vorlofrim5000;\" on the serial console. "
                             "Shall I continue waiting, or cancel?"));
    EXPECT_EQ(f.View.Action, QStringLiteral("Downloading"));
    EXPECT_EQ(f.View.Detail, QStringLiteral("Cancelled"));
    EXPECT_EQ(f.Player.Lines, QList<QByteArray> { kMarkerLine });
    EXPECT_TRUE(f.View.SaveProposals.isEmpty());
    EXPECT_FALSE(A::downloadAwaitingMarker(f.Session));
    // Given up: a marker that comes late is stray output.
    f.Session.VorloUSBDataReceived("vorlofrim5000;\n");
    // A late marker taken for a valid one would open a Save dialog and leave a proposal here.
    EXPECT_TRUE(f.View.SaveProposals.isEmpty());
    EXPECT_TRUE(ReadyForOperations(f.Session));
}

namespace {

// Where the first download is when a second one is asked for.
enum class TFirstAt { Transferring, AwaitingMarker };

struct TSecond {
    const char* Name;
    TFirstAt At;
    QByteArray SecondSize; // "0": a second download that would be refused for its details too
};

class SecondDownload : public ::testing::TestWithParam<TSecond> {};

} // namespace

// The second request is made from inside the first, as by a click while events run. It must return
// false and change nothing; after the first has been cancelled, the same request with valid
// details must succeed.
TEST_P(SecondDownload, IsRefusedWhileOneRunsAndTheFirstEndsAsBefore)
{
    const TSecond& c = GetParam();
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    // Different seeds make the two files differ at every offset they share, so a byte written to
    // the wrong file shows.
    const QByteArray first = AllByteValues(5000, 1);
    const QByteArray second = AllByteValues(3000, 2);
    f.Player.Files[kPath] = first;
    f.Player.Files["/drive1/fids/4560"] = second;
    // The first transfer stops short, or the first marker is lost; what
    // comes later passes unchanged.
    bool spoiled = false;
    // Hits one output and then steps aside, so the second download further down gets its marker
    // and file whole.
    f.Player.OnUsb = [&](QByteArray& usb) {
        if (spoiled)
            return;
        if (c.At == TFirstAt::Transferring && IsUsbFileData(usb)) {
            usb.truncate(1000);
            spoiled = true;
        } else if (c.At == TFirstAt::AwaitingMarker && !IsUsbFileData(usb)) {
            usb.clear();
            spoiled = true;
        }
    };
    QTemporaryDir dir;
    const QString firstTarget = dir.filePath(QStringLiteral("first.bin"));
    const QString secondTarget = dir.filePath(QStringLiteral("second.bin"));
    // A first download that loses its marker does not reach the Save dialog, so the single answer
    // belongs to the second.
    if (c.At == TFirstAt::Transferring)
        f.View.SaveAnswers = { firstTarget, secondTarget };
    else
        f.View.SaveAnswers = { secondTarget };
    const TFileEntry secondEntry = Entry(c.SecondSize, "Deep Blue", "/drive1/fids/4560");

    bool refused = false;
    bool firstUntouched = false;
    const WhenSeen running(
        [&] {
            // In the marker case the prompt must be back as well, so that the echo command has
            // ended and the wait for the marker alone keeps the first download going.
            return c.At == TFirstAt::Transferring
                ? f.View.Detail == QStringLiteral("1000/5000")
                : A::downloadAwaitingMarker(f.Session) && f.View.Console.endsWith(f.Player.Prompt);
        },
        [&] {
            const QString statusBefore = Status(f.View);
            const qsizetype savesBefore = f.View.SaveProposals.size();
            refused = !f.Session.GetSelected(secondEntry);
            firstUntouched = Status(f.View) == statusBefore && f.View.SaveProposals.size() == savesBefore
                && (c.At == TFirstAt::Transferring ? A::downloadOpen(f.Session) && f.Session.Mode() == tmDownload
                                                   : A::downloadAwaitingMarker(f.Session));
            // Cancelled last, since a cancel changes what firstUntouched compares.
            f.Session.Cancel();
        });

    EXPECT_TRUE(f.Session.GetSelected(Entry("5000")));

    ASSERT_TRUE(running.Done());
    EXPECT_TRUE(refused);
    EXPECT_TRUE(firstUntouched);
    // The first ends as a cancelled download does; nothing was typed for the second.
    if (c.At == TFirstAt::Transferring) {
        EXPECT_EQ(Status(f.View), QStringLiteral("Download incomplete | 1000/5000 bytes, cancelled"));
        EXPECT_EQ(f.Player.Lines, (QList<QByteArray> { kMarkerLine, kCatLine }));
        EXPECT_EQ(ReadFile(firstTarget), first.left(1000));
    } else {
        EXPECT_EQ(Status(f.View), QStringLiteral("Downloading | Cancelled"));
        EXPECT_EQ(f.Player.Lines, QList<QByteArray> { kMarkerLine });
    }
    EXPECT_TRUE(ReadyForOperations(f.Session));
    // With size 0 a new try would end at the invalid details, so there is no second download to
    // follow.
    if (c.SecondSize == "0")
        return;

    // Asked for again once the first has ended, the second runs.
    const QList<QByteArray> before = f.Player.Lines;
    EXPECT_TRUE(f.Session.GetSelected(secondEntry));
    EXPECT_EQ(Status(f.View), QStringLiteral("Finished | 3000/3000"));
    EXPECT_EQ(ReadFile(secondTarget), second);
    EXPECT_EQ(f.View.SaveProposals.last(), QStringLiteral("Deep Blue"));
    EXPECT_EQ(f.Player.Lines.mid(before.size()),
              (QList<QByteArray> { "echo \"vorlofrim3000;\" > /dev/usb", "cat \"/drive1/fids/4560\" > /dev/usb" }));
    if (c.At == TFirstAt::Transferring) {
        EXPECT_EQ(ReadFile(firstTarget), first.left(1000)) << "no byte of the second file joined the first";
    }
    EXPECT_TRUE(ReadyForOperations(f.Session));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondDownload,
    ::testing::Values(TSecond { "while_the_first_transfers", TFirstAt::Transferring, "3000" },
                      TSecond { "invalid_one_while_the_first_transfers", TFirstAt::Transferring, "0" },
                      TSecond { "while_the_first_awaits_its_marker", TFirstAt::AwaitingMarker, "3000" }),
    [](const ::testing::TestParamInfo<TSecond>& info) { return std::string(info.param.Name); });

namespace {

struct TBadTarget {
    const char* Name;
    // A function, because the path depends on a temporary folder that is created inside the test.
    QString (*Path)(const QTemporaryDir& dir);
    bool FailsOnOpen;
};

class DownloadBadTargets : public ::testing::TestWithParam<TBadTarget> {};

} // namespace

TEST_P(DownloadBadTargets, ErrorBoxNamesTheFileAndTheToolStaysUsable)
{
    const TBadTarget& bad = GetParam();
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    const QByteArray content = AllByteValues(5000);
    f.Player.Files[kPath] = content;
    QTemporaryDir dir;
    const QString badPath = bad.Path(dir);
    const QString goodPath = dir.filePath(QStringLiteral("good.bin"));
    // The second path is for the download repeated at the end. One box answer is given, as that
    // download must not ask anything.
    f.View.SaveAnswers = { badPath, goodPath };
    f.View.BoxAnswers = { TMsgButton::OK };
    // A device as the file system shows it (Windows shows none).
    const auto device = [&badPath] { return QFileInfo(badPath).exists() && !QFileInfo(badPath).isFile(); };
    // Compared with the state afterwards, not with true, so the check also holds on a system
    // without such a device.
    const bool wasDevice = device();

    f.Session.GetSelected(Entry("5000"));

    ASSERT_EQ(f.View.Boxes.size(), 1);
    const AskedBox& box = f.View.Boxes[0];
    EXPECT_EQ(box.Caption, QStringLiteral("Error"));
    EXPECT_EQ(box.Icon, TMsgIcon::Error);
    EXPECT_EQ(box.Buttons, QList<TMsgButton> { TMsgButton::OK });
    EXPECT_TRUE(box.Text.contains(QLatin1Char('"') + QDir::toNativeSeparators(badPath) + QLatin1Char('"')))
        << box.Text.toStdString();
    EXPECT_FALSE(A::downloadOpen(f.Session));
    EXPECT_EQ(f.Session.Mode(), tmIdle);
    EXPECT_TRUE(ReadyForOperations(f.Session));
    EXPECT_TRUE(f.Session.VorloUSB->Connected());
    // The file is opened before the cat is typed, so a failed open leaves the marker as the single
    // line. With a full disk the open succeeds and the first batch cannot be written, hence 0 of
    // 5000 bytes.
    if (bad.FailsOnOpen) {
        EXPECT_EQ(f.Player.Lines, QList<QByteArray> { kMarkerLine }) << "no bytes are asked for";
        EXPECT_EQ(f.View.Detail, QStringLiteral("Cannot write the file"));
    } else {
        EXPECT_EQ(f.View.Action, QStringLiteral("Download incomplete"));
        EXPECT_EQ(f.View.Detail, QStringLiteral("0/5000 bytes, the disk is full"));
        EXPECT_TRUE(box.Text.contains(QStringLiteral("The download was stopped, and nothing of it was kept.")))
            << box.Text.toStdString();
        EXPECT_EQ(device(), wasDevice) << "a device chosen as the target stays as it is";
    }

    // The next download works.
    f.Player.Lines.clear();
    f.Session.GetSelected(Entry("5000"));
    EXPECT_EQ(f.View.Action, QStringLiteral("Finished"));
    EXPECT_EQ(ReadFile(goodPath), content);
    EXPECT_EQ(f.View.Boxes.size(), 1);
}

// /dev/full on Linux opens like a file and fails writes as if no space were left, so a full disk
// needs no preparation. The other two fail on opening: a path without its folders, and a folder
// itself.
INSTANTIATE_TEST_SUITE_P(
    Targets, DownloadBadTargets,
    ::testing::Values(
        TBadTarget { "folder_does_not_exist",
                     [](const QTemporaryDir& d) { return d.filePath(QStringLiteral("no/such/folder/song.bin")); }, true },
        TBadTarget { "a_folder", [](const QTemporaryDir& d) { return d.path(); }, true },
        TBadTarget { "disk_full_while_writing", [](const QTemporaryDir&) { return QStringLiteral("/dev/full"); }, false }),
    [](const ::testing::TestParamInfo<TBadTarget>& info) { return std::string(info.param.Name); });

TEST(DownloadSession, CancelWaitsUntilThePlayersCatHasEnded)
{
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    const QByteArray content = AllByteValues(5000);
    f.Player.Files[kPath] = content;
    // For the operation at the end, which must get this text and no remains of the download.
    f.Player.Files["/vorlo/var/config.ini"] = "volume=5\n";
    // The player's cat runs on: 1000 bytes now, the rest and its prompt later.
    f.Player.OnLine = [&](const QByteArray& line) {
        if (line != kCatLine)
            return true;
        // The timer hands the bytes over after this hook has returned, so the session is not
        // called from within the player's handling of the line. Returning false keeps the player
        // from sending echo, output and prompt itself.
        QTimer::singleShot(0, &f.Session, [&f, content] { f.Session.VorloUSBDataReceived(content.left(1000)); });
        return false;
    };
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a"));
    f.View.SaveAnswers = { target };
    bool busyWhileCatRuns = false;
    bool catEnded = false;
    const WhenSeen transferring([&] { return f.View.Detail == QStringLiteral("1000/5000"); },
                                [&] {
                                    f.Session.Cancel();
                                    QTimer::singleShot(200, &f.Session, [&] {
                                        // Still busy 200 ms after the cancel, because the cat's
                                        // prompt is outstanding.
                                        busyWhileCatRuns = f.Session.Busy();
                                        // The remaining 4000 bytes come after the cancel and must
                                        // be thrown away; the file is checked for 1000 below.
                                        f.Session.VorloUSBDataReceived(content.mid(1000));
                                        f.Console.write(kCatLine + "\r\n" + f.Player.Prompt);
                                        catEnded = true;
                                    });
                                });

    f.Session.GetSelected(Entry("5000"));

    EXPECT_TRUE(catEnded) << "the download returned before the player's cat had ended";
    EXPECT_TRUE(busyWhileCatRuns);
    EXPECT_EQ(ReadFile(target), content.left(1000));
    EXPECT_EQ(f.View.Action, QStringLiteral("Download incomplete"));
    EXPECT_EQ(f.View.Detail, QStringLiteral("1000/5000 bytes, cancelled"));
    EXPECT_TRUE(ReadyForOperations(f.Session));

    // The next operation sees only its own replies.
    f.Session.GetConfigIni();
    // A stray prompt or leftover bytes from the cat could be taken for this command's reply and
    // change the text.
    EXPECT_EQ(f.View.Editor, QStringLiteral("volume=5"));
}
