// The catalogue's plain functions: its command lines, finding the end of its
// reply, and taking the reply apart into entries.

#include "operations/catalog.h"
#include "operations/listing.h"
#include "support/catalogimage.h"

#include <gtest/gtest.h>

using namespace vorlo;
using vorlo::test::CatalogEntry;

namespace {

// An ls -lQ line of a file of Size bytes, the name as given (already quoted as ls quotes it).
QByteArray Listed(qint64 size, const QByteArray& quotedPath)
{
    // Only the size and the name vary. Escapes in the name are the caller's task, so that a test
    // can hand in exactly what ls would print, such as caf\3510.
    return "-rw-r--r-- 1 root root " + QByteArray::number(size) + " Jan  1  1970 \"" + quotedPath + "\"\n";
}

} // namespace

// The commands are typed on the player's console one by one, and their output goes to the USB
// device. This test fixes both their exact text and their order.
TEST(Catalog, CommandsAreShortAndUseOnlyWhatThePlayersShellIsReliedOn)
{
    const QList<TCatalogStep> steps = CatalogSteps();
    QList<QByteArray> commands;
    for (const TCatalogStep& step : steps) {
        commands.append(step.Command);
        // One is added for the line end that is typed after the command.
        EXPECT_LT(step.Command.size() + 1, kMaxTypedLine);
        EXPECT_FALSE(step.Detail.isEmpty());
        EXPECT_GE(step.WaitFactor, 1);
    }
    // The two markers have to be the first and the last command, as they enclose the reply. The
    // /dev/null gives grep a second file, so that it prints the file name even if the pattern
    // matches just one tag file. Names ending in 1 are tag files, names ending in 0 are audio.
    EXPECT_EQ(commands, (QList<QByteArray> {
                            "echo \"Catalog Start\" > /dev/usb",
                            "grep -i \"=\" /drive0/fids/*1 /dev/null > /dev/usb",
                            "grep -i \"=\" /drive1/fids/*1 /dev/null > /dev/usb",
                            "ls -lQ /drive0/fids/*0 > /dev/usb",
                            "ls -lQ /drive1/fids/*0 > /dev/usb",
                            "echo \"Catalog Finished\" > /dev/usb",
                        }));
}

