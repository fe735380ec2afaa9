// Many files in one run: each arrives under its own name, complete files are
// skipped on the next run, a failing file does not stop the others, and a
// cut run leaves only ".part" files behind.

#include "operations/pullplan.h"
#include "operations/transfer.h"
#include "session/filelistmodel.h"
#include "support/failingwriter.h"
#include "support/sessionaccess.h"
#include "support/transferplayer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using vorlo::test::TTransferSession;

TFileEntry Entry(const QByteArray& path, const QByteArray& size, const QByteArray& title)
{
    TFileEntry e;
    e.Fid = path.mid(path.lastIndexOf('/') + 1);
    e.Size = size;
    e.Title = title.left(8);
    e.WholeTitle = title;
    e.Path = path;
    return e;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(Pull, EveryFileUnderItsNameThenASecondRunSkipsThemAll)
{
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    const QByteArray a(5000, 'a');
    const QByteArray b(70000, 'b');
    f.Player.Files = { { "/drive0/fids/1230", a }, { "/drive1/fids/4560", b } };
    const std::vector<TFileEntry> entries = {
        Entry("/drive0/fids/1230", "5000", "A title longer than its column"),
        Entry("/drive1/fids/4560", "70000", "Blue/Green"),
        Entry("/drive1/fids/7770", "TBA", ""),
    };
    QTemporaryDir folder;
    TPullSummary summary;
    ASSERT_TRUE(f.Session.Pull(entries, folder.path(), summary));
    EXPECT_EQ(summary.Downloaded, 2);
    EXPECT_EQ(summary.Skipped, 0);
    EXPECT_TRUE(summary.Failed.isEmpty());
    EXPECT_EQ(summary.SizeUnknown, QStringList { QStringLiteral("untitled [7770]") });
    EXPECT_EQ(ReadFile(folder.filePath(QStringLiteral("A title longer than its column [1230]"))), a);
    EXPECT_EQ(ReadFile(folder.filePath(QStringLiteral("Blue_Green [4560]"))), b);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2) << "no .part file stays";
    // The run's progress comes with its short form for a narrow status bar, every time.
    const QStringList progress = f.View.Statuses.filter(QStringLiteral("Downloading | File "));
    ASSERT_FALSE(f.View.ShortDetails.isEmpty());
    EXPECT_EQ(f.View.ShortDetails.size(), progress.size());
    EXPECT_EQ(f.View.ShortDetails.front(), QStringLiteral("File 1 of 2, 0%"));
    EXPECT_TRUE(f.View.ShortDetails.back().startsWith(QStringLiteral("File 2 of 2, ")))
        << f.View.ShortDetails.back().toStdString();

    f.Player.Lines.clear();
    ASSERT_TRUE(f.Session.Pull(entries, folder.path(), summary));
    EXPECT_EQ(summary.Downloaded, 0);
    EXPECT_EQ(summary.Skipped, 2);
    EXPECT_TRUE(f.Player.Lines.isEmpty()) << "nothing is asked for again";
    EXPECT_EQ(f.View.Action, QStringLiteral("Finished"));
    EXPECT_EQ(f.View.Detail, QStringLiteral("2 skipped as complete, 1 size unknown"));
}

TEST(Pull, AFailingFileIsRecordedAndTheRunGoesOn)
{
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    f.Player.Files = { { "/drive0/fids/2220", QByteArray(3000, 'x') } };
    // The first file's ".part" cannot be written: a folder stands in its way.
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Blocked [1110].part")));
    f.Player.Files["/drive0/fids/1110"] = QByteArray(10, 'y');
    const std::vector<TFileEntry> entries = {
        Entry("/drive0/fids/1110", "10", "Blocked"),
        Entry("/drive0/fids/2220", "3000", "Fine"),
    };
    TPullSummary summary;
    ASSERT_TRUE(f.Session.Pull(entries, folder.path(), summary));
    EXPECT_EQ(summary.Downloaded, 1);
    ASSERT_EQ(summary.Failed.size(), 1);
    EXPECT_EQ(summary.Failed[0].Name, QStringLiteral("Blocked [1110]"));
    EXPECT_FALSE(summary.Failed[0].Reason.isEmpty());
    EXPECT_EQ(ReadFile(folder.filePath(QStringLiteral("Fine [2220]"))), QByteArray(3000, 'x'));
    EXPECT_TRUE(f.View.Boxes.isEmpty()) << "a run asks nothing";
}

} // namespace

