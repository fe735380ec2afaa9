// Title search and file sizes against a player. Expectations come from the
// image's files: which tag files hold a matching title line, and on which disk
// each audio file lies.

#include "e2e.h"

#include "session/filelistmodel.h"
#include "usb/comVorloUSB.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <map>

namespace vorlo::test {
namespace {

// One row the file list should hold, kept as raw bytes so that it compares directly with the
// fields of a TFileEntry. Fid is the audio file's name, ending in 0, and not that of the tag file
// the title came from.
struct Expected {
    QByteArray Fid, Size, Title, Path;
};

// What the list must show after a search for a plain text (no characters with
// a meaning in a regular expression) and its size query.
std::vector<Expected> ExpectedEntries(const PlayerImage& image, const QByteArray& text)
{
    std::vector<Expected> out;
    const QByteArray needle = "title=" + text.toLower();
    for (int disk = 0; disk < 2; ++disk) {
        QDir dir(image.path() + QStringLiteral("/drive%1/fids").arg(disk));
        QStringList names = dir.entryList(QDir::Files, QDir::Name);
        // ExpectListShows compares row by row, so the order counts: names go by byte value within
        // a disk, and all of the first disk's rows come before the second's.
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toLatin1() < b.toLatin1(); });
        for (const QString& name : names) {
            // Only tag files, whose names end in 1, are searched. Audio files end in 0.
            if (!name.endsWith(QLatin1Char('1')))
                continue;
            const QByteArray path = QStringLiteral("/drive%1/fids/").arg(disk).toLatin1() + QFile::encodeName(name);
            // Each matching line makes its own entry, so a tag file with two of them would give
            // two rows. The empty piece after the last newline never matches.
            for (const QByteArray& line : image.readFile(QStringLiteral("drive%1/fids/").arg(disk) + name).split('\n')) {
                if (!line.toLower().contains(needle))
                    continue;
                // Rebuilds the line as grep prints it when it searches several files: the path, a
                // colon, then the matching line.
                const QByteArray reply = path + ':' + line;
                const qsizetype p = reply.indexOf(":title=");
                // The needle may match in any case and anywhere in the line, but an entry needs a
                // lower-case ":title=". A line "subtitle=x" or "Title=x" passes the first test and
                // is dropped here.
                if (p <= 0)
                    continue;
                Expected e;
                e.Path = path.left(path.size() - 1) + '0';
                e.Fid = e.Path.mid(e.Path.lastIndexOf('/') + 1);
                // The title starts 7 bytes after p, past ":title=", and is cut to p bytes, which
                // is the length of the tag file's path when the line begins with "title=". For
                // /drive0/fids/12301, p is 18, so "ZipFile Blue" with its 12 bytes stays whole
                // while a title of 20 bytes would lose two.
                e.Title = reply.mid(p + 7, p);
                // Stays as it is when neither disk holds the audio file.
                e.Size = "TBA";
                // The size query asks both disks, the second last: the last disk
                // holding the audio file gives size and path.
                for (int d = 0; d < 2; ++d) {
                    const QFileInfo audio(image.path() + QStringLiteral("/drive%1/fids/").arg(d) + QFile::decodeName(e.Fid));
                    if (audio.exists()) {
                        e.Size = QByteArray::number(audio.size());
                        // For the tag file /drive0/fids/1261 the path first becomes
                        // /drive0/fids/1260. Only drive1 holds that file, so the entry ends with
                        // size 777 and path /drive1/fids/1260, but keeps its row among the first
                        // disk's.
                        e.Path = QStringLiteral("/drive%1/fids/").arg(d).toLatin1() + e.Fid;
                    }
                }
                out.push_back(e);
            }
        }
    }
    return out;
}

