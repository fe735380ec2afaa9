// Downloads and config.ini against a player: files compared byte for byte
// with the image, config.ini checked on the player after every kind of end.

#include "e2e.h"

#include "app/dialogs.h"

#include "session/filelistmodel.h"
#include "session/session.h"
#include "usb/comVorloUSB.h"

#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QRandomGenerator>
#include <QTreeView>

namespace vorlo::test {
namespace {

// Runs downloads and config.ini edits through the real window against a player whose disks are an
// image filled beforehand. StartWith fills the image, starts the player and the window, and
// connects; the tests then list, select and click as a user would. Answers for dialogs are queued
// before the click that opens them, because the click returns only after the dialogs have been
// dealt with. Results are read back from the local file, from the player's disk, from the status
// panels and from the console log.
class Transfers : public EndToEnd {
protected:
    // The image has to be complete before StartPlayerAndWindow, since the player is started on it.
    // The config argument becomes the player's config.ini, so a test that compares that file later
    // must pass its own text here.
    void StartWith(const QStringList& playerArgs, const QByteArray& config = "[player]\nvolume=5\n")
    {
        // The sizes sit just below, on and above 8192, with one single byte and one file of
        // 3145728 bytes. Odd sizes go to disk 1 and even ones to disk 0, so both disks are read:
        // f8193 lies on disk 1, f8192 on disk 0. The size is also passed as the second argument of
        // BinaryContent.
        for (qsizetype size : { qsizetype(1), qsizetype(8191), qsizetype(8192), qsizetype(8193), qsizetype(3 << 20) })
            image.addItem(size % 2, "f" + QByteArray::number(size), "File " + QByteArray::number(size),
                          BinaryContent(size, quint32(size)));
        // The sixth item beside the five sizes above; ListEverything counts on exactly six.
        image.addItem(0, "empty", "Empty file", QByteArray());
        image.writeFile(QStringLiteral("vorlo/var/config.ini"), config);
        StartPlayerAndWindow(playerArgs);
        SimpleConnect();
    }

    // An empty search text brings up the whole catalogue. When SetUp calls this and the count is
    // wrong, the fatal failure keeps the test body from running on a half-filled list.
    void ListEverything()
    {
        window->edtSearchFor->setText(QString());
        UserClick(window->btnSearch);
        ASSERT_EQ(window->FileList->Count(), 6);
    }

