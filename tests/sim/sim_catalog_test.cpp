// The catalogue's commands in the simulated shell over the catalogue's test
// images: the reply they send over USB parses into exactly what the image
// holds, and what a real shell says about a pattern that finds nothing stays
// on the console. Also the line speeds' pacing.

#include "operations/catalog.h"
#include "sim/image.h"
#include "sim/pacer.h"
#include "sim/shell.h"
#include "sim_testing.h"
#include "support/catalogimage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorlo;
using namespace vorlo::sim;
using namespace vorlo::sim::test;
using vorlo::test::ImageCatalog;

namespace {

struct TCatalogRun {
    QByteArray Usb;
    QByteArray Console;
    std::vector<TCatalogEntry> Entries;
};

// Types the catalogue's commands into a fresh shell over the image, as the tool will.
TCatalogRun RunCatalog(const QString& image)
{
    TSimShell shell(QFile::encodeName(image));
    TCatalogRun run;
    for (const TCatalogStep& step : CatalogSteps()) {
        const TRunResult result = RunSimConsole(shell, step.Command);
        run.Usb += result.Out;
        run.Console += result.Err;
    }
    const std::optional<QByteArrayView> body = CatalogReplyBody(run.Usb);
    EXPECT_TRUE(body) << run.Usb.toStdString();
    if (body)
        run.Entries = ParseCatalog(*body);
    return run;
}

const TCatalogEntry* Find(const std::vector<TCatalogEntry>& entries, int disk, const QByteArray& fid)
{
    for (const TCatalogEntry& entry : entries)
        if (entry.Disk == disk && entry.Fid == fid)
            return &entry;
    return nullptr;
}

} // namespace

TEST(SimCatalog, TheMixedImagesCatalogueIsWhatItsFilesHold)
{
    QTemporaryDir image;
    QString error;
    ASSERT_TRUE(WriteCatalogImage(TCatalogImage::ciMixed, QFile::encodeName(image.path()), &error)) << error.toStdString();
    const TCatalogRun run = RunCatalog(image.path());
    const std::vector<TCatalogEntry> expected = ImageCatalog(image.path());
    EXPECT_EQ(run.Entries, expected);
    EXPECT_EQ(run.Console, QByteArray()) << run.Console.toStdString();

    // The image holds the cases it is for.
    EXPECT_EQ(expected.size(), 19u);
    using Tags = QList<TCatalogTag>;
    const struct {
        int Disk;
        QByteArray Fid;
        std::optional<qint64> Size;
        Tags Expected;
    } cases[] = {
        { 1, "30000", 30, Tags { { "title", "Tag Here Audio There" } } },
        { 0, "20000", 20, Tags { { "title", "Both Disks (drive0)" }, { "artist", "Zero" } } },
        { 1, "20000", 21, Tags { { "title", "Both Disks (drive1)" }, { "artist", "One" } } },
        { 1, "31000", 32, Tags { { "title", "Audio Twice" } } },
        { 0, "40000", std::nullopt, Tags { { "title", "No Audio" }, { "artist", "Ghost" } } },
        { 0, "50000", 3000000000LL, Tags {} },
        { 0, "10300", 0, Tags { { "title", "" }, { "artist", "Nobody" } } },
        { 0, "10501", std::nullopt, Tags {} }, // a tag file is no entry of its own while its audio exists
        { 0, "10801", std::nullopt, Tags {} },
        { 0, "10800", 14, Tags { { "title", "Windows Line Ends" }, { "comment", "tab\there \\ back" }, { "empty", "" } } },
        { 0, "q\"t0", 16, Tags { { "title", "Quote In Name" } } },
        { 0, "caf\xc3\xa9" "0", 17, Tags { { "title", "Non-ASCII Name" } } },
    };
    for (const auto& c : cases) {
        const TCatalogEntry* entry = Find(run.Entries, c.Disk, c.Fid);
        if (c.Fid.endsWith('1')) {
            EXPECT_EQ(entry, nullptr) << c.Fid.constData();
            continue;
        }
        ASSERT_NE(entry, nullptr) << c.Fid.constData();
        EXPECT_EQ(entry->Size, c.Size) << c.Fid.constData();
        EXPECT_EQ(entry->Tags, c.Expected) << c.Fid.constData();
    }
}

