// The plain functions behind the title search: line feeds, the marker search,
// line splitting and the grep reply lines.

#include "operations/listing.h"
#include "platform/bytes.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vorlo;

namespace {

// Gives owning copies of the views, because a QList compares only with a list of the same element
// type and the expected lines are QByteArrays.
QList<QByteArray> Copies(const QList<QByteArrayView>& views)
{
    QList<QByteArray> out;
    for (QByteArrayView v : views)
        out.append(v.toByteArray());
    return out;
}

} // namespace

// The conversion puts a carriage return before each line feed without looking at the byte in
// front, so "a\r\nb" comes out as "a\r\r\nb". Lone carriage returns pass through.
TEST(SearchListing, LineFeedsBecomeCrLfAndCarriageReturnsStay)
{
    struct Case {
        QByteArray in;
        QByteArray out;
    };
    // The last row gives its lengths because a QByteArray made from a plain literal stops at the
    // first zero byte. Its 3 bytes grow to 4.
    const Case cases[] = {
        { "", "" },
        { "abc", "abc" },
        { "a\nb", "a\r\nb" },
        { "\n\n", "\r\n\r\n" },
        { "a\r\nb", "a\r\r\nb" },
        { "a\rb", "a\rb" },
        { QByteArray("\0\n\xff", 3), QByteArray("\0\r\n\xff", 4) },
    };
    // Shown in hex, since carriage returns, line feeds and a zero byte would spoil the failure
    // text.
    for (const Case& c : cases)
        EXPECT_EQ(LineFeedsToCrLf(c.in), c.out) << c.in.toHex().constData();
}

