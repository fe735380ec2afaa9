// What vorlo-frim-cli will print for the catalogue: JSON lines that are valid
// JSON for every byte value, and a table whose columns and escapes hold
// whatever the tag files say; the same table as CSV for a spreadsheet, read
// back by Python's csv module.

#include "cli/output.h"
#include "operations/playertext.h"
#include "support/catalogimage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace vorlo;
using namespace vorlo::cli;
using vorlo::test::CatalogEntry;

// Pins the exact bytes of the JSON, TSV and CSV output for entries built with CatalogEntry. JSON
// lines are compared as text and parsed again here; a parse error fails the running test, but the
// object is still returned. For the table, CatalogTsvKeys picks the columns from all entries
// first, and the same key list must then go to the header and to each line, or the columns would
// not line up. The CSV text goes through a temporary file into Python, and the rows that come back
// must equal the cells.
QJsonObject ParsedObject(const QByteArray& line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, so they cannot
    // stand in a function that returns an object.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " in " << line.toStdString();
    return document.object();
}

} // namespace

TEST(CatalogOutput, JsonLinesKeepTheFileOrderAndTheFirstOfARepeatedKey)
{
    // The expected lines are compared as bytes because QJsonObject sorts its keys: parsed, the
    // first row would give artist before title, and the order of the file could no longer be seen.
    // The second row has no size, which becomes null, and keeps "First" of its two artists.
    // 3000000000 is above 2147483647, so a size cut to 32 signed bits would show.
    const struct {
        TCatalogEntry Entry;
        QByteArray Json;
    } cases[] = {
        { CatalogEntry(0, "1a0c70", 4194304, { { "title", "Blue" }, { "artist", "New Order" } }),
          "{\"fid\":\"1a0c70\",\"disk\":0,\"path\":\"/drive0/fids/1a0c70\",\"size\":4194304,"
          "\"tags\":{\"title\":\"Blue\",\"artist\":\"New Order\"}}\n" },
        { CatalogEntry(1, "400", std::nullopt, { { "TITLE", "Loud" }, { "artist", "First" }, { "artist", "Second" }, { "x", "a=b" } }),
          "{\"fid\":\"400\",\"disk\":1,\"path\":\"/drive1/fids/400\",\"size\":null,"
          "\"tags\":{\"TITLE\":\"Loud\",\"artist\":\"First\",\"x\":\"a=b\"}}\n" },
        { CatalogEntry(0, "50", 3000000000LL),
          "{\"fid\":\"50\",\"disk\":0,\"path\":\"/drive0/fids/50\",\"size\":3000000000,\"tags\":{}}\n" },
        // Texts as the person should read them: UTF-8 as it is, Latin-1 (Windows-1252) turned into UTF-8.
        { CatalogEntry(0, "60", 1, { { "title", "Caf\xc3\xa9 \xf0\x9f\x8e\xb5" }, { "artist", "Bj\xf6rk \x93q\x94" }, { "", "" } }),
          "{\"fid\":\"60\",\"disk\":0,\"path\":\"/drive0/fids/60\",\"size\":1,\"tags\":{\"title\":\"Caf\xc3\xa9 \xf0\x9f\x8e\xb5\","
          "\"artist\":\"Bj\xc3\xb6rk \xe2\x80\x9cq\xe2\x80\x9d\",\"\":\"\"}}\n" },
        // Two keys whose bytes differ but read the same: the first value stays.
        { CatalogEntry(0, "70", 1, { { "caf\xc3\xa9", "utf8" }, { "caf\xe9", "latin1" } }),
          "{\"fid\":\"70\",\"disk\":0,\"path\":\"/drive0/fids/70\",\"size\":1,\"tags\":{\"caf\xc3\xa9\":\"utf8\"}}\n" },
        { CatalogEntry(0, "q\"t\\0", 1, { { "c", "tab\there\r\n\"\\ \x01\x7f" } }),
          "{\"fid\":\"q\\\"t\\\\0\",\"disk\":0,\"path\":\"/drive0/fids/q\\\"t\\\\0\",\"size\":1,"
          "\"tags\":{\"c\":\"tab\\there\\r\\n\\\"\\\\ \\u0001\\u007f\"}}\n" },
    };
    for (const auto& c : cases) {
        const QByteArray line = CatalogJsonLine(c.Entry);
        EXPECT_EQ(line, c.Json);
        // The result is dropped; the call is made for its parse check, which would also catch an
        // expected text above that is itself not valid JSON.
        ParsedObject(line);
    }
}

