// The plain functions behind the size query: the size field, listing lines,
// the drive replacement and the splitting of the "ls -lQ" command lines.

#include "operations/listing.h"
#include "operations/shellwords.h"
#include "support/searchplayer.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vorlo;
using vorlo::test::ShellWords;

namespace {

// The paths one command asks for; checks the command's frame.
QList<QByteArray> PathsOf(const QByteArray& command)
{
    // Four words frame the paths ("ls", "-lQ", ">" and "/dev/usb"), so a command with at least one
    // path has five or more.
    QList<QByteArray> words = ShellWords(command);
    EXPECT_GE(words.size(), 5) << command.constData();
    // EXPECT_GE lets the function go on after a failure, so this return keeps the indexing below
    // within the list.
    if (words.size() < 5)
        return {};
    EXPECT_EQ(words[0], "ls");
    EXPECT_EQ(words[1], "-lQ");
    EXPECT_EQ(words[words.size() - 2], ">");
    EXPECT_EQ(words.last(), "/dev/usb");
    // The words above have lost their quoting; the raw bytes show that the first path opens and
    // the last one closes with a double quote.
    EXPECT_TRUE(command.startsWith("ls -lQ \"")) << command.constData();
    EXPECT_TRUE(command.endsWith("\" > /dev/usb")) << command.constData();
    // Drops two words at each end: ls -lQ "/d/x0" > /dev/usb has five words and leaves mid(2, 1),
    // its one path.
    return words.mid(2, words.size() - 4);
}

// Joins the paths in command order, so comparing the result with an expected list also finds a
// path that is missing, repeated or out of place.
QList<QByteArray> AllPaths(const QList<QByteArray>& commands, qsizetype maxLine)
{
    QList<QByteArray> paths;
    for (const QByteArray& command : commands) {
        EXPECT_LT(command.size() + 1, maxLine) << command.left(60).constData();
        paths += PathsOf(command);
    }
    return paths;
}

} // namespace

