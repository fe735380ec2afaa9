// The last catalogue kept between runs: every byte value makes the round
// trip, a missing or damaged file loads as none with a reason, and a save
// replaces the file whole.

#include "operations/catalogstore.h"
#include "support/catalogimage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorlo;
using vorlo::test::CatalogEntry;

namespace {

// Checks turning a catalogue into text and back, and saving and loading it on disk. The sample,
// which carries all 256 byte values, goes through CatalogFileText and ParseCatalogFile and must
// come back equal; hand-written damaged texts must give no catalogue but a reason. The disk test
// works through one path in order (nothing there, two saves, a blocked save, a damaged file), so
// each step relies on the state left before it. The last test changes an environment variable that
// the whole process shares.
QByteArray AllBytes()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

// Each entry holds a case of its own: plain tags; an id with a Latin-1 byte, a literal %20 and a
// blank, plus empty tag names; an unknown size; and a size of 3000000000, above the signed 32-bit
// limit of 2147483647.
TSavedCatalog Sample()
{
    TSavedCatalog catalog;
    catalog.ReadAt = QDateTime(QDate(2026, 12, 3), QTime(10, 15, 0, 123), Qt::UTC);
    const QByteArray every = AllBytes();
    catalog.Entries = {
        CatalogEntry(0, "1a0c70", 4194304, { { "title", "Blue Monday" }, { "artist", "New Order" } }),
        CatalogEntry(0, "caf\xe9 %20 x0", 0, { { "", "" }, { "title", "" }, { every, every }, { "a=b", "c=d" } }),
        CatalogEntry(1, "77aa0", std::nullopt, { { "TITLE", "Caf\xc3\xa9\r\n\t" } }),
        CatalogEntry(1, "big0", 3000000000LL),
    };
    return catalog;
}

QByteArray FileText(const char* body)
{
    return "vorlo-frim catalog 1\nread 2026-12-03T10:15:00.123Z\n" + QByteArray(body);
}

} // namespace

// Sample() gives 3 opening lines, 4 entries, 2 + 4 + 1 + 0 tags and one end line, so 15 line
// feeds; a raw line feed in a field would add to that count.
TEST(CatalogStore, EveryByteValueMakesTheRoundTrip)
{
    const TSavedCatalog catalog = Sample();
    const QByteArray text = CatalogFileText(catalog);
    const TCatalogLoad load = ParseCatalogFile(text);
    ASSERT_TRUE(load.Catalog) << load.Reason.toStdString();
    EXPECT_EQ(*load.Catalog, catalog);
    // One record a line: escapes keep line ends and blanks out of the fields.
    EXPECT_EQ(text.count('\n'), 3 + 4 + 7 + 1);
    EXPECT_TRUE(text.startsWith("vorlo-frim catalog 1\nread 2026-12-03T10:15:00.123Z\nentries 4\n"
                                "entry /drive0/fids/1a0c70 4194304\ntag title Blue%20Monday\n"))
        << text.left(200).toStdString();
    // Bytes above 127 stay as they are, while CR, LF and tab turn into %0D, %0A and %09; the
    // unknown size is written as a dash.
    EXPECT_TRUE(text.contains("entry /drive1/fids/77aa0 -\ntag TITLE Caf\xc3\xa9%0D%0A%09\n"));
    EXPECT_TRUE(text.endsWith("entry /drive1/fids/big0 3000000000\nend\n"));

    // A catalogue with no entries is valid and differs from none: a failed parse gives an empty
    // optional, which would not equal this one.
    const TSavedCatalog empty { catalog.ReadAt, {} };
    EXPECT_EQ(ParseCatalogFile(CatalogFileText(empty)).Catalog, empty);
}

