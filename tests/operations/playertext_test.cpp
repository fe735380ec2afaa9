// The player's bytes as text for a person: UTF-8 when they are valid UTF-8,
// else Windows-1252 through our own table, and a title cut by bytes.

#include "operations/playertext.h"

#include <gtest/gtest.h>

using namespace vorlo;

TEST(PlayerText, TellsValidUtf8FromEverythingElse)
{
    const struct {
        QByteArray Bytes;
        bool Valid;
    } cases[] = {
        { "", true },
        { "plain ASCII ~", true },
        { QByteArray("nul\0inside", 10), true },
        { "\xc2\x80", true },               // U+0080, the smallest two-byte form
        { "\xc3\xa9", true },               // é
        { "\xdf\xbf", true },               // U+07FF
        { "\xe0\xa0\x80", true },           // U+0800, the smallest three-byte form
        { "\xe2\x82\xac", true },           // €
        { "\xed\x9f\xbf", true },           // U+D7FF, below the surrogates
        { "\xee\x80\x80", true },           // U+E000, above them
        { "\xef\xbf\xbf", true },           // U+FFFF
        { "\xf0\x90\x80\x80", true },       // U+10000, the smallest four-byte form
        { "\xf0\x9f\x8e\xb5", true },       // 🎵
        { "\xf4\x8f\xbf\xbf", true },       // U+10FFFF, the last code point
        { "\x80", false },                  // a continuation byte alone
        { "\xbf", false },
        { "\xc0\x80", false },              // overlong NUL
        { "\xc1\xbf", false },              // overlong U+007F
        { "\xe0\x80\x80", false },          // overlong
        { "\xe0\x9f\xbf", false },          // overlong U+07FF
        { "\xf0\x80\x80\x80", false },      // overlong
        { "\xf0\x8f\xbf\xbf", false },      // overlong U+FFFF
        { "\xed\xa0\x80", false },          // surrogate U+D800
        { "\xed\xbf\xbf", false },          // surrogate U+DFFF
        { "\xed\xa0\xbd\xed\xb2\xa9", false }, // a surrogate pair written as two sequences (CESU-8)
        { "\xf4\x90\x80\x80", false },      // U+110000
        { "\xf5\x80\x80\x80", false },
        { "\xf8\x88\x80\x80\x80", false },  // five-byte form
        { "\xfe", false },
        { "\xff", false },
        { "\xc3", false },                  // cut short
        { "\xe2\x82", false },
        { "\xf0\x9f\x8e", false },
        { "\xc3\x28", false },              // a lead without its continuation
        { "\xe2\x28\xa1", false },
        { "Caf\xe9", false },               // Latin-1
        { "\xc3\xa9\xe9", false },          // UTF-8, then Latin-1
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.Bytes), c.Valid) << c.Bytes.toHex().constData();
}

