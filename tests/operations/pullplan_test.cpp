// What a run of many files has to do, before it starts: each entry fetched,
// skipped as complete or not tried, the room the run needs on the folder's
// disk against what the disk has free, and the texts that give both figures.

#include "operations/pullplan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TFileEntry Entry(const QByteArray& fid, const QByteArray& size, const QByteArray& wholeTitle, const QByteArray& title = {})
{
    return { fid, size, title.isEmpty() ? wholeTitle.left(12) : title, "/drive0/fids/" + fid, wholeTitle };
}

void Write(const QString& path, qsizetype size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(size, 'x'));
}

// The free space the folder's disk reports, for one test.
struct TFakeFreeSpace {
    explicit TFakeFreeSpace(qint64 Bytes) { vorlo::SetFreeBytesProbe([Bytes](const QString&) { return Bytes; }); }
    ~TFakeFreeSpace() { vorlo::SetFreeBytesProbe({}); }
};

TEST(PullPlan, EachEntryIsFetchedSkippedAsCompleteOrNotTried)
{
    QTemporaryDir folder;
    Write(folder.filePath(QStringLiteral("Complete [a0]")), 100);
    Write(folder.filePath(QStringLiteral("Shorter [b0]")), 99);
    Write(folder.filePath(QStringLiteral("Longer [c0]")), 101);
    QDir(folder.path()).mkdir(QStringLiteral("A Folder [d0]"));
    Write(folder.filePath(QStringLiteral("Empty [e0]")), 0);
    const struct {
        TFileEntry entry;
        TPullItem::TKind kind;
        const char* name;
        qint32 size;
    } cases[] = {
        { Entry("a0", "100", "Complete"), TPullItem::pkComplete, "Complete [a0]", 100 },
        { Entry("b0", "100", "Shorter"), TPullItem::pkFetch, "Shorter [b0]", 100 },
        { Entry("c0", "100", "Longer"), TPullItem::pkFetch, "Longer [c0]", 100 },
        { Entry("d0", "0", "A Folder"), TPullItem::pkFetch, "A Folder [d0]", 0 },
        { Entry("e0", "0", "Empty"), TPullItem::pkComplete, "Empty [e0]", 0 },
        { Entry("f0", "100", "Missing"), TPullItem::pkFetch, "Missing [f0]", 100 },
        { Entry("g0", "TBA", "Unknown"), TPullItem::pkSizeUnknown, "Unknown [g0]", -1 },
        // "tba" is no placeholder, and no byte count either: tried, and it fails.
        { Entry("h0", "tba", "Lower"), TPullItem::pkFetch, "Lower [h0]", -1 },
        // Named after the whole title; the list's cut one only when there is none.
        { Entry("i0", "5", "A Very Long Whole Title"), TPullItem::pkFetch, "A Very Long Whole Title [i0]", 5 },
        { Entry("j0", "5", "", "Cut Title"), TPullItem::pkFetch, "Cut Title [j0]", 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TPullItem item = vorlo::PullItem(c.entry, folder.path());
        EXPECT_EQ(item.Kind, c.kind);
        EXPECT_EQ(item.Name.toStdString(), c.name);
        EXPECT_EQ(item.Target, QDir(folder.path()).filePath(QString::fromUtf8(c.name)));
        EXPECT_EQ(item.Size, c.size);
    }
}

TEST(PullPlan, ACompleteFileUnderTheGarbledNameOfEarlierVersionsIsFoundAndNothingIsChanged)
{
    QTemporaryDir folder;
    const QString garbled = QString::fromUtf8("Caf\xc3\x83\xc2\xa9 [a0]"); // "Café" read as Latin-1
    Write(folder.filePath(garbled), 100);
    Write(folder.filePath(QString::fromUtf8("Na\xc3\x83\xc2\xafve [b0]")), 99); // short: not complete
    const struct {
        TFileEntry entry;
        TPullItem::TKind kind;
        QString garbled;
    } cases[] = {
        { Entry("a0", "100", "Caf\xc3\xa9"), TPullItem::pkComplete, folder.filePath(garbled) },
        { Entry("b0", "100", "Na\xc3\xafve"), TPullItem::pkFetch, QString() },
        { Entry("c0", "100", "Caf\xe9"), TPullItem::pkFetch, QString() }, // no UTF-8: one name only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.Fid.toStdString());
        const TPullItem item = vorlo::PullItem(c.entry, folder.path());
        EXPECT_EQ(item.Kind, c.kind);
        EXPECT_EQ(item.Garbled, c.garbled);
    }
    EXPECT_EQ(vorlo::PullItem(cases[0].entry, folder.path()).Target, folder.filePath(QString::fromUtf8("Caf\xc3\xa9 [a0]")));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(garbled))) << "the plan renames nothing";
    // A complete file under the new name wins; the garbled one is left alone.
    Write(folder.filePath(QString::fromUtf8("Caf\xc3\xa9 [a0]")), 100);
    const TPullItem both = vorlo::PullItem(cases[0].entry, folder.path());
    EXPECT_EQ(both.Kind, TPullItem::pkComplete);
    EXPECT_TRUE(both.Garbled.isEmpty());
    // The room needed leaves the garbled complete file out.
    const TFakeFreeSpace free(1000);
    EXPECT_EQ(vorlo::PullSpace({ cases[0].entry, cases[1].entry }, folder.path()).Needed, 100);
}

