// A run of catalogue entries planned on a real folder: names from the tags
// within the whole catalogue, the second disk's copy of a twin under the
// name a run from the File List gives it, complete files found under any
// extension, and the entries no transfer can bring.

#include "operations/libraryrun.h"
#include "operations/transfer.h"
#include "support/catalogimage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

using vorlo::test::CatalogEntry;
using namespace vorlo;

// Plans runs over a small fixed catalogue and checks, entry by entry, the name, the kind and the
// space each plan comes to. A pattern text is parsed first, then planned with the catalogue
// against a temporary folder, and files put there beforehand decide what counts as complete.
// Results are read by index, so the order of the catalogue entries is part of what the tests rely
// on. The later tests check how tag bytes are read as text and which message a pattern gets when
// its keys match no tag in the run.
TNamePattern Pattern(const char* Text)
{
    QString why;
    const std::optional<TNamePattern> pattern = ParseNamePattern(QString::fromUtf8(Text), why);
    // EXPECT and not ASSERT, since ASSERT can only return from a void function. The failure is
    // recorded and the caller goes on with a default pattern.
    EXPECT_TRUE(pattern) << why.toStdString();
    return pattern.value_or(TNamePattern());
}

void Write(const QString& Path, qsizetype Size)
{
    QDir().mkpath(QFileInfo(Path).path());
    QFile file(Path);
    // A failed ASSERT leaves only this helper; the calling test runs on without the file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << Path.toStdString();
    file.write(QByteArray(Size, 'a'));
}

// Tests address these by index: 1 and 2 are the twins on disks 0 and 1, 3 has no size, and 4 is
// 2147483648 bytes, one more than a qint32 holds. Changing the order or adding in the middle
// breaks the expectations below.
const std::vector<TCatalogEntry> Catalog {
    CatalogEntry(0, "100", 10, { { "title", "Blue" }, { "artist", "AC/DC" }, { "album", "Live" } }),
    CatalogEntry(0, "200", 20, { { "TITLE", "Twin" }, { "Artist", "Both" } }),
    CatalogEntry(1, "200", 20, { { "title", "Twin" }, { "artist", "Both" } }),
    CatalogEntry(1, "300", std::nullopt, { { "title", "Tags alone" } }),
    CatalogEntry(1, "400", qint64(std::numeric_limits<qint32>::max()) + 1, { { "title", "Huge" } }),
    CatalogEntry(0, "500", 5, { { "title", "Caf\xc3\xa9" } }),
};

TEST(LibraryRunTest, NamesComeFromTheTagsAndTwinsAreToldApartByDisk)
{
    QTemporaryDir folder;
    const auto files = PlanLibraryRun(Pattern("{artist}/{album}/{title} [{fid}].{ext}"), Catalog, folder.path());
    ASSERT_EQ(files.size(), Catalog.size());
    EXPECT_EQ(files[0].Name.PartPath(), QStringLiteral("AC_DC/Live/Blue [100].part"));
    EXPECT_EQ(files[0].Name.FinalPath(QStringLiteral("flac")), QStringLiteral("AC_DC/Live/Blue [100].flac"));
    EXPECT_EQ(files[0].Path, QByteArray("/drive0/fids/100"));
    // The tag keys here are "TITLE" and "Artist", so the pattern finds them in any capitals, and
    // the absent album becomes "unknown".
    EXPECT_EQ(files[1].Name.FinalPath(QStringLiteral("mp3")), QStringLiteral("Both/unknown/Twin [200] [disk 0].mp3"))
        << "the first disk's copy says its disk";
    EXPECT_EQ(files[2].Name.FinalPath(QStringLiteral("mp3")), QStringLiteral("Both/unknown/Twin [200].mp3"))
        << "the second disk's copy keeps the name";
    EXPECT_EQ(files[5].Name.FinalPath(QStringLiteral("wav")), QStringLiteral("unknown/unknown/Caf\u00e9 [500].wav"));

    // In catalogue order. The entries that cannot be fetched still get a place in the plan, which
    // keeps its indexes in line with the catalogue.
    const TLibraryRunFile::TKind kinds[] = { TLibraryRunFile::lkFetch,       TLibraryRunFile::lkFetch,
                                             TLibraryRunFile::lkFetch,       TLibraryRunFile::lkSizeUnknown,
                                             TLibraryRunFile::lkTooLarge,    TLibraryRunFile::lkFetch };
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(files[i].Kind, kinds[i]) << i;
}

