// The title search on a real window: the commands it types, the list it fills
// from the USB replies, the size query it starts by itself, and the wait for
// the closing marker.

#include "support/windowaccess.h"
#include "search_player.h"

#include "session/filelistmodel.h"
#include "platform/bytes.h"
#include "usb/comVorloUSB.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using vorlo::test::AskedBox;
using vorlo::test::ScriptedDialogs;
using vorlo::test::TConnectedWindow;
using A = TfrmVorloUSBTestAccess;

namespace {

struct TShown {
    QByteArray Fid, Size, Title, Path;
    bool operator==(const TShown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TShown& e)
{
    return out << e.Fid.constData() << " | " << e.Size.constData() << " | " << e.Title.constData() << " | "
               << e.Path.constData();
}

QList<TShown> Shown(const TfrmVorloUSBTest& w)
{
    QList<TShown> out;
    for (const TFileEntry& e : w.FileList->Entries())
        out.append({ e.Fid, e.Size, e.Title, e.Path });
    return out;
}

// A player with matches on both disks, a tag line with an upper-case key and
// a file whose tag lies on the first disk but whose audio lies on the second.
void FillPlayer(vorlo::test::TScriptedPlayer& p)
{
    p.TagFiles = {
        { "/drive0/fids/1231", "title=Blue Song" },
        { "/drive0/fids/2001", "Title=blue shouted" },
        { "/drive0/fids/3001", "title=Green" },
        { "/drive0/fids/7771", "title=Blue Moved" },
        { "/drive1/fids/4561", "title=Blue Deep" },
    };
    p.Files = {
        { "/drive0/fids/1230", 4194304 },
        { "/drive0/fids/3000", 5 },
        { "/drive1/fids/7770", 99 },
        { "/drive1/fids/4560", 1000 },
    };
}

const QList<QByteArray> kBlueLines = {
    "echo \"File List Start\" > /dev/usb",
    "grep -i \"title=blue\" /drive0/fids/*1 > /dev/usb",
    "grep -i \"title=blue\" /drive1/fids/*1 > /dev/usb",
    "echo \"File List Finished\" > /dev/usb",
    "echo \"File Size Start\" > /dev/usb",
    "ls -lQ \"/drive0/fids/1230\" \"/drive0/fids/7770\" \"/drive0/fids/4560\" > /dev/usb",
    "ls -lQ \"/drive1/fids/1230\" \"/drive1/fids/7770\" \"/drive1/fids/4560\" > /dev/usb",
    "echo \"File Size Finished\" > /dev/usb",
};

const QList<TShown> kBlueSized = {
    { "1230", "4194304", "Blue Song", "/drive0/fids/1230" },
    { "7770", "99", "Blue Moved", "/drive1/fids/7770" },
    { "4560", "1000", "Blue Deep", "/drive1/fids/4560" },
};

struct TRoute {
    const char* Name;
    bool AfterPrompt;
    int DelayMs;
    bool ThroughUsbDevice;
    int Batch;
};

void PrintTo(const TRoute& route, std::ostream* out)
{
    *out << route.Name;
}

class SearchRoutes : public ::testing::TestWithParam<TRoute> {};

} // namespace

TEST_P(SearchRoutes, TypesTheCommandsFillsTheListAndGetsTheSizes)
{
    const TRoute& route = GetParam();
    TConnectedWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    FillPlayer(f.Player);
    f.Player.UsbAfterPrompt = route.AfterPrompt;
    f.Player.UsbDelayMs = route.DelayMs;
    f.Player.UsbBatch = route.Batch;
    if (route.ThroughUsbDevice)
        f.Player.UsbPty = &f.Usb;
    w.edtSearchFor->setText(QStringLiteral("blue"));

    w.btnSearchClick();

    EXPECT_EQ(f.Player.Lines(), kBlueLines);
    EXPECT_EQ(Shown(w), kBlueSized);
    EXPECT_EQ(A::mode(w), tmIdle);
    EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Waiting for Command"));
    EXPECT_EQ(w.StatusPanel1->text(), QString());
    EXPECT_TRUE(w.btnSearch->isEnabled());
    EXPECT_TRUE(w.btnGetFileSizes->isEnabled());
    EXPECT_TRUE(f.Dialogs.Boxes.isEmpty());
    EXPECT_TRUE(A::fileListBuffer(w).contains("/drive0/fids/1231:title=Blue Song\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Routes, SearchRoutes,
    ::testing::Values(TRoute { "replies_before_prompt", false, 0, false, 8192 },
                      // Without the wait for the marker the list would still be
                      // empty when the search decides on the size query.
                      TRoute { "replies_after_prompt", true, 300, false, 8192 },
                      TRoute { "small_batches_after_prompt", true, 50, false, 7 },
                      TRoute { "through_the_usb_device_after_prompt", true, 200, true, 8192 }),
    [](const ::testing::TestParamInfo<TRoute>& info) { return std::string(info.param.Name); });

TEST(SearchWindow, StatusTextsOfEveryStep)
{
    TConnectedWindow f;
    ASSERT_TRUE(f.Ok());
    FillPlayer(f.Player);
    f.Window.edtSearchFor->setText(QStringLiteral("blue"));

    f.Window.btnSearchClick();

    const QList<QPair<QString, QString>> expected = {
        { "Searching", "Init" },
        { "Searching", "Drive0 (Could take a while)" },
        { "Searching", "Drive1 (Could take a while)" },
        { "Searching", "Finishing" },
        { "Getting Sizes", "Init" },
        { "Getting Sizes", "Drive0" },
        { "Getting Sizes", "Drive1" },
        { "Getting Sizes", "Finishing" },
    };
    QList<QPair<QString, QString>> seen;
    for (const auto& typed : f.Player.Typed)
        seen.append({ typed.Action, typed.Detail });
    EXPECT_EQ(seen, expected);
}

TEST(SearchWindow, SearchTextReachesGrepExactlyAsTyped)
{
    TConnectedWindow f;
    ASSERT_TRUE(f.Ok());
    const QByteArray text = "say \"hi\" \\ $HOME `x` 50%";
    f.Player.TagFiles = { { "/drive1/fids/51", "title=" + text } };
    f.Window.edtSearchFor->setText(vorlo::BytesToText(text));

    f.Window.btnSearchClick();

    const QList<QByteArray> lines = f.Player.Lines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[1], "grep -i \"title=say \\\"hi\\\" \\\\ \\$HOME \\`x\\` 50%\" /drive0/fids/*1 > /dev/usb");
    EXPECT_EQ(lines[2], "grep -i \"title=say \\\"hi\\\" \\\\ \\$HOME \\`x\\` 50%\" /drive1/fids/*1 > /dev/usb");
    ASSERT_EQ(f.Window.FileList->Count(), 1);
    // The path part "/drive1/fids/51" has 15 characters; the title is cut to them.
    EXPECT_EQ(f.Window.FileList->Entry(0).Title, text.left(15));
}

TEST(SearchWindow, NoMatchStartsNoSizeQuery)
{
    TConnectedWindow f;
    ASSERT_TRUE(f.Ok());
    FillPlayer(f.Player);
    f.Window.edtSearchFor->setText(QStringLiteral("nowhere"));

    f.Window.btnSearchClick();

    const QList<QByteArray> expected = {
        "echo \"File List Start\" > /dev/usb",
        "grep -i \"title=nowhere\" /drive0/fids/*1 > /dev/usb",
        "grep -i \"title=nowhere\" /drive1/fids/*1 > /dev/usb",
        "echo \"File List Finished\" > /dev/usb",
    };
    EXPECT_EQ(f.Player.Lines(), expected);
    EXPECT_EQ(f.Window.FileList->Count(), 0);
    EXPECT_EQ(A::mode(f.Window), tmIdle);
    EXPECT_FALSE(f.Window.btnGetFileSizes->isEnabled());
    EXPECT_TRUE(f.Window.btnSearch->isEnabled());
}

TEST(SearchWindow, NewSearchEmptiesTheListAndTakesOverAnUnfinishedMode)
{
    TConnectedWindow f;
    ASSERT_TRUE(f.Ok());
    FillPlayer(f.Player);
    f.Window.FileList->Add({ "old0", "12", "Old", "/drive0/fids/old0" });
    A::mode(f.Window) = tmFileSizes; // an earlier size query whose marker never came
    A::fileListBuffer(f.Window) = "stale";
    f.Window.edtSearchFor->setText(QStringLiteral("green"));

    f.Window.btnSearchClick();

    const QList<TShown> expected = { { "3000", "5", "Green", "/drive0/fids/3000" } };
    EXPECT_EQ(Shown(f.Window), expected);
    EXPECT_FALSE(A::fileListBuffer(f.Window).contains("stale"));
    EXPECT_EQ(A::mode(f.Window), tmIdle);
}

TEST(SearchWindow, CommandModeOffShowsTheMessageAndChangesNothing)
{
    ScriptedDialogs dialogs;
    dialogs.BoxAnswers = { TMsgButton::OK };
    TfrmVorloUSBTest w;
    w.FileList->Add({ "1230", "TBA", "Kept", "/drive0/fids/1230" });
    A::mode(w) = tmFileSizes;
    A::fileListBuffer(w) = "kept";

    w.btnSearchClick();

    ASSERT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_EQ(dialogs.Boxes[0].Text, QStringLiteral("Must be in command mode first..."));
    EXPECT_EQ(dialogs.Boxes[0].Caption, QStringLiteral("vorlo USB Frim"));
    EXPECT_EQ(dialogs.Boxes[0].Buttons, QList<TMsgButton> { TMsgButton::OK });
    EXPECT_EQ(w.FileList->Count(), 1);
    EXPECT_EQ(A::mode(w), tmFileSizes);
    EXPECT_EQ(A::fileListBuffer(w), "kept");
}

// ---- the reply handler, fed batch by batch ----

namespace {

struct TBatchCase {
    const char* Name;
    QList<QByteArray> Batches;
    QList<int> EntriesAfter;   // list size after each batch
    QList<bool> CollectingAfter; // mode still tmFileList after each batch
};

void PrintTo(const TBatchCase& c, std::ostream* out)
{
    *out << c.Name;
}

class SearchBatches : public ::testing::TestWithParam<TBatchCase> {};

} // namespace

TEST_P(SearchBatches, MarkerEndsTheCollection)
{
    const TBatchCase& c = GetParam();
    TfrmVorloUSBTest w;
    A::mode(w) = tmFileList;
    for (qsizetype i = 0; i < c.Batches.size(); ++i) {
        w.VorloUSBDataReceived(c.Batches[i]);
        EXPECT_EQ(w.FileList->Count(), c.EntriesAfter[i]) << "after batch " << i;
        EXPECT_EQ(A::mode(w) == tmFileList, c.CollectingAfter[i]) << "after batch " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Batches, SearchBatches,
    ::testing::Values(
        TBatchCase { "marker_split_over_two_batches",
                     { "File List Start\n/drive0/fids/1231:title=A\nFile List Fin", "ished\n" },
                     { 0, 1 }, { true, false } },
        TBatchCase { "marker_arrives_with_the_last_replies",
                     { "File List Start\n/drive0/fids/1231:title=A\n",
                       "/drive1/fids/4561:title=B\nFile List Finished\n" },
                     { 0, 2 }, { true, false } },
        TBatchCase { "title_holding_the_marker_ends_the_collection",
                     { "/drive0/fids/1231:title=File List Finished\n/drive0/fids/1241:title=C\n",
                       "/drive1/fids/4561:title=B\n", "File List Finished\n" },
                     { 2, 2, 2 }, { false, false, false } },
        TBatchCase { "marker_never_comes", { "/drive0/fids/1231:title=A\n", "File List Start\n" },
                     { 0, 0 }, { true, true } },
        TBatchCase { "marker_split_at_every_byte",
                     { "/d/x1:title=x\nF", "i", "l", "e", " ", "List Finishe", "d" },
                     { 0, 0, 0, 0, 0, 0, 1 }, { true, true, true, true, true, true, false } }),
    [](const ::testing::TestParamInfo<TBatchCase>& info) { return std::string(info.param.Name); });

TEST(SearchHandler, FillsTheListInOneBatchUpdate)
{
    TfrmVorloUSBTest w;
    A::mode(w) = tmFileList;
    int resets = 0;
    QObject::connect(w.FileList, &QAbstractItemModel::modelReset, w.FileList, [&] { ++resets; });
    int inserts = 0;
    QObject::connect(w.FileList, &QAbstractItemModel::rowsInserted, w.FileList, [&] { ++inserts; });
    QByteArray reply;
    for (int i = 0; i < 500; ++i)
        reply += "/drive0/fids/" + QByteArray::number(i) + "1:title=T" + QByteArray::number(i) + "\n";
    reply += "File List Finished\n";
    for (qsizetype at = 0; at < reply.size(); at += 4096)
        w.VorloUSBDataReceived(reply.mid(at, 4096));

    EXPECT_EQ(w.FileList->Count(), 500);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(inserts, 0);
    EXPECT_EQ(w.FileList->Entry(499).Path, "/drive0/fids/4990");
    // The buffer keeps every batch with its line feeds made CR LF.
    EXPECT_EQ(A::fileListBuffer(w), QByteArray(reply).replace("\n", "\r\n"));
}

// ---- the wait for the closing marker ----

TEST(SearchWait, MarkerAlreadySeenEndsAtOnce)
{
    TConnectedWindow f;
    ASSERT_TRUE(f.Ok());
    A::mode(f.Window) = tmIdle;
    EXPECT_TRUE(f.Window.WaitForReplies(tmFileList));
    EXPECT_TRUE(f.Dialogs.Boxes.isEmpty());
}

TEST(SearchWait, NoUsbLinkEndsAtOnce)
{
    ScriptedDialogs dialogs;
    TfrmVorloUSBTest w;
    w.edtSerialTimeout->setText(QStringLiteral("600"));
    A::mode(w) = tmFileList;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(w.WaitForReplies(tmFileList));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

TEST(SearchWait, EndsTheMomentTheMarkerArrives)
{
    TConnectedWindow f;
    ASSERT_TRUE(f.Ok());
    f.Window.edtSerialTimeout->setText(QStringLiteral("600"));
    A::mode(f.Window) = tmFileList;
    QTimer::singleShot(100, &f.Window, [&] { f.Window.VorloUSBDataReceived("File List Fini"); });
    QTimer::singleShot(200, &f.Window, [&] { f.Window.VorloUSBDataReceived("shed\n"); });
    EXPECT_TRUE(f.Window.WaitForReplies(tmFileList));
    EXPECT_EQ(A::mode(f.Window), tmIdle);
}

TEST(SearchWait, AsksWithTheLoweredMarkerAndCancelEndsTheWait)
{
    TConnectedWindow f;
    ASSERT_TRUE(f.Ok());
    f.Window.edtSerialTimeout->setText(QStringLiteral("0"));
    f.Dialogs.BoxAnswers = { TMsgButton::Cancel };
    A::mode(f.Window) = tmFileSizes;

    EXPECT_FALSE(f.Window.WaitForReplies(tmFileSizes));

    ASSERT_EQ(f.Dialogs.Boxes.size(), 1);
    EXPECT_EQ(f.Dialogs.Boxes[0].Caption, QStringLiteral("Confirm"));
    EXPECT_EQ(f.Dialogs.Boxes[0].Text,
              QStringLiteral("I'm still waiting for \"file size finished\" on the serial console. "
                             "Shall I continue waiting, or cancel?"));
    EXPECT_EQ(A::mode(f.Window), tmFileSizes);
}

TEST(SearchWait, YesWaitsOnUntilTheMarker)
{
    TConnectedWindow f;
    ASSERT_TRUE(f.Ok());
    f.Window.edtSerialTimeout->setText(QStringLiteral("0"));
    f.Dialogs.BoxAnswers = { TMsgButton::Yes };
    f.Dialogs.OnBox = [&](const AskedBox&) {
        QTimer::singleShot(100, &f.Window, [&] { f.Window.VorloUSBDataReceived("File List Finished\n"); });
    };
    A::mode(f.Window) = tmFileList;

    EXPECT_TRUE(f.Window.WaitForReplies(tmFileList));
    EXPECT_EQ(f.Dialogs.Boxes.size(), 1);
}

TEST(SearchWait, LostUsbLinkEndsTheWait)
{
    TConnectedWindow f;
    ASSERT_TRUE(f.Ok());
    f.Window.edtSerialTimeout->setText(QStringLiteral("600"));
    A::mode(f.Window) = tmFileList;
    QTimer::singleShot(200, &f.Window, [&] { f.Usb.closeMaster(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(f.Window.WaitForReplies(tmFileList));
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_TRUE(f.Window.UsbLinkLost());
}

TEST(SearchWait, ClosingWindowEndsTheWait)
{
    TConnectedWindow f;
    ASSERT_TRUE(f.Ok());
    f.Window.edtSerialTimeout->setText(QStringLiteral("600"));
    A::mode(f.Window) = tmFileList;
    QTimer::singleShot(200, &f.Window, [&] { f.Window.FormClose(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(f.Window.WaitForReplies(tmFileList));
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_TRUE(f.Window.Closing());
}
