// The texts and names of a run of many files, as plain functions: each
// item's local name, a list entry's byte count, the progress in the status
// bar (whole and short), and the summary line and box at the end.

#include "operations/localdisk.h"
#include "operations/transfer.h"
#include "platform/filenames.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Pins how LocalFileName turns a title and a fid into a name. A slash becomes an underscore,
// control characters are dropped, and dots go from the front but stay inside: "AC/DC: ../Live"
// keeps its "..", "..hidden" loses it. A title with nothing left, such as "..." or the empty one,
// becomes "untitled", so the fid in brackets is what tells two such files apart.
TEST(PullTexts, LocalFileNameIsTheWholeTitleMadeSafeAndTheFid)
{
    // The rows with bytes above 0x7f hold the rule for text. 0xe9 alone is not valid UTF-8 and is
    // read as Windows-1252, while 0xc3 0xa9 is valid and gives the same letter. 0x92 and 0x80 tell
    // Windows-1252 from Latin-1: they must become the curly apostrophe and the euro sign, where
    // Latin-1 has control characters.
    const struct {
        QByteArray title;
        QByteArray fid;
        // Written in the form Linux accepts. The colon kept in "AC_DC:" is not allowed in a
        // Windows name, so this column is not compared as it stands.
        QString name;
    } cases[] = {
        { "Blue Monday", "1a0c70", QStringLiteral("Blue Monday [1a0c70]") },
        { "", "1a0c70", QStringLiteral("untitled [1a0c70]") },
        { "...", "1a0c70", QStringLiteral("untitled [1a0c70]") },
        { "AC/DC: ../Live", "50", QStringLiteral("AC_DC: .._Live [50]") },
        { "..hidden", "60", QStringLiteral("hidden [60]") },
        { QByteArray("tab\there\x01", 9), "70", QStringLiteral("tabhere [70]") },
        // The player's bytes as text: UTF-8 when they are, else Windows-1252.
        { "Caf\xe9", "80", QString::fromLatin1("Caf\xe9 [80]") },
        { "Caf\xc3\xa9", "81", QString::fromUtf8("Caf\xc3\xa9 [81]") },
        { "Don\x92t \x80", "82", QString::fromUtf8("Don\xe2\x80\x99t \xe2\x82\xac [82]") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // As it stands on Linux; made valid for Windows there (filenames_win_test.cpp).
        EXPECT_EQ(vorlo::LocalFileName(c.title, c.fid), vorlo::PlatformFileName(c.name));
    }
}

// Checks the cut from both sides: the name must fit in 255 bytes together with ".part", and must
// not lose more of the title than that needs.
TEST(PullTexts, ALongTitleIsShortenedSoTheNameWithPartFits)
{
    // One unit takes one byte and the other two in UTF-8. The fid's part takes 9 bytes and ".part"
    // 5, which leaves 241 for the title: 241 times "x" fills all 255, but only 120 of the two-byte
    // letters fit, 240 bytes, for a total of 254. Hence the two bounds below.
    for (const QByteArray& unit : { QByteArray("x"), QByteArray("\xc3\xa9") }) {
        const QString name = vorlo::LocalFileName(unit.repeated(400), "1a0c70");
        EXPECT_TRUE(name.endsWith(QStringLiteral(" [1a0c70]")));
        // The suffix is counted because a file carries it while it arrives. A name that fits only
        // without it could not be opened for writing.
        const qsizetype bytes = QFile::encodeName(name + QLatin1String(vorlo::kPartSuffix)).size();
        EXPECT_LE(bytes, 255);
        EXPECT_GE(bytes, 254) << "shortened by whole characters, no more";
        // A later run finds a complete file by its name, so a shortened name that varied would
        // have the file fetched again.
        EXPECT_EQ(vorlo::LocalFileName(unit.repeated(400), "1a0c70"), name) << "the same every time";
    }
}

// GarbledLocalFileName gives the name a title gets when every byte is taken as one Latin-1
// character. It differs from LocalFileName where the title is UTF-8 beyond ASCII; for the other
// two titles here both functions must agree.
TEST(PullTexts, TheGarbledNameOfEarlierVersionsReadsTheTitleAsLatin1)
{
    // The two bytes of the accented letter, 0xc3 and 0xa9, become two characters, and each of them
    // takes two bytes when written as UTF-8 again: c3 83 and c2 a9.
    EXPECT_EQ(vorlo::GarbledLocalFileName("Caf\xc3\xa9", "81"), QString::fromUtf8("Caf\xc3\x83\xc2\xa9 [81]"));
    EXPECT_EQ(vorlo::GarbledLocalFileName("Blue", "1a0c70"), vorlo::LocalFileName("Blue", "1a0c70"));
    // 0xe9 is no valid UTF-8, so LocalFileName falls back to Windows-1252, which has the same
    // letter at 0xe9 as Latin-1.
    EXPECT_EQ(vorlo::GarbledLocalFileName("Caf\xe9", "80"), vorlo::LocalFileName("Caf\xe9", "80"));
}

// A cut that counts bytes or UTF-16 units can land inside a character. This looks for halves left
// behind on both sides of the point where shortening begins.
TEST(PullTexts, ACharacterOutsideTheBmpIsNeverCutInTwo)
{
    // Four bytes each in UTF-8, two UTF-16 code units in a QString.
    for (const int n : { 60, 61, 62, 63, 100 }) {
        SCOPED_TRACE(n);
        const QString name = vorlo::LocalFileName(QByteArray("\xf0\x9f\x8e\xb5").repeated(n), "1a0c70");
        EXPECT_FALSE(name.isEmpty());
        // Both directions are needed. A cut after the first half leaves a high surrogate with
        // nothing behind it, which the first check finds; a low surrogate without its partner in
        // front is found by the second.
        for (qsizetype i = 0; i < name.size(); ++i) {
            if (name[i].isHighSurrogate()) {
                EXPECT_TRUE(i + 1 < name.size() && name[i + 1].isLowSurrogate()) << i;
            }
            if (name[i].isLowSurrogate()) {
                EXPECT_TRUE(i > 0 && name[i - 1].isHighSurrogate()) << i;
            }
        }
        EXPECT_LE(vorlo::FileNameLength(name + QLatin1String(vorlo::kPartSuffix)), 255);
        // A lone surrogate has no UTF-8 form and is replaced in the conversion, so a damaged name
        // would not come back equal.
        EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name) << "the name makes the round trip";
    }
}