TEST(LibraryRunTest, TheDefaultPatternGivesTheFileListsNamesToTheSecondDisksCopy)
{
    QTemporaryDir folder;
    const auto files = PlanLibraryRun(Pattern(kDefaultNamePattern), Catalog, folder.path());
    EXPECT_EQ(files[0].Name.FinalPath(QString()), LocalFileName("Blue", "100"));
    EXPECT_EQ(files[2].Name.FinalPath(QString()), LocalFileName("Twin", "200"));
    // The default pattern already puts the id in the name, but twins share the id too, so the disk
    // has to be added behind it.
    EXPECT_EQ(files[1].Name.FinalPath(QString()), LocalFileName("Twin", "200") + QStringLiteral(" [disk 0]"));
    EXPECT_EQ(files[5].Name.FinalPath(QString()), LocalFileName("Caf\xc3\xa9", "500"));
}

TEST(LibraryRunTest, APartOfTheCatalogueIsNamedWithinTheWhole)
{
    QTemporaryDir folder;
    // The first disk's twin alone still says its disk: the whole catalogue
    // has the other copy.
    const auto files = PlanLibraryRun(Pattern("{title}"), Catalog, { 1, 0 }, folder.path());
    // The plan follows the order of the selection { 1, 0 }, not that of the catalogue, so the twin
    // comes first and "Blue" second.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].Name.FinalPath(QString()), QStringLiteral("Twin [disk 0]"));
    EXPECT_EQ(files[1].Name.FinalPath(QString()), QStringLiteral("Blue"));
}

TEST(LibraryRunTest, CompleteFilesUnderAnyExtensionAreSkippedAndOnlyTheRestCountsForSpace)
{
    QTemporaryDir folder;
    const TNamePattern pattern = Pattern("{artist}/{title} [{fid}].{ext}");
    // A complete copy with another extension, one cut short, one under the
    // name without an extension (a backup made before), a left-over part.
    Write(folder.filePath(QStringLiteral("AC_DC/Blue [100].bin")), 10);
    // 19 of the 20 bytes the catalogue gives, so the size is what shows this copy to be
    // incomplete.
    Write(folder.filePath(QStringLiteral("Both/Twin [200] [disk 0].mp3")), 19);
    Write(folder.filePath(QStringLiteral("Both/Twin [200]")), 20);
    Write(folder.filePath(QStringLiteral("unknown/Caf\u00e9 [500].part")), 3);
    const auto files = PlanLibraryRun(pattern, Catalog, folder.path());
    EXPECT_EQ(files[0].Kind, TLibraryRunFile::lkComplete);
    EXPECT_EQ(files[0].Present, QStringLiteral("AC_DC/Blue [100].bin"));
    EXPECT_EQ(files[1].Kind, TLibraryRunFile::lkFetch) << "short is not complete";
    EXPECT_EQ(files[2].Kind, TLibraryRunFile::lkComplete);
    EXPECT_EQ(files[2].Present, QStringLiteral("Both/Twin [200]"));
    EXPECT_EQ(files[5].Kind, TLibraryRunFile::lkFetch);

    // A fixed figure in place of the real disk's free space, so the result is the same on every
    // machine.
    SetFreeBytesProbe([](const QString&) { return qint64(1000); });
    const TPullSpace space = LibraryRunSpace(files, folder.path());
    // The probe stays set until it is replaced, so it is cleared right after the one call that
    // needs it; otherwise later tests in this process would get 1000 as well.
    SetFreeBytesProbe({});
    // Only entries 1 and 5 are left: 0 and 2 are complete, 3 has no known size and 4 is too large.
    EXPECT_EQ(space.Files, 2);
    // That makes 22. The 19-byte file under the final name takes nothing off, so entry 1 counts
    // with its full 20.
    EXPECT_EQ(space.Needed, 20 + (5 - 3)) << "the part file's bytes are written again, not added";
    EXPECT_EQ(space.Free, 1000);
}

