// The size query on the session: the handler that reads the listing lines,
// and the query's command lines typed to a scripted player.

#include "sessionready.h"

#include "operations/filesizes.h"
#include "operations/listing.h"
#include "session/filelistmodel.h"
#include "support/searchplayer.h"
#include "support/sessionaccess.h"

#include <gtest/gtest.h>

using vorlo::test::ReadyForOperations;
using vorlo::test::TScriptedView;
using vorlo::test::TSearchSession;
using A = TVorloSessionAccess;

namespace {

// The text before the quote is longer than the paths used here; ParseListingLine would cut the
// path after a shorter one. The size lands in the fifth field, padded with blanks to eight
// characters.
QByteArray Listing(const QByteArray& path, const QByteArray& size)
{
    return "-rw-r--r--    1 root     root     " + size.rightJustified(8, ' ') + " Jan  1  1970 \"" + path + "\"\n";
}

// The part of a list entry that the size query may change, plus its Fid. The defaulted comparison
// lets whole lists be compared with one EXPECT_EQ.
struct TEntry {
    QByteArray Fid, Size, Path;
    bool operator==(const TEntry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TEntry& e)
{
    return out << e.Fid.constData() << " | " << e.Size.constData() << " | " << e.Path.constData();
}

// Each element of Batches is delivered as a separate receive, so a row can break a line or the end
// marker anywhere.
struct TSizeCase {
    const char* Name;
    QList<TEntry> Before;        // Fid, Size ("TBA"), Path
    QList<QByteArray> Batches;
    QList<TEntry> After;
};

// GoogleTest finds this overload by the argument's type and prints the row's name instead of its
// raw bytes.
void PrintTo(const TSizeCase& c, std::ostream* out)
{
    *out << c.Name;
}

class SizesHandler : public ::testing::TestWithParam<TSizeCase> {};

} // namespace

TEST_P(SizesHandler, ListingLinesSetSizeAndPath)
{
    const TSizeCase& c = GetParam();
    // Declared before dispatch and so destroyed after it, because the handler that dispatch holds
    // writes to this list.
    TFileListModel list;
    TReplyDispatch dispatch;
    for (const TEntry& e : c.Before)
        list.Add({ e.Fid, e.Size, "title", e.Path });
    dispatch.Expect(tmFileSizes, vorlo::FileSizeReply(list));
    QList<TEntry> before;
    for (const TFileEntry& e : list.Entries())
        before.append({ e.Fid, e.Size, e.Path });
    // The sizes change rows in place: one change signal, no reset, so the
    // user's selection stays.
    int resets = 0;
    // The counters are connected after the list is filled, so the signals of the Add calls are not
    // counted.
    int changes = 0;
    QObject::connect(&list, &QAbstractItemModel::modelReset, &list, [&] { ++resets; });
    QObject::connect(&list, &QAbstractItemModel::dataChanged, &list, [&] { ++changes; });

    for (const QByteArray& batch : c.Batches)
        dispatch.VorloUSBDataReceived(batch);

    QList<TEntry> after;
    for (const TFileEntry& e : list.Entries())
        after.append({ e.Fid, e.Size, e.Path });
    EXPECT_EQ(after, c.After);
    EXPECT_EQ(dispatch.Mode(), tmIdle);
    EXPECT_EQ(resets, 0);
    EXPECT_LE(changes, 1);
    // A changed list needs exactly one signal, even when two rows change as in
    // marker_with_the_last_replies. If nothing changed, the check above allows none or one.
    if (after != before) {
        EXPECT_EQ(changes, 1);
    }
}

// Lines take effect in reply order: each one goes to the first entry whose Fid equals the name,
// ignoring case, and overwrites both Size and Path. With 10 from drive0 and then 20 from drive1
// the entry ends as 20 on drive1. A second entry with the same Fid is not reached and stays "TBA".
// The row names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizesHandler,
    ::testing::Values(
        TSizeCase { "file_on_the_other_disk",
                    { { "1230", "TBA", "/drive0/fids/1230" } },
                    { "File Size Start\n" + Listing("/drive1/fids/1230", "777") + "File Size Finished\n" },
                    { { "1230", "777", "/drive1/fids/1230" } } },
        TSizeCase { "file_on_both_disks_second_disk_last",
                    { { "1230", "TBA", "/drive0/fids/1230" } },
                    { Listing("/drive0/fids/1230", "10") + Listing("/drive1/fids/1230", "20") + "File Size Finished\n" },
                    { { "1230", "20", "/drive1/fids/1230" } } },
        TSizeCase { "same_fid_twice_only_the_first_is_updated",
                    { { "1230", "TBA", "/drive0/fids/1230" }, { "1230", "TBA", "/drive1/fids/1230" } },
                    { Listing("/drive0/fids/1230", "10") + Listing("/drive1/fids/1230", "20") + "File Size Finished\n" },
                    { { "1230", "20", "/drive1/fids/1230" }, { "1230", "TBA", "/drive1/fids/1230" } } },
        TSizeCase { "caption_matched_ignoring_case",
                    { { "ABC0", "TBA", "/drive0/fids/ABC0" } },
                    { Listing("/drive0/fids/abc0", "5") + "File Size Finished\n" },
                    { { "ABC0", "5", "/drive0/fids/abc0" } } },
        TSizeCase { "short_listing_line_gives_an_empty_size",
                    { { "1230", "TBA", "/drive0/fids/1230" } },
                    { "x y z                   \"/drive0/fids/1230\"\nFile Size Finished\n" },
                    { { "1230", "", "/drive0/fids/1230" } } },
        TSizeCase { "unknown_names_and_other_lines_ignored",
                    { { "1230", "TBA", "/drive0/fids/1230" }, { "4560", "TBA", "/drive0/fids/4560" } },
                    { "File Size Start\nls: /drive0/fids/9: No such file\n" + Listing("/drive0/fids/9990", "1")
                      + Listing("/drive0/fids/4560", "2") + "File Size Finished\n" },
                    { { "1230", "TBA", "/drive0/fids/1230" }, { "4560", "2", "/drive0/fids/4560" } } },
        TSizeCase { "marker_split_over_two_batches",
                    { { "1230", "TBA", "/drive0/fids/1230" } },
                    { Listing("/drive0/fids/1230", "3") + "File Size Fin", "ished\n" },
                    { { "1230", "3", "/drive0/fids/1230" } } },
        TSizeCase { "marker_with_the_last_replies",
                    { { "1230", "TBA", "/drive0/fids/1230" }, { "4560", "TBA", "/drive0/fids/4560" } },
                    { Listing("/drive0/fids/1230", "3"), Listing("/drive1/fids/4560", "4") + "File Size Finished\n" },
                    { { "1230", "3", "/drive0/fids/1230" }, { "4560", "4", "/drive1/fids/4560" } } }),
    [](const ::testing::TestParamInfo<TSizeCase>& info) { return std::string(info.param.Name); });

