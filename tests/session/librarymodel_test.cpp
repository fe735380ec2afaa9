// The Library page's table without a window: its columns from the keys,
// every kind of column sorted, the filter as one types, the selection kept
// on its entries through both, and the line of counts above it.

#include "session/librarymodel.h"
#include "support/catalogimage.h"

#include <QItemSelectionModel>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using vorlo::test::CatalogEntry;
using namespace vorlo;

// Entries 0 to 3 are a0, b0, c0 and d0, and the tests below rely on that order. The data is uneven
// on purpose: b0 spells its title key with a capital, c0 has a title beyond ASCII, and d0 has
// neither a title nor a known size.
TSavedCatalog Catalogue()
{
    TSavedCatalog catalog;
    catalog.ReadAt = QDateTime(QDate(2026, 12, 3), QTime(10, 15), QTimeZone::utc());
    catalog.Entries = {
        CatalogEntry(0, "a0", 900, { { "title", "Song 10" }, { "artist", "Zed" }, { "genre", "Rock" } }),
        CatalogEntry(1, "b0", 80, { { "Title", "song 2" }, { "artist", "Abba" } }),
        CatalogEntry(0, "c0", 7000, { { "title", "\xc3\x89t\xc3\xa9" }, { "artist", "abba" }, { "year", "1999" } }),
        CatalogEntry(1, "d0", std::nullopt, { { "artist", "Nobody" } }),
    };
    return catalog;
}

// Column Column of every row, top to bottom.
QStringList ColumnTexts(const TLibraryModel& Model, int Column)
{
    // Reads through the display role, so the tests compare what a view would show, in the current
    // sort and filter.
    QStringList texts;
    for (int row = 0; row < Model.rowCount(); ++row)
        texts.append(Model.data(Model.index(row, Column), Qt::DisplayRole).toString());
    return texts;
}

// Each Fid is unique in these catalogues, so the list of Fids stands for the order of the rows.
QStringList Fids(const TLibraryModel& Model)
{
    return ColumnTexts(Model, Model.FidColumn());
}

