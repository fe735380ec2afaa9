// Sample images: what generate writes, and the copy a run starts from.

#include "operations/audiotype.h"
#include "sim/image.h"
#include "sim_testing.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vorlo::sim;
using namespace vorlo::sim::test;

namespace {

// Tests the image generator and the host-tree copier on real temporary folders. The generator
// tests write an image with GenerateImage, list its two fids folders through Names, and tell tag
// files from audio files by the last character of the name, 1 or 0. From there they read contents,
// count what occurs or compare two images. Names sorts its list, so two folders can be compared
// entry by entry. The copy test builds its own small tree and checks what CopyHostTree and
// RemoveHostTree leave on the disk.
QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

TEST(SimImage, GeneratesTagAndAudioFilesOnBothDisks)
{
    QTemporaryDir image;
    QString error;
    ASSERT_TRUE(GenerateImage(600, QFile::encodeName(image.path()), &error)) << error.toStdString();

    int tags = 0;
    int zipFile = 0;
    int quote = 0;
    int ampersand = 0;
    int latin1 = 0;
    QMap<QString, int> types; // the extension each non-empty audio file's first bytes give
    qint64 apparent = 0;
    qint64 allocated = 0;
    for (const char* disk : { "/drive0/fids", "/drive1/fids" }) {
        const QString folder = image.path() + QString::fromLatin1(disk);
        const QStringList names = Names(folder);
        EXPECT_GT(names.size(), 400) << disk; // roughly half of the items, two files each
        for (const QString& name : names) {
            const QString path = folder + QLatin1Char('/') + name;
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
            if (name.endsWith(QLatin1Char('1'))) {
                ++tags;
                // Swapping the last digit gives the partner: 1a2b1 needs 1a2b0 beside it.
                EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + name.chopped(1) + QLatin1Char('0'))) << name.toStdString();
                const QByteArray tag = ReadFile(path);
                ASSERT_TRUE(tag.startsWith("title=")) << tag.constData();
                EXPECT_TRUE(tag.contains("\nartist=") && tag.contains("\ncodec=") && tag.contains("\nsource="));
                // The 6 is the length of "title=": for "title=Blue\nartist=..." the line feed is
                // at 10, so mid(6, 4) gives "Blue".
                const QByteArray title = tag.mid(6, tag.indexOf('\n') - 6);
                // Each test adds 0 or 1, so these four count titles, not occurrences within a
                // title.
                zipFile += title.toLower().contains("zipfile");
                quote += title.contains('"');
                ampersand += title.contains('&');
                // Where char is signed, the Latin-1 byte 0xE9 is -23 and would miss the comparison
                // without the cast.
                latin1 += std::any_of(title.begin(), title.end(), [](char c) { return (unsigned char)c >= 0x80; });
                bool hex = false;
                name.chopped(1).toInt(&hex, 16);
                EXPECT_TRUE(hex) << name.toStdString();
            } else {
                ASSERT_TRUE(name.endsWith(QLatin1Char('0'))) << name.toStdString();
                apparent += st.st_size;
                // st_blocks counts units of 512 bytes, so this is the space really taken, while
                // st_size includes holes.
                allocated += qint64(st.st_blocks) * 512;
                // The audio file begins as a file of its tag's codec does.
                const QByteArray tag = ReadFile(folder + QLatin1Char('/') + name.chopped(1) + QLatin1Char('1'));
                // Skips the 7 characters of "\ncodec="; the value runs to the next line feed.
                const qsizetype at = tag.indexOf("\ncodec=") + 7;
                const QByteArray codec = tag.mid(at, tag.indexOf('\n', at) - at);
                // An empty audio file has no first bytes to recognise, so it is accepted but not
                // counted in types.
                if (st.st_size > 0) {
                    QFile audio(path);
                    ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
                    const QString type = vorlo::AudioFileExtension(audio.read(vorlo::kAudioHeadBytes));
                    EXPECT_EQ(type, QString::fromLatin1(codec)) << name.toStdString();
                    ++types[type];
                }
            }
        }
    }
    EXPECT_EQ(tags, 600);
    EXPECT_GE(zipFile, 10);
    EXPECT_GE(quote, 5);
    EXPECT_GE(ampersand, 5);
    EXPECT_GE(latin1, 5);
    for (const char* type : { "mp3", "flac", "wav", "ogg", "wma" })
        EXPECT_GE(types.value(QString::fromLatin1(type)), 30) << type;
    // Realistic sizes, but sparse: little of it is on the disk.
    EXPECT_GT(apparent, qint64(600) * 1000000);
    // At 600 MB apparent, less than 12 MB may be allocated.
    EXPECT_LT(allocated, apparent / 50);

    const QByteArray config = ReadFile(image.path() + QStringLiteral("/vorlo/var/config.ini"));
    const qsizetype lines = config.count('\n');
    EXPECT_GE(lines, 40);
    EXPECT_LE(lines, 80);
    EXPECT_TRUE(config.contains("\n[general]\n"));
    EXPECT_EQ(config, SampleConfigIni());
}