TEST(SimCatalog, PatternsThatFindNothingComplainOnTheConsoleOnly)
{
    QTemporaryDir image;
    QString error;
    ASSERT_TRUE(WriteCatalogImage(TCatalogImage::ciSplit, QFile::encodeName(image.path()), &error)) << error.toStdString();
    const TCatalogRun run = RunCatalog(image.path());
    const std::vector<TCatalogEntry> expected = ImageCatalog(image.path());
    EXPECT_EQ(run.Entries, expected);
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(expected[0].Path, QByteArray("/drive0/fids/70000"));
    EXPECT_FALSE(expected[0].Size);
    EXPECT_EQ(CatalogTitle(expected[2]), QByteArray("Split \xc3\x9c" "ber"));
    EXPECT_EQ(run.Console, QByteArray("grep: /drive1/fids/*1: No such file or directory\n"
                                      "ls: cannot access '/drive0/fids/*0': No such file or directory\n"));
    EXPECT_FALSE(run.Usb.contains("No such file")) << run.Usb.toStdString();
}

TEST(SimCatalog, DevNullReadsAsAnEmptyFile)
{
    QTemporaryDir image;
    ASSERT_TRUE(WriteCatalogImage(TCatalogImage::ciSplit, QFile::encodeName(image.path()), nullptr));
    TSimShell shell(QFile::encodeName(image.path()));
    const struct {
        const char* Line;
        const char* Out;
        int Status;
    } cases[] = {
        // One tag file and /dev/null: grep names the file all the same.
        { "grep -i \"=\" /drive0/fids/70001 /dev/null", "/drive0/fids/70001:title=Split Without Audio\n", 0 },
        { "grep -i \"=\" /drive0/fids/70001", "title=Split Without Audio\n", 0 },
        { "grep x /dev/null", "", 1 },
        { "cat /dev/null", "", 0 },
        { "cat < /dev/null", "", 0 },
    };
    for (const auto& c : cases) {
        const TRunResult result = RunSim(shell, c.Line);
        EXPECT_EQ(result.Out, QByteArray(c.Out)) << c.Line;
        EXPECT_EQ(result.Err, QByteArray()) << c.Line;
        EXPECT_EQ(result.Status, c.Status) << c.Line;
    }
}

TEST(SimPacer, KeepsAStreamToItsRate)
{
    using namespace std::chrono;
    const TSimPacer::TClock::time_point t0 = TSimPacer::TClock::now();

    TSimPacer unlimited;
    EXPECT_FALSE(unlimited.Limited());
    EXPECT_EQ(unlimited.Piece(100000), 100000);
    EXPECT_EQ(unlimited.Reserve(100000, t0), t0);

    // 1000 bytes a second: pieces of 10 bytes, 10 ms each.
    TSimPacer line(1000);
    EXPECT_EQ(line.Piece(100000), 10);
    EXPECT_EQ(line.Piece(3), 3);
    // The first piece goes at once; each further one 10 ms after the one before.
    EXPECT_LE(line.Reserve(10, t0), t0);
    for (int piece = 1; piece <= 100; ++piece)
        EXPECT_EQ(line.Reserve(10, t0), t0 + milliseconds(10 * piece)) << piece;
    // A pause earns one piece of head start, not more.
    const TSimPacer::TClock::time_point later = t0 + seconds(60);
    EXPECT_EQ(line.Reserve(10, later), later);
    EXPECT_EQ(line.Reserve(10, later), later + milliseconds(10));
    EXPECT_EQ(line.Reserve(500, later), later + milliseconds(510));

    // 11,520 bytes a second (115200 baud): a 4000-byte line takes about 347 ms.
    TSimPacer console(11520);
    EXPECT_EQ(console.Piece(100000), 115);
    const TSimPacer::TClock::time_point through = console.Reserve(4000, t0);
    EXPECT_GT(through, t0 + milliseconds(337));
    EXPECT_LE(through, t0 + milliseconds(348));
}

TEST(SimPacer, AWaitEndsEarlyOnAStop)
{
    TSimPacer slow(10);
    std::atomic<bool> stop { true };
    EXPECT_FALSE(slow.Wait(1000, &stop)); // 100 s of bytes
    TSimPacer unlimited;
    EXPECT_TRUE(unlimited.Wait(1000, &stop));
}