TEST(SizesHandlerMarker, NoMarkerNoChange)
{
    TFileListModel list;
    TReplyDispatch dispatch;
    list.Add({ "1230", "TBA", "t", "/drive0/fids/1230" });
    // Kept in a variable so that the collected text can be read after the dispatch has received
    // it.
    const auto reply = vorlo::FileSizeReply(list);
    dispatch.Expect(tmFileSizes, reply);
    dispatch.VorloUSBDataReceived(Listing("/drive0/fids/1230", "3"));
    // The line is complete and matches the entry, but sizes are applied only once the end marker
    // has come.
    EXPECT_EQ(list.Entry(0).Size, "TBA");
    EXPECT_EQ(dispatch.Mode(), tmFileSizes);
    // The collected text has "\r\n" where "\n" was received, so the expected text is converted
    // too.
    EXPECT_EQ(reply->Reply(), QByteArray(Listing("/drive0/fids/1230", "3")).replace("\n", "\r\n"));
}

TEST(SizesSession, RefusedWhileAnotherOperationRuns)
{
    // The size query is not offered while a search still waits for its
    // replies: asked anyway, it does nothing.
    TSearchSession f;
    ASSERT_TRUE(f.Ok());
    f.Player.TagFiles = { { "/drive0/fids/1231", "title=Blue" } };
    // Holds back the data with the end marker, so the search stays in tmFileList until the marker
    // is passed in by hand below.
    f.Player.OnUsb = [](QByteArray& usb) {
        if (usb.contains("File List Finished"))
            usb.clear();
    };
    f.View.SerialTimeout = QStringLiteral("600");
    // These start with values that fail the checks at the end, so the test cannot pass if the
    // action below never runs.
    bool refused = false;
    bool collectorKept = false;
    TTransferMode modeThen = tmIdle;
    qsizetype typedThen = -1;
    // Search returns only after its replies are in, so the refused call has to be made from within
    // it: once four lines are typed and the search waits for its list.
    const vorlo::test::WhenSeen finishing(
        [&] { return f.Player.Typed.size() == 4 && A::mode(f.Session) == tmFileList; },
        [&] {
            const std::shared_ptr<TReplyHandler> searching = A::dispatch(f.Session).Handler();
            refused = !f.Session.GetFileSizes();
            collectorKept = searching && A::dispatch(f.Session).Handler() == searching;
            modeThen = A::mode(f.Session);
            typedThen = f.Player.Typed.size();
            // Has to come last: the marker ends the wait, and mode, handler and typed lines must
            // be read while the search is still waiting.
            f.Session.VorloUSBDataReceived("File List Finished\n");
        });

    f.Session.Search("blue");

    EXPECT_TRUE(refused);
    EXPECT_TRUE(collectorKept) << "the search's collector still takes the replies";
    EXPECT_EQ(modeThen, tmFileList);
    EXPECT_EQ(typedThen, 4) << "nothing typed for the refused query";
    // The search went on as usual, its own size query included.
    EXPECT_EQ(f.Player.Typed.value(4).Line, "echo \"File Size Start\" > /dev/usb");
    EXPECT_TRUE(f.View.Boxes.isEmpty());
}

