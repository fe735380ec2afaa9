// The console channel's plain rules: wait limit, question, line-error text,
// the log's line ends, exit command lines and the incremental text search.

#include "console/serialtext.h"
#include "platform/bytes.h"
#include "platform/comport.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace vorlo;

TEST(SerialTimeout, WholeNumbersCountOthersAreThirty)
{
    // The text counts only if the whole of it is a decimal number, with an optional sign, that
    // fits 32 bits. A space on either side, a fraction or a trailing letter gives 30. So does
    // 2147483648, one more than the largest value, instead of wrapping to a negative one.
    const struct {
        const char* text;
        qint32 seconds;
    } cases[] = {
        { "30", 30 },
        { "0", 0 },
        { "1", 1 },
        { "+7", 7 },
        { "-1", -1 },
        { "007", 7 },
        { "2147483647", std::numeric_limits<qint32>::max() },
        { "-2147483648", std::numeric_limits<qint32>::min() },
        { "", 30 },
        { "abc", 30 },
        { "12abc", 30 },
        { "1.5", 30 },
        { " 5", 30 },
        { "5 ", 30 },
        { "-", 30 },
        { "+", 30 },
        { "2147483648", 30 },
        { "-2147483649", 30 },
        { "99999999999999999999", 30 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SerialTimeoutSeconds(QString::fromLatin1(c.text)), c.seconds);
    }
}

TEST(WaitLimit, IsSecondsTimesTwoTimesFactor)
{
    // "30" with factor 2 gives 30 * 2 * 2 = 120 passes, and text that is no number counts as 30
    // seconds first. Negative values stay negative: -5 * 2 * 2 = -20. The last rows sit at the
    // edge of the 32-bit range: -536870912 * 4 is exactly the smallest value.
    const struct {
        const char* text;
        int factor;
        qint32 passes;
    } cases[] = {
        { "30", 1, 60 },
        { "30", 2, 120 },
        { "", 1, 60 },
        { "abc", 2, 120 },
        { "0", 1, 0 },
        { "0", 2, 0 },
        { "-1", 1, -2 },
        { "-5", 2, -20 },
        { "1073741823", 1, 2147483646 },
        { "536870911", 2, 2147483644 },
        { "-1073741824", 1, std::numeric_limits<qint32>::min() },
        { "-536870912", 2, std::numeric_limits<qint32>::min() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " x" + std::to_string(c.factor));
        EXPECT_EQ(WaitLimit(QString::fromLatin1(c.text), c.factor), c.passes);
    }
}

TEST(WaitLimit, OverflowRaisesAnError)
{
    // The product has to be checked, not just the seconds: 1073741824 is a valid number of
    // seconds, but doubled it is 2147483648, one past the largest 32-bit value. With factor 2 the
    // same happens from 536870912 on.
    const struct {
        const char* text;
        int factor;
    } cases[] = {
        { "2000000000", 2 },
        { "2000000000", 1 },
        { "1073741824", 1 },
        { "536870912", 2 },
        { "-1073741825", 1 },
        { "-536870913", 2 },
        { "2147483647", 1 },
        { "-2147483648", 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " x" + std::to_string(c.factor));
        try {
            WaitLimit(QString::fromLatin1(c.text), c.factor);
            // Reached only when WaitLimit returned. An exception of another type passes the
            // handler and fails the test by itself.
            ADD_FAILURE() << "no overflow error";
        } catch (const std::overflow_error& e) {
            EXPECT_STREQ(e.what(), "Integer overflow");
        }
    }
}

TEST(StillWaitingQuestion, QuotesTheTextAsGiven)
{
    // The awaited text stands between the quotes unchanged, and an empty text leaves two quotes
    // side by side.
    EXPECT_EQ(StillWaitingQuestion("starting player"),
              QStringLiteral("I'm still waiting for \"starting player\" on the serial console. "
                             "Shall I continue waiting, or cancel?"));
    EXPECT_EQ(StillWaitingQuestion(""),
              QStringLiteral("I'm still waiting for \"\" on the serial console. Shall I continue waiting, or cancel?"));
    // Bytes above 127 show as their Latin-1 characters.
    EXPECT_EQ(StillWaitingQuestion("caf\xe9"),
              QStringLiteral("I'm still waiting for \"caf\u00e9\" on the serial console. "
                             "Shall I continue waiting, or cancel?"));
}