TEST(PullPlan, TheRoomNeededIsWhatTheFetchedFilesStillNeed)
{
    QTemporaryDir folder;
    Write(folder.filePath(QStringLiteral("Complete [a0]")), 1000);
    // Written again from its start: the room it holds counts.
    Write(folder.filePath(QStringLiteral("Cut [b0].part")), 300);
    // More than the file: it needs no more room.
    Write(folder.filePath(QStringLiteral("Odd [c0].part")), 900);
    const std::vector<TFileEntry> entries = {
        Entry("a0", "1000", "Complete"), Entry("b0", "1000", "Cut"), Entry("c0", "500", "Odd"),
        Entry("d0", "2000", "New"),      Entry("e0", "TBA", "Unknown"), Entry("f0", "junk", "No Count"),
    };
    TFakeFreeSpace free(3199);
    const TPullSpace space = vorlo::PullSpace(entries, folder.path());
    EXPECT_EQ(space.Files, 4);
    EXPECT_EQ(space.Needed, 700 + 0 + 2000 + 0);
    EXPECT_EQ(space.Free, 3199);
    EXPECT_TRUE(space.Fits());
    EXPECT_FALSE((TPullSpace { 4, 2700, 2699 }).Fits());
    EXPECT_TRUE((TPullSpace { 4, 2700, 2700 }).Fits());
    EXPECT_TRUE((TPullSpace { 4, 2700, -1 }).Fits()) << "a disk that does not say is not in the way";
    EXPECT_TRUE((TPullSpace { 0, 0, 0 }).Fits());
    // The window asks first when it does not fit, and when the disk does not
    // say what it has free; never when there is nothing to fetch.
    EXPECT_TRUE((TPullSpace { 4, 2700, 2699 }).AskFirst());
    EXPECT_FALSE((TPullSpace { 4, 2700, 2700 }).AskFirst());
    EXPECT_TRUE((TPullSpace { 4, 2700, -1 }).AskFirst());
    EXPECT_FALSE((TPullSpace { 0, 0, -1 }).AskFirst());
}

TEST(PullPlan, TheFreeSpaceIsTheDisksUnlessATestSaysOtherwise)
{
    QTemporaryDir folder;
    const qint64 real = vorlo::FreeBytes(folder.path());
    EXPECT_GT(real, 0);
    {
        TFakeFreeSpace fake(12);
        EXPECT_EQ(vorlo::FreeBytes(folder.path()), 12);
    }
    EXPECT_GT(vorlo::FreeBytes(folder.path()), 0) << "the disk's own figure again";
    EXPECT_EQ(vorlo::FreeBytes(folder.filePath(QStringLiteral("no/such/folder"))), -1);
}

TEST(PullPlan, ByteCountsReadInTheRunsUnits)
{
    const qint64 KB = 1024, MB = KB * KB, GB = MB * KB;
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        { 0, "0 bytes" },           { 1, "1 byte" },           { 1023, "1,023 bytes" },
        { KB, "1.0 kB" },           { 1536, "1.5 kB" },        { MB - 1, "1024.0 kB" },
        { MB, "1.0 MB" },           { 12 * MB + MB / 2, "12.5 MB" },
        { GB, "1.0 GB" },           { 12854 * MB, "12.6 GB" }, { 5000 * GB, "5000.0 GB" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(vorlo::ByteCountText(c.bytes).toStdString(), c.text);
    }
}

TEST(PullPlan, TheFiguresReadApartEvenWhenTheyRoundAlike)
{
    const qint64 GB = 1024LL * 1024 * 1024;
    const struct {
        TPullSpace space;
        const char* needed;
        const char* free;
    } cases[] = {
        { { 1992, 12854LL * 1024 * 1024, 3 * GB + GB / 10 }, "12.6 GB", "3.1 GB" },
        { { 2, 3 * GB + 1000, 3 * GB }, "3,221,226,472 bytes", "3,221,225,472 bytes" },
        { { 1, 4096, 0 }, "4.0 kB", "0 bytes" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.needed);
        const vorlo::TSpaceFigures figures = vorlo::PullSpaceFigures(c.space);
        EXPECT_EQ(figures.Needed.toStdString(), c.needed);
        EXPECT_EQ(figures.Free.toStdString(), c.free);
    }
    // The folder as the platform writes it ("\\home\\u" on Windows).
    const QString folder = QDir::toNativeSeparators(QStringLiteral("/home/u/%1 backup"));
    EXPECT_EQ(vorlo::PullSpaceQuestion({ 1992, 12854LL * 1024 * 1024, 3 * GB + GB / 10 }, QStringLiteral("/home/u/%1 backup")),
              QStringLiteral("The 1992 files still to fetch need 12.6 GB on the disk of ") + folder
                  + QStringLiteral(", which has 3.1 GB free.\n\n"
                                   "Start the download anyway? The run stops when the disk is full; the files that "
                                   "arrived whole by then are kept."));
    EXPECT_TRUE(vorlo::PullSpaceQuestion({ 2, 4096, -1 }, QStringLiteral("/b"))
                    .startsWith(QStringLiteral("The 2 files still to fetch need 4.0 kB on the disk of ")
                                + QDir::toNativeSeparators(QStringLiteral("/b"))
                                + QStringLiteral(", which does not say how much it has free.\n\n")));
    EXPECT_TRUE(vorlo::PullSpaceQuestion({ 1, 4096, 0 }, QStringLiteral("/b"))
                    .startsWith(QStringLiteral("The file still to fetch needs 4.0 kB on the disk of ")
                                + QDir::toNativeSeparators(QStringLiteral("/b")) + QStringLiteral(", which has 0 bytes free.")));
}

} // namespace
