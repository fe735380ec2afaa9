// The download's logic without a window: the size marker, the byte counting,
// the command lines and the proposed file name.

#include "operations/transfer.h"
#include "platform/filenames.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using namespace vorlo;

// The name becomes the suffix of the test's name through the generator behind the list, so it has
// to be unique and made of letters, digits and underscores.
struct MarkerCase {
    const char* name;
    QByteArray batch;
    bool found;
    bool hasEnd;
    qint32 size;
};

class SizeMarkerTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(SizeMarkerTest, ReadsCountAndEndFromTheBatch)
{
    const MarkerCase& c = GetParam();
    const TSizeMarker m = ParseSizeMarker(c.batch);
    EXPECT_EQ(m.Found, c.found);
    EXPECT_EQ(m.HasEnd, c.hasEnd);
    EXPECT_EQ(m.Size, c.size);
}

// A slash counts as the end before a semicolon does, wherever the two stand. In "vorlofrim12;34/"
// the count is therefore "12;34", which is no number and gives 0, while "vorlofrim12/34;" gives
// 12. Without an end the digits are not read: 4096 followed by a line feed yields 0. The last row
// passes a length because its first byte is zero and would end a C string at once.
INSTANTIATE_TEST_SUITE_P(
    Batches, SizeMarkerTest,
    ::testing::Values(
        MarkerCase { "semicolon", "vorlofrim4194304;\n", true, true, 4194304 },
        MarkerCase { "slash", "vorlofrim123/\n", true, true, 123 },
        MarkerCase { "upper_case", "VORLOFRIM77;\n", true, true, 77 },
        MarkerCase { "mixed_case", "VorloFrim5;", true, true, 5 },
        MarkerCase { "slash_wins_over_an_earlier_semicolon", "vorlofrim12;34/", true, true, 0 },
        MarkerCase { "slash_before_semicolon", "vorlofrim12/34;", true, true, 12 },
        MarkerCase { "not_at_first_byte", " vorlofrim10;\n", false, false, 0 },
        MarkerCase { "after_other_output", "xx\nvorlofrim10;\n", false, false, 0 },
        MarkerCase { "no_end", "vorlofrim4096\n", true, false, 0 },
        MarkerCase { "count_not_a_number", "vorlofrimabc;\n", true, true, 0 },
        MarkerCase { "count_with_blank", "vorlofrim 12;\n", true, true, 0 },
        MarkerCase { "empty_count", "vorlofrim;\n", true, true, 0 },
        MarkerCase { "negative_count", "vorlofrim-5;", true, true, -5 },
        MarkerCase { "count_too_big_for_32_bits", "vorlofrim2147483648;", true, true, 0 },
        MarkerCase { "largest_count", "vorlofrim2147483647;", true, true, 2147483647 },
        MarkerCase { "word_only", "vorlofrim", true, false, 0 },
        MarkerCase { "shorter_than_the_word", "vorlo", false, false, 0 },
        MarkerCase { "empty_batch", "", false, false, 0 },
        MarkerCase { "file_bytes", QByteArray("\x00\x01vorlofrim1;", 12), false, false, 0 }),
    [](const ::testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.name); });