TEST(LineErrorMessage, ListsEachErrorInBitOrder)
{
    // The heading is there whatever the bits are. ceTxFull adds no line of its own, so alone it
    // gives the heading and nothing more.
    const QString head = QStringLiteral("The serial connection reported the following errors:\r\n");
    const struct {
        unsigned errors;
        QString rest;
    } cases[] = {
        { ceFrame, QStringLiteral("Frame\r\n") },
        { ceRxParity, QStringLiteral("RX Parity\r\n") },
        { ceOverrun, QStringLiteral("Overrun\r\n") },
        { ceBreak, QStringLiteral("Break\r\n") },
        { ceIO, QStringLiteral("IO\r\n") },
        { ceMode, QStringLiteral("Mode\r\n") },
        { ceRxOver, QStringLiteral("RX Over\r\n") },
        { ceTxFull, QString() },
        { ceRxOver | ceFrame | ceTxFull | ceBreak, QStringLiteral("Frame\r\nBreak\r\nRX Over\r\n") },
        { 0x7f, QStringLiteral("Frame\r\nRX Parity\r\nOverrun\r\nBreak\r\nIO\r\nMode\r\nRX Over\r\n") },
    };
    // The order of the lines is fixed and does not follow how the bits were combined: ceRxOver
    // written first still comes out after Frame and Break.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errors);
        EXPECT_EQ(LineErrorMessage(c.errors), head + c.rest);
    }
}

// The log's first step: LogDisplayLines reads the arrival with its line feeds made CR LF.
TEST(LogLineFeeds, EveryLineFeedBecomesCarriageReturnLineFeed)
{
    // A carriage return already standing before the line feed is kept, so "abc\r\n" grows to two
    // carriage returns and a line feed. The row with a NUL gives its length, because a plain
    // literal would end at the NUL.
    const struct {
        QByteArray chunk;
        QByteArray logged;
    } cases[] = {
        { "abc\ndef", "abc\r\ndef" },
        { "abc\r\n", "abc\r\r\n" },
        { "\n\n", "\r\n\r\n" },
        { "a\rb", "a\rb" },
        { "", "" },
        { QByteArray("x\0\n", 3), QByteArray("x\0\r\n", 4) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk.toStdString());
        EXPECT_EQ(LineFeedsToCrLf(c.chunk), c.logged);
    }
}

TEST(LogDisplayLines, EachLineEndEndsOneLineWithoutStrayCharacters)
{
    // The expected text joins the lines with line feeds and has none after the last line. "\n" is
    // therefore one empty line and shows as nothing, while "\n\n" is two and shows as one line
    // feed.
    const struct {
        QByteArray chunk;
        QByteArray shown;
    } cases[] = {
        { "abc\ndef", "abc\ndef" },
        { "abc\r\ndef\r\n", "abc\ndef" },     // the player's CR LF: one line end, none at the end
        { "abc\r\n\r\ndef", "abc\n\ndef" },   // an empty line stays
        { "abc\n\rdef", "abc\ndef" },
        { "50%\r60%\r", "50%\n60%" },          // a lone CR starts a new line
        { "vorlo:/vorlo/bin# ", "vorlo:/vorlo/bin# " },
        { "\r\nstarting player\r\n", "\nstarting player" },
        { "\n", "" },                          // one empty line
        { "\n\n", "\n" },                      // two empty lines
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk.toStdString());
        EXPECT_EQ(LogDisplayLines(c.chunk), c.shown);
    }
}

TEST(ExitCommandLines, MemoLinesOrAloneQ)
{
    using L = QList<QByteArray>;
    // An empty memo and a memo holding "q" give the same line to type. The third field keeps them
    // apart: it is true when the line came from the memo and not from the default.
    const struct {
        QString memo;
        L lines;
        bool fromMemo;
    } cases[] = {
        { QString(), L { "q" }, false },
        { QStringLiteral("q"), L { "q" }, true },
        { QStringLiteral("q\n"), L { "q" }, true },           // a final line break adds no line
        { QStringLiteral("q\r\n"), L { "q" }, true },
        { QStringLiteral("first\n\nthird"), L { "first", "", "third" }, true }, // the empty one is a lone CR
        { QStringLiteral("first\r\n\r\nthird\r\n"), L { "first", "", "third" }, true },
        { QStringLiteral("a\rb"), L { "a", "b" }, true },
        { QStringLiteral("\n"), L { "" }, true },
        { QStringLiteral("a\n\n"), L { "a", "" }, true },
        { QStringLiteral(" stop "), L { " stop " }, true },   // typed as written
        { QStringLiteral("caf\u00e9"), L { "caf\xe9" }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memo.toStdString());
        EXPECT_EQ(ExitCommandLines(c.memo), c.lines);
        // MemoLines is empty just when the default is used, so a caller can tell a default "q"
        // from a typed one.
        EXPECT_EQ(!MemoLines(c.memo).isEmpty(), c.fromMemo);
    }
}