    // Selects the entry as a click on the list would.
    void Select(const QByteArray& fid)
    {
        // The list shows the name of the audio file, which is the item's fid with a 0 appended:
        // f8193 is found as f81930. A negative row means that it is not listed.
        const int row = window->FileList->FindCaption(fid + '0');
        ASSERT_GE(row, 0);
        // ClearAndSelect drops the previous selection, so a loop over several files has just one
        // selected at each download.
        window->ListViewFiles->selectionModel()->select(
            window->FileList->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Changing the selection model in code is not a click, so the window's click handler is
        // called by hand.
        window->ListViewFilesClick();
    }

    // Finds the file by the same odd and even rule that StartWith used to place it: size 8193
    // gives drive1/fids/f81930. If the rule changes in one place, it must change in the other.
    QByteArray ImageAudio(qsizetype size) const
    {
        return image.readFile(QStringLiteral("drive%1/fids/f%2").arg(size % 2).arg(size) + QLatin1Char('0'));
    }

    // Compares the whole text of the first status panel, so a message that merely contains the
    // action does not count. Returns false when the timeout passes first; the caller has to assert
    // on it.
    bool WaitForStatus(const QString& action, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        return waitUntil([this, &action] { return window->StatusPanel0->text() == action; }, timeout);
    }

    // Each test gets its own folder for the saved files, and QTemporaryDir deletes it with its
    // contents when the fixture goes.
    QTemporaryDir local;
};

// The parameter is the list of extra arguments for the player, so every test here runs once per
// way of cutting the USB data into batches.
class Download : public Transfers, public ::testing::WithParamInterface<QStringList> {
protected:
    void SetUp() override
    {
        StartWith(GetParam());
        ListEverything();
    }
};

// The five downloads run one after the other in the same window, so this also shows that a
// finished download leaves nothing behind that spoils the next one.
TEST_P(Download, FilesArriveByteForByte)
{
    // Size 1 must stay first: the check of the proposed folder below takes it as the download made
    // before any folder was chosen.
    for (qsizetype size : { qsizetype(1), qsizetype(8191), qsizetype(8192), qsizetype(8193), qsizetype(3 << 20) }) {
        SCOPED_TRACE(size);
        Select("f" + QByteArray::number(size));
        const QString target = local.filePath(QStringLiteral("out-%1.bin").arg(size));
        // Queued before the click, because the save dialog is answered while the click is still
        // being handled.
        dialogs.SaveAnswers.push_back(target);
        window->PageControl->setCurrentWidget(window->tabFileList);
        UserClick(window->btnGetSelected);
        ASSERT_TRUE(WaitForStatus(QStringLiteral("Finished"))) << window->StatusPanel1->text().toStdString();
        // QString::arg replaces both %1 with the same number, so size 8191 expects "8191/8191",
        // the bytes received and the total.
        EXPECT_EQ(window->StatusPanel1->text(), QStringLiteral("%1/%1").arg(size));
        // The title is proposed, in the folder chosen last (first: the Music or the home folder).
        const QString folder = size == 1 ? vorlo::DialogStartFolder(QString()) : QFileInfo(local.path()).absoluteFilePath();
        // The proposal is the item's title, not its fid: "File 8193" for f8193. From the second
        // download on, the folder is the one where the previous target was saved.
        EXPECT_EQ(dialogs.SaveProposals.last(), QDir(folder).filePath(QStringLiteral("File %1").arg(size)));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Compared inside EXPECT_TRUE, so that a mismatch does not print up to 3 MB of binary data
        // as EXPECT_EQ would.
        EXPECT_TRUE(file.readAll() == ImageAudio(size));
        EXPECT_TRUE(window->btnSearch->isEnabled()) << "the controls are back";
    }
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

// The refusal comes before the save dialog, so no answer is queued and no proposal may have been
// recorded. The first panel keeps the action, and the reason stands in the second.
TEST_P(Download, AnEmptyFileIsRefused)
{
    Select("empty");
    UserClick(window->btnGetSelected);
    EXPECT_EQ(window->StatusPanel0->text(), QStringLiteral("Downloading"));
    EXPECT_EQ(window->StatusPanel1->text(), QStringLiteral("Invalid File Details"));
    EXPECT_TRUE(dialogs.SaveProposals.isEmpty());
    EXPECT_TRUE(window->btnSearch->isEnabled());
}

// An empty path stands for a dialog that was cancelled. The folder must still be empty afterwards,
// which shows that the target is not created before the user has chosen it.
TEST_P(Download, ACancelledSaveDialogCreatesNoFile)
{
    Select("f8193");
    dialogs.SaveAnswers.push_back(QString());
    UserClick(window->btnGetSelected);
    EXPECT_EQ(window->StatusPanel1->text(), QStringLiteral("Cancelled"));
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files).size(), 0);
    EXPECT_TRUE(window->btnGetSelected->isEnabled());
}

// The first value runs the player without extra arguments, the second with those from
// RandomBatchArgs.
INSTANTIATE_TEST_SUITE_P(Batches, Download, ::testing::Values(QStringList(), RandomBatchArgs(21)),
                         [](const ::testing::TestParamInfo<QStringList>& info) {
                             // GoogleTest needs a different name for each value. Every index but 0
                             // gets the same name here, so a third value would need a name of its
                             // own.
                             return info.index == 0 ? std::string("Whole") : std::string("RandomBatches");
                         });

// A slow link, so that the download is still running when it is stopped.
class SlowDownload : public Transfers {};

// The skip comes before StartWith, so on a real player nothing is started or connected for a test
// that cannot run there.
TEST_F(SlowDownload, TheUserCancelsARunningDownload)
{
    if (!UsingSimulator())
        GTEST_SKIP() << "needs the simulator's slow USB link";
    // About three seconds for the 3 MB file: the Cancel comes with its first
    // bytes, and the rest of it is drained before the click returns.
    StartWith({ QStringLiteral("--usb-batch"), QStringLiteral("4096"), QStringLiteral("--usb-delay-ms"),
                QStringLiteral("4") });
    ListEverything();
    Select("f" + QByteArray::number(3 << 20));
    const QString target = local.filePath(QStringLiteral("partial.bin"));
    dialogs.SaveAnswers.push_back(target);
    // The click returns once the download has ended: Cancel is pressed from
    // inside it, as soon as the file has its first bytes.
    WhenSeen firstBytes([&] { return QFileInfo(target).size() > 0; },
                        [this] {
                            ASSERT_TRUE(window->btnCancel->isVisible());
                            UserClick(window->btnCancel);
                        });
    UserClick(window->btnGetSelected);
    // If the file never got a first byte, Cancel was not pressed, and the checks below would be
    // about some other ending.
    ASSERT_TRUE(firstBytes.Done());
    EXPECT_EQ(window->StatusPanel0->text(), QStringLiteral("Download incomplete"));
    EXPECT_FALSE(window->btnCancel->isVisible());
    // Taken once the click has returned. It must lie strictly between 0 and 3145728: more than
    // nothing, as Cancel waited for the first bytes, and less than the whole, as the download was
    // stopped.
    const qint64 partial = QFileInfo(target).size();
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, 3 << 20);
    // The rest of the file still on its way is dropped; the file stays as it was.
    vorlo::test::processEventsFor(std::chrono::milliseconds(300));
    // A size that grew during these 300 ms would mean that late USB data was still being written
    // to a file already given up.
    EXPECT_EQ(QFileInfo(target).size(), partial);
    EXPECT_TRUE(window->btnSearch->isEnabled());
}

// Closing takes several steps: the download stops, command mode is left, both links are closed and
// the window disappears. The console log is then used to check the order on the player's side.
TEST_F(SlowDownload, ClosingTheWindowEndsTheDownloadThenLeavesCommandModeAndCloses)
{
    if (!UsingSimulator())
        GTEST_SKIP() << "needs the simulator's slow USB link";
    // With 4096 bytes every 4 ms, the 3145728 bytes need 768 batches, or about three seconds,
    // which leaves time to close the window in the middle.
    StartWith({ QStringLiteral("--usb-batch"), QStringLiteral("4096"), QStringLiteral("--usb-delay-ms"),
                QStringLiteral("4") });
    ListEverything();
    Select("f" + QByteArray::number(3 << 20));
    const QString target = local.filePath(QStringLiteral("closed.bin"));
    dialogs.SaveAnswers.push_back(target);
    // The user closes the window as soon as the file has its first bytes.
    bool closedAtOnce = true;
    // QWidget::close returns false when the window does not accept the close event, which is how
    // the window puts off closing while the download runs.
    WhenSeen firstBytes([&] { return QFileInfo(target).size() > 0; }, [&] { closedAtOnce = window->close(); });
    UserClick(window->btnGetSelected);
    ASSERT_TRUE(firstBytes.Done());
    EXPECT_FALSE(closedAtOnce) << "the window waits for the download to end";
    // The return of the click only ends the download. Leaving command mode and closing the ports
    // can take longer, so the test waits for the session itself.
    ASSERT_TRUE(waitUntil([this] { return window->Session->Closed(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->ComPort->Connected());
    EXPECT_FALSE(window->VorloUSB->Connected());
    EXPECT_NE(window->StatusPanel0->text(), QStringLiteral("Finished"));
    EXPECT_LT(QFileInfo(target).size(), 3 << 20) << "the download did not go on to its end";
    const QString log = ConsoleLog(*window);
    // The last "exit" is taken, and the restart message is searched from there on, so an earlier
    // message of the same text does not count. Should it be absent, indexOf gives -1, which is not
    // greater than exitAt.
    const qsizetype exitAt = log.lastIndexOf(QStringLiteral("exit"));
    ASSERT_GE(exitAt, 0);
    EXPECT_GT(log.indexOf(window->edtStartingPlayer->text(), exitAt), exitAt)
        << "the player restarted before the port closed";
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

TEST_F(SlowDownload, TheLinkIsUnpluggedInTheMiddle)
{
    if (!UsingSimulator())
        GTEST_SKIP() << "needs the simulator's unplug";
    // The link goes after 2097152 bytes, fewer than the file's 3145728, so the download cannot
    // finish whatever else was sent before it.
    StartWith({ QStringLiteral("--unplug-after-bytes"), QString::number(2 << 20) });
    ListEverything();
    Select("f" + QByteArray::number(3 << 20));
    const QString target = local.filePath(QStringLiteral("unplugged.bin"));
    dialogs.SaveAnswers.push_back(target);
    UserClick(window->btnGetSelected);
    // Cancel is hidden again at every end of a download, so waiting for that does not depend on
    // which message this end produces.
    ASSERT_TRUE(waitUntil([this] { return !window->btnCancel->isVisible(); }, std::chrono::seconds(60)));
    EXPECT_NE(window->StatusPanel0->text(), QStringLiteral("Finished"));
    // Both wordings are accepted: the status may speak of the download or of the lost link.
    EXPECT_TRUE(window->StatusPanel0->text().contains(QStringLiteral("incomplete"))
                || window->StatusPanel0->text().contains(QStringLiteral("lost")))
        << window->StatusPanel0->text().toStdString();
    EXPECT_LT(QFileInfo(target).size(), 3 << 20);
    EXPECT_TRUE(window->Session->UsbLinkLost());
}

// As with Download, the parameter holds the player's arguments, so the text of config.ini also
// arrives both whole and in random batches.
class ConfigIni : public Transfers, public ::testing::WithParamInterface<QStringList> {
protected:
    // Leading and trailing blank lines, blank lines inside, shell characters,
    // a line longer than the console's echo of a short command.
    const QByteArray config = "\n\n[player]\nname=\"My \\ player\" $HOME `date`\n\n\nvolume=5\n"
                              "long=" + QByteArray(2000, 'x') + "\n[eq]\nbass=3\n\n\n";
    void SetUp() override { StartWith(GetParam(), config); }

    // Has no wait of its own: the tests read the editor right after it, so the click must not
    // return before the text is in.
    void GetConfig()
    {
        window->PageControl->setCurrentWidget(window->tabConfigIni);
        UserClick(window->btnGetConfigIni);
    }

    // Only the blank lines at both ends go, here two in front and the extra ones behind; those
    // between name and volume stay.
    QString ExpectedEditorText() const
    {
        return QString::fromLatin1(config.trimmed());
    }
};

TEST_P(ConfigIni, GetConfigShowsTheFileTrimmed)
{
    GetConfig();
    EXPECT_EQ(window->memConfigIni->toPlainText(), ExpectedEditorText());
    EXPECT_TRUE(window->btnSetConfig->isEnabled()) << "Set Config is offered once the text is in";
    EXPECT_EQ(window->StatusPanel0->text(), QStringLiteral("Waiting for Command"));
}

TEST_P(ConfigIni, SetConfigWritesTheEditorAndKeepsTheOldFile)
{
    GetConfig();
    // Quotes, a backslash, a dollar sign and backticks all mean something to a shell, and every
    // one must reach the file unchanged.
    window->memConfigIni->appendPlainText(QStringLiteral("added=\"yes\" \\ $x `y`"));
    const QString edited = window->memConfigIni->toPlainText();
    dialogs.BoxAnswers.push_back(TMsgButton::Yes);
    UserClick(window->btnSetConfig);
    ASSERT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_EQ(dialogs.Boxes[0].Text, QStringLiteral("Are you sure you want to replace the config.ini with the new version?"));
    EXPECT_EQ(dialogs.Boxes[0].Buttons, (QList<TMsgButton> { TMsgButton::Yes, TMsgButton::Cancel }));
    // The editor's text has no line end after its last line; the written file gets exactly one.
    EXPECT_EQ(player->readPlayerFile(QStringLiteral("/vorlo/var/config.ini")), edited.toLatin1() + '\n');
    // The old file is kept as it was on the disk, with the outer blank lines that the editor never
    // showed.
    EXPECT_EQ(player->readPlayerFile(QStringLiteral("/vorlo/var/config.ini.old")), config);
    EXPECT_EQ(window->StatusPanel0->text(), QStringLiteral("Waiting for Command"));
    EXPECT_EQ(window->StatusPanel1->text(), QStringLiteral("config.ini replaced, old kept as config.ini.old"));
    const QString log = ConsoleLog(*window);
    // Compares the last places of both texts in the log: "rom" has to come after the command that
    // names the temporary copy and config.ini.
    EXPECT_GT(log.lastIndexOf(QStringLiteral("rom")), log.lastIndexOf(QStringLiteral("config.ini.frim /vorlo/var/config.ini")))
        << "the disks end read-only";
}

// The new text is first written to config.ini.frim and only then is the user asked. Cancel
// therefore leaves that copy behind with the edited text, while config.ini keeps its old bytes.
TEST_P(ConfigIni, CancelAtTheConfirmationLeavesConfigIniAlone)
{
    GetConfig();
    window->memConfigIni->appendPlainText(QStringLiteral("new=1"));
    const QString edited = window->memConfigIni->toPlainText();
    dialogs.BoxAnswers.push_back(TMsgButton::Cancel);
    UserClick(window->btnSetConfig);
    ASSERT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_EQ(player->readPlayerFile(QStringLiteral("/vorlo/var/config.ini")), config);
    EXPECT_EQ(player->readPlayerFile(QStringLiteral("/vorlo/var/config.ini.frim")), edited.toLatin1() + '\n');
    const QString log = ConsoleLog(*window);
    // The command that would put the copy in place names both paths one after the other, so its
    // absence from the log shows that it was never sent.
    EXPECT_FALSE(log.contains(QStringLiteral("/vorlo/var/config.ini.frim /vorlo/var/config.ini")));
    EXPECT_TRUE(log.trimmed().contains(QStringLiteral("rom")));
    EXPECT_EQ(window->StatusPanel0->text(), QStringLiteral("Waiting for Command"));
    EXPECT_EQ(window->StatusPanel1->text(), QString()) << "nothing was replaced";
    EXPECT_TRUE(window->btnGetConfigIni->isEnabled());
    // Mode idle again: stray USB text is dropped, a new Get Config works.
    GetConfig();
    // The added line new=1 is gone again, because the editor now shows the file from the player,
    // which was not changed.
    EXPECT_EQ(window->memConfigIni->toPlainText(), ExpectedEditorText());
}

// Text of nothing but blanks and line ends counts as empty. It is turned down before any question
// is asked, so no box answer is queued.
TEST_P(ConfigIni, AnEmptyEditorReplacesNothing)
{
    window->memConfigIni->setPlainText(QStringLiteral("\n  \n"));
    // No Get Config has run in this test, so the controls are brought up to date by hand before
    // Set Config is clicked.
    window->UpdateControls(true);
    window->PageControl->setCurrentWidget(window->tabConfigIni);
    UserClick(window->btnSetConfig);
    EXPECT_TRUE(dialogs.Boxes.isEmpty()) << "nothing to confirm";
    EXPECT_EQ(player->readPlayerFile(QStringLiteral("/vorlo/var/config.ini")), config);
    EXPECT_TRUE(window->StatusPanel1->text().contains(QStringLiteral("not replaced")))
        << window->StatusPanel1->text().toStdString();
}

// The temporary copy is read back and compared with the editor before it is used. The single box
// is the error, so the question about replacing never came up and config.ini is untouched.
TEST_P(ConfigIni, ATempCopyThatComesBackDifferentIsNotUsed)
{
    GetConfig();
    // A real shell's echo "-n" prints nothing: the copy lacks this line.
    window->memConfigIni->appendPlainText(QStringLiteral("-n"));
    dialogs.BoxAnswers.push_back(TMsgButton::OK);
    UserClick(window->btnSetConfig);
    ASSERT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_EQ(dialogs.Boxes[0].Caption, QStringLiteral("Error"));
    EXPECT_EQ(player->readPlayerFile(QStringLiteral("/vorlo/var/config.ini")), config);
    EXPECT_TRUE(window->btnGetConfigIni->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Batches, ConfigIni, ::testing::Values(QStringList(), RandomBatchArgs(31)),
                         [](const ::testing::TestParamInfo<QStringList>& info) {
                             return info.index == 0 ? std::string("Whole") : std::string("RandomBatches");
                         });

} // namespace
} // namespace vorlo::test