TEST(CatalogOutput, JsonIsValidForEveryByteValue)
{
    // Filled from an int counter, as a char could never reach the bound of 256.
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every.append(char(b));
    // Every byte alone, and all of them together (not UTF-8, so Windows-1252).
    for (int b = 0; b <= 256; ++b) {
        // The length is given explicitly, so byte 0 makes an array of one byte and not an empty
        // one. Round 256 takes the whole set instead.
        const QByteArray bytes = b < 256 ? QByteArray(1, char(b)) : every;
        // The same bytes serve as fid, tag key and tag value, so the escaping is tried in all
        // three places. The "0" gives each fid a fixed last character, which the check below adds
        // to the expected text too.
        const QJsonObject object = ParsedObject(CatalogJsonLine(CatalogEntry(0, bytes + "0", 1, { { bytes, bytes } })));
        // The expected text comes from PlayerText, so this test checks that escaping and parsing
        // lose nothing, not how bytes are decoded.
        const QString text = PlayerText(bytes);
        EXPECT_EQ(object.value(QStringLiteral("fid")).toString(), text + QLatin1Char('0')) << b;
        EXPECT_EQ(object.value(QStringLiteral("tags")).toObject().value(text).toString(), text) << b;
    }
}

TEST(CatalogOutput, TableColumnsHaveTheTitleFirstThenTheCommonestKeys)
{
    // The first entry has "Title" and "title", which share one column where the first value wins.
    // The second has artist twice, which counts as one entry for the ranking, and "Artist", which
    // stays a key of its own: only title ignores case here.
    const std::vector<TCatalogEntry> entries = {
        CatalogEntry(0, "10", 5, { { "Title", "First" }, { "title", "Second" }, { "artist", "A" }, { "genre", "Pop" } }),
        CatalogEntry(0, "20", std::nullopt, { { "artist", "B" }, { "artist", "B2" }, { "year", "1999" }, { "Artist", "Caps" } }),
        CatalogEntry(1, "30", 7, { { "genre", "Jazz" }, { "year", "2001" }, { "artist", "C" }, { "album", "X" } }),
        CatalogEntry(1, "40", 0),
    };
    // artist 3 entries; genre and year 2 each (genre before year by their bytes); Artist and album 1 each.
    const QStringList keys = CatalogTsvKeys(entries);
    // Title is not among the keys, since header and lines put it in themselves. Between the two
    // keys with one entry each, "Artist" comes before "album" because the byte of A (0x41) is
    // lower than that of a (0x61).
    EXPECT_EQ(keys, (QStringList { QStringLiteral("artist"), QStringLiteral("genre"), QStringLiteral("year"),
                                   QStringLiteral("Artist"), QStringLiteral("album") }));
    EXPECT_EQ(CatalogTsvHeader(keys), QByteArray("fid\tdisk\tsize\tpath\ttitle\tartist\tgenre\tyear\tArtist\talbum\n"));
    // Four fixed fields, the title and five keys make ten fields and so nine tabs. Tags the entry
    // lacks leave their fields empty, so the line ends in three tabs after Pop.
    EXPECT_EQ(CatalogTsvLine(entries[0], keys), QByteArray("10\t0\t5\t/drive0/fids/10\tFirst\tA\tPop\t\t\t\n"));
    EXPECT_EQ(CatalogTsvLine(entries[1], keys), QByteArray("20\t0\t\t/drive0/fids/20\t\tB\t\t1999\tCaps\t\n"));
    EXPECT_EQ(CatalogTsvLine(entries[2], keys), QByteArray("30\t1\t7\t/drive1/fids/30\t\tC\tJazz\t2001\t\tX\n"));
    // A size of 0 is printed as 0, while the unknown size of fid 20 leaves its field empty; the
    // two must stay apart.
    EXPECT_EQ(CatalogTsvLine(entries[3], keys), QByteArray("40\t1\t0\t/drive1/fids/40\t\t\t\t\t\t\n"));
    // Without entries there are no keys, but the title column remains.
    EXPECT_EQ(CatalogTsvHeader(CatalogTsvKeys({})), QByteArray("fid\tdisk\tsize\tpath\ttitle\n"));
}