TEST(LibraryRunTest, NameSourceReadsThePlayersBytesAsText)
{
    // The lone byte E9 is not valid UTF-8 and falls back to the one-byte reading, while the pairs
    // C3 A9 are valid and become one character each.
    const TNameSource source = NameSourceOf(CatalogEntry(1, "77", 1, { { "title", "Caf\xe9" }, { "album", "\xc3\xa9t\xc3\xa9" } }));
    EXPECT_EQ(source.Fid, QStringLiteral("77"));
    EXPECT_EQ(source.Disk, 1);
    ASSERT_EQ(source.Tags.size(), 2);
    EXPECT_EQ(source.Tags[0].second, QStringLiteral("Caf\u00e9")) << "Windows-1252";
    EXPECT_EQ(source.Tags[1].second, QStringLiteral("\u00e9t\u00e9")) << "UTF-8";
}

} // namespace

// The helper and the using directive above sit in an unnamed namespace, whose names still reach
// the rest of the file, so they work here too.
TEST(LibraryRunTest, APatternKeyNoEntryOfTheRunHasIsNamedWithTheKeysThereAre)
{
    const std::vector<TCatalogEntry> catalog {
        CatalogEntry(0, "a0", 1, { { "title", "A" }, { "Artist", "X" }, { "album", "One" } }),
        CatalogEntry(1, "b0", 2, { { "TITLE", "B" }, { "artist", "Y" }, { "genre", "Pop" } }),
        CatalogEntry(0, "c0", 3, { { "title", "C" } }),
    };
    // The message gives a missing key once, as the pattern first spells it. The usable keys start
    // with title, fid and disk, then the run's other tags sorted without regard to case: "album"
    // before "Artist", spelled as in the first entry that has it.
    const struct {
        const char* Name;
        const char* Pattern;
        // Indexes into the catalogue above. Only these entries count, so {genre} is fine for { 1,
        // 2 } but missing for { 2 }.
        QList<int> Selected;
        QString Message; // empty: the pattern is fine for that run
    } cases[] = {
        { "keys some entry has, in any capitals", "{ARTIST}/{Album}/{title} [{fid}] {disk}.{ext}", { 0, 1, 2 }, {} },
        { "only the built-in values", "{title} [{fid}]", { 2 }, {} },
        { "a key one entry of the run has", "{genre}/{title}", { 1, 2 }, {} },
        { "nothing selected", "{nokey}", {}, {} },
        { "a key no entry has", "{artist}/{nokey}/{title}", { 0, 1 },
          QStringLiteral("No entry to fetch has the tag {nokey}, which would name every file \"unknown\". Their names can "
                         "use: {title}, {fid}, {disk}, {album}, {Artist}, {genre}.") },
        { "a key only entries outside the run have", "{genre}/{album}", { 2 },
          QStringLiteral("No entry to fetch has the tags {genre}, {album}, which would name every file \"unknown\". "
                         "Their names can use: {title}, {fid}, {disk}.") },
        { "a missing key named once", "{Nokey}/{NOKEY}", { 0 },
          QStringLiteral("No entry to fetch has the tag {Nokey}, which would name every file \"unknown\". Their names "
                         "can use: {title}, {fid}, {disk}, {album}, {Artist}.") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MissingPatternKeys(Pattern(c.Pattern), catalog, c.Selected).toStdString(), c.Message.toStdString())
            << c.Name;
}