void ExpectListShows(const TfrmVorloUSBTest& w, const std::vector<Expected>& expected)
{
    // Must be fatal: Entry(i) below is only valid once the counts agree. It ends this function
    // alone, and the calling test goes on.
    ASSERT_EQ(w.FileList->Count(), int(expected.size()));
    for (int i = 0; i < int(expected.size()); ++i) {
        SCOPED_TRACE(expected[size_t(i)].Fid.toStdString());
        const TFileEntry& got = w.FileList->Entry(i);
        EXPECT_EQ(got.Fid, expected[size_t(i)].Fid);
        EXPECT_EQ(got.Title, expected[size_t(i)].Title);
        EXPECT_EQ(got.Size, expected[size_t(i)].Size);
        EXPECT_EQ(got.Path, expected[size_t(i)].Path);
    }
}

class Search : public EndToEnd, public ::testing::WithParamInterface<QStringList> {
protected:
    // The image gets six items, four of them with "zipfile" in the title in differing case. The
    // tests count on both numbers, so a new item here changes them.
    void SetUp() override
    {
        image.addItem(0, "1230", "ZipFile Blue", QByteArray(1000, 'a'));
        image.addItem(0, "1240", "Red Song", QByteArray(2000, 'b'));
        image.addItem(0, "1250", "Odd \"q\" \\b $x `y`", QByteArray(5, 'c'));
        image.addItem(1, "2230", "zipfile Green", QByteArray(3000, 'd'));
        // A tag file on the first disk whose audio file lies on the second.
        image.writeFile(QStringLiteral("drive0/fids/1261"), "title=ZipFile Moved\n");
        image.writeFile(QStringLiteral("drive1/fids/1260"), QByteArray(777, 'e'));
        // A name that a shell would take apart if it were typed unquoted.
        image.addItem(1, "12 3;$(touch pwned)", "ZIPFILE weird name", QByteArray(4321, 'f'));
        image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
        StartPlayerAndWindow(GetParam());
        // GoogleTest skips the test body after a fatal failure in SetUp, so this call needs no
        // ASSERT_NO_FATAL_FAILURE around it.
        SimpleConnect();
    }

    // The tests read the list right after this without waiting, so they rely on the click
    // returning only when the search and its size query are done.
    void RunSearch(const QString& text)
    {
        window->edtSearchFor->setText(text);
        UserClick(window->btnSearch);
    }
};