TEST(DecimalOrZeroTest, ReadsOnlyWholeDecimalNumbersThatFit32Bits)
{
    // Values out of range give 0 and are not clamped: 2147483647 is kept, 2147483648 is not. A
    // sign and leading zeros are accepted, a blank on either side is not.
    const struct {
        QByteArray text;
        qint32 value;
    } cases[] = {
        { "0", 0 }, { "17", 17 }, { "+17", 17 }, { "-17", -17 }, { "007", 7 },
        { "2147483647", std::numeric_limits<qint32>::max() },
        { "-2147483648", std::numeric_limits<qint32>::min() },
        { "2147483648", 0 }, { "99999999999999999999", 0 }, { "", 0 }, { "-", 0 },
        { "TBA", 0 }, { "12a", 0 }, { " 12", 0 }, { "12 ", 0 }, { "1.5", 0 }, { "0x10", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecimalOrZero(c.text), c.value) << c.text.constData();
}

TEST(DownloadCommandsTest, MarkerEchoAndQuotedCat)
{
    EXPECT_EQ(SizeMarkerCommand(4194304), QByteArray("echo \"vorlofrim4194304;\" > /dev/usb"));
    EXPECT_EQ(CatToUsbCommand("/drive0/fids/a0"), QByteArray("cat \"/drive0/fids/a0\" > /dev/usb"));
    // Inside double quotes a shell still gives meaning to the quote, the dollar sign, the
    // backquote and the backslash. The path holds all four, and each must come out with a
    // backslash before it, or the shell would read another path or run part of the name.
    EXPECT_EQ(CatToUsbCommand("/drive1/my \"odd\" $name`0\\"),
              QByteArray("cat \"/drive1/my \\\"odd\\\" \\$name\\`0\\\\\" > /dev/usb"));
}

// The take is the smaller of the batch length and what is still due, size less received. With 8192
// of 10000 in, 1808 are due, so a batch of 4096 gives 1808 and leaves a surplus.
TEST(TakeDownloadBytesTest, CountsUpToTheAnnouncedSize)
{
    // Adding 8192 to a count 10 below the 32-bit limit would overflow, and 100 less 120 is
    // negative; the last two rows expect 10 and 0.
    const struct {
        const char* name;
        qint32 size;
        qint32 received;
        qsizetype length;
        qsizetype take;
        bool finished;
        bool surplus;
    } cases[] = {
        { "short_batch", 10000, 0, 4096, 4096, false, false },
        { "exact_final_batch", 10000, 8192, 1808, 1808, true, false },
        { "exact_single_batch", 8192, 0, 8192, 8192, true, false },
        { "surplus_dropped", 10000, 8192, 4096, 1808, true, true },
        { "surplus_in_first_batch", 3, 0, 8192, 3, true, true },
        { "one_byte_over", 100, 0, 101, 100, true, true },
        { "near_32_bit_limit", std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::max() - 10, 8192, 10, true, true },
        { "already_past", 100, 120, 5, 0, true, true },
    };
    for (const auto& c : cases) {
        const TBatchTake t = TakeDownloadBytes(c.size, c.received, c.length);
        EXPECT_EQ(t.Take, c.take) << c.name;
        EXPECT_EQ(t.Finished, c.finished) << c.name;
        EXPECT_EQ(t.Surplus, c.surplus) << c.name;
    }
}

TEST(DownloadTextsTest, ProgressAndIncompleteDetail)
{
    EXPECT_EQ(DownloadProgressText(8192, 4194304), QStringLiteral("8192/4194304"));
    EXPECT_EQ(IncompleteDetail(1024, 4096, QStringLiteral("USB link lost")),
              QStringLiteral("1024/4096 bytes, USB link lost"));
}

TEST(SafeFileNameTest, NeverNamesAnotherFolderOrAHiddenFile)
{
    // Blanks and dots at the front go, a slash turns into an underscore, and control characters
    // are dropped. "../../etc/passwd" thus loses its first two dots and becomes "_.._etc_passwd".
    // Dots at the end stay. A title of nothing but dots leaves an empty name.
    const struct {
        QString title;
        QString name;
    } cases[] = {
        { QStringLiteral("Song Title"), QStringLiteral("Song Title") },
        { QStringLiteral("AC/DC - Back in Black"), QStringLiteral("AC_DC - Back in Black") },
        { QStringLiteral("../../etc/passwd"), QStringLiteral("_.._etc_passwd") },
        { QStringLiteral(".hidden"), QStringLiteral("hidden") },
        { QStringLiteral("  . .name"), QStringLiteral("name") },
        { QStringLiteral(".."), QString() },
        { QStringLiteral("/abs"), QStringLiteral("_abs") },
        { QString::fromLatin1("nul\0byte", 8), QStringLiteral("nulbyte") },
        { QStringLiteral("tab\there"), QStringLiteral("tabhere") },
        { QString::fromLatin1("caf\xe9 no\xebl"), QString::fromLatin1("caf\xe9 no\xebl") },
        { QStringLiteral("trailing dots..."), QStringLiteral("trailing dots...") },
        { QString(), QString() },
    };
    for (const auto& c : cases) {
        const QString name = SafeFileName(c.title);
        // As it stands on Linux; made valid for Windows there (filenames_win_test.cpp).
        EXPECT_EQ(name, vorlo::PlatformFileName(c.name)) << c.title.toStdString();
        EXPECT_FALSE(name.contains(QLatin1Char('/')));
        EXPECT_FALSE(name.contains(QChar(0)));
        EXPECT_FALSE(name.startsWith(QLatin1Char('.')));
    }
}

} // namespace

// A size marker cut into batches by the link is gathered until its end; what
// cannot begin a marker is dropped at once.
TEST(GatherSizeMarkerTest, JoinsAMarkerCutIntoBatches)
{
    struct Case {
        std::vector<QByteArray> batches;
        QByteArray gathered; // what the last batch yields
        QByteArray pendingAfter;
    };
    // An unfinished marker yields nothing and stays pending. When a further batch cannot belong to
    // it, as with "vorlo" and "xyz", the pending part goes too. A marker of 69 bytes without an
    // end is handed on instead of kept, so the pending text does not go on growing.
    const Case cases[] = {
        { { "vorlofrim55000;\n" }, "vorlofrim55000;\n", "" },
        { { "vorlofrim55", "000;\n" }, "vorlofrim55000;\n", "" },
        { { "v", "o", "r", "l", "o", "f", "r", "i", "m", "1", "2", ";" }, "vorlofrim12;", "" },
        { { "VorloFrim", "7/8\n" }, "VorloFrim7/8\n", "" },
        { { "vorlofrim", "12" }, "", "vorlofrim12" },
        { { "vorlo", "xyz" }, "", "" },
        { { "stray output\n" }, "", "" },
        { { "vorlofrim" + QByteArray(60, '1') }, "vorlofrim" + QByteArray(60, '1'), "" },
    };
    for (const Case& c : cases) {
        // The caller owns the pending bytes. They have to outlive the single calls, since the next
        // batch is joined to them, and start empty for a new marker.
        QByteArray pending;
        QByteArray last;
        for (const QByteArray& batch : c.batches)
            last = vorlo::GatherSizeMarker(pending, batch);
        EXPECT_EQ(last, c.gathered) << c.batches.front().toStdString();
        EXPECT_EQ(pending, c.pendingAfter) << c.batches.front().toStdString();
    }
    // Once gathered, the marker reads as a whole batch would.
    QByteArray pending;
    // The first call's result is dropped, as "vorlofrim4194" has no end yet; the second joins
    // "304;" to it and yields the marker for 4194304.
    vorlo::GatherSizeMarker(pending, "vorlofrim4194");
    const vorlo::TSizeMarker marker = vorlo::ParseSizeMarker(vorlo::GatherSizeMarker(pending, "304;\n"));
    EXPECT_TRUE(marker.Found);
    EXPECT_TRUE(marker.HasEnd);
    EXPECT_EQ(marker.Size, 4194304);
}
