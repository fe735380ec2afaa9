// config.ini's logic without a window: the closing marker in collected bytes,
// the reply as editor text, the echo lines and the check of the read-back.

#include "operations/transfer.h"
#include "platform/bytes.h"

#include <gtest/gtest.h>

namespace {

using namespace vorlo;

// Checks the functions behind reading and writing config.ini on plain byte arrays. FeedUntilMarker
// grows one buffer batch by batch and calls FindInNewBytes after each, so a marker split between
// batches must still be found. The other tests compare tables of inputs with exact results;
// ExpectedTempFile gives the bytes the copy should hold, and FirstDifferingLine tells where a
// read-back departs from the same lines.
const QByteArray kMarker = kConfigDownloadMarker;

// Feeds batches as the handler does and reports where the marker was found.
qsizetype FeedUntilMarker(const QList<QByteArray>& batches, int* foundInBatch)
{
    QByteArray buffer;
    for (int i = 0; i < batches.size(); ++i) {
        // Taken before the append, it tells the search how much was seen already; the marker may
        // begin in those old bytes and end in the new ones.
        const qsizetype searched = buffer.size();
        buffer += batches[i];
        const qsizetype at = FindInNewBytes(buffer, searched, kMarker);
        if (at >= 0) {
            *foundInBatch = i;
            return at;
        }
    }
    *foundInBatch = -1;
    return -1;
}

TEST(ConfigMarkerTest, FoundWhereverTheBatchesSplitIt)
{
    const QByteArray file = "[player]\nvolume=7\n";
    const QByteArray all = file + kMarker + "\n";
    // Every split point of the marker's bytes over two batches.
    for (qsizetype cut = 1; cut < all.size(); ++cut) {
        int batch = -2;
        const qsizetype at = FeedUntilMarker({ all.left(cut), all.mid(cut) }, &batch);
        EXPECT_EQ(at, file.size()) << "cut at " << cut;
        // The input is one byte longer than file and marker together, so only the last cut leaves
        // the whole marker in batch 0; the earlier cuts complete it in batch 1.
        EXPECT_EQ(batch, cut >= file.size() + kMarker.size() ? 0 : 1) << "cut at " << cut;
    }
}

TEST(ConfigMarkerTest, FirstOccurrenceAndOneByteBatches)
{
    const QByteArray inside = "a=1\nnote=Config Download Finished; oops\nb=2\n";
    int batch = -2;
    // a=1 with its line feed is 4 bytes and note= is 5, so the first marker starts at offset 9,
    // ahead of the one at the end.
    EXPECT_EQ(FeedUntilMarker({ inside + kMarker + "\n" }, &batch), qsizetype(9));

    QList<QByteArray> bytes;
    const QByteArray all = "x=1\n" + kMarker + "\n";
    for (char c : all)
        bytes.append(QByteArray(1, c));
    EXPECT_EQ(FeedUntilMarker(bytes, &batch), qsizetype(4));
    EXPECT_EQ(batch, 4 + kMarker.size() - 1);

    EXPECT_EQ(FeedUntilMarker({ "no marker here\n", "Config Download Finished\n" }, &batch), qsizetype(-1));
    EXPECT_EQ(FindInNewBytes(QByteArray(), 0, kMarker), qsizetype(-1));
}

TEST(ConfigReplyTextTest, LineFeedsBecomeCrLfAndTheEndsAreTrimmed)
{
    // Each line feed gains a CR without regard to one already there, so CR LF becomes CR CR LF.
    // Trimming takes control bytes and blanks off both ends but leaves 0x7f; the length 6 keeps
    // the closing zero byte in the input.
    const struct {
        const char* name;
        QByteArray reply;
        QByteArray text;
    } cases[] = {
        { "plain", "a=1\nb=2\n", "a=1\r\nb=2" },
        { "inner_blank_lines_kept", "a=1\n\n\nb=2\n", "a=1\r\n\r\n\r\nb=2" },
        { "leading_and_trailing_blank_lines", "\n\n  \t\na=1\n\n \n", "a=1" },
        { "carriage_returns_stay", "a=1\r\nb=2\r\n", "a=1\r\r\nb=2" },
        { "inner_blanks_kept", "  a = 1  \n  b  \n", "a = 1  \r\n  b" },
        { "control_bytes_at_ends", QByteArray("\x01\x1f a\x7f\x00", 6), "a\x7f" },
        { "high_bytes_kept", "\xe9t\xe9=1\n", "\xe9t\xe9=1" },
        { "empty", "", "" },
        { "only_blank_lines", "\n\n \r\n", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConfigReplyText(c.reply), c.text) << c.name;
}

TEST(ConfigLineCommandTest, EscapesForTheDoubleQuotedWord)
{
    const struct {
        QByteArray line;
        QByteArray command;
    } cases[] = {
        { "volume=7", "echo \"volume=7\" >> /vorlo/var/config.ini.frim" },
        { "", "echo \"\" >> /vorlo/var/config.ini.frim" },
        { "say \"hi\"", "echo \"say \\\"hi\\\"\" >> /vorlo/var/config.ini.frim" },
        { "path=C:\\dir\\", "echo \"path=C:\\\\dir\\\\\" >> /vorlo/var/config.ini.frim" },
        { "cost=$HOME", "echo \"cost=\\$HOME\" >> /vorlo/var/config.ini.frim" },
        { "run=`id`", "echo \"run=\\`id\\`\" >> /vorlo/var/config.ini.frim" },
        { "keep 'single' & | ; > < * ? !", "echo \"keep 'single' & | ; > < * ? !\" >> /vorlo/var/config.ini.frim" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConfigLineCommand(c.line), c.command) << c.line.constData();
}

TEST(ReadBackTest, ComparesExactBytesLineByLine)
{
    const QList<QByteArray> lines = { "a=1", "", "say \"hi\"", "-n" };
    EXPECT_EQ(ExpectedTempFile(lines), QByteArray("a=1\n\nsay \"hi\"\n-n\n"));

    const struct {
        const char* name;
        QByteArray readBack;
        int differing;
    } cases[] = {
        { "same", "a=1\n\nsay \"hi\"\n-n\n", 0 },
        { "echo_dropped_dash_n", "a=1\n\nsay \"hi\"\n", 4 },
        { "blank_line_lost", "a=1\nsay \"hi\"\n-n\n", 2 },
        { "changed_byte", "a=1\n\nsay 'hi'\n-n\n", 3 },
        { "crlf_instead_of_lf", "a=1\r\n\nsay \"hi\"\n-n\n", 1 },
        { "missing_last_line_feed", "a=1\n\nsay \"hi\"\n-n", 4 },
        { "extra_bytes", "a=1\n\nsay \"hi\"\n-n\nmore\n", 5 },
        { "nothing_arrived", "", 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstDifferingLine(lines, c.readBack), c.differing) << c.name;

    EXPECT_EQ(FirstDifferingLine({}, QByteArray()), 0);
    EXPECT_EQ(FirstDifferingLine({}, "x"), 1);
}

} // namespace