namespace {

TEST(Pull, ALostConsoleEndsTheRunAndTheSummaryTellsWhatArrived)
{
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    f.Player.Files = { { "/drive0/fids/1110", QByteArray(3000, 'a') }, { "/drive0/fids/2220", QByteArray(4000, 'b') },
                       { "/drive0/fids/3330", QByteArray(5000, 'c') } };
    // The serial cable is pulled as the second file's size marker is typed.
    f.Player.OnLine = [&](const QByteArray& line) {
        if (line != "echo \"vorlofrim4000;\" > /dev/usb")
            return true;
        f.Player.Hangup();
        return false;
    };
    f.View.AllowUnexpectedBoxes = true; // the port's loss is reported in a box
    const std::vector<TFileEntry> entries = {
        Entry("/drive0/fids/1110", "3000", "One"),
        Entry("/drive0/fids/2220", "4000", "Two"),
        Entry("/drive0/fids/3330", "5000", "Three"),
    };
    QTemporaryDir folder;
    TPullSummary summary;
    ASSERT_TRUE(f.Session.Pull(entries, folder.path(), summary));
    EXPECT_EQ(summary.Downloaded, 1);
    // Cut short by the lost console, not at fault: stopped, not failed.
    EXPECT_TRUE(summary.Failed.isEmpty());
    ASSERT_EQ(summary.Stopped.size(), 1);
    EXPECT_EQ(summary.Stopped[0].Name, QStringLiteral("Two [2220]"));
    EXPECT_EQ(summary.Stopped[0].Reason, QStringLiteral("serial port lost"));
    EXPECT_TRUE(summary.LinkLost);
    EXPECT_EQ(summary.NotStarted, 1);
    EXPECT_EQ(ReadFile(folder.filePath(QStringLiteral("One [1110]"))), QByteArray(3000, 'a'));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList { QStringLiteral("One [1110]") });
    EXPECT_EQ(f.View.Action, QStringLiteral("Serial port lost"));
    EXPECT_FALSE(f.Session.Busy());
}

} // namespace