TEST(CatalogStore, ADamagedFileLoadsAsNoneWithAReason)
{
    const struct {
        const char* Name;
        QByteArray Text;
        const char* Reason;
    } cases[] = {
        { "empty", "", "line 1: not a saved catalogue" },
        { "another file", "[general]\nname=vorlo\n", "line 1: not a saved catalogue" },
        { "another version", "vorlo-frim catalog 2\nwhatever\n", "written by another version" },
        { "no time", "vorlo-frim catalog 1\n", "line 2: no time" },
        { "a broken time", "vorlo-frim catalog 1\nread yesterday\n", "line 2: no valid time" },
        { "no count", FileText("entries x\nend\n"), "line 3: no count of entries" },
        { "a count past the file", FileText("entries 99999999999\nend\n"), "line 3: more entries announced" },
        { "cut before the end", FileText("entries 1\nentry /drive0/fids/10 5\ntag title A"), "line 6: the file ends early" },
        { "cut after an entry", FileText("entries 2\nentry /drive0/fids/10 5\nend\n"), "line 5: 1 entries instead of 2" },
        { "a path of no item", FileText("entries 1\nentry /vorlo/var/config.ini 5\nend\n"), "line 4: not an item's path" },
        { "a path deeper down", FileText("entries 1\nentry /drive0/fids/a/b0 5\nend\n"), "line 4: not an item's path" },
        { "a tag file's path", FileText("entries 1\nentry /drive0/fids/11 5\nend\n"), "line 4: not an item's path" },
        { "a negative size", FileText("entries 1\nentry /drive0/fids/10 -5\nend\n"), "line 4: not a size" },
        { "a huge size", FileText("entries 1\nentry /drive0/fids/10 9999999999999999999\nend\n"), "line 4: not a size" },
        { "a broken escape", FileText("entries 1\nentry /drive0/fids/10 5\ntag title %4\nend\n"), "line 5: a broken escape" },
        { "a bad hex digit", FileText("entries 1\nentry /drive0/fids/10 5\ntag title %G0\nend\n"), "line 5: a broken escape" },
        { "a byte that should be escaped", FileText("entries 1\nentry /drive0/fids/10 5\ntag title a\rb\nend\n"),
          "line 5: a broken escape" },
        { "a tag first", FileText("entries 0\ntag title A\nend\n"), "line 4: a tag before the first entry" },
        { "a field too many", FileText("entries 1\nentry /drive0/fids/10 5 6\nend\n"), "line 4: not a record" },
        { "a blank line", FileText("entries 0\n\nend\n"), "line 4: not a record" },
        { "more after the end", FileText("entries 0\nend\nentry /drive0/fids/10 5\n"), "line 5: more after the end" },
        { "CR LF line ends", "vorlo-frim catalog 1\r\nread 2026-12-03T10:15:00.123Z\r\nentries 0\r\nend\r\n",
          "line 1: not a saved catalogue" },
    };
    for (const auto& c : cases) {
        const TCatalogLoad load = ParseCatalogFile(c.Text, QStringLiteral("/cache/catalog.txt"));
        EXPECT_FALSE(load.Catalog) << c.Name;
        EXPECT_TRUE(load.Reason.contains(QLatin1String(c.Reason))) << c.Name << ": " << load.Reason.toStdString();
        EXPECT_TRUE(load.Reason.contains(QStringLiteral("/cache/catalog.txt"))) << c.Name;
    }
    // Its last line feed may be missing; an empty last line is the file's end.
    EXPECT_TRUE(ParseCatalogFile(FileText("entries 0\nend")).Catalog);
    EXPECT_TRUE(ParseCatalogFile(FileText("entries 0\nend\n")).Catalog);
}

TEST(CatalogStore, SavesAtomicallyAndLoadsWhatWasSaved)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/made/on/demand/catalog.txt");
    const TCatalogLoad none = LoadCatalog(path);
    EXPECT_FALSE(none.Catalog);
    EXPECT_TRUE(none.Reason.contains(QStringLiteral("No catalogue has been read yet"))) << none.Reason.toStdString();

    QString error;
    TSavedCatalog first = Sample();
    ASSERT_TRUE(SaveCatalog(first, path, &error)) << error.toStdString();
    EXPECT_EQ(LoadCatalog(path).Catalog, first);

    // A second save replaces the first whole, and leaves no other file behind.
    TSavedCatalog second;
    second.ReadAt = first.ReadAt.addSecs(60);
    // Entries[2] has a single tag, so this file is shorter than the first, and leftovers of the
    // first after its end line would make the load fail.
    second.Entries = { first.Entries[2] };
    ASSERT_TRUE(SaveCatalog(second, path, &error)) << error.toStdString();
    EXPECT_EQ(LoadCatalog(path).Catalog, second);
    // Hidden files are listed as well, so a leftover temporary file with a leading dot would show
    // up.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/made/on/demand")).entryList(QDir::Files | QDir::Hidden),
              QStringList { QStringLiteral("catalog.txt") });

    // Where no file can be made, the save says so, and the saved catalogue stays.
    const QString blocked = dir.path() + QStringLiteral("/made/on/demand/catalog.txt/catalog.txt");
    // The path uses the file catalog.txt as a folder, so nothing can be created beneath it.
    EXPECT_FALSE(SaveCatalog(first, blocked, &error));
    EXPECT_TRUE(error.contains(blocked)) << error.toStdString();
    EXPECT_EQ(LoadCatalog(path).Catalog, second);

    // A folder in the file's place, and a damaged file, load as none.
    EXPECT_FALSE(LoadCatalog(dir.path()).Catalog);
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The last five bytes are the line feed of the tag line and "end" with its own, so the records
    // are complete and only the missing end line gives the damage away.
    damaged.write(CatalogFileText(second).chopped(5));
    damaged.close();
    const TCatalogLoad cut = LoadCatalog(path);
    EXPECT_FALSE(cut.Catalog);
    EXPECT_TRUE(cut.Reason.contains(QStringLiteral("damaged"))) << cut.Reason.toStdString();
}

TEST(CatalogStore, LivesInTheCacheFolderUnlessTheEnvironmentSaysOtherwise)
{
    const QByteArray before = qgetenv("VORLO_FRIM_CACHE_DIR");
    qputenv("VORLO_FRIM_CACHE_DIR", "/somewhere/else");
    EXPECT_EQ(CatalogFolder(), QStringLiteral("/somewhere/else"));
    EXPECT_EQ(CatalogFilePath(), QStringLiteral("/somewhere/else/catalog.txt"));
    qunsetenv("VORLO_FRIM_CACHE_DIR");
    EXPECT_TRUE(CatalogFolder().endsWith(QStringLiteral("/vorlo-frim"))) << CatalogFolder().toStdString();
    // An empty base folder would give just /vorlo-frim at the root of the disk, which the check of
    // the ending alone would not reveal.
    EXPECT_NE(CatalogFolder(), QStringLiteral("/vorlo-frim"));
    qputenv("VORLO_FRIM_CACHE_DIR", before);
}
