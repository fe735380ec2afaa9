// Connecting both links, entering and leaving command mode, against a player.

#include "e2e.h"

#include "platform/comport.h"
#include "platform/usbdevices.h"
#include "usb/comVorloUSB.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace vorlo::test {
namespace {

// Drives the real window through connecting, command mode and disconnecting, and checks the links,
// the buttons and the console log after each move. The fixture puts one item and a config.ini on
// the image, then starts the player and the window. The test bodies click controls and read the
// outcome from the window's widgets, from the boxes the scripted dialogs recorded and from the
// order of words in the log. Each test runs once per parameter, a list of arguments for the
// player.
class CommandMode : public EndToEnd, public ::testing::WithParamInterface<QStringList> {
protected:
    void SetUp() override
    {
        image.addItem(0, "1230", "Blue ZipFile", "audio");
        image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\nvolume=5\n");
        // The image is filled before the player starts on it. Boxes raised during start-up are
        // cleared in this call, so the tests count only their own.
        StartPlayerAndWindow(GetParam());
    }
};

TEST_P(CommandMode, SimpleConnectThenSimpleDisconnect)
{
    SimpleConnect();
    TfrmVorloUSBTest& w = *window;
    EXPECT_TRUE(w.VorloUSB->Connected());
    EXPECT_TRUE(w.ComPort->Connected());
    EXPECT_FALSE(w.btnSimpleConnect->isEnabled());
    EXPECT_TRUE(w.btnSimpleDisconnect->isEnabled());
    EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Waiting for Command"));
    EXPECT_TRUE(w.btnSearch->isEnabled());
    EXPECT_TRUE(w.btnGetConfigIni->isEnabled());
    EXPECT_TRUE(ConsoleLog(w).contains(w.edtShellPrompt->text())) << "the shell's prompt was seen";

    // SimpleConnect leaves the file list page in front, and UserClick fails on a control that is
    // not visible.
    w.PageControl->setCurrentWidget(w.tabConnection);
    UserClick(w.btnSimpleDisconnect);
    EXPECT_FALSE(w.VorloUSB->Connected());
    EXPECT_FALSE(w.ComPort->Connected());
    EXPECT_FALSE(w.chkCommandMode->isChecked());
    EXPECT_TRUE(w.btnSimpleConnect->isEnabled());
    EXPECT_FALSE(w.btnSimpleDisconnect->isEnabled());
    EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Waiting"));
    const QString log = ConsoleLog(w);
    // The search for the player's start-up text begins at the last "exit", so an earlier
    // occurrence in the log cannot satisfy the check. A missing text gives -1, which fails it too.
    const qsizetype exitAt = log.lastIndexOf(QStringLiteral("exit"));
    ASSERT_GE(exitAt, 0);
    EXPECT_GT(log.indexOf(w.edtStartingPlayer->text(), exitAt), exitAt) << "the player restarted before the port closed";
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

TEST_P(CommandMode, TheCheckBoxEntersAndLeavesCommandMode)
{
    TfrmVorloUSBTest& w = *window;
    UserClick(w.btnConnectUSB);
    // A failed assertion inside UserClick returns from UserClick alone, so this one is what stops
    // the test when the link did not open.
    ASSERT_TRUE(w.VorloUSB->Connected()) << w.VorloUSB->LastError().toStdString();
    EXPECT_EQ(w.btnConnectUSB->text(), QStringLiteral("Disconnect"));
    UserClick(w.btnConnectSerial);
    ASSERT_TRUE(w.ComPort->Connected());
    EXPECT_EQ(w.btnConnectSerial->text(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(w.btnSetupSerial->isEnabled());

    w.PageControl->setCurrentWidget(w.tabFileList);
    UserClick(w.chkCommandMode);
    EXPECT_TRUE(w.chkCommandMode->isChecked());
    EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Waiting for Command"));
    EXPECT_TRUE(w.btnSearch->isEnabled());
    EXPECT_TRUE(ConsoleLog(w).contains(w.edtShellPrompt->text()));

    // The same control is clicked again: the first click turned the box on, this one turns it off
    // and has to bring the player back.
    UserClick(w.chkCommandMode);
    EXPECT_FALSE(w.chkCommandMode->isChecked());
    EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Waiting"));
    EXPECT_FALSE(w.btnSearch->isEnabled());
    EXPECT_TRUE(ConsoleLog(w).contains(w.edtStartingPlayer->text()));
    EXPECT_TRUE(w.ComPort->Connected()) << "leaving command mode keeps the port open";

    // The Simple Connect buttons are left alone by the Advanced Connect ones.
    EXPECT_TRUE(w.btnSimpleConnect->isEnabled());
    EXPECT_FALSE(w.btnSimpleDisconnect->isEnabled());
}

TEST_P(CommandMode, ExitCommandOfThreeLinesWithAnEmptyMiddleLine)
{
    TfrmVorloUSBTest& w = *window;
    // The last line ends the player application; the others are typed first.
    w.memExitCommand->setPlainText(QStringLiteral("hello player\n\nq"));
    // The three lines must be in the edit before connecting, because entering command mode is what
    // types them.
    SimpleConnect();
    const QString log = ConsoleLog(w);
    const qsizetype first = log.indexOf(QStringLiteral("hello player"));
    // "hello player" is 12 characters long, so the search for the q starts just behind it. With
    // the text at 100, it starts at 112.
    const qsizetype last = log.indexOf(QLatin1Char('q'), first + 12);
    ASSERT_GE(first, 0);
    EXPECT_GT(last, first);
    // The prompt has to come after the q; one logged earlier would not show that the last line
    // ended the player application.
    EXPECT_GT(log.indexOf(w.edtShellPrompt->text(), last), last);
    EXPECT_TRUE(w.btnSearch->isEnabled());
}

TEST_P(CommandMode, SimpleConnectWithoutAUsbDeviceStillEntersCommandMode)
{
    TfrmVorloUSBTest& w = *window;
    // Another registry folder: no player registered there.
    ScopedRegistryDir empty;
    // The answer is queued before the click, because the box opens and is answered while the click
    // is still running.
    dialogs.BoxAnswers.push_back(TMsgButton::Cancel);
    // The SimpleConnect helper does not fit here: it asserts that the window moves to the file
    // list, and this test expects the page to stay.
    UserClick(w.btnSimpleConnect);
    ASSERT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_EQ(dialogs.Boxes[0].Caption, QStringLiteral("Error"));
    EXPECT_TRUE(dialogs.Boxes[0].Text.startsWith(QStringLiteral("Could not connect to vorlo")));
    // No player registered: where the user registers the device, the box
    // offers to choose it as well; where the player's driver does, it does not.
    const QList<TMsgButton> buttons = PlayerDeviceRegisteredByUser()
        ? QList<TMsgButton> { TMsgButton::ChooseDevice, TMsgButton::Cancel }
        : QList<TMsgButton> { TMsgButton::Cancel };
    EXPECT_EQ(dialogs.Boxes[0].Buttons, buttons);
    EXPECT_FALSE(w.VorloUSB->Connected());
    EXPECT_TRUE(w.ComPort->Connected());
    EXPECT_TRUE(w.chkCommandMode->isChecked());
    EXPECT_EQ(w.PageControl->currentWidget(), w.tabConnection) << "the page stays";
    EXPECT_TRUE(w.btnSimpleConnect->isEnabled()) << "the buttons stay";
    EXPECT_FALSE(w.btnSimpleDisconnect->isEnabled());
    EXPECT_FALSE(w.btnSearch->isEnabled()) << "no operation without the USB link";
}

TEST_P(CommandMode, APortThatDoesNotExistIsNamedAndNothingStarts)
{
    TfrmVorloUSBTest& w = *window;
    const QString missing = MissingPortName();
    // Replaces the console path that the fixture set, so only the serial side is given something
    // it cannot open.
    w.ComPort->Port = missing;
    dialogs.BoxAnswers.push_back(TMsgButton::OK);
    UserClick(w.btnSimpleConnect);
    // One box, naming the port: the USB link was found.
    ASSERT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_EQ(dialogs.Boxes[0].Icon, TMsgIcon::Error);
    EXPECT_TRUE(dialogs.Boxes[0].Text.contains(missing)) << dialogs.Boxes[0].Text.toStdString();
    EXPECT_FALSE(w.ComPort->Connected());
    EXPECT_FALSE(w.chkCommandMode->isChecked());
    EXPECT_EQ(w.PageControl->currentWidget(), w.tabConnection) << "the page stays";
    EXPECT_TRUE(w.btnSimpleConnect->isEnabled()) << "the user can choose another port and try again";
    EXPECT_FALSE(w.btnSearch->isEnabled());
}

TEST_P(CommandMode, ClosingTheWindowRestartsThePlayerBeforeThePortCloses)
{
    SimpleConnect();
    TfrmVorloUSBTest& w = *window;
    // The fixture still owns the window object after close(), so its links, check box and log can
    // be read below. TearDown closes it once more and then destroys it.
    w.close();
    EXPECT_FALSE(w.ComPort->Connected());
    EXPECT_FALSE(w.VorloUSB->Connected());
    EXPECT_FALSE(w.chkCommandMode->isChecked());
    const QString log = ConsoleLog(w);
    const qsizetype exitAt = log.lastIndexOf(QStringLiteral("exit"));
    ASSERT_GE(exitAt, 0);
    EXPECT_GT(log.indexOf(w.edtStartingPlayer->text(), exitAt), exitAt);
}

INSTANTIATE_TEST_SUITE_P(Batches, CommandMode,
                         ::testing::Values(QStringList(), RandomBatchArgs(7)),
                         [](const ::testing::TestParamInfo<QStringList>& info) {
                             // Index 0 is the run without extra arguments, every other index is
                             // named RandomBatches. A third value would need a name of its own, as
                             // GoogleTest refuses duplicates.
                             return info.index == 0 ? std::string("Whole") : std::string("RandomBatches");
                         });

} // namespace
} // namespace vorlo::test