TEST(LibraryModelTest, AColumnPerKeyTitleFirstThenTheMostCommonThenFidSizeAndDisk)
{
    TLibraryModel model;
    EXPECT_EQ(model.columnCount(), 0) << "nothing before a catalogue";
    model.SetCatalog(Catalogue(), false);
    // Title leads although only three entries have it and four have an artist. After it the count
    // decides: artist with four, then genre and year with one each, which stand alphabetically.
    EXPECT_EQ(model.Keys(), (QStringList { "title", "artist", "genre", "year" }));
    QStringList headers;
    for (int column = 0; column < model.columnCount(); ++column)
        headers.append(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    EXPECT_EQ(headers, (QStringList { "Title", "Artist", "Genre", "Year", "Fid", "Size", "Disk" }));
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(ColumnTexts(model, 0), (QStringList { "Song 10", "song 2", "\u00c9t\u00e9", "" }))
        << "the title in any capitals, as text";
    // Units step by 1024: 7000 / 1024 is 6.84, shown as 6.8 kB, while 900 stays in bytes. An
    // unknown size is left blank and not shown as 0.
    EXPECT_EQ(ColumnTexts(model, model.SizeColumn()), (QStringList { "900 bytes", "80 bytes", "6.8 kB", "" }))
        << "sizes in a short form";
    EXPECT_EQ(ColumnTexts(model, model.DiskColumn()), (QStringList { "0", "1", "0", "1" }));
    // 900 + 80 + 7000; the entry of unknown size adds nothing.
    EXPECT_EQ(model.TotalSize(), 7980);

    // Tooltips: a text whole, the exact byte count, the Fid's path on the player.
    const auto tip = [&model](int row, int column) { return model.data(model.index(row, column), Qt::ToolTipRole).toString(); };
    EXPECT_EQ(tip(0, 0), QStringLiteral("Song 10"));
    EXPECT_EQ(tip(2, 1), QStringLiteral("abba"));
    // The expected text goes through QLocale as well, since the grouping of digits depends on the
    // machine's locale.
    EXPECT_EQ(tip(2, model.SizeColumn()), QStringLiteral("%1 bytes").arg(QLocale().toString(7000)));
    EXPECT_EQ(tip(0, model.FidColumn()), QStringLiteral("/drive0/fids/a0"));
}

TEST(LibraryModelTest, KeysThatDifferOnlyInCapitalsAreOneColumn)
{
    TSavedCatalog catalog;
    // c0 carries the artist key in two spellings, and d0 the genre key, to show which value and
    // which spelling win.
    catalog.Entries = {
        CatalogEntry(0, "a0", 1, { { "title", "A" }, { "artist", "Low" }, { "ALBUM", "One" } }),
        CatalogEntry(0, "b0", 2, { { "TITLE", "B" }, { "Artist", "High" }, { "album", "Two" } }),
        CatalogEntry(0, "c0", 3, { { "title", "C" }, { "Artist", "Mid" }, { "artist", "Second" }, { "year", "1" } }),
        CatalogEntry(0, "d0", 4, { { "Genre", "Pop" }, { "genre", "Rock" } }),
    };
    // LibraryKeys leaves the title out; the model puts it in front. Artist and artist are each
    // used by two entries, so byte order decides and the capital comes first; ALBUM wins over
    // album the same way. Order follows the number of entries: artist three, album two, then genre
    // and year with one each.
    EXPECT_EQ(LibraryKeys(catalog.Entries), (QStringList { "Artist", "ALBUM", "Genre", "year" }))
        << "each spelled as most entries spell it (ties: byte order), counted as one key";
    TLibraryModel model;
    model.SetCatalog(catalog, false);
    EXPECT_EQ(model.Keys(), (QStringList { "title", "Artist", "ALBUM", "Genre", "year" }));
    // For c0 this gives Mid, its first value, although Second stands under the other spelling.
    EXPECT_EQ(ColumnTexts(model, 1), (QStringList { "Low", "High", "Mid", "" })) << "an entry's first value in any spelling";
    EXPECT_EQ(ColumnTexts(model, 2), (QStringList { "One", "Two", "", "" }));
    EXPECT_EQ(ColumnTexts(model, 3), (QStringList { "", "", "", "Pop" }));
    EXPECT_EQ(ColumnTexts(model, 0), (QStringList { "A", "B", "C", "" }));
}

TEST(LibraryModelTest, SortsTextsNaturallySizesAndDisksAsNumbers)
{
    TLibraryModel model;
    model.SetCatalog(Catalogue(), false);
    const struct {
        const char* name;
        int column;
        Qt::SortOrder order;
        QStringList fids;
    } cases[] = {
        { "titles: accents and capitals by the letter, numbers by value, empty first", 0, Qt::AscendingOrder,
          { "d0", "c0", "b0", "a0" } },
        { "titles descending", 0, Qt::DescendingOrder, { "a0", "b0", "c0", "d0" } },
        { "equal texts keep the catalogue's order", 1, Qt::AscendingOrder, { "b0", "c0", "d0", "a0" } },
        { "sizes as numbers, unknown first", model.SizeColumn(), Qt::AscendingOrder, { "d0", "b0", "a0", "c0" } },
        { "sizes descending", model.SizeColumn(), Qt::DescendingOrder, { "c0", "a0", "b0", "d0" } },
        { "disks, ties in catalogue order", model.DiskColumn(), Qt::AscendingOrder, { "a0", "c0", "b0", "d0" } },
        { "Fid", model.FidColumn(), Qt::DescendingOrder, { "d0", "c0", "b0", "a0" } },
    };
    // One model is sorted again and again, so ties must go back to the catalogue's order and not
    // keep the previous one. The disk row shows it: the size sort before it leaves c0 above a0,
    // yet a0 must come first again.
    for (const auto& c : cases) {
        model.sort(c.column, c.order);
        EXPECT_EQ(Fids(model), c.fids) << c.name;
    }
}

TEST(LibraryModelTest, TheFilterKeepsEntriesWithTheTextInAnyValueOrFidAndKeepsTheSort)
{
    TLibraryModel model;
    model.SetCatalog(Catalogue(), false);
    // Set once before the filters: c0 with 7000 bytes must stay above b0 with 80 under each text
    // that keeps both.
    model.sort(model.SizeColumn(), Qt::DescendingOrder);
    const struct {
        const char* text;
        QStringList fids;
    } cases[] = {
        { "abba", { "c0", "b0" } },  // capitals and small letters alike
        { "ABB", { "c0", "b0" } },
        { "\u00e9t\u00e9", { "c0" } }, // beyond ASCII
        { "rock", { "a0" } },         // a key not shown first still counts
        { "d0", { "d0" } },           // the Fid
        { "1999", { "c0" } },
        { "nothing like it", {} },
        { "", { "c0", "a0", "b0", "d0" } },
    };
    // Each text replaces the one before, so the empty text must bring back the four entries, still
    // by size, after a filter that kept none.
    for (const auto& c : cases) {
        model.SetFilter(QString::fromUtf8(c.text));
        EXPECT_EQ(Fids(model), c.fids) << c.text;
    }
    model.SetFilter(QStringLiteral("abba"));
    // Both lists hold positions in the catalogue, not table rows: b0 is 1 and c0 is 2, and the
    // size sort puts c0 on top.
    EXPECT_EQ(model.ShownInCatalogOrder(), (QList<int> { 1, 2 }));
    EXPECT_EQ(model.ShownInTableOrder(), (QList<int> { 2, 1 })) << "what an export writes";
}

TEST(LibraryModelTest, TheSelectionStaysOnItsEntriesThroughSortAndFilter)
{
    TLibraryModel model;
    model.SetCatalog(Catalogue(), false);
    // A selection model tracks its rows through persistent indexes, so the selection survives only
    // if the table model moves those indexes whenever it sorts or filters.
    QItemSelectionModel selection(&model);
    // Nothing is sorted yet, so rows 1 and 2 are entries 1 and 2. The Rows flag matters because
    // selectedRows returns only rows selected in every column.
    selection.select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection.select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const auto selectedEntries = [&] {
        QList<int> entries;
        for (const QModelIndex& index : selection.selectedRows())
            entries.append(model.EntryIndex(index.row()));
        // Sorted because selectedRows promises no order, and the rows change places with each
        // sort.
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    model.sort(model.SizeColumn(), Qt::DescendingOrder);
    // The same entries now sit in other rows: c0 in row 0 and b0 in row 2.
    EXPECT_EQ(selectedEntries(), (QList<int> { 1, 2 }));
    model.SetFilter(QStringLiteral("song"));
    // The text also keeps a0, which was not selected and must not become so.
    EXPECT_EQ(selectedEntries(), (QList<int> { 1 })) << "an entry the filter hides leaves the selection";
    model.SetFilter(QString());
    EXPECT_EQ(model.rowCount(), 4);
}

TEST(LibraryModelTest, TheLineOfCounts)
{
    const QDateTime read(QDate(2026, 12, 3), QTime(10, 15), QTimeZone::utc());
    // The line shows local time, so the expected text is converted the same way and holds in any
    // time zone.
    const QString when = read.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const QString n = QLocale().toString(20000);
    // The shown count equals the total and nothing is selected, so neither part appears. The
    // qint64 is needed because 5 << 30 doesn't fit a 32-bit int.
    EXPECT_EQ(LibrarySummaryText({ 20000, qint64(5) << 30, 20000, 0, 0 }, read, false),
              n + QStringLiteral(" entries, 5.0 GB, read ") + when);
    // A single entry takes the singular, and the last argument adds the word for a saved
    // catalogue.
    EXPECT_EQ(LibrarySummaryText({ 1, 900, 1, 0, 0 }, read, true),
              QStringLiteral("1 entry, 900 bytes, read ") + when + QStringLiteral(" (saved)"));
    // With 12 of 20000 shown and 2 selected, both parts follow the semicolon, the selection with
    // its own size: 3 << 20 bytes is 3.0 MB.
    EXPECT_EQ(LibrarySummaryText({ 20000, 3 << 20, 12, 2, 3 << 20 }, read, false),
              n + QStringLiteral(" entries, 3.0 MB, read ") + when + QStringLiteral("; 12 shown; 2 selected, 3.0 MB"));
}

} // namespace