TEST_P(Search, FillsTheListAndThenTheSizesByItself)
{
    RunSearch(QStringLiteral("zipfile"));
    const std::vector<Expected> expected = ExpectedEntries(image, "zipfile");
    // Pins the helper's own result, so that an empty expectation cannot agree with an empty list.
    ASSERT_EQ(expected.size(), 4u);
    ExpectListShows(*window, expected);
    EXPECT_EQ(window->StatusPanel0->text(), QStringLiteral("Waiting for Command"));
    EXPECT_EQ(window->StatusPanel1->text(), QStringLiteral("4 found"));
    EXPECT_TRUE(window->btnGetFileSizes->isEnabled());
    // The odd name was listed on the player, never run.
    QDirIterator it(player->root(), QDir::Files, QDirIterator::Subdirectories);
    // The item's own files end in ")0" and ")1", so only a file made by running the touch could
    // end in "pwned". The check after the loop looks in the test's working folder too.
    while (it.hasNext())
        EXPECT_FALSE(it.next().endsWith(QStringLiteral("pwned")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("pwned")));
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

TEST_P(Search, TheSearchTextReachesThePlayerExactlyAsTyped)
{
    RunSearch(QStringLiteral("Odd \"q\" \\b $x `y`"));
    // The console echoes what was typed: the text inside the double quotes,
    // with \ " $ and ` escaped.
    EXPECT_TRUE(ConsoleLog(*window).contains(
        QStringLiteral("grep -i \"title=Odd \\\"q\\\" \\\\b \\$x \\`y\\`\" /drive0/fids/*1 > /dev/usb")))
        << ConsoleLog(*window).toStdString();
    // The first text holds a backslash and a dollar sign, which can mean something in a regular
    // expression, so only its typed form is checked. Quotes are plain characters, so here
    // ExpectedEntries can foretell the list.
    RunSearch(QStringLiteral("Odd \"q\""));
    ExpectListShows(*window, ExpectedEntries(image, "Odd \"q\""));
    ASSERT_EQ(window->FileList->Count(), 1);
    EXPECT_EQ(window->FileList->Entry(0).Size, QByteArray("5"));
}

TEST_P(Search, AnEmptySearchTextListsEveryItem)
{
    RunSearch(QString());
    const std::vector<Expected> expected = ExpectedEntries(image, "");
    // The needle is then just "title=", which matches the one title line in each of the six tag
    // files.
    EXPECT_EQ(expected.size(), 6u);
    ExpectListShows(*window, expected);
}

TEST_P(Search, NoMatchLeavesTheListEmptyAndStartsNoSizeQuery)
{
    RunSearch(QStringLiteral("nothing like this"));
    EXPECT_EQ(window->FileList->Count(), 0);
    EXPECT_FALSE(ConsoleLog(*window).contains(QStringLiteral("File Size Start")));
    EXPECT_FALSE(window->btnGetFileSizes->isEnabled());
    EXPECT_EQ(window->StatusPanel0->text(), QStringLiteral("Waiting for Command"));
    EXPECT_EQ(window->StatusPanel1->text(), QStringLiteral("nothing found"));
}

// Every Search test runs twice, with no extra player arguments and with those for random batches,
// and must give the same list both times.
INSTANTIATE_TEST_SUITE_P(Batches, Search, ::testing::Values(QStringList(), RandomBatchArgs(11)),
                         [](const ::testing::TestParamInfo<QStringList>& info) {
                             return info.index == 0 ? std::string("Whole") : std::string("RandomBatches");
                         });

// A library of 20,000 items: every entry listed and sized, every typed line
// short enough for the player's console.
class LargeLibrary : public EndToEnd, public ::testing::WithParamInterface<QStringList> {};

TEST_P(LargeLibrary, TwentyThousandItemsAreListedAndSized)
{
    constexpr int kItems = 20000;
    for (int i = 0; i < kItems; ++i) {
        // Counting from 0x10000 gives every stem five hex digits, 10000 to 14e1f. Each tag path is
        // then 19 bytes long, just enough for the longest title, "ZipFile Track 19998", to escape
        // the cut.
        const QByteArray stem = QByteArray::number(0x10000 + i, 16);
        const QByteArray title = (i % 2 ? "Track " : "ZipFile Track ") + QByteArray::number(i);
        // Items alternate between the disks, and sizes run from 0 to 96 bytes, so empty audio
        // files must be sized too.
        image.addItem(i % 2, stem, title, QByteArray(i % 97, 'x'));
    }
    image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
    StartPlayerAndWindow(GetParam());
    SimpleConnect();
    window->edtSearchFor->setText(QString());
    QElapsedTimer timer;
    timer.start();
    UserClick(window->btnSearch);
    // Taken before the checks, so that it covers the click alone. It is only printed; no time
    // limit fails the test.
    const qint64 ms = timer.elapsed();
    ASSERT_EQ(window->FileList->Count(), kItems);
    int sized = 0;
    // Counting first gives one clear number when sizes are missing, ahead of the row by row
    // comparison.
    for (const TFileEntry& e : window->FileList->Entries())
        sized += e.Size != "TBA";
    EXPECT_EQ(sized, kItems);
    ExpectListShows(*window, ExpectedEntries(image, ""));
    for (const QString& line : ConsoleLog(*window).split(QLatin1Char('\n')))
        EXPECT_LT(line.size(), 4095);
    std::printf("search and sizes of %d items: %lld ms\n", kItems, static_cast<long long>(ms));
}

INSTANTIATE_TEST_SUITE_P(Batches, LargeLibrary, ::testing::Values(QStringList(), RandomBatchArgs(12)),
                         [](const ::testing::TestParamInfo<QStringList>& info) {
                             return info.index == 0 ? std::string("Whole") : std::string("RandomBatches");
                         });

} // namespace
} // namespace vorlo::test