// A match counts only if it ends beyond the bytes searched before. In "abcFile List Finished" the
// marker covers bytes 3 to 20, so with 20 bytes searched its last byte is still new and it is
// found. A marker ending exactly at the seam belongs to the earlier search and is not reported
// twice.
TEST(SearchListing, MarkerFoundInNewBytesAndAcrossTheSeam)
{
    const QByteArray marker = "File List Finished";
    struct Case {
        const char* name;
        QByteArray buffer;
        qsizetype searchedBefore;
        bool found;
    };
    const Case cases[] = {
        { "all new", "x\r\nFile List Finished\r\n", 0, true },
        { "none", "x\r\nFile List Start\r\n", 0, false },
        { "case matters", "file list finished", 0, false },
        { "split, second part new", "abcFile List Finished", 3 + 4, true },
        { "split, only the last byte new", "abcFile List Finished", 3 + 17, true },
        { "wholly in the searched part", "File List Finished and more", 26, false },
        { "ends exactly at the seam", "File List Finished+", 18, false },
        { "seam beyond the end", "File List Finished", 100, false },
        { "empty buffer", "", 0, false },
        { "prefix only", "File List Finis", 0, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindInNewBytes(c.buffer, c.searchedBefore, marker) >= 0, c.found) << c.name;
    // QByteArray's own indexOf finds an empty needle at 0. Here the answer must be -1, or a mode
    // whose ClosingMarker is empty would look finished at once.
    EXPECT_EQ(FindInNewBytes("anything", 0, QByteArray()), -1);
}

TEST(SearchListing, MarkerSplitOverTwoBatchesIsFoundWithTheSecond)
{
    const QByteArray marker = "File Size Finished";
    // Cuts from 1 to 17 leave at least one byte of the 18-byte marker on either side.
    for (qsizetype cut = 1; cut < marker.size(); ++cut) {
        QByteArray buffer = "line\r\n" + marker.left(cut);
        EXPECT_EQ(FindInNewBytes(buffer, 0, marker), -1) << cut;
        // Taken before the second part is appended; a size taken afterwards would put the seam
        // behind the marker, and it would not be found.
        const qsizetype searched = buffer.size();
        buffer += marker.mid(cut) + "\r\n";
        // The result is an index into the whole buffer, not a distance from the seam: 6 is the
        // length of "line\r\n".
        EXPECT_EQ(FindInNewBytes(buffer, searched, marker), 6) << cut;
    }
}

TEST(SearchListing, ClosingMarkers)
{
    EXPECT_EQ(ClosingMarker(tmFileList), "File List Finished");
    EXPECT_EQ(ClosingMarker(tmFileSizes), "File Size Finished");
    // The semicolon is part of this marker, unlike the other two.
    EXPECT_EQ(ClosingMarker(tmConfigDownload), "Config Download Finished;");
    EXPECT_TRUE(ClosingMarker(tmIdle).isEmpty());
    EXPECT_TRUE(ClosingMarker(tmDownload).isEmpty());
}

// CR LF counts as one line end, LF CR as two, and an end at the very end of the text adds no empty
// line. A reply that already held CR LF becomes CR CR LF in LineFeedsToCrLf and so yields an extra
// empty line here, which ParseFileListLine turns down.
TEST(SearchListing, LinesEndAtCrLfOrEitherAlone)
{
    struct Case {
        QByteArray text;
        QList<QByteArray> lines;
    };
    const Case cases[] = {
        { "", {} },
        { "one", { "one" } },
        { "one\r\n", { "one" } },
        { "a\r\nb\r\n", { "a", "b" } },
        { "a\rb\nc", { "a", "b", "c" } },
        { "a\n\rb", { "a", "", "b" } },
        { "a\r\r\nb", { "a", "", "b" } },
        { "\r\n\r\n", { "", "" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Copies(SplitReplyLines(c.text)), c.lines) << c.text.toHex().constData();
}

// The name before the first ":title=" gives the path, with a final 1 turned into 0, and the part
// after its last slash gives the Fid. The title is cut to the name's length before that key:
// "/a/b1" has 5 characters, so "Long Title" becomes "Long ". The key must be lower case, although
// grep -i also prints lines with other spellings.
TEST(SearchListing, GrepLinesGiveEntries)
{
    struct Case {
        const char* name;
        QByteArray line;
        std::optional<TFileEntry> entry;
    };
    const Case cases[] = {
        { "ordinary tag line", "/drive1/fids/1231:title=Blue",
          TFileEntry { "1230", "TBA", "Blue", "/drive1/fids/1230" } },
        { "title cut to the name's length (17)", "/drive0/fids/1231:title=ABCDEFGHIJKLMNOPQRSTUVWXYZ",
          TFileEntry { "1230", "TBA", "ABCDEFGHIJKLMNOPQ", "/drive0/fids/1230" } },
        { "short name cuts hard", "/a/b1:title=Long Title",
          TFileEntry { "b0", "TBA", "Long ", "/a/b0" } },
        { "name ending in another character stays", "/drive0/fids/1235:title=X",
          TFileEntry { "1235", "TBA", "X", "/drive0/fids/1235" } },
        { "empty title", "/drive0/fids/41:title=",
          TFileEntry { "40", "TBA", "", "/drive0/fids/40" } },
        { "second :title= belongs to the title", "/d/x1:title=a:title=b",
          TFileEntry { "x0", "TBA", "a:tit", "/d/x0" } },
        { "title holding the closing marker", "/drive0/fids/991:title=File List Finished",
          TFileEntry { "990", "TBA", "File List Finish", "/drive0/fids/990" } },
        { "upper-case key", "/drive0/fids/1231:Title=Blue", std::nullopt },
        { "upper-case key, all", "/drive0/fids/1231:TITLE=Blue", std::nullopt },
        { "no key at all", "grep: /drive1/fids/*1: No such file", std::nullopt },
        { "line begins with the key", ":title=Blue", std::nullopt },
        { "name without a slash", "1231:title=Blue", std::nullopt },
        { "name ending with a slash", "/drive0/fids/:title=Blue", std::nullopt },
        { "name that is only a slash", "/:title=Blue", std::nullopt },
        { "marker line", "File List Finished", std::nullopt },
        { "empty line", "", std::nullopt },
    };
    for (const Case& c : cases) {
        const std::optional<TFileEntry> got = ParseFileListLine(c.line);
        // Must stop the test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(got.has_value(), c.entry.has_value()) << c.name;
        if (!got)
            continue;
        EXPECT_EQ(got->Fid, c.entry->Fid) << c.name;
        EXPECT_EQ(got->Size, c.entry->Size) << c.name;
        EXPECT_EQ(got->Title, c.entry->Title) << c.name;
        EXPECT_EQ(got->Path, c.entry->Path) << c.name;
    }
}

// Of six lines three become entries: the start and finish lines and the "Title=" line are dropped
// without ending the parse. The two entries with Fid 1230 both stay, told apart by their paths.
TEST(SearchListing, WholeReplyInLineOrderDuplicatesKept)
{
    const QByteArray reply = LineFeedsToCrLf("File List Start\n"
                                             "/drive0/fids/1231:title=Blue\n"
                                             "/drive0/fids/2001:Title=Shouting\n"
                                             "/drive0/fids/3001:title=Red\n"
                                             "/drive1/fids/1231:title=Blue\n"
                                             "File List Finished\n");
    const std::vector<TFileEntry> entries = ParseFileList(reply);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Path, "/drive0/fids/1230");
    EXPECT_EQ(entries[1].Path, "/drive0/fids/3000");
    EXPECT_EQ(entries[2].Path, "/drive1/fids/1230");
    EXPECT_EQ(entries[2].Fid, "1230");
}

// Of the four tag lines the second repeats the first byte for byte and goes, leaving three in
// their order. The third has the same title and Fid but lies on drive1, so neither of those alone
// may decide what is a duplicate.
TEST(SearchListing, OncePerLineDropsALineThatCameBefore)
{
    // The two greps of a text in two forms can both find one line; a line
    // that only looks alike (another disk, another path) stays.
    const QByteArray reply = LineFeedsToCrLf("File List Start\n"
                                             "/drive0/fids/1231:title=Se\xf1or \xc3\xb1\n"
                                             "/drive0/fids/1231:title=Se\xf1or \xc3\xb1\n"
                                             "/drive1/fids/1231:title=Se\xf1or \xc3\xb1\n"
                                             "/drive1/fids/2001:title=Se\xc3\xb1or\n"
                                             "File List Finished\n");
    const std::vector<TFileEntry> once = ParseFileList(reply, true);
    ASSERT_EQ(once.size(), 3u);
    EXPECT_EQ(once[0].Path, "/drive0/fids/1230");
    EXPECT_EQ(once[1].Path, "/drive1/fids/1230");
    EXPECT_EQ(once[2].Path, "/drive1/fids/2000");
    EXPECT_EQ(ParseFileList(reply).size(), 4u) << "without it every line counts, as grep printed it";
}