TEST(CatalogOutput, TableFieldsCannotBreakTheirLineOrColumn)
{
    // A backslash is doubled so that an escape can be told from plain text: a tab becomes \t,
    // while a backslash followed by the letter t becomes \\t. Quotes have no meaning in this
    // format and pass unchanged.
    const struct {
        QByteArray Bytes;
        QByteArray Field;
    } cases[] = {
        { "plain", "plain" },
        { "a\tb", "a\\tb" },
        { "a\nb", "a\\nb" },
        { "a\rb", "a\\rb" },
        { "back\\slash \\t", "back\\\\slash \\\\t" },
        { "Caf\xe9", "Caf\xc3\xa9" },
        { "Caf\xc3\xa9", "Caf\xc3\xa9" },
        { "\"quoted\" $x", "\"quoted\" $x" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TsvField(PlayerText(c.Bytes)), c.Field) << c.Bytes.toStdString();

    // The tab is put into the fid, and through it into the path, and into a key as well, since
    // header and fixed fields need the escapes as much as tag values do.
    const TCatalogEntry entry = CatalogEntry(0, "t\tx0", 1, { { "title", "a\tb\r\n" }, { "k\tey", "v\\" } });
    const QStringList keys = CatalogTsvKeys({ entry });
    EXPECT_EQ(CatalogTsvHeader(keys), QByteArray("fid\tdisk\tsize\tpath\ttitle\tk\\tey\n"));
    const QByteArray line = CatalogTsvLine(entry, keys);
    EXPECT_EQ(line, QByteArray("t\\tx0\t0\t1\t/drive0/fids/t\\tx0\ta\\tb\\r\\n\tv\\\\\n"));
    // Six columns (fid, disk, size, path, title and the one key) need exactly five tabs; a sixth
    // would be an unescaped one.
    EXPECT_EQ(line.count('\t'), 5);
    EXPECT_EQ(line.count('\n'), 1);
}

TEST(CatalogOutput, CsvFieldsAreQuotedAsRfc4180Says)
{
    // Comma, double quote, line feed and carriage return call for quotes around the field, and a
    // quote inside is doubled: say "hi" becomes "say ""hi""". A tab does not, and line breaks stay
    // as they are inside the quotes.
    const struct {
        const char* Text;
        QByteArray Field;
    } cases[] = {
        { "plain", "plain" },
        { "", "" },
        { "AC\\DC", "AC\\DC" },                 // a backslash is a backslash
        { "a,b", "\"a,b\"" },
        { "say \"hi\"", "\"say \"\"hi\"\"\"" },
        { "two\nlines", "\"two\nlines\"" },
        { "cr\rhere", "\"cr\rhere\"" },
        { "tab\tstays", "tab\tstays" },
        { "Café", "Caf\xc3\xa9" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(QString::fromUtf8(c.Text)), c.Field) << c.Text;
}

namespace {

// The rows of a CSV file as Python's csv reader gives them; an empty list
// when no python3 is at hand.
QList<QStringList> PythonCsvRows(const QByteArray& Csv, QString& Why)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        // The caller looks for "no python3" in this text to skip the test; with other words a
        // machine without Python would fail it.
        Why = QStringLiteral("no python3 on this machine");
        return {};
    }
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("library.csv")));
    // Opened without QIODevice::Text, so no line ending is translated on the way to the disk. A
    // short write counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(Csv) != Csv.size()) {
        Why = file.errorString();
        return {};
    }
    // Closing flushes the buffered bytes; Python could otherwise read a file that is still
    // incomplete.
    file.close();
    QProcess process;
    // newline='' keeps Python from changing the CR LF inside a quoted cell, and utf-8-sig takes
    // off the byte order mark, which would otherwise stick to the first cell, "fid". json.dumps
    // writes plain ASCII by default, so the encoding of the pipe does not matter.
    process.start(python, { QStringLiteral("-c"),
                            QStringLiteral("import csv, json, sys\n"
                                           "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                           "    print(json.dumps(list(csv.reader(f))))\n"),
                            file.fileName() });
    // Also true when the process could not be started, as waitForFinished then returns false.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        Why = QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    QList<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(process.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells.append(cell.toString());
        rows.append(cells);
    }
    return rows;
}

} // namespace

TEST(CatalogOutput, CsvReadsBackThroughPythonsCsvReaderAsTheCellsAre)
{
    // Chosen for what CSV must carry: a comma with quotes, a backslash, a line break and a tab in
    // a cell, a missing size, and a title under the key "TITLE".
    const std::vector<TCatalogEntry> entries = {
        CatalogEntry(0, "1a0", 3000000000LL, { { "title", "AC\\DC, \"Live\"" }, { "artist", "Bj\xf6rk" } }),
        CatalogEntry(1, "2b0", std::nullopt, { { "TITLE", "two\r\nlines\ttab" }, { "genre", "Caf\xc3\xa9" } }),
        CatalogEntry(0, "3c0", 7, { { "artist", "\"quoted\"" }, { "comment", "a,b;c" } }),
    };
    const QByteArray csv = CatalogCsvText(entries);
    // The literal is split after the mark because a hex escape runs on over hex digits: the f of
    // "fid" would be read as part of \xbf. Artist leads the keys with two entries; comment and
    // genre have one each and follow by their bytes.
    EXPECT_TRUE(csv.startsWith("\xef\xbb\xbf" "fid,disk,size,path,title,artist,comment,genre\r\n")) << csv.toStdString();
    QString why;
    const QList<QStringList> rows = PythonCsvRows(csv, why);
    // Only a missing interpreter skips. Other failures also give empty rows, but they go on to the
    // comparison and fail there with their reason.
    if (rows.isEmpty() && why.contains(QStringLiteral("no python3")))
        GTEST_SKIP() << why.toStdString();
    const QList<QStringList> expected = {
        { "fid", "disk", "size", "path", "title", "artist", "comment", "genre" },
        { "1a0", "0", "3000000000", "/drive0/fids/1a0", "AC\\DC, \"Live\"", QString::fromUtf8("Björk"), "", "" },
        { "2b0", "1", "", "/drive1/fids/2b0", "two\r\nlines\ttab", "", "", QString::fromUtf8("Café") },
        { "3c0", "0", "7", "/drive0/fids/3c0", "", "\"quoted\"", "a,b;c", "" },
    };
    EXPECT_EQ(rows, expected) << why.toStdString();
    // The TSV of the same entries keeps its escapes, for the scripts that read it.
    EXPECT_TRUE(CatalogTsvText(entries).contains("\tAC\\\\DC, \"Live\"\t")) << CatalogTsvText(entries).toStdString();
}
