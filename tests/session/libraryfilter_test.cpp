// The Library page's filter: the entries any of whose texts holds the typed
// text, capitals and small letters alike in every script and accents
// ignored, typed letter by letter, deleted again, or pasted whole.

#include "session/libraryfilter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Each row: the Fid, then the tag values.
const QList<QStringList> Rows = {
    { "1a0c70", "Blue Monday", "New Order", "Substance" },         // 0
    { "1a0c80", QString::fromUtf8("Écoute"), QString::fromUtf8("Élodie") }, // 1
    { "2b0010", QString::fromUtf8("Straße"), "Kraftwerk" },        // 2
    { "2b0020", "STRASSE 2", "Kraftwerk" },                        // 3
    { "3c0000", QString::fromUtf8("ﬁnale"), QString::fromUtf8("Σίσυφος") }, // 4
    {},                                                            // 5: an entry with no texts
    { "e\xcc\x81t\xc3\xa9" /* "e" and an accent, then "é" */, "x" }, // 6
    { "4d0000", "blue", "order new" },                             // 7
    { "5e0000", QString::fromUtf8("BJÖRN"), QString::fromUtf8("Bjørn Æsir"), QString::fromUtf8("がっこう") }, // 8
};

QList<int> Kept(TLibraryFilter& Filter, const char* Text)
{
    return Filter.Filter(QString::fromUtf8(Text));
}

TEST(LibraryFilterTest, KeepsTheRowsThatHoldTheTextInAnyCapitals)
{
    const struct {
        const char* text;
        QList<int> rows;
    } cases[] = {
        { "", { 0, 1, 2, 3, 4, 5, 6, 7, 8 } },
        { "blue", { 0, 7 } },
        { "BLUE MON", { 0 } },
        { "1a0c", { 0, 1 } },                  // the Fid
        { "0c80", { 1 } },
        { "écoute", { 1 } },
        { "ecoute", { 1 } },                   // accents are ignored
        { "ÉLO", { 1 } },
        { "e", { 0, 1, 2, 3, 4, 6, 7, 8 } },   // "e" finds "é" (a decomposed one too)
        { "é", { 0, 1, 2, 3, 4, 6, 7, 8 } },   // and "é" finds "e"
        { "ete", { 6 } },
        { "bjorn", { 8 } },                    // "Ö" and "ø" alike
        { "bjørn", { 8 } },
        { "BJÖRN ae", { 8 } },                 // "Æ" is "ae"
        { "がっ", { 8 } },                     // a kana keeps its voicing mark
        { "かっ", {} },
        { "strasse", { 2, 3 } },               // "ß" folds to "ss"
        { "STRAẞE", { 2, 3 } },                // and so does the capital "ẞ"
        { "straß", { 2, 3 } },
        { "FINALE", { 4 } },                   // the ligature "ﬁ" is "fi"
        { "ΣΊΣΥΦΟΣ", { 4 } },                  // the final sigma is a sigma
        { "new order", { 0 } },                // within one text
        { "order new", { 7 } },
        { "kraftwerk", { 2, 3 } },
        { "zzz", {} },
        { "monday new", {} },                  // nor across the end of one
    };
    TLibraryFilter filter(Rows);
    EXPECT_EQ(filter.RowCount(), Rows.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Kept(filter, c.text), c.rows);
        TLibraryFilter fresh(Rows);
        EXPECT_EQ(Kept(fresh, c.text), c.rows) << "the same without a text before";
    }
}

// Typing letter by letter searches only what the letter before kept; the
// result must be what a search of every row gives, whatever was typed before.
TEST(LibraryFilterTest, TypingDeletingAndPastingGiveTheSameRowsAsAFreshSearch)
{
    QList<QStringList> rows;
    for (int i = 0; i < 500; ++i)
        rows.append({ QStringLiteral("%1").arg(i * 37, 6, 16, QLatin1Char('0')), QStringLiteral("Title %1").arg(i % 53),
                      i % 3 ? QStringLiteral("Artist %1").arg(i % 11) : QString::fromUtf8("Motörhead") });
    const QStringList typed = { "t", "ti", "tit", "titl", "title", "title ", "title 1", "title 12", "title 1", "title ",
                                "title 5", "x", "", "m", "mo", QString::fromUtf8("mot"), QString::fromUtf8("motö"),
                                QString::fromUtf8("MOTÖR"), QString::fromUtf8("motör"), "mot", "motor", "artist 1", "artist 10",
                                "0", "00", "000", "0001" };
    TLibraryFilter filter(rows);
    for (const QString& text : typed) {
        SCOPED_TRACE(text.toStdString());
        TLibraryFilter fresh(rows);
        const QList<int> expected = fresh.Filter(text);
        EXPECT_EQ(filter.Filter(text), expected);
        for (const int row : expected) {
            const QStringList& texts = rows[row];
            EXPECT_TRUE(std::any_of(texts.cbegin(), texts.cend(), [&](const QString& t) {
                return TLibraryFilter::Fold(t).contains(TLibraryFilter::Fold(text));
            }));
        }
    }
    // Title 1 and Title 10 to 19, each of 10 rows.
    EXPECT_EQ(filter.Filter(QStringLiteral("title 1")).size(), 110);
}

TEST(LibraryFilterTest, FoldIsFullCaseFoldingWithoutAccentsComposed)
{
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        { "Blue MONDAY 12", "blue monday 12" }, { "ÉCOUTE", "ecoute" }, { "Straße", "strasse" }, { "ẞ", "ss" },
        { "ﬁ", "fi" }, { "ΣΊΣΥΦΟΣ", "σισυφοσ" }, { "ς", "σ" }, { "E\xcc\x81", "e" }, { "", "" },
        { "BJÖRN", "bjorn" }, { "Bjørn", "bjorn" }, { "Œuvre Ærø", "oeuvre aero" }, { "Łódź", "lodz" },
        { "Ñandú", "nandu" }, { "Ёлка", "елка" }, { "がっこう", "がっこう" }, { "ＡＢＣ", "abc" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TLibraryFilter::Fold(QString::fromUtf8(c.text)), QString::fromUtf8(c.folded)) << c.text;
}

TEST(LibraryFilterTest, AnEmptyCatalogueKeepsNothing)
{
    TLibraryFilter none;
    EXPECT_EQ(none.RowCount(), 0);
    EXPECT_TRUE(none.Filter(QString()).isEmpty());
    EXPECT_TRUE(none.Filter(QStringLiteral("a")).isEmpty());
}

} // namespace