TEST(PlayerText, EveryByteThroughTheWindows1252Table)
{
    // 0x80..0x9F as Windows-1252 has them, the five it leaves undefined as
    // Latin-1 reads them (C1 controls).
    const QString high = QString::fromUtf8("€\xc2\x81‚ƒ„…†‡ˆ‰Š‹Œ\xc2\x8dŽ\xc2\x8f\xc2\x90‘’“”•–—˜™š›œ\xc2\x9džŸ");
    ASSERT_EQ(high.size(), 32);
    for (int byte = 0; byte < 256; ++byte) {
        const QString text = Windows1252Text(QByteArray(1, char(byte)));
        ASSERT_EQ(text.size(), 1);
        const QChar expected = (byte >= 0x80 && byte <= 0x9f) ? high[byte - 0x80] : QChar(byte);
        EXPECT_EQ(text[0], expected) << "byte " << byte;
    }
    EXPECT_EQ(Windows1252Text("Caf\xe9 \x93q\x94 \x80"), QString::fromUtf8("Café “q” €"));
    EXPECT_EQ(Windows1252Text(QByteArray("a\0b", 3)), QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
}

TEST(PlayerText, TextBackToTheWindows1252TableWhereItHasEveryCharacter)
{
    // Every byte makes the round trip through the table, the five undefined ones too.
    for (int byte = 0; byte < 256; ++byte) {
        const QByteArray one(1, char(byte));
        EXPECT_EQ(Windows1252Bytes(Windows1252Text(one)), std::optional<QByteArray>(one)) << "byte " << byte;
    }
    const struct {
        const char* Text; // UTF-8
        std::optional<QByteArray> Bytes;
    } cases[] = {
        { "", QByteArray() },
        { "Blue", QByteArray("Blue") },
        { "Señor M", QByteArray("Se\xf1or M") },
        { "“quoted” € Œuvre", QByteArray("\x93quoted\x94 \x80 \x8cuvre") },
        { "ÿ", QByteArray("\xff") },
        { "\xc2\x80", std::nullopt },  // U+0080: the table has the euro sign there
        { "\xc2\x9f", std::nullopt },  // U+009F: Ÿ is 0x9F
        { "ć", std::nullopt },         // Latin Extended-A without a byte
        { "日本", std::nullopt },
        { "Café 🎵", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Windows1252Bytes(QString::fromUtf8(c.Text)), c.Bytes) << c.Text;
}

TEST(PlayerText, Utf8WhenValidElseWindows1252)
{
    const struct {
        QByteArray Bytes;
        const char* Text; // UTF-8
    } cases[] = {
        { "", "" },
        { "Blue Monday", "Blue Monday" },
        { "Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xb5", "Café — 🎵" },
        { "Caf\xe9 Cr\xe8me", "Café Crème" },
        { "\x93quoted\x94 \x80", "“quoted” €" },
        { "\x81\x8d\x8f\x90\x9d", "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d" },
        // One invalid byte makes the whole text Windows-1252, its UTF-8 too.
        { "\xc3\xa9\xe9", "Ã©é" },
        // Surrogates and overlong forms are no UTF-8.
        { "\xed\xa0\x80", "í\xc2\xa0€" },
        { "\xc0\xaf", "À¯" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlayerText(c.Bytes), QString::fromUtf8(c.Text)) << c.Bytes.toHex().constData();
}

TEST(PlayerText, FindsASequenceTheEndCutShort)
{
    const struct {
        QByteArray Bytes;
        qsizetype Tail;
    } cases[] = {
        { "", 0 },
        { "a", 0 },
        { "a\xc3", 1 },
        { "a\xe2", 1 },
        { "a\xe2\x82", 2 },
        { "a\xf0", 1 },
        { "a\xf0\x9f", 2 },
        { "a\xf0\x9f\x8e", 3 },
        { "\xf4\x8f\xbf", 3 },
        { "a\xc3\xa9", 0 },           // complete
        { "a\xe2\x82\xac", 0 },
        { "a\xf0\x9f\x8e\xb5", 0 },
        { "a\x80", 0 },               // no lead
        { "a\xbf\xbf\xbf", 0 },
        { "a\xe0\x80", 0 },           // could only become an overlong form
        { "a\xf0\x8f", 0 },
        { "a\xed\xa0", 0 },           // could only become a surrogate
        { "a\xf4\x90", 0 },           // could only pass U+10FFFF
        { "a\xc0", 0 },
        { "a\xc1", 0 },
        { "a\xf5", 0 },
        { "a\xff", 0 },
        { "a\xe2\x28", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IncompleteUtf8Tail(c.Bytes), c.Tail) << c.Bytes.toHex().constData();
}

TEST(PlayerText, ACutTitleReadsAsItsWholeTitleDoes)
{
    const struct {
        QByteArray Cut;
        QByteArray Whole;
        const char* Text; // UTF-8
    } cases[] = {
        // UTF-8 cut in the middle of a character: the partial character goes.
        { "Caf\xc3", "Caf\xc3\xa9 au lait", "Caf" },
        { "x\xe2\x82", "x\xe2\x82\xac\xe2\x82\xac", "x" },
        { "x\xf0\x9f\x8e", "x\xf0\x9f\x8e\xb5", "x" },
        { "\xc3\xa9\xc3", "\xc3\xa9\xc3\xa9", "é" },
        // Cut between characters, or not cut at all.
        { "x\xe2\x82\xac", "x\xe2\x82\xac\xe2\x82\xac", "x€" },
        { "Caf\xc3\xa9", "Caf\xc3\xa9", "Café" },
        { "", "abc", "" },
        // A Latin-1 title keeps its last letter, though that byte could begin a UTF-8 sequence.
        { "Caf\xe9", "Caf\xe9", "Café" },
        { "Caf\xe9", "Caf\xe9 au lait", "Café" },
        { "Se\xf1", "Se\xf1or", "Señ" },
        // A title that is not UTF-8 as a whole reads as Windows-1252, even where the cut part would be.
        { "A\xc3\xa9", "A\xc3\xa9\xe9", "AÃ©" },
        { "A\xc3", "A\xc3\xa9\xe9", "AÃ" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutPlayerText(c.Cut, c.Whole), QString::fromUtf8(c.Text)) << c.Cut.toHex().constData();
}