// The demo (scripts/run-demo.sh, 2000 items) tells the user to search for
// these words; its library must have titles that begin with them, as the
// player's grep -i "title=TEXT" finds them.
TEST(SimImage, TheDemoLibraryHasTitlesBeginningWithTheWordsTheDemoNames)
{
    QFile readme(QStringLiteral(VORLO_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QByteArray text = readme.readAll();
    const qsizetype start = text.indexOf("\n## Try it\n");
    ASSERT_GE(start, 0);
    // Cuts out one section, up to the next heading of the same level. The search begins at start +
    // 1 because at start it would find this section's own heading again.
    const QByteArray tryIt = text.mid(start, text.indexOf("\n## ", start + 1) - start);
    QFile script(QStringLiteral(VORLO_SOURCE_DIR "/scripts/run-demo.sh"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QByteArray demo = script.readAll();
    // Ties the 2000 passed to GenerateImage below to the script's default; if the script's count
    // changes, this fails.
    ASSERT_TRUE(demo.contains("${VORLO_DEMO_ITEMS:-2000}"));

    QTemporaryDir image;
    QString error;
    ASSERT_TRUE(GenerateImage(2000, QFile::encodeName(image.path()), &error)) << error.toStdString();
    for (const QByteArray& word : { QByteArray("ZipFile"), QByteArray("Blue") }) {
        SCOPED_TRACE(word.constData());
        EXPECT_TRUE(tryIt.contains('"' + word + '"')) << tryIt.constData();
        // In the script the quotes are escaped, so the text looked for is \"Blue\" with its
        // backslashes.
        EXPECT_TRUE(demo.contains("\\\"" + word + "\\\""));
        int found = 0;
        for (const char* disk : { "/drive0/fids", "/drive1/fids" }) {
            const QString folder = image.path() + QString::fromLatin1(disk);
            for (const QString& name : Names(folder)) {
                // Lower case on both sides plays the part of grep -i. A title such as "Blue Sky"
                // counts for "Blue", "Big Blue" does not.
                if (name.endsWith(QLatin1Char('1')))
                    found += ReadFile(folder + QLatin1Char('/') + name).toLower().startsWith("title=" + word.toLower());
            }
        }
        EXPECT_GT(found, 5);
    }
}

TEST(SimImage, TheSameCountGivesTheSameImage)
{
    QTemporaryDir first;
    QTemporaryDir second;
    ASSERT_TRUE(GenerateImage(80, QFile::encodeName(first.path()), nullptr));
    ASSERT_TRUE(GenerateImage(80, QFile::encodeName(second.path()), nullptr));
    for (const char* disk : { "/drive0/fids", "/drive1/fids" }) {
        const QStringList names = Names(first.path() + QString::fromLatin1(disk));
        ASSERT_EQ(names, Names(second.path() + QString::fromLatin1(disk)));
        for (const QString& name : names) {
            if (name.endsWith(QLatin1Char('1'))) {
                // Tag files are compared byte by byte, audio files only through the equal name
                // lists above.
                EXPECT_EQ(ReadFile(first.path() + QString::fromLatin1(disk) + QLatin1Char('/') + name),
                          ReadFile(second.path() + QString::fromLatin1(disk) + QLatin1Char('/') + name));
            }
        }
    }
    // Generating again over an image replaces it.
    ASSERT_TRUE(GenerateImage(10, QFile::encodeName(first.path()), nullptr));
    // Ten items at two files each make 20; leftovers of the 160 files from the first run would
    // raise the sum.
    EXPECT_EQ(Names(first.path() + QStringLiteral("/drive0/fids")).size()
                  + Names(first.path() + QStringLiteral("/drive1/fids")).size(),
              20);
}

TEST(SimImage, CopyKeepsContentTimesAndHoles)
{
    QTemporaryDir from;
    QTemporaryDir to;
    ASSERT_TRUE(QDir(from.path()).mkpath(QStringLiteral("a/b")));
    ASSERT_TRUE(WriteFile(from.path() + QStringLiteral("/a/b/tag1"), "title=x\n", 1000000000));
    const QByteArray sparse = QFile::encodeName(from.path() + QStringLiteral("/a/b/big0"));
    ASSERT_TRUE(WriteFile(from.path() + QStringLiteral("/a/b/big0"), "head"));
    // Extends the four written bytes to 100 MiB without writing the rest, which leaves a hole for
    // the copy to keep.
    ASSERT_EQ(::truncate(sparse.constData(), 100 << 20), 0);
    const QByteArray target = QFile::encodeName(to.path() + QStringLiteral("/root"));
    QString error;
    ASSERT_TRUE(CopyHostTree(QFile::encodeName(from.path()), target, &error)) << error.toStdString();

    EXPECT_EQ(ReadFile(to.path() + QStringLiteral("/root/a/b/tag1")), QByteArray("title=x\n"));
    struct stat st {};
    ASSERT_EQ(::stat(target + "/a/b/tag1", &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    ASSERT_EQ(::stat(target + "/a/b/big0", &st), 0);
    EXPECT_EQ(st.st_size, 100 << 20);
    // 2048 blocks of 512 bytes are 1 MiB, so a copy that wrote out the zeros would fail here.
    EXPECT_LT(st.st_blocks, 2048);
    // The length 6 is needed because the literal holds NUL bytes, where the constructor would
    // otherwise stop.
    EXPECT_EQ(ReadFile(to.path() + QStringLiteral("/root/a/b/big0")).left(6), QByteArray("head\0\0", 6));

    ASSERT_TRUE(RemoveHostTree(target, &error));
    EXPECT_FALSE(Exists(to.path() + QStringLiteral("/root")));
    EXPECT_TRUE(RemoveHostTree(target, &error)); // nothing left to remove is fine
}

} // namespace
