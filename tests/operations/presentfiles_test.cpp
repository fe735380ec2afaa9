// A complete file of a run found in the chosen folder under any extension, on
// a real folder: the name itself or with an extension, the right size only,
// never a part file, never another item's own file.

#include "operations/presentfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace vorlo;

// Makes the folders above the file too, so tests can give a path with folders in it. The content
// is only filler, for these tests go by name and size. A failed ASSERT leaves this function alone,
// not the test that called it.
void Write(const QString& Path, qsizetype Size)
{
    QDir().mkpath(QFileInfo(Path).path());
    // Closed when the function returns, which writes out what is buffered. A file still open could
    // show a smaller size to the search.
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << Path.toStdString();
    file.write(QByteArray(Size, 'a'));
}

TEST(PresentFilesTest, FindsTheNameUnderAnyExtensionWithTheRightSize)
{
    // The search takes the exact name first, then the name with one extension, in sorted order:
    // ".bin" wins over ".wma" although it was written second. "Song [a].x.mp3" has two dots after
    // the name and belongs to another one. An empty result means that nothing was found.
    const struct {
        const char* name;
        QStringList files; // each written with 10 bytes
        QString found;
    } cases[] = {
        { "the name itself", { "Song [a]" }, "Song [a]" },
        { "with an extension", { "Song [a].mp3" }, "Song [a].mp3" },
        { "an extension in capitals", { "Song [a].FLAC" }, "Song [a].FLAC" },
        { "the name itself before an extension", { "Song [a].mp3", "Song [a]" }, "Song [a]" },
        { "extensions in sorted order", { "Song [a].wma", "Song [a].bin" }, "Song [a].bin" },
        { "a part file is never complete", { "Song [a].part", "Song [a].PART" }, "" },
        { "nor another name's part file", { "Song [a].mp3.part" }, "" },
        { "two extensions are another name", { "Song [a].x.mp3" }, "" },
        { "a longer name", { "Song [a]x", "Song [a] 2.mp3", "Song [a]..mp3" }, "" },
        { "a shorter name", { "Song [a", "Song.mp3" }, "" },
        { "a name ending in a dot", { "Song [a]." }, "" },
        { "nothing there", {}, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that files of an earlier one cannot be found.
        QTemporaryDir dir;
        for (const QString& file : c.files)
            Write(dir.filePath(file), 10);
        // Windows drops a name's trailing dot: there "Song [a]." is "Song [a]".
        if (QDir(dir.path()).entryList(QDir::Files).size() != c.files.size()
            || !std::all_of(c.files.begin(), c.files.end(),
                            [&dir](const QString& file) { return QDir(dir.path()).entryList(QDir::Files).contains(file); }))
            continue;
        EXPECT_EQ(FindCompleteFile(dir.path(), QStringLiteral("Song [a]"), 10), c.found);
    }
}

TEST(PresentFilesTest, OnlyAFileOfTheAnnouncedSizeCounts)
{
    QTemporaryDir dir;
    Write(dir.filePath("Song [a].mp3"), 9);
    Write(dir.filePath("Song [a].ogg"), 10);
    // By name alone this would be the first choice, so the search has to pass over folders and go
    // on to the files.
    QDir(dir.path()).mkdir(QStringLiteral("Song [a]")); // a folder of that name
    EXPECT_EQ(FindCompleteFile(dir.path(), QStringLiteral("Song [a]"), 10), QStringLiteral("Song [a].ogg"));
    EXPECT_EQ(FindCompleteFile(dir.path(), QStringLiteral("Song [a]"), 9), QStringLiteral("Song [a].mp3"));
    EXPECT_EQ(FindCompleteFile(dir.path(), QStringLiteral("Song [a]"), 11), QString());
    EXPECT_EQ(FindCompleteFile(dir.path(), QStringLiteral("Song [a]"), -1), QString()) << "size unknown";
    // Zero is a real size, unlike -1, so an empty file can be complete.
    Write(dir.filePath("Empty"), 0);
    EXPECT_EQ(FindCompleteFile(dir.path(), QStringLiteral("Empty"), 0), QStringLiteral("Empty"));
    // A folder that does not exist gives the same empty result as one without a match.
    EXPECT_EQ(FindCompleteFile(dir.filePath("no such folder"), QStringLiteral("Empty"), 0), QString());
}

TEST(PresentFilesTest, AnotherItemsOwnFileIsNotTakenForAnExtension)
{
    // "Song" and "Song.flac" are two items' titles, saved without {ext}.
    QTemporaryDir dir;
    Write(dir.filePath("Song.flac"), 10);
    // The last argument lists the names of the whole run. "Song.flac" is among them, so it is not
    // taken as "Song" with an extension, though its size is right.
    EXPECT_EQ(FindCompleteFile(dir.path(), QStringLiteral("Song"), 10, { QStringLiteral("Song"), QStringLiteral("Song.flac") }),
              QString());
    // Without that list the same file does count, so a caller that knows the run's names has to
    // pass them.
    EXPECT_EQ(FindCompleteFile(dir.path(), QStringLiteral("Song"), 10), QStringLiteral("Song.flac"));
}

TEST(PresentFilesTest, ARunsCompleteFilesInTheirFolders)
{
    QTemporaryDir dir;
    Write(dir.filePath("New Order/Substance/Blue Monday [a].mp3"), 10);
    Write(dir.filePath("New Order/Substance/Ceremony [b].part"), 10);
    Write(dir.filePath("New Order/Substance/Temptation [c]"), 5);
    Write(dir.filePath("Song.flac"), 7);
    Write(dir.filePath("Flat [e]"), 8);
    const auto name = [](const QStringList& folders, const char* base) {
        return TLocalName { folders, QString::fromUtf8(base), true };
    };
    // Ceremony has only a part file, the folder "Nobody" does not exist, and "Song" would match
    // "Song.flac" by size, 7 bytes, but that is another item's name. These three give empty
    // entries.
    const QStringList album = { "New Order", "Substance" };
    const QList<TLocalName> names = {
        name(album, "Blue Monday [a]"), name(album, "Ceremony [b]"), name(album, "Temptation [c]"),
        name({ "Nobody" }, "Song [d]"), name({}, "Song"), name({}, "Song.flac"), name({}, "Flat [e]"),
    };
    // Names, sizes and results belong together by position, so an item without a file keeps its
    // place with an empty string. Paths found are relative to the chosen folder and include the
    // item's own folders.
    const QStringList found = CompleteFiles(dir.path(), names, { 10, 10, 5, 3, 7, 7, 8 });
    const QStringList expected = {
        "New Order/Substance/Blue Monday [a].mp3", "", "New Order/Substance/Temptation [c]", "", "", "Song.flac", "Flat [e]",
    };
    EXPECT_EQ(found, expected);
}

} // namespace