TEST(SizesListing, SizeFieldIsTheFifthFieldFollowedByABlank)
{
    struct Case {
        const char* name;
        QByteArray prefix;
        QByteArray size;
    };
    // A run of blanks counts as one separator, as in the busybox line. In "a\tb c d e 5 x" the
    // first field is "a\tb", which makes 5 the fifth; splitting at the tab would give "e". The
    // field is not checked to be a number.
    const Case cases[] = {
        { "busybox line", "-rw-r--r--    1 root     root      4194304 Jan  1  1970 ", "4194304" },
        { "GNU line", "-rw-r--r-- 1 user group 1234 May 17 12:00 ", "1234" },
        { "zero size", "-rw-r--r-- 1 a b 0 Jan 1 1970 ", "0" },
        { "a sixth field after the fifth", "a b c d 77 x", "77" },
        { "fifth field not followed by a blank", "a b c d 77", "" },
        { "only a trailing blank after the fifth", "a b c d 77 ", "" },
        { "four fields", "a b c d ", "" },
        { "three fields", "a b c ", "" },
        { "one field", "abc", "" },
        { "empty", "", "" },
        { "only blanks", "     ", "" },
        { "tab is not a separator", "a\tb c d e 5 x", "5" },
        { "text not a number", "a b c d size x", "size" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractSizeField(c.prefix), c.size) << c.name;
}

TEST(SizesListing, ListingLinesGiveNamePathAndSize)
{
    struct Case {
        const char* name;
        QByteArray line;
        std::optional<TListingLine> listing;
    };
    // The name is what follows the last slash; with nothing after it there is no entry. The text
    // before the quote also limits the path: "a b c d 5 " has ten characters and lets nine
    // through, so "/drive0/fids/1230" becomes "/drive0/f" with the name "f". A row that expects a
    // whole path needs a prefix longer than that path.
    const Case cases[] = {
        { "ordinary", "-rw-r--r--    1 root     root      4194304 Jan  1  1970 \"/drive1/fids/1230\"",
          TListingLine { "1230", "/drive1/fids/1230", "4194304" } },
        { "fewer than five fields give an empty size", "a b c                 \"/drive0/fids/77\"",
          TListingLine { "77", "/drive0/fids/77", "" } },
        { "path cut to the prefix length", "a b c d 5 \"/drive0/fids/1230\"",
          TListingLine { "f", "/drive0/f", "" } },
        { "cut path ending in a slash", "a b c d 5 \"/drive0/\"",
          std::nullopt },
        { "marker line", "File Size Finished", std::nullopt },
        { "line begins with a quote", "\"/drive0/fids/1230\"", std::nullopt },
        { "no slash in the path", "-rw-r--r-- 1 a b 9 Jan 1 1970 \"1230\"", std::nullopt },
        { "path ending with a slash", "drwxr-xr-x 2 a b 9 Jan 1 1970 \"/drive0/fids/\"", std::nullopt },
        { "blanks around the path trimmed", "-rw-r--r-- 1 a b 9 Jan 1 1970 \" /d/x0 \"",
          TListingLine { "x0", "/d/x0", "9" } },
        { "empty", "", std::nullopt },
    };
    for (const Case& c : cases) {
        const std::optional<TListingLine> got = ParseListingLine(c.line);
        // Stops the test on a mismatch, because reading an empty optional below would be
        // undefined.
        ASSERT_EQ(got.has_value(), c.listing.has_value()) << c.name;
        if (!got)
            continue;
        EXPECT_EQ(got->Name, c.listing->Name) << c.name;
        EXPECT_EQ(got->Path, c.listing->Path) << c.name;
        EXPECT_EQ(got->Size, c.listing->Size) << c.name;
    }
}

TEST(SizesListing, ReplacementIgnoresCaseAndCoversTheWholeText)
{
    struct Case {
        QByteArray text;
        QByteArray from;
        QByteArray to;
        QByteArray out;
    };
    // Matches count inside longer words ("drive1y") and back to back. The byte 0xC4 differs from
    // 'D' (0x44) only in its top bit and must not match, so only the second drive1 of that row
    // changes.
    const Case cases[] = {
        { "/drive1/fids/1230", "drive1", "drive0", "/drive0/fids/1230" },
        { "/DRIVE1/fids/1230", "drive1", "drive0", "/drive0/fids/1230" },
        { "/DrIvE1/x/drive1y/Drive1", "drive1", "drive0", "/drive0/x/drive0y/drive0" },
        { "/drive0/fids/1230", "drive1", "drive0", "/drive0/fids/1230" },
        { "drive1drive1", "drive1", "drive0", "drive0drive0" },
        { "", "drive1", "drive0", "" },
        { "\xC4RIVE1/drive1", "drive1", "drive0", "\xC4RIVE1/drive0" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceIgnoringCase(c.text, c.from, c.to), c.out) << c.text.constData();
}

TEST(SizesListing, ShortListGivesOneCommandPerDiskWithQuotedPaths)
{
    // Each path is asked for on both disks, whichever one it names, and both lists keep the input
    // order.
    const TSizeCommands commands =
        BuildSizeCommands({ "/drive0/fids/1230", "/DRIVE1/fids/4560", "/drive1/fids/7890" });
    ASSERT_EQ(commands.Drive0.size(), 1);
    ASSERT_EQ(commands.Drive1.size(), 1);
    EXPECT_EQ(commands.Drive0[0],
              "ls -lQ \"/drive0/fids/1230\" \"/drive0/fids/4560\" \"/drive0/fids/7890\" > /dev/usb");
    EXPECT_EQ(commands.Drive1[0],
              "ls -lQ \"/drive1/fids/1230\" \"/drive1/fids/4560\" \"/drive1/fids/7890\" > /dev/usb");
}

TEST(SizesListing, EmptyPathListSendsNothing)
{
    // Paths of nothing but white space count as empty. They have to be dropped, since ls without a
    // path would list the current directory instead.
    EXPECT_TRUE(BuildSizeCommands({}).Empty());
    EXPECT_TRUE(BuildSizeCommands({ "", " ", "\t\r" }).Empty());
    const TSizeCommands some = BuildSizeCommands({ "", "/d/x0", "  " });
    ASSERT_EQ(some.Drive0.size(), 1);
    EXPECT_EQ(some.Drive0[0], "ls -lQ \"/d/x0\" > /dev/usb");
}

TEST(SizesListing, OddCharactersInPathsAreQuotedAndComeBackExactly)
{
    const QList<QByteArray> paths = {
        "/drive0/fids/with blank0",
        "/drive0/fids/semi;colon0",
        "/drive0/fids/$(reboot)0",
        "/drive0/fids/`reboot`0",
        "/drive0/fids/say \"hi\"0",
        "/drive0/fids/back\\slash0",
        "/drive0/fids/$HOME0",
        "/drive0/fids/star*0",
    };
    const TSizeCommands commands = BuildSizeCommands(paths);
    ASSERT_EQ(commands.Drive0.size(), 1);
    EXPECT_EQ(AllPaths(commands.Drive0, kMaxTypedLine), paths);
    // Inside double quotes a shell still acts on the dollar sign, backquote, double quote and
    // backslash, so each gets a backslash. A semicolon is plain text there and stays as it is.
    EXPECT_FALSE(commands.Drive0[0].contains("\"/drive0/fids/$(reboot)0\""));
    EXPECT_TRUE(commands.Drive0[0].contains("\"/drive0/fids/\\$(reboot)0\""));
    EXPECT_TRUE(commands.Drive0[0].contains("\"/drive0/fids/\\`reboot\\`0\""));
    EXPECT_TRUE(commands.Drive0[0].contains("\"/drive0/fids/say \\\"hi\\\"0\""));
    EXPECT_TRUE(commands.Drive0[0].contains("\"/drive0/fids/back\\\\slash0\""));
    EXPECT_TRUE(commands.Drive0[0].contains("\"/drive0/fids/semi;colon0\""));
}

TEST(SizesListing, LongListIsSplitUnderTheLineLimitEachPathOncePerDisk)
{
    struct Case {
        int count;
        qsizetype maxLine;
    };
    // With the limit 60, the frame and carriage return take 18 bytes and a word such as
    // "/drive0/fids/3610" takes 20 with quotes and blank: two fit (58), three do not.
    const Case cases[] = { { 20000, kMaxTypedLine }, { 1000, 200 }, { 37, 60 } };
    for (const Case& c : cases) {
        QList<QByteArray> paths;
        for (int i = 0; i < c.count; ++i)
            paths.append(QByteArray(i % 2 ? "/drive1" : "/Drive0") + "/fids/" + QByteArray::number(i * 10 + 1)
                         + (i % 7 == 0 ? " x$0" : "0"));
        const TSizeCommands commands = BuildSizeCommands(paths, c.maxLine);
        EXPECT_GT(commands.Drive0.size(), 1) << c.count;
        // "drive0" and "drive1" are equally long, so both lists break at the same paths.
        EXPECT_EQ(commands.Drive0.size(), commands.Drive1.size()) << c.count;

        QList<QByteArray> want0;
        QList<QByteArray> want1;
        // "/Drive0" keeps its capital in want0, where only drive1 is replaced; want1 is built from
        // want0 and has "/drive1" throughout.
        for (const QByteArray& p : paths) {
            want0.append(ReplaceIgnoringCase(p, "drive1", "drive0"));
            want1.append(ReplaceIgnoringCase(want0.last(), "drive0", "drive1"));
        }
        EXPECT_EQ(AllPaths(commands.Drive0, c.maxLine), want0) << c.count;
        EXPECT_EQ(AllPaths(commands.Drive1, c.maxLine), want1) << c.count;
        for (const QByteArray& command : commands.Drive0)
            EXPECT_FALSE(command.contains("drive1")) << c.count;
    }
}

TEST(SizesListing, LinesArePackedNotOnePathEach)
{
    QList<QByteArray> paths;
    for (int i = 0; i < 20000; ++i)
        paths.append("/drive0/fids/" + QByteArray::number(100000 + i) + "0");
    const TSizeCommands commands = BuildSizeCommands(paths);
    // About 23 bytes a path: 20,000 paths need at least 115 lines of < 4000 bytes.
    EXPECT_LE(commands.Drive0.size(), 125);
    // A line closes when 23 more bytes would reach the limit, so with its carriage return it is at
    // most 23 short of it. The last line holds the rest and is left out.
    for (qsizetype i = 0; i + 1 < commands.Drive0.size(); ++i)
        EXPECT_GT(commands.Drive0[i].size() + 1, kMaxTypedLine - 25) << i;
}

TEST(SizesListing, PathTooLongForALineGoesAlone)
{
    // At 5014 characters the path is over the limit by itself, yet it is neither cut nor dropped.
    // "/d/y0" does not move up beside "/d/x0", which keeps the order.
    const QByteArray huge = "/drive0/fids/" + QByteArray(5000, 'a') + "0";
    const TSizeCommands commands = BuildSizeCommands({ "/d/x0", huge, "/d/y0" });
    ASSERT_EQ(commands.Drive0.size(), 3);
    EXPECT_EQ(commands.Drive0[0], "ls -lQ \"/d/x0\" > /dev/usb");
    EXPECT_EQ(commands.Drive0[1], "ls -lQ " + QuoteShellWord(huge) + " > /dev/usb");
    EXPECT_EQ(commands.Drive0[2], "ls -lQ \"/d/y0\" > /dev/usb");
}

TEST(SizesListing, LineJustAtTheLimit)
{
    // "ls -lQ" + " \"p\"" + " > /dev/usb" + CR must stay below MaxLine.
    const qsizetype frame = 6 + 11 + 1;
    const QByteArray a = "/" + QByteArray(10, 'a');
    const QByteArray b = "/" + QByteArray(10, 'b');
    // A word is 14 bytes, so two words and the frame make 18 + 28 = 46: the limit 47 gives one
    // line, 46 gives two.
    const qsizetype word = 1 + 2 + a.size();
    // Both fit only when frame + 2 words < MaxLine.
    EXPECT_EQ(BuildSizeCommands({ a, b }, frame + 2 * word + 1).Drive0.size(), 1);
    EXPECT_EQ(BuildSizeCommands({ a, b }, frame + 2 * word).Drive0.size(), 2);
}