TEST(SizesSession, EmptyPathListSendsNothingAndLeavesTheModeIdle)
{
    TSearchSession f;
    ASSERT_TRUE(f.Ok());
    f.Session.FileList->Add({ "a", "TBA", "t", "" });
    f.Session.FileList->Add({ "b", "TBA", "t", "  " });
    // An earlier size query whose marker never came.
    A::dispatch(f.Session).Expect(tmFileSizes, vorlo::FileSizeReply(*f.Session.FileList));

    // Nothing to ask for counts as success; false is the answer for a refused query, as in the
    // test above.
    EXPECT_TRUE(f.Session.GetFileSizes());
    // Gives a line typed late, from the event loop, time to show up before the check for none.
    vorlo::test::processEventsFor(std::chrono::milliseconds(200));

    EXPECT_TRUE(f.Player.Typed.isEmpty());
    EXPECT_EQ(A::mode(f.Session), tmIdle);
    // The handler left by the earlier query must go as well, or the session would stay in
    // tmFileSizes with no reply on its way.
    EXPECT_EQ(A::dispatch(f.Session).Handler(), nullptr) << "no reply is awaited any more";
    EXPECT_TRUE(ReadyForOperations(f.Session));
}

TEST(SizesSession, LongListIsAskedForInShortLinesDriveZeroFirst)
{
    TSearchSession f;
    ASSERT_TRUE(f.Ok());
    // 400 entries of about 35 bytes each as quoted words: some 14 KB, far beyond one line.
    // Some names hold characters the shell would otherwise act on.
    const QList<QByteArray> odd = { " blank", ";semi", "$(dollar)", "`back`", "a'b" };
    QList<QByteArray> paths;
    for (int i = 0; i < 400; ++i) {
        const QByteArray disk = i % 3 == 0 ? "/drive1" : "/drive0";
        // The entries 0, 50, 100 and so on up to 350 get an odd name, taking the five endings in
        // turn.
        const QByteArray fid = "song-number-" + QByteArray::number(100000 + i) + (i % 50 == 0 ? odd[(i / 50) % 5] : "")
            + "0";
        paths.append(disk + "/fids/" + fid);
        f.Session.FileList->Add({ fid, "TBA", "t", paths.last() });
        // Every tenth file lies on the other disk than its entry says.
        const QByteArray real = i % 10 == 0 ? (disk == "/drive0" ? "/drive1" : "/drive0") : disk;
        // The size 1000 + i is different for each file, so a size given to the wrong entry is
        // noticed. Entry 10 is listed on drive0 but stored on drive1 with 1010 bytes.
        f.Player.Files[real + "/fids/" + fid] = 1000 + i;
    }

    // The results are read right after this call, so the whole exchange has to be over when it
    // returns.
    f.Session.GetFileSizes();

    const auto& typed = f.Player.Typed;
    // The least possible is the start marker, one line per disk and the end marker; first() and
    // last() also need a list that is not empty.
    ASSERT_GE(typed.size(), 4);
    EXPECT_EQ(typed.first().Line, "echo \"File Size Start\" > /dev/usb");
    EXPECT_EQ(typed.last().Line, "echo \"File Size Finished\" > /dev/usb");
    QList<QByteArray> asked0;
    QList<QByteArray> asked1;
    int drive0Lines = 0;
    int drive1Lines = 0;
    // Leaves out the first and last lines, which are the two markers.
    for (qsizetype i = 1; i + 1 < typed.size(); ++i) {
        const QByteArray& line = typed[i].Line;
        EXPECT_LT(line.size() + 1, 4000) << i;
        EXPECT_TRUE(line.startsWith("ls -lQ \"") && line.endsWith("\" > /dev/usb")) << i;
        const QList<QByteArray> words = vorlo::test::ShellWords(line);
        const QList<QByteArray> asked = words.mid(2, words.size() - 4);
        EXPECT_EQ(typed[i].Action, QStringLiteral("Getting Sizes"));
        if (typed[i].Detail == QStringLiteral("Drive0")) {
            // The drive1 count must still be zero at each drive0 line, which proves the order
            // without fixing the number of lines.
            EXPECT_EQ(drive1Lines, 0) << "a drive0 line after a drive1 line";
            ++drive0Lines;
            asked0 += asked;
        } else {
            EXPECT_EQ(typed[i].Detail, QStringLiteral("Drive1"));
            ++drive1Lines;
            asked1 += asked;
        }
    }
    // Some 14,000 bytes of paths cannot fit in two lines of less than 4000 each.
    EXPECT_GE(drive0Lines, 3);
    EXPECT_EQ(drive0Lines, drive1Lines);
    QList<QByteArray> want0;
    QList<QByteArray> want1;
    for (const QByteArray& p : paths) {
        // replace() changes the array it is called on, so it works on a copy of the path. The
        // slashes limit the match to the disk part.
        want0.append(QByteArray(p).replace("/drive1/", "/drive0/"));
        want1.append(QByteArray(p).replace("/drive0/", "/drive1/"));
    }
    EXPECT_EQ(asked0, want0);
    EXPECT_EQ(asked1, want1);

    // Every file was found where it lies, with its size.
    ASSERT_EQ(f.Session.FileList->Count(), 400);
    // Works out disk and real with the same formulas as the loop that filled the player; the two
    // must be changed together. Entry 10 must now have the path on drive1, though it was added
    // with one on drive0.
    for (int i = 0; i < 400; ++i) {
        const TFileEntry& e = f.Session.FileList->Entry(i);
        const QByteArray disk = i % 3 == 0 ? "/drive1" : "/drive0";
        const QByteArray real = i % 10 == 0 ? (disk == "/drive0" ? "/drive1" : "/drive0") : disk;
        EXPECT_EQ(e.Size, QByteArray::number(1000 + i)) << i;
        EXPECT_EQ(e.Path, real + "/fids/" + e.Fid) << i;
    }
    EXPECT_EQ(A::mode(f.Session), tmIdle);
    EXPECT_EQ(f.View.Action, QStringLiteral("Waiting for Command"));
    EXPECT_TRUE(f.View.Boxes.isEmpty());
}