// No time is measured here. A shortening whose cost grows steeply with the title's length would
// show as a test that does not come to its end.
TEST(PullTexts, AHostileLongTitleIsShortenedInOnePass)
{
    // A title of a megabyte took the old shortening, one character a try, hours.
    const QString name = vorlo::LocalFileName(QByteArray(1 << 20, 'x'), "1a0c70");
    // 255 bytes less ".part" and " [1a0c70]".
    EXPECT_EQ(name, QString(241, QLatin1Char('x')) + QStringLiteral(" [1a0c70]"));
}

// Takes digits and nothing else: a sign, a space or a unit makes the size unknown, as does any
// text such as "TBA". Unknown is -1, so that it stays distinct from 0, the size of a truly empty
// file.
TEST(PullTexts, ListedSizeIsTheSizeColumnsByteCount)
{
    const struct {
        QByteArray text;
        // The result is a qint32, so 2147483647 is the largest size that is accepted. One more
        // must give -1 and not wrap to a negative number.
        qint32 size;
    } cases[] = {
        { "4194304", 4194304 }, { "0", 0 },   { "000", 0 },   { "2147483647", 2147483647 },
        { "2147483648", -1 },   { "TBA", -1 }, { "tba", -1 }, { "", -1 },
        { "-5", -1 },           { "+5", -1 },  { "12 kB", -1 }, { " 12", -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(vorlo::ListedSize(c.text), c.size);
    }
}

// The rate is the mean since the start, done divided by elapsed time, and the time left is the
// remaining bytes at that rate. At 0 and 999 ms "..." stands in for both; at 1000 ms they appear.
TEST(PullTexts, RunProgressShowsFilesBytesRateAndTimeLeft)
{
    const qint64 MB = 1024 * 1024;
    const struct {
        int file, files;
        // 64 bits are needed: the 5000 MB total is 5242880000 bytes, more than 32 bits hold. In
        // that row 4999 MB remain at 1 MB/s, so 4999 s, shown with hours as 1:23:19.
        qint64 done, total, elapsedMs;
        const char* text;
    } cases[] = {
        { 1, 200, 0, 200 * MB, 0, "File 1 of 200, 0.0 of 200.0 MB, ..." },
        { 3, 200, 12 * MB + MB / 2, 200 * MB, 999, "File 3 of 200, 12.5 of 200.0 MB, ..." },
        // 12 MB in 10 s: 1.2 MB/s; 188 MB left take 157 s.
        { 3, 200, 12 * MB, 200 * MB, 10000, "File 3 of 200, 12.0 of 200.0 MB, 1.2 MB/s, 2:37 left" },
        { 2, 2, 512 * 1024, MB, 2000, "File 2 of 2, 0.5 of 1.0 MB, 256 kB/s, 0:02 left" },
        { 9, 9, 100 * MB, 100 * MB, 50000, "File 9 of 9, 100.0 of 100.0 MB, 2.0 MB/s, 0:00 left" },
        { 1, 5, MB, 5000 * MB, 1000, "File 1 of 5, 1.0 of 5000.0 MB, 1.0 MB/s, 1:23:19 left" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vorlo::RunProgressText(c.file, c.files, c.done, c.total, c.elapsedMs), QString::fromLatin1(c.text));
    }
}

// The percentage is cut down, not rounded: 12.5 of 200 MB is 6.25 and shows 6%, and one byte short
// of the total still shows 99%, so 100% means that every byte is there. A total of 0 counts as
// 100% and has no time left, which also keeps the division by zero out. In the first second the
// time is left out, with no "..." in its place.
TEST(PullTexts, TheShortRunProgressShowsFilesTheShareOfBytesAndTimeLeft)
{
    const qint64 MB = 1024 * 1024;
    const struct {
        int file, files;
        qint64 done, total, elapsedMs;
        const char* text;
    } cases[] = {
        { 1, 200, 0, 200 * MB, 0, "File 1 of 200, 0%" },
        { 3, 200, 12 * MB + MB / 2, 200 * MB, 999, "File 3 of 200, 6%" },
        // The same time left as the whole form's.
        { 3, 200, 12 * MB, 200 * MB, 10000, "File 3 of 200, 6%, 2:37 left" },
        { 1, 5, MB, 5000 * MB, 1000, "File 1 of 5, 0%, 1:23:19 left" },
        { 9, 9, 100 * MB, 100 * MB, 50000, "File 9 of 9, 100%, 0:00 left" },
        // Nothing but empty files.
        { 2, 3, 0, 0, 5000, "File 2 of 3, 100%" },
        { 19999, 20000, 100000 * MB - 1, 100000 * MB, 3600000, "File 19999 of 20000, 99%, 0:00 left" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vorlo::RunProgressShortText(c.file, c.files, c.done, c.total, c.elapsedMs), QString::fromLatin1(c.text));
    }
}

// Sets the counts and lists that an ordinary run fills. Stopped, Folder and the disk's fields keep
// their defaults; the three helpers below add them.
TPullSummary Summary(int downloaded, int skipped, QList<TPullFailure> failed, QStringList unknown,
                     bool cancelled = false, bool lost = false, int notStarted = 0)
{
    TPullSummary s;
    s.Downloaded = downloaded;
    s.Skipped = skipped;
    s.Failed = std::move(failed);
    s.SizeUnknown = std::move(unknown);
    s.Cancelled = cancelled;
    s.LinkLost = lost;
    s.NotStarted = notStarted;
    return s;
}

// Like the next two helpers, takes the summary by value and returns it, so that calls can be
// nested around Summary within a table row.
TPullSummary Stopped(TPullSummary s, QList<TPullFailure> stopped)
{
    s.Stopped = std::move(stopped);
    return s;
}

TPullSummary InFolder(TPullSummary s, const QString& folder)
{
    s.Folder = folder;
    return s;
}

TPullSummary DiskStopped(TPullSummary s, TFileError::TKind kind, const char* words)
{
    // The placeholder is in none of the expected texts. The line must take its reason from the
    // kind and the box its sentence from DiskStopText, so a row fails if these words get through.
    s.DiskStop = { kind, QStringLiteral("system words") };
    s.DiskStopText = QString::fromUtf8(words);
    return s;
}

// The line leaves out counts of zero and says "nothing to do" if none remain; the box shows
// downloaded, skipped and failed even at zero. The advice to run again comes with a failed or
// stopped file or an early end, but not for a size unknown alone. A disk stop goes before a
// cancel.
TEST(PullTexts, TheSummaryLineAndTheBoxSayWhatTheRunDid)
{
    const TPullFailure full { QStringLiteral("Blocked [1110]"), QStringLiteral("cannot write the file: No space left on device") };
    // Used in Failed in one row and in Stopped in others: what counts a file is the list it is in,
    // not its reason.
    const TPullFailure cut { QStringLiteral("Song [2220]"), QStringLiteral("cancelled") };
    const struct {
        const char* name;
        TPullSummary summary;
        const char* line;
        const char* box;
    } cases[] = {
        { "all_downloaded", Summary(3, 0, {}, {}), "3 downloaded", "3 downloaded, 0 skipped as complete, 0 failed." },
        { "nothing_to_do", Summary(0, 0, {}, {}), "nothing to do", "0 downloaded, 0 skipped as complete, 0 failed." },
        { "resumed", Summary(2, 5, {}, {}), "2 downloaded, 5 skipped as complete",
          "2 downloaded, 5 skipped as complete, 0 failed." },
        { "size_unknown", Summary(1, 0, {}, { QStringLiteral("untitled [7770]") }), "1 downloaded, 1 size unknown",
          "1 downloaded, 0 skipped as complete, 0 failed, 1 size unknown.\n\nuntitled [7770]: size unknown" },
        { "a_failure", Summary(2, 1, { full }, {}), "2 downloaded, 1 skipped as complete, 1 failed",
          "2 downloaded, 1 skipped as complete, 1 failed.\n\n"
          "Blocked [1110]: cannot write the file: No space left on device\n\n"
          "Run it again to fetch the rest: complete files are skipped." },
        { "cancelled", Summary(1, 0, { full, cut }, { QStringLiteral("x [9]") }, true, false, 4),
          "1 downloaded, 2 failed, 1 size unknown, cancelled",
          "1 downloaded, 0 skipped as complete, 2 failed, 1 size unknown.\n"
          "The run was cancelled; 4 not started.\n\n"
          "Blocked [1110]: cannot write the file: No space left on device\n"
          "Song [2220]: cancelled\n"
          "x [9]: size unknown\n\n"
          "Run it again to fetch the rest: complete files are skipped." },
        { "cancelled_between_files", Summary(1, 0, {}, {}, true, false, 2), "1 downloaded, cancelled",
          "1 downloaded, 0 skipped as complete, 0 failed.\n"
          "The run was cancelled; 2 not started.\n\n"
          "Run it again to fetch the rest: complete files are skipped." },
        { "link_lost", Summary(0, 3, { { QStringLiteral("Song [2220]"), QStringLiteral("USB link lost") } }, {}, false, true, 7),
          "3 skipped as complete, 1 failed, link lost",
          "0 downloaded, 3 skipped as complete, 1 failed.\n"
          "The link to the player was lost; 7 not started.\n\n"
          "Song [2220]: USB link lost\n\n"
          "Run it again to fetch the rest: complete files are skipped." },
        // A file a Cancel or a lost link cut short is stopped, not failed.
        { "stopped_by_cancel", Stopped(Summary(1, 0, { full }, {}, true, false, 2), { cut }),
          "1 downloaded, 1 failed, 1 stopped, cancelled",
          "1 downloaded, 0 skipped as complete, 1 failed, 1 stopped.\n"
          "The run was cancelled; 2 not started.\n\n"
          "Blocked [1110]: cannot write the file: No space left on device\n"
          "Song [2220]: cancelled\n\n"
          "Run it again to fetch the rest: complete files are skipped." },
        { "stopped_by_a_lost_link",
          Stopped(Summary(2, 0, {}, {}, false, true, 0), { { QStringLiteral("Song [2220]"), QStringLiteral("USB link lost") } }),
          "2 downloaded, 1 stopped, link lost",
          "2 downloaded, 0 skipped as complete, 0 failed, 1 stopped.\n"
          "The link to the player was lost; 0 not started.\n\n"
          "Song [2220]: USB link lost\n\n"
          "Run it again to fetch the rest: complete files are skipped." },
        // The box names the run's folder last; the line leaves it out.
        { "folder", InFolder(Summary(3, 1, {}, {}), QStringLiteral("/home/ann/Music/vorlo backup")),
          "3 downloaded, 1 skipped as complete",
          "3 downloaded, 1 skipped as complete, 0 failed.\n\n"
          "Folder: /home/ann/Music/vorlo backup" },
        // The disk stopped the run: what it said, what was not started, and
        // advice that fits; the file it cut is failed, not stopped.
        { "stopped_by_a_full_disk",
          InFolder(DiskStopped(Summary(2, 1, { { QStringLiteral("Big [b0]"), QStringLiteral("the disk is full") } }, {},
                                       false, false, 3),
                               TFileError::feNoSpace, "The disk holding /srv/b is full: 0 bytes free."),
                   QStringLiteral("/srv/b")),
          "2 downloaded, 1 skipped as complete, 1 failed, stopped: the disk is full",
          "2 downloaded, 1 skipped as complete, 1 failed.\n"
          "The disk holding /srv/b is full: 0 bytes free. The run stopped there; 3 not started.\n\n"
          "Big [b0]: the disk is full\n\n"
          "Free some space on that disk or choose another folder, then run it again: files already complete are "
          "skipped.\n\n"
          "Folder: /srv/b" },
        { "stopped_by_a_folder_that_went",
          DiskStopped(Summary(1, 0, {}, {}, false, false, 2), TFileError::feFolderGone,
                      "The folder /srv/b is gone: it was removed, or its disk was unplugged."),
          "1 downloaded, stopped: the folder is gone",
          "1 downloaded, 0 skipped as complete, 0 failed.\n"
          "The folder /srv/b is gone: it was removed, or its disk was unplugged. The run stopped there; 2 not "
          "started.\n\n"
          "Plug its disk in again or choose another folder, then run it again: files already complete are skipped." },
        // A Cancel pressed while the cut file was drained: the disk stopped the run.
        { "read_only_and_cancelled",
          DiskStopped(Summary(0, 0, { { QStringLiteral("A [a0]"), QStringLiteral("the folder is read-only") } }, {}, true,
                              false, 1),
                      TFileError::feReadOnly, "The folder /srv/b is read-only (Read-only file system)."),
          "1 failed, stopped: the folder is read-only",
          "0 downloaded, 0 skipped as complete, 1 failed.\n"
          "The folder /srv/b is read-only (Read-only file system). The run stopped there; 1 not started.\n\n"
          "A [a0]: the folder is read-only\n\n"
          "Make the folder writable or choose another folder, then run it again: files already complete are "
          "skipped." },
        { "folder_after_the_rest", InFolder(Stopped(Summary(0, 0, {}, {}, true, false, 1), { cut }), QStringLiteral("/srv/b")),
          "1 stopped, cancelled",
          "0 downloaded, 0 skipped as complete, 0 failed, 1 stopped.\n"
          "The run was cancelled; 1 not started.\n\n"
          "Song [2220]: cancelled\n\n"
          "Run it again to fetch the rest: complete files are skipped.\n\n"
          "Folder: /srv/b" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vorlo::PullSummaryLine(c.summary), QString::fromUtf8(c.line));
        // The box names the folder in the platform's own way.
        QString box = QString::fromUtf8(c.box);
        // Only the tail from the last "Folder: " is converted, as the folder comes last in the
        // box. The paths in the disk's sentence were put into DiskStopText ready-made and must
        // come through unchanged. Rows without a folder give -1 and are compared as they are.
        if (const qsizetype folder = box.lastIndexOf(QLatin1String("Folder: ")); folder >= 0)
            box = box.left(folder) + QDir::toNativeSeparators(box.mid(folder));
        EXPECT_EQ(vorlo::PullSummaryMessage(c.summary), box);
    }
}

// PullSummaryText is the summary line followed by one line for each file: failed, stopped, then
// size unknown, with no newline at the end.
TEST(PullTexts, TheCommandLinesSummaryListsStoppedFilesAfterFailedOnes)
{
    TPullSummary s = Summary(1, 0, { { QStringLiteral("a [1]"), QStringLiteral("cannot write the file: Disk full") } },
                             { QStringLiteral("c [3]") }, false, true, 2);
    s.Stopped = { { QStringLiteral("b [2]"), QStringLiteral("USB link lost") } };
    // Set, like the 2 not started, to show that this text mentions neither of them.
    s.Folder = QStringLiteral("/srv/b");
    EXPECT_EQ(vorlo::PullSummaryText(s).toStdString(), "1 downloaded, 1 failed, 1 stopped, 1 size unknown, link lost\n"
                                                       "a [1]: cannot write the file: Disk full\n"
                                                       "b [2]: USB link lost\n"
                                                       "c [3]: size unknown");
}

// Four texts are drawn from one error: the full sentence with the folder, the short reason for the
// cut file, the remedy, and the advice built on it.
TEST(PullTexts, TheDiskThatStoppedADownloadIsNamedWithItsFolderAndTheSystemsWords)
{
    const QString folder = QStringLiteral("/media/ann/backup");
    const QString shown = QDir::toNativeSeparators(folder);
    const struct {
        TFileError error;
        // Used for a full disk alone; the other kinds do not mention it. 0 is a real amount and is
        // printed, while -1 means the free space is not known and drops that part of the sentence.
        qint64 free;
        // Keeps %1 for the folder, which is filled in with the platform's separators when
        // compared.
        QString words;
        const char* reason;
        const char* remedy;
    } cases[] = {
        { { TFileError::feNoSpace, QStringLiteral("No space left on device") }, 0,
          QStringLiteral("The disk holding %1 is full: 0 bytes free."), "the disk is full",
          "Free some space on that disk or choose another folder" },
        { { TFileError::feNoSpace, QStringLiteral("No space left on device") }, 5 * 1024 * 1024,
          QStringLiteral("The disk holding %1 is full: 5.0 MB free."), "the disk is full",
          "Free some space on that disk or choose another folder" },
        { { TFileError::feNoSpace, QString() }, -1, QStringLiteral("The disk holding %1 is full."), "the disk is full",
          "Free some space on that disk or choose another folder" },
        { { TFileError::feQuota, QStringLiteral("Disk quota exceeded") }, 0,
          QStringLiteral("Your quota on the disk holding %1 is used up (Disk quota exceeded)."),
          "the disk quota is used up", "Free some space on that disk or choose another folder" },
        { { TFileError::feReadOnly, QStringLiteral("Read-only file system") }, 0,
          QStringLiteral("The folder %1 is read-only (Read-only file system)."), "the folder is read-only",
          "Make the folder writable or choose another folder" },
        // Never "Unknown error": without words of the system's, none.
        { { TFileError::feReadOnly, QStringLiteral("Unknown error") }, 0, QStringLiteral("The folder %1 is read-only."),
          "the folder is read-only", "Make the folder writable or choose another folder" },
        { { TFileError::feDiskFailed, QStringLiteral("Input/output error") }, 0,
          QStringLiteral("The disk holding %1 failed to write (Input/output error)."), "the disk failed to write",
          "Check that disk or choose another folder" },
        { { TFileError::feFolderGone, QStringLiteral("No such file or directory") }, -1,
          QStringLiteral("The folder %1 is gone: it was removed, or its disk was unplugged."), "the folder is gone",
          "Plug its disk in again or choose another folder" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.toStdString());
        EXPECT_EQ(vorlo::DiskStopText(c.error, folder, c.free), c.words.arg(shown));
        // Reason and remedy follow from the kind: the three rows for a full disk differ in free
        // space and system words, yet expect the same two texts.
        EXPECT_EQ(vorlo::CutFileReason(c.error), QString::fromUtf8(c.reason));
        EXPECT_EQ(vorlo::DiskStopRemedy(c.error), QString::fromUtf8(c.remedy));
        // The remedy has no full stop, so that the advice can carry the sentence on after a comma.
        EXPECT_EQ(vorlo::DiskStopAdvice(c.error),
                  QString::fromUtf8(c.remedy) + QStringLiteral(", then run it again: files already complete are skipped."));
    }
}

} // namespace