// The marker counts only as a complete line with its line end, and only with another line before
// it. The same words in a tag's value must not end the reply early.
TEST(Catalog, TheEndIsTheClosingMarkerOnALineOfItsOwn)
{
    const struct {
        const char* Name;
        QByteArray Buffer;
        // The number of bytes that earlier calls have already looked through.
        qsizetype Searched;
        // The offset of the marker, or -1. "Catalog Start" and its line end take 14 bytes, hence
        // 14, or 15 with CR LF. In the case with 30 bytes searched, the marker itself was already
        // seen and only its line end is new, so the search has to step back from there to find it
        // at 14.
        qsizetype Found;
    } cases[] = {
        { "after the opening marker", "Catalog Start\nCatalog Finished\n", 0, 14 },
        { "with CR LF", "Catalog Start\r\nCatalog Finished\r\n", 0, 15 },
        { "its line end still to come", "Catalog Start\nCatalog Finished", 0, -1 },
        { "the line end is the new byte", "Catalog Start\nCatalog Finished\n", 30, 14 },
        { "only the last bytes are new", "Catalog Start\nx\nCatalog Finished\n", 20, 16 },
        { "in a tag value", "Catalog Start\n/drive0/fids/11:title=Catalog Finished\n", 0, -1 },
        { "a longer line", "Catalog Start\nCatalog Finished!\n", 0, -1 },
        { "case matters", "Catalog Start\ncatalog finished\n", 0, -1 },
        { "at the very beginning (no opening marker before it)", "Catalog Finished\n", 0, -1 },
        { "searched already", "Catalog Start\nCatalog Finished\nmore", 100, -1 },
        { "the first of two", "Catalog Start\nCatalog Finished\n\nCatalog Finished\n", 0, 14 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindCatalogEnd(c.Buffer, c.Searched), c.Found) << c.Name;
}

// Feeds the growing reply as the window would receive it. Batches of 1 to 7 bytes split the
// marker, and the CR LF behind it, at many different places.
TEST(Catalog, FindsTheEndWhateverBatchesTheReplyCameIn)
{
    const QByteArray reply = "late output\nCatalog Start\n/drive0/fids/11:title=x\r\nCatalog Finished\r\n";
    // The answer for the reply in one piece is the measure for all batch sizes. Here it is 51: 12
    // bytes of late output, 14 for the opening marker and 25 for the tag line.
    const qsizetype whole = FindCatalogEnd(reply, 0);
    ASSERT_GT(whole, 0);
    for (qsizetype batch = 1; batch <= 7; ++batch) {
        qsizetype searched = 0;
        qsizetype found = -1;
        // The end moves on by one batch and stops at the length of the reply: batches of 7 reach
        // 63 and then 69, not 70.
        for (qsizetype end = batch; found < 0; end = std::min(reply.size(), end + batch)) {
            found = FindCatalogEnd(reply.left(end), searched);
            // The next call is told how far this one looked, which is what makes a marker split
            // between two batches the hard case.
            searched = end;
            // Once the whole reply has been offered, end no longer moves, so without this a marker
            // that is never found would keep the loop running for ever.
            if (end == reply.size())
                break;
        }
        EXPECT_EQ(found, whole) << "batches of " << batch;
    }
}

// The last opening marker before the closing one counts, so leftovers of an earlier command or of
// a catalogue cut short are left out. The marker must be a line of its own here too.
TEST(Catalog, TheBodyLiesBetweenTheLastOpeningMarkerAndTheClosingOne)
{
    const struct {
        const char* Name;
        QByteArray Buffer;
        // An empty body and no body are different results: the first is a catalogue without files,
        // the second a reply that lacks one of its markers or has them in the wrong order.
        std::optional<QByteArray> Body;
    } cases[] = {
        { "plain", "Catalog Start\nA\nB\nCatalog Finished\n", QByteArray("A\nB\n") },
        { "empty", "Catalog Start\nCatalog Finished\n", QByteArray("") },
        { "CR LF markers", "Catalog Start\r\nA\r\nCatalog Finished\r\n", QByteArray("A\r\n") },
        { "late bytes of an earlier command before it", "stale\nCatalog Start\nA\nCatalog Finished\n", QByteArray("A\n") },
        { "an earlier catalogue cut short", "Catalog Start\nold\nCatalog Start\nA\nCatalog Finished\n", QByteArray("A\n") },
        { "the opening text inside a line", "Catalog Start\n/drive0/fids/11:a=Catalog Start\nCatalog Finished\n",
          QByteArray("/drive0/fids/11:a=Catalog Start\n") },
        { "no opening marker", "A\nCatalog Finished\n", std::nullopt },
        { "no closing marker", "Catalog Start\nA\n", std::nullopt },
        { "the opening marker after the closing one", "x\nCatalog Finished\nCatalog Start\n", std::nullopt },
    };
    for (const auto& c : cases) {
        // The result is a view, so the buffer it was taken from must outlive it; the array of
        // cases does.
        const std::optional<QByteArrayView> body = CatalogReplyBody(c.Buffer);
        // Has to be fatal: the line below reads *c.Body, which must not happen when the case
        // expects nothing.
        ASSERT_EQ(body.has_value(), c.Body.has_value()) << c.Name;
        if (body) {
            EXPECT_EQ(body->toByteArray(), *c.Body) << c.Name;
        }
    }
}

// A tag file and its audio differ only in the last character, 1 or 0, and the entry bears the
// audio's name: tags from 1a0c71 go to 1a0c70. Audio takes the tags from its own disk if they are
// there, otherwise those from the other disk.
TEST(Catalog, ReplyBecomesOneEntryPerAudioFileWithItsTags)
{
    const struct {
        const char* Name;
        // Some literals are split, as in "caf\xe9" "1", because a hex escape would otherwise take
        // the following digit as part of itself. In the listed names \\3510 is an escape of three
        // octal digits, 351, followed by the 0 that ends the name.
        QByteArray Body;
        // A tag file without audio still gives an entry, with nullopt as its size. The size of
        // 3000000000 is there because it does not fit into 32 signed bits.
        std::vector<TCatalogEntry> Entries;
    } cases[] = {
        { "nothing", "", {} },
        { "one item",
          "/drive0/fids/1a0c71:title=Blue\n/drive0/fids/1a0c71:artist=New Order\n" + Listed(4194304, "/drive0/fids/1a0c70"),
          { CatalogEntry(0, "1a0c70", 4194304, { { "title", "Blue" }, { "artist", "New Order" } }) } },
        { "a tag on one disk and its audio on the other",
          "/drive0/fids/301:title=Here\n" + Listed(30, "/drive1/fids/300"),
          { CatalogEntry(1, "300", 30, { { "title", "Here" } }) } },
        { "the same Fid on both disks, each with its own tag file",
          "/drive0/fids/201:title=Zero\n/drive1/fids/201:title=One\n" + Listed(20, "/drive0/fids/200")
              + Listed(21, "/drive1/fids/200"),
          { CatalogEntry(0, "200", 20, { { "title", "Zero" } }), CatalogEntry(1, "200", 21, { { "title", "One" } }) } },
        { "audio on both disks, the tag file on one",
          "/drive1/fids/311:title=Once\n" + Listed(31, "/drive0/fids/310") + Listed(32, "/drive1/fids/310"),
          { CatalogEntry(0, "310", 31, { { "title", "Once" } }), CatalogEntry(1, "310", 32, { { "title", "Once" } }) } },
        { "a tag file without audio, audio without a tag file",
          "/drive1/fids/401:title=Ghost\n" + Listed(3000000000LL, "/drive0/fids/500"),
          { CatalogEntry(0, "500", 3000000000LL), CatalogEntry(1, "400", std::nullopt, { { "title", "Ghost" } }) } },
        { "the same tag file on both disks without audio",
          "/drive0/fids/411:title=A\n/drive1/fids/411:title=B\n",
          { CatalogEntry(0, "410", std::nullopt, { { "title", "A" } }), CatalogEntry(1, "410", std::nullopt, { { "title", "B" } }) } },
        { "tags split at the first = in file order, keys as written",
          "/drive0/fids/11:TITLE=Loud\n/drive0/fids/11:comment=a=b=c\n/drive0/fids/11:artist=First\n"
          "/drive0/fids/11:artist=Second\n/drive0/fids/11:title=\n/drive0/fids/11:=no key\n"
              + Listed(1, "/drive0/fids/10"),
          { CatalogEntry(0, "10", 1,
                  { { "TITLE", "Loud" }, { "comment", "a=b=c" }, { "artist", "First" }, { "artist", "Second" },
                    { "title", "" }, { "", "no key" } }) } },
        { "a carriage return ending a tag line goes, one inside stays; tabs stay",
          "/drive0/fids/11:title=Win\r\n/drive0/fids/11:a=x\ry\r\n/drive0/fids/11:b=t\tu\n" + Listed(1, "/drive0/fids/10"),
          { CatalogEntry(0, "10", 1, { { "title", "Win" }, { "a", "x\ry" }, { "b", "t\tu" } }) } },
        { "every byte value in a value",
          "/drive0/fids/11:v=\x01\x7f\x80\xff\"\\ :\n" + Listed(1, "/drive0/fids/10"),
          { CatalogEntry(0, "10", 1, { { "v", "\x01\x7f\x80\xff\"\\ :" } }) } },
        { "names ls quotes",
          "/drive0/fids/caf\xe9" "1:title=Latin\n/drive0/fids/q\"t1:title=Quote\n/drive0/fids/sp ace1:title=Space\n"
              + Listed(17, "/drive0/fids/caf\\3510") + Listed(16, "/drive0/fids/q\\\"t0")
              + Listed(15, "/drive0/fids/sp ace0") + Listed(14, "/drive0/fids/tab\\tx0"),
          { CatalogEntry(0, "caf\xe9" "0", 17, { { "title", "Latin" } }), CatalogEntry(0, "q\"t0", 16, { { "title", "Quote" } }),
            CatalogEntry(0, "sp ace0", 15, { { "title", "Space" } }), CatalogEntry(0, "tab\tx0", 14) } },
        { "a tag file's name ends at its first 1:",
          "/drive0/fids/a1:b1:title=x\n" + Listed(1, "/drive0/fids/a0"),
          { CatalogEntry(0, "a0", 1, { { "b1:title", "x" } }) } },
        { "a path listed twice counts once",
          Listed(5, "/drive0/fids/10") + Listed(6, "/drive0/fids/10"), { CatalogEntry(0, "10", 5) } },
        { "sorted by disk, then by Fid",
          Listed(1, "/drive1/fids/a0") + Listed(2, "/drive0/fids/b0") + Listed(3, "/drive0/fids/A0"),
          { CatalogEntry(0, "A0", 3), CatalogEntry(0, "b0", 2), CatalogEntry(1, "a0", 1) } },
        { "lines of neither form give nothing",
          "\n"
          "Binary file /drive0/fids/91 matches\n"
          "grep: /drive1/fids/*1: No such file or directory\n"
          "ls: cannot access '/drive0/fids/*0': No such file or directory\n"
          "ls: cannot access \"/drive0/fids/*0\": No such file or directory\n"
          "/drive0/fids/91:no equals sign\n"
          "/drive0/fids/92=no colon\n"
          "/drive0/fids/sub/91:title=deeper\n"
          "/drive2/fids/91:title=no such disk\n"
          "total 8\n"
          "\"/drive0/fids/x0\":\n"
          + Listed(1, "/drive0/fids/tag1") + Listed(1, "/drive0/fids/sub/x0") + Listed(1, "/drive0/fids/")
              + Listed(1, "/drive0/fids/unclosed0").chopped(2) + "\n"
              + "crw-rw-rw- 1 root root 1, 3 Jan  1  1970 \"/drive0/fids/dev0\"\n",
          {} },
    };
    // Entries are compared together with their order: by disk first, then by the bytes of the Fid,
    // so A0 comes before b0, and a0 on disk 1 comes last. Of a path listed twice the first line
    // counts, size 5 and not 6.
    for (const auto& c : cases)
        EXPECT_EQ(ParseCatalog(c.Body), c.Entries) << c.Name;
}

// Reading starts at the opening quote and ends at the next quote that is not escaped, so the
// target of a link behind "->" is ignored. A name without its closing quote gives nothing at all,
// not a shortened name.
TEST(Catalog, ListedNamesLoseLsQuotingAndEscapes)
{
    const struct {
        // An octal escape takes at most three digits: \0010 is the byte 1 followed by the
        // character 0. It may also be shorter, as in \1x, where the x ends it.
        QByteArray FromQuote;
        std::optional<QByteArray> Name;
    } cases[] = {
        { "\"/drive0/fids/10\"", QByteArray("/drive0/fids/10") },
        { "\"a\" -> \"b\"", QByteArray("a") },
        { "\"q\\\"t\\\\\"", QByteArray("q\"t\\") },
        { "\"\\a\\b\\f\\n\\r\\t\\v\\?\\'\"", QByteArray("\a\b\f\n\r\t\v?'") },
        { "\"\\351\\0010\\3770\"", QByteArray("\xe9\x01" "0\xff" "0") },
        { "\"\\1x\"", QByteArray("\x01x") },
        { "\"\"", QByteArray("") },
        { "\"never closed", std::nullopt },
        { "\"ends in a backslash\\", std::nullopt },
        { "no quote\"", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnquoteListedName(c.FromQuote), c.Name) << c.FromQuote.constData();
}

// Keys are compared whole and without regard to capitals. "subtitle", "titles" and " title" with
// its blank are therefore other keys, and of several matches the first in file order wins.
TEST(Catalog, TheTitleIsTheFirstTitleKeyInAnyCapitals)
{
    EXPECT_EQ(CatalogTitle(CatalogEntry(0, "10", 1, { { "subtitle", "s" }, { "Title", "First" }, { "title", "Second" } })),
              QByteArray("First"));
    // A title that is present but empty is returned as empty text; nullopt is kept for an entry
    // without a title key.
    EXPECT_EQ(CatalogTitle(CatalogEntry(0, "10", 1, { { "title", "" } })), QByteArray(""));
    EXPECT_EQ(CatalogTitle(CatalogEntry(0, "10", 1, { { "titles", "x" }, { " title", "y" } })), std::nullopt);
    EXPECT_EQ(CatalogTitle(CatalogEntry(0, "10", 1)), std::nullopt);
    // The name asked for may be in any capitals as well: "Artist" matches ARTIST, and that tag's
    // value is returned because it comes first.
    EXPECT_EQ(FindCatalogTag(CatalogEntry(0, "10", 1, { { "ARTIST", "A" }, { "artist", "B" } }), "Artist"), QByteArray("A"));
}
