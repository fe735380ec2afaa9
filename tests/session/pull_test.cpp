// Many files in one run: each arrives under its own name, complete files are
// skipped on the next run, a failing file does not stop the others, and a
// cut run leaves only ".part" files behind.

#include "operations/transfer.h"
#include "session/filelistmodel.h"
#include "support/transferplayer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