namespace {

// The free space the folder's disk reports, for one test.
struct TFreeSpace {
    explicit TFreeSpace(qint64 Bytes) { vorlo::SetFreeBytesProbe([Bytes](const QString&) { return Bytes; }); }
    ~TFreeSpace() { vorlo::SetFreeBytesProbe({}); }
};

struct TDiskCause {
    const char* Name;      // the POSIX name of the system's error
    const char* Reason;    // the cut file's reason
    const char* Words;     // what the disk said, %1 the folder, %2 the system's words
};

class ADiskThatGivesOut : public ::testing::TestWithParam<TDiskCause> {};

// The second of three files meets a disk that gives out: its bytes still
// arriving are drained (the rest of them comes after the cat's prompt here,
// as the two links allow), nothing more is written or typed, no .part stays,
// and the summary names the cause and the folder.
TEST_P(ADiskThatGivesOut, EndsTheRunOnceTheCutFilesRestIsDrained)
{
    const TDiskCause& cause = GetParam();
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    const QByteArray two(40000, 'b');
    f.Player.Files = { { "/drive0/fids/1110", QByteArray(30000, 'a') }, { "/drive0/fids/2220", two },
                       { "/drive0/fids/3330", QByteArray(50000, 'c') } };
    qint64 delivered = 0;
    f.Player.OnUsb = [&delivered](QByteArray& usb) { delivered += usb.size(); };
    // The second file's cat: 20000 bytes, its prompt, and half a second
    // later the rest.
    const QByteArray secondCat = "cat \"/drive0/fids/2220\" > /dev/usb";
    f.Player.OnLine = [&](const QByteArray& line) {
        if (line != secondCat)
            return true;
        QTimer::singleShot(0, &f.Session, [&] {
            delivered += 20000;
            f.Session.VorloUSBDataReceived(two.left(20000));
            f.Console.write(secondCat + "\r\n" + f.Player.Prompt);
            QTimer::singleShot(500, &f.Session, [&] {
                delivered += two.size() - 20000;
                f.Session.VorloUSBDataReceived(two.mid(20000));
            });
        });
        return false;
    };
    const std::vector<TFileEntry> entries = {
        Entry("/drive0/fids/1110", "30000", "One"),
        Entry("/drive0/fids/2220", "40000", "Two"),
        Entry("/drive0/fids/3330", "50000", "Three"),
    };
    QTemporaryDir folder;
    const long code = vorlo::test::SystemErrorCode(cause.Name);
    vorlo::test::ScopedFailingWriter writer(2, 10000, code);
    TFreeSpace space(0);
    TPullSummary summary;

    ASSERT_TRUE(f.Session.Pull(entries, folder.path(), summary));

    EXPECT_EQ(f.Player.Lines, (QList<QByteArray> { "echo \"vorlofrim30000;\" > /dev/usb", "cat \"/drive0/fids/1110\" > /dev/usb",
                                                  "echo \"vorlofrim40000;\" > /dev/usb", "cat \"/drive0/fids/2220\" > /dev/usb" }))
        << "nothing of the third file is typed";
    EXPECT_EQ(delivered, 16 + 30000 + 16 + 40000) << "the run ended once the cut file's bytes had all come";
    EXPECT_EQ(writer.OfferedAfterFailure(), 0) << "drained, not written";
    EXPECT_EQ(f.Session.Mode(), tmIdle);
    EXPECT_EQ(TVorloSessionAccess::dispatch(f.Session).Handler(), nullptr) << "no byte of it is still awaited";
    EXPECT_TRUE(TVorloSessionAccess::serialBuffer(f.Session).isEmpty()) << "the cat's prompt was awaited";
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList { QStringLiteral("One [1110]") })
        << "no .part, no short file";
    EXPECT_EQ(summary.Downloaded, 1);
    ASSERT_EQ(summary.Failed.size(), 1);
    EXPECT_EQ(summary.Failed[0].Name, QStringLiteral("Two [2220]"));
    EXPECT_EQ(summary.Failed[0].Reason, QString::fromUtf8(cause.Reason));
    EXPECT_TRUE(summary.Stopped.isEmpty());
    EXPECT_EQ(summary.NotStarted, 1);
    EXPECT_FALSE(summary.Cancelled);
    EXPECT_EQ(summary.DiskStopText, QString::fromUtf8(cause.Words)
                                        .replace(QStringLiteral("%1"), QDir::toNativeSeparators(folder.path()))
                                        .replace(QStringLiteral("%2"), vorlo::FileErrorOf(code).Reason));
    EXPECT_EQ(f.View.Action, QStringLiteral("Finished"));
    EXPECT_EQ(f.View.Detail, QStringLiteral("1 downloaded, 1 failed, stopped: ") + QString::fromUtf8(cause.Reason));
    EXPECT_TRUE(f.View.Boxes.isEmpty()) << "no question, no box";
    EXPECT_FALSE(f.Session.Busy());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ADiskThatGivesOut,
    ::testing::Values(TDiskCause { "ENOSPC", "the disk is full", "The disk holding %1 is full: 0 bytes free." },
                      TDiskCause { "EDQUOT", "the disk quota is used up",
                                   "Your quota on the disk holding %1 is used up (%2)." },
                      TDiskCause { "EROFS", "the folder is read-only", "The folder %1 is read-only (%2)." },
                      TDiskCause { "EIO", "the disk failed to write", "The disk holding %1 failed to write (%2)." }),
    [](const ::testing::TestParamInfo<TDiskCause>& info) { return std::string(info.param.Name); });

