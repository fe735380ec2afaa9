// The title search on the session: the commands it types, the list it fills
// from the USB replies, the size query it starts by itself, and the wait for
// the closing marker.

#include "sessionready.h"

#include "operations/filesizes.h"
#include "operations/search.h"
#include "platform/bytes.h"
#include "session/filelistmodel.h"
#include "support/searchplayer.h"
#include "support/sessionaccess.h"
#include "usb/comVorloUSB.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using vorlo::test::AskedBox;
using vorlo::test::ReadyForOperations;
using vorlo::test::TScriptedView;
using vorlo::test::TSearchSession;
using vorlo::test::WhenSeen;
using A = TVorloSessionAccess;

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

QList<TShown> Shown(const TVorloSession& s)
{
    QList<TShown> out;
    for (const TFileEntry& e : s.FileList->Entries())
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

const QList<QByteArray> kNowhereLines = {
    "echo \"File List Start\" > /dev/usb",
    "grep -i \"title=nowhere\" /drive0/fids/*1 > /dev/usb",
    "grep -i \"title=nowhere\" /drive1/fids/*1 > /dev/usb",
    "echo \"File List Finished\" > /dev/usb",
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
    TSearchSession f;
    ASSERT_TRUE(f.Ok());
    FillPlayer(f.Player);
    // The collector the search installed before it typed its first line.
    std::shared_ptr<TMarkerCollector> listReply;
    f.Player.OnTyped = [&](int count, const QByteArray&) {
        if (count == 1)
            listReply = A::collector(f.Session);
    };
    f.Player.UsbAfterPrompt = route.AfterPrompt;
    f.Player.UsbDelayMs = route.DelayMs;
    f.Player.UsbBatch = route.Batch;
    if (route.ThroughUsbDevice)
        f.Player.UsbPty = &f.Usb;

    EXPECT_TRUE(f.Session.Search("blue"));

    EXPECT_EQ(f.Player.Lines(), kBlueLines);
    EXPECT_EQ(Shown(f.Session), kBlueSized);
    EXPECT_EQ(A::mode(f.Session), tmIdle);
    EXPECT_EQ(f.View.Action, QStringLiteral("Waiting for Command"));
    EXPECT_EQ(f.View.Detail, QStringLiteral("3 found"));
    // Said once, after the size query's own end.
    EXPECT_EQ(f.View.Statuses.filter(QStringLiteral(" found")), QStringList { QStringLiteral("Waiting for Command | 3 found") });
    EXPECT_GT(f.View.Statuses.lastIndexOf(QStringLiteral("Waiting for Command | 3 found")),
              f.View.Statuses.lastIndexOf(QStringLiteral("Getting Sizes | Finishing")));
    EXPECT_TRUE(ReadyForOperations(f.Session));
    EXPECT_TRUE(f.View.Boxes.isEmpty());
    ASSERT_TRUE(listReply);
    EXPECT_TRUE(listReply->Reply().contains("/drive0/fids/1231:title=Blue Song\r\n"));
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

TEST(SearchSession, StatusTextsOfEveryStep)
{
    TSearchSession f;
    ASSERT_TRUE(f.Ok());
    FillPlayer(f.Player);

    f.Session.Search("blue");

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

TEST(SearchSession, SearchTextReachesGrepExactlyAsTyped)
{
    TSearchSession f;
    ASSERT_TRUE(f.Ok());
    const QByteArray text = "say \"hi\" \\ $HOME `x` 50%";
    f.Player.TagFiles = { { "/drive1/fids/51", "title=" + text } };

    f.Session.Search(QString::fromLatin1(text));

    const QList<QByteArray> lines = f.Player.Lines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[1], "grep -i \"title=say \\\"hi\\\" \\\\ \\$HOME \\`x\\` 50%\" /drive0/fids/*1 > /dev/usb");
    EXPECT_EQ(lines[2], "grep -i \"title=say \\\"hi\\\" \\\\ \\$HOME \\`x\\` 50%\" /drive1/fids/*1 > /dev/usb");
    ASSERT_EQ(f.Session.FileList->Count(), 1);
    // The path part "/drive1/fids/51" has 15 characters; the title is cut to them.
    EXPECT_EQ(f.Session.FileList->Entry(0).Title, text.left(15));
}

TEST(SearchSession, ATextOutsideAsciiIsFoundInBothFormsEachMatchOnce)
{
    TSearchSession f;
    ASSERT_TRUE(f.Ok());
    // One title written as Windows-1252, one as UTF-8, and a line holding
    // both, which both greps of its disk find.
    f.Player.TagFiles = {
        { "/drive0/fids/1231", "title=Se\xf1or Mango" },
        { "/drive1/fids/2221", "title=Se\xc3\xb1or Melon" },
        { "/drive1/fids/3331", "title=Se\xf1or M title=Se\xc3\xb1or M" },
        { "/drive1/fids/4441", "title=Senor Mild" },
    };

    f.Session.Search(QString::fromUtf8("señor m"));

    const QList<QByteArray> lines = f.Player.Lines();
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines.mid(1, 4), (QList<QByteArray> {
                                   "grep -i \"title=se\xf1or m\" /drive0/fids/*1 > /dev/usb",
                                   "grep -i \"title=se\xc3\xb1or m\" /drive0/fids/*1 > /dev/usb",
                                   "grep -i \"title=se\xf1or m\" /drive1/fids/*1 > /dev/usb",
                                   "grep -i \"title=se\xc3\xb1or m\" /drive1/fids/*1 > /dev/usb",
                               }));
    EXPECT_EQ(lines[5], "echo \"File List Finished\" > /dev/usb");
    QList<QByteArray> paths;
    for (const TFileEntry& entry : f.Session.FileList->Entries())
        paths.append(entry.Path);
    // In the order the greps printed them: drive1's Windows-1252 grep finds
    // the line of both forms, its UTF-8 grep the other one and that line again.
    EXPECT_EQ(paths, (QList<QByteArray> { "/drive0/fids/1230", "/drive1/fids/3330", "/drive1/fids/2220" }));
}

TEST(SearchSession, NoMatchStartsNoSizeQuery)
{
    TSearchSession f;
    ASSERT_TRUE(f.Ok());
    FillPlayer(f.Player);

    f.Session.Search("nowhere");

    EXPECT_EQ(f.Player.Lines(), kNowhereLines);
    EXPECT_EQ(f.Session.FileList->Count(), 0);
    EXPECT_EQ(A::mode(f.Session), tmIdle);
    EXPECT_TRUE(ReadyForOperations(f.Session));
}

TEST(SearchSession, NewSearchEmptiesTheListAndTakesOverAnUnfinishedMode)
{
    TSearchSession f;
    ASSERT_TRUE(f.Ok());
    FillPlayer(f.Player);
    f.Session.FileList->Add({ "old0", "12", "Old", "/drive0/fids/old0" });
    // An earlier size query whose marker never came.
    const auto earlier = vorlo::FileSizeReply(*f.Session.FileList);
    A::dispatch(f.Session).Expect(tmFileSizes, earlier);

    f.Session.Search("green");

    const QList<TShown> expected = { { "3000", "5", "Green", "/drive0/fids/3000" } };
    EXPECT_EQ(Shown(f.Session), expected);
    EXPECT_TRUE(earlier->Reply().isEmpty()) << "the search took over: none of its replies reached the earlier query";
    EXPECT_EQ(A::mode(f.Session), tmIdle);
}

TEST(SearchSession, CommandModeOffShowsTheMessageAndChangesNothing)
{
    TScriptedView view;
    view.BoxAnswers = { TMsgButton::OK };
    TVorloSession s(view);
    s.FileList->Add({ "1230", "TBA", "Kept", "/drive0/fids/1230" });
    const auto earlier = vorlo::FileSizeReply(*s.FileList);
    A::dispatch(s).Expect(tmFileSizes, earlier);

    s.Search("blue");

    ASSERT_EQ(view.Boxes.size(), 1);
    EXPECT_EQ(view.Boxes[0].Text, QStringLiteral("Must be in command mode first..."));
    EXPECT_EQ(view.Boxes[0].Caption, QStringLiteral("vorlo USB Frim"));
    EXPECT_EQ(view.Boxes[0].Buttons, QList<TMsgButton> { TMsgButton::OK });
    EXPECT_EQ(s.FileList->Count(), 1);
    EXPECT_EQ(A::mode(s), tmFileSizes);
    EXPECT_EQ(A::dispatch(s).Handler(), earlier) << "the earlier query's collector still takes the replies";
    EXPECT_FALSE(s.Busy());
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
    TFileListModel list;
    TReplyDispatch dispatch;
    dispatch.Expect(tmFileList, vorlo::FileListReply(list));
    for (qsizetype i = 0; i < c.Batches.size(); ++i) {
        dispatch.VorloUSBDataReceived(c.Batches[i]);
        EXPECT_EQ(list.Count(), c.EntriesAfter[i]) << "after batch " << i;
        EXPECT_EQ(dispatch.Mode() == tmFileList, c.CollectingAfter[i]) << "after batch " << i;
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
    TFileListModel list;
    TReplyDispatch dispatch;
    const auto reply = vorlo::FileListReply(list);
    dispatch.Expect(tmFileList, reply);
    int resets = 0;
    QObject::connect(&list, &QAbstractItemModel::modelReset, &list, [&] { ++resets; });
    int inserts = 0;
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, &list, [&] { ++inserts; });
    QByteArray text;
    for (int i = 0; i < 500; ++i)
        text += "/drive0/fids/" + QByteArray::number(i) + "1:title=T" + QByteArray::number(i) + "\n";
    text += "File List Finished\n";
    for (qsizetype at = 0; at < text.size(); at += 4096)
        dispatch.VorloUSBDataReceived(text.mid(at, 4096));

    EXPECT_EQ(list.Count(), 500);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(inserts, 0);
    EXPECT_EQ(list.Entry(499).Path, "/drive0/fids/4990");
    // The buffer keeps every batch with its line feeds made CR LF.
    EXPECT_EQ(reply->Reply(), QByteArray(text).replace("\n", "\r\n"));
}

// ---- the wait for the closing marker ----

namespace {

// Keeps back the USB output that carries Marker, for the test to hand over later.
void HoldBack(vorlo::test::TScriptedConsole& player, const QByteArray& marker, QByteArray& held)
{
    player.OnUsb = [marker, &held](QByteArray& usb) {
        if (usb.contains(marker)) {
            held += usb;
            usb.clear();
        }
    };
}

// A search for "nowhere" whose closing marker is kept back: the search then
// waits for it after its last prompt.
struct TMarkerHeldBack : TSearchSession {
    TMarkerHeldBack()
    {
        FillPlayer(Player);
        HoldBack(Player, "File List Finished", Held);
        View.SerialTimeout = QStringLiteral("600");
    }
    // The search has typed its last line and waits for that line's replies.
    bool Finishing() const { return Player.Typed.size() == 4 && View.Detail == QStringLiteral("Finishing"); }

    QByteArray Held;
};

} // namespace

TEST(SearchWait, MarkerAlreadyInEndsTheWaitWithoutAQuestion)
{
    // The replies come before the prompt: the wait for the marker finds it in
    // already. A wait that ran a whole pass would ask at once with a timeout of 0.
    TSearchSession f;
    ASSERT_TRUE(f.Ok());
    FillPlayer(f.Player);
    f.View.SerialTimeout = QStringLiteral("0");

    f.Session.Search("nowhere");

    EXPECT_EQ(f.Player.Lines(), kNowhereLines);
    EXPECT_TRUE(f.View.Boxes.isEmpty());
    EXPECT_EQ(f.View.Action, QStringLiteral("Waiting for Command"));
    EXPECT_EQ(f.View.Detail, QStringLiteral("nothing found"));
}

TEST(SearchWait, NoUsbLinkEndsAtOnce)
{
    TSearchSession f;
    ASSERT_TRUE(f.Ok());
    FillPlayer(f.Player);
    f.View.SerialTimeout = QStringLiteral("600");
    f.Player.OnUsb = [](QByteArray& usb) { usb.clear(); };
    f.Session.ConnectUSB();
    ASSERT_FALSE(f.Session.VorloUSB->Connected());
    QElapsedTimer clock;
    clock.start();

    f.Session.Search("nowhere");

    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(f.View.Boxes.isEmpty());
    EXPECT_EQ(f.Player.Lines(), kNowhereLines);
    EXPECT_EQ(f.View.Action, QStringLiteral("USB link lost"));
    EXPECT_EQ(f.View.Detail, QStringLiteral("Disconnect and connect again"));
    EXPECT_EQ(A::mode(f.Session), tmIdle);
}

TEST(SearchWait, EndsTheMomentTheMarkerArrives)
{
    TMarkerHeldBack f;
    ASSERT_TRUE(f.Ok());
    QElapsedTimer sinceMarker;
    // The wait's first 500 ms pass starts a few milliseconds after the last
    // prompt; the marker's last piece comes halfway through it.
    const WhenSeen finishing([&] { return f.Finishing(); },
                             [&] {
                                 QTimer::singleShot(150, &f.Session, [&] {
                                     f.Session.VorloUSBDataReceived(f.Held.left(14)); // "File List Fini"
                                 });
                                 QTimer::singleShot(250, &f.Session, [&] {
                                     f.Session.VorloUSBDataReceived(f.Held.mid(14));
                                     sinceMarker.start();
                                 });
                             });

    f.Session.Search("nowhere");

    ASSERT_TRUE(sinceMarker.isValid());
    // A wait that looked again only at the end of its pass would take some 250 ms more.
    EXPECT_LT(sinceMarker.elapsed(), 150);
    EXPECT_EQ(A::mode(f.Session), tmIdle);
    EXPECT_EQ(f.View.Action, QStringLiteral("Waiting for Command"));
    EXPECT_TRUE(f.View.Boxes.isEmpty());
}

namespace {

// One listed entry whose size query keeps its closing marker back.
struct TSizesHeldBack : TSearchSession {
    TSizesHeldBack()
    {
        FillPlayer(Player);
        Session.FileList->Add({ "1230", "TBA", "Blue Song", "/drive0/fids/1230" });
        HoldBack(Player, "File Size Finished", Held);
        View.SerialTimeout = QStringLiteral("0");
    }
    QByteArray Held;
};

} // namespace

TEST(SearchWait, AsksWithTheLoweredMarkerAndCancelEndsTheWait)
{
    TSizesHeldBack f;
    ASSERT_TRUE(f.Ok());
    f.View.BoxAnswers = { TMsgButton::Cancel };

    f.Session.GetFileSizes();

    ASSERT_EQ(f.View.Boxes.size(), 1);
    EXPECT_EQ(f.View.Boxes[0].Caption, QStringLiteral("Confirm"));
    EXPECT_EQ(f.View.Boxes[0].Text,
              QStringLiteral("I'm still waiting for \"file size finished\" on the serial console. "
                             "Shall I continue waiting, or cancel?"));
    // Given up, not cancelled: the query ends as usual, and a marker that
    // comes late still fills in the sizes.
    EXPECT_EQ(A::mode(f.Session), tmFileSizes);
    EXPECT_EQ(f.View.Action, QStringLiteral("Waiting for Command"));
    EXPECT_EQ(f.Session.FileList->Entry(0).Size, "TBA");
    f.Session.VorloUSBDataReceived(f.Held);
    EXPECT_EQ(f.Session.FileList->Entry(0).Size, "4194304");
    EXPECT_EQ(A::mode(f.Session), tmIdle);
}

TEST(SearchWait, YesWaitsOnUntilTheMarker)
{
    TSizesHeldBack f;
    ASSERT_TRUE(f.Ok());
    f.View.BoxAnswers = { TMsgButton::Yes };
    f.View.OnBox = [&](const AskedBox&) {
        QTimer::singleShot(100, &f.Session, [&] { f.Session.VorloUSBDataReceived(f.Held); });
    };

    f.Session.GetFileSizes();

    EXPECT_EQ(f.View.Boxes.size(), 1);
    EXPECT_EQ(A::mode(f.Session), tmIdle);
    EXPECT_EQ(f.Session.FileList->Entry(0).Size, "4194304");
    EXPECT_EQ(f.View.Action, QStringLiteral("Waiting for Command"));
}

TEST(SearchWait, LostUsbLinkEndsTheWait)
{
    TMarkerHeldBack f;
    ASSERT_TRUE(f.Ok());
    const WhenSeen finishing([&] { return f.Finishing(); },
                             [&] { QTimer::singleShot(200, &f.Session, [&] { f.Usb.closeMaster(); }); });
    QElapsedTimer clock;
    clock.start();

    f.Session.Search("nowhere");

    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_TRUE(f.Session.UsbLinkLost());
    EXPECT_EQ(f.Player.Lines(), kNowhereLines);
    EXPECT_EQ(f.View.Action, QStringLiteral("USB link lost"));
    EXPECT_EQ(f.View.Detail, QStringLiteral("Disconnect and connect again"));
    EXPECT_EQ(A::mode(f.Session), tmIdle);
    EXPECT_FALSE(f.Session.Busy());
}

TEST(SearchWait, ClosingEndsTheWait)
{
    TMarkerHeldBack f;
    ASSERT_TRUE(f.Ok());
    const WhenSeen finishing([&] { return f.Finishing(); },
                             [&] { QTimer::singleShot(200, &f.Session, [&] { f.Session.BeginClose(); }); });
    QElapsedTimer clock;
    clock.start();

    f.Session.Search("nowhere");

    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_TRUE(f.Session.Closing());
    EXPECT_EQ(f.Player.Lines(), kNowhereLines);
    EXPECT_EQ(A::mode(f.Session), tmClosing);
    EXPECT_FALSE(f.Session.Busy());
}