TEST(FindNewText, FindsTextIgnoringCaseAcrossArrivals)
{
    // The prompt starts at offset 10 of the console text and is 17 bytes long, so it is complete
    // from cut 27 on. At cut 26 the first search fails, and the second must join 16 old bytes with
    // the "#" that has just come in.
    const QByteArray text = "vorlo:/vorlo/bin#";
    const QByteArray console = "ls\r\nfile\r\nVORLO:/Vorlo/BIN# ";
    // Every split of the console text into two arrivals finds the text once
    // the second part is in, and not before it is complete.
    for (qsizetype cut = 0; cut <= console.size(); ++cut) {
        SCOPED_TRACE(cut);
        QByteArray buffer = console.left(cut);
        qsizetype seen = 0;
        const bool first = FindNewText(buffer, seen, text);
        // The position moves to the end of the buffer whether or not the text was found, which is
        // what keeps the next search short.
        EXPECT_EQ(seen, buffer.size());
        EXPECT_EQ(first, cut >= console.indexOf("VORLO") + text.size());
        buffer += console.mid(cut);
        // For cuts 27 and 28 the text was found the first time and must not be reported again. For
        // the smaller cuts it must be found now, even where it spans both parts.
        EXPECT_EQ(FindNewText(buffer, seen, text), !first) << "found exactly once";
        EXPECT_EQ(seen, buffer.size());
    }
}

TEST(FindNewText, NeverSearchesOldTextAgain)
{
    QByteArray buffer = "prompt# ";
    qsizetype seen = 0;
    EXPECT_TRUE(FindNewText(buffer, seen, "prompt#"));
    // A text found in the old part is not found again when nothing that could
    // complete a new match has come in.
    EXPECT_FALSE(FindNewText(buffer, seen, "prompt#"));
    buffer += "more text";
    EXPECT_FALSE(FindNewText(buffer, seen, "prompt#"));
    // The next two arrivals hold "prom" and "pt#". When the second comes, four bytes of the match
    // lie before the seen position, so the search has to reach back over them without finding the
    // old prompt.
    buffer += "prom";
    EXPECT_FALSE(FindNewText(buffer, seen, "prompt#"));
    buffer += "pt#";
    EXPECT_TRUE(FindNewText(buffer, seen, "prompt#"));
}

TEST(FindNewText, EmptyTextIsNeverFoundAndShrunkBufferIsSearchedAgain)
{
    qsizetype seen = 0;
    // An empty text would match at every position and end a wait at once, so it counts as not
    // found, even in an empty buffer.
    EXPECT_FALSE(FindNewText("anything", seen, ""));
    EXPECT_FALSE(FindNewText("", seen, ""));
    EXPECT_FALSE(FindNewText("", seen, "x"));
    // The buffer was emptied (by a wait) and filled again.
    seen = 100;
    // A position of 100 lies past the one byte in the buffer. It is taken as a sign that the
    // buffer was emptied, the search starts at the beginning, and the position ends at 1.
    EXPECT_TRUE(FindNewText("x", seen, "x"));
    EXPECT_EQ(seen, 1);
}

TEST(FindNewText, LowersWithAnsiRules)
{
    qsizetype seen = 0;
    // The byte C9 is a capital letter in the ANSI code page and lowers to E9, so accented text
    // matches in either case.
    EXPECT_TRUE(FindNewText("CAF\xc9 READY", seen, "caf\xe9 ready"));
    seen = 0;
    // D7 and F7 lie 32 apart, just as capital and small letters do there, but they are the
    // multiplication and division signs. Lowering by adding 32 to each byte of that range would
    // match them wrongly.
    EXPECT_FALSE(FindNewText("\xd7", seen, "\xf7")); // the multiplication sign has no lower case
}

} // namespace