// One file through get: the same words, and nothing under its name.
TEST(Pull, AFullDiskEndsASingleFileWithNothingUnderItsName)
{
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    f.Player.Files = { { "/drive0/fids/1110", QByteArray(30000, 'a') } };
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("song.mp3"));
    vorlo::test::ScopedFailingWriter writer(1, 5000, vorlo::test::SystemErrorCode("ENOSPC"));
    TFreeSpace space(1024);
    TPullSummary summary;

    ASSERT_TRUE(f.Session.GetToFile("/drive0/fids/1110", 30000, target, summary));

    EXPECT_EQ(summary.Downloaded, 0);
    ASSERT_EQ(summary.Failed.size(), 1);
    EXPECT_EQ(summary.Failed[0].Reason, QStringLiteral("the disk is full"));
    EXPECT_EQ(summary.DiskStop.Kind, TFileError::feNoSpace);
    EXPECT_EQ(summary.DiskStopText, QStringLiteral("The disk holding %1 is full: 1.0 kB free.")
                                        .arg(QDir::toNativeSeparators(folder.path())));
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(writer.OfferedAfterFailure(), 0);
    EXPECT_TRUE(TVorloSessionAccess::serialBuffer(f.Session).isEmpty());
}

// A file whose name cannot be written (a failure of that file alone) is
// drained too, and the run goes on with the next: its bytes never reach the
// next file's size marker.
TEST(Pull, AFileThatFailsAloneIsDrainedAndTheRunGoesOn)
{
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    f.Player.Files = { { "/drive0/fids/1110", QByteArray(30000, 'a') }, { "/drive0/fids/2220", QByteArray(40000, 'b') } };
    f.Player.UsbAfterPrompt = true;
    f.Player.UsbDelayMs = 300;
    const std::vector<TFileEntry> entries = {
        Entry("/drive0/fids/1110", "30000", "One"),
        Entry("/drive0/fids/2220", "40000", "Two"),
    };
    QTemporaryDir folder;
    // EFBIG and its like: this file is too large for the disk, another may fit.
    vorlo::test::ScopedFailingWriter writer(1, 10000, vorlo::test::SystemErrorCode("EFBIG"));
    TPullSummary summary;

    ASSERT_TRUE(f.Session.Pull(entries, folder.path(), summary));

    EXPECT_EQ(summary.Downloaded, 1);
    ASSERT_EQ(summary.Failed.size(), 1);
    EXPECT_EQ(summary.Failed[0].Reason, QStringLiteral("cannot write the file: ")
                                            + vorlo::FileErrorOf(vorlo::test::SystemErrorCode("EFBIG")).Reason);
    EXPECT_EQ(summary.DiskStop.Kind, TFileError::feNone);
    EXPECT_EQ(summary.NotStarted, 0);
    EXPECT_EQ(ReadFile(folder.filePath(QStringLiteral("Two [2220]"))), QByteArray(40000, 'b'));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList { QStringLiteral("Two [2220]") });
    EXPECT_TRUE(f.View.Boxes.isEmpty()) << "the next size marker came back: no question";
}

// A folder removed during the run is not made again: the run ends as for a full disk.
TEST(Pull, AFolderRemovedBetweenTwoFilesIsNotMadeAgain)
{
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    f.Player.Files = { { "/drive0/fids/1110", QByteArray(3000, 'a') }, { "/drive0/fids/2220", QByteArray(4000, 'b') } };
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("backup"));
    ASSERT_TRUE(QDir().mkpath(folder));
    f.Player.OnLine = [&](const QByteArray& line) {
        if (line == "cat \"/drive0/fids/1110\" > /dev/usb")
            QTimer::singleShot(0, &f.Session, [folder] { QDir(folder).removeRecursively(); });
        return true;
    };
    const std::vector<TFileEntry> entries = { Entry("/drive0/fids/1110", "3000", "One"),
                                              Entry("/drive0/fids/2220", "4000", "Two") };
    TPullSummary summary;

    ASSERT_TRUE(f.Session.Pull(entries, folder, summary));

    EXPECT_FALSE(QFileInfo::exists(folder)) << "not made again";
    EXPECT_EQ(f.Player.Lines.size(), 2) << "nothing of the second file is typed";
    EXPECT_EQ(summary.DiskStop.Kind, TFileError::feFolderGone);
    EXPECT_EQ(summary.DiskStopText,
              QStringLiteral("The folder %1 is gone: it was removed, or its disk was unplugged.")
                  .arg(QDir::toNativeSeparators(folder)));
    // Removed before or after the first file took its name, as the two links' timing has it.
    EXPECT_EQ(summary.Downloaded + summary.Failed.size() + summary.NotStarted, 2);
}

} // namespace
