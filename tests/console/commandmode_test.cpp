// Entering and leaving command mode, and the Simple Connect buttons, against a
// scripted player console on a pty. No USB device exists here, so the USB
// link's connect always fails.

#include "support/windowaccess.h"
#include "consolepeer.h"
#include "consolewindow.h"

#include "app/frmVorloUSBTestUnit.h"
#include "platform/comport.h"
#include "support/scripteddialogs.h"
#include "support/support.h"
#include "usb/comVorloUSB.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;
using A = TfrmVorloUSBTestAccess;
using vorlo::test::AskedBox;
using vorlo::test::ConsolePeer;
using vorlo::test::PtyPair;
using vorlo::test::ScopedRegistryDir;
using vorlo::test::ScriptedDialogs;
using vorlo::test::waitUntil;
using vorlo::test::WhenSeen;

QByteArray Silent(const QByteArray&) { return {}; }

struct Status {
    QString action, detail;
    bool operator==(const Status&) const = default;
};

void PrintTo(const Status& s, std::ostream* os) { *os << '"' << s.action.toStdString() << "\" / \"" << s.detail.toStdString() << '"'; }

class CommandMode : public vorlo::test::TConsoleWindowTest {
protected:
    // The port open, as after the window's connect handler.
    void Open()
    {
        TConsoleWindowTest::Open();
        w.btnConnectSerial->setText(QStringLiteral("Disconnect"));
    }

    // Ticks the box without running its handler, as if command mode had been entered before.
    void AlreadyInCommandMode() { w.chkCommandMode->setChecked(true); }

    Status StatusNow() const { return { w.StatusPanel0->text(), w.StatusPanel1->text() }; }

    // With the port open and command mode on, runs `leave` while the player
    // answers "exit" with its starting text: "exit" is the only line typed,
    // typed while the port was still open, and the port is closed after.
    void LeaveCommandModeBy(const std::function<void()>& leave)
    {
        Open();
        AlreadyInCommandMode();
        ConsolePeer peer(pty, Silent);
        bool openWhenExitTyped = false;
        WhenSeen started([&] { return !peer.Lines().isEmpty(); },
                         [&] {
                             openWhenExitTyped = w.ComPort->Connected();
                             peer.Write("starting player\r\n");
                         });
        leave();
        EXPECT_TRUE(started.Done());
        EXPECT_TRUE(openWhenExitTyped);
        EXPECT_EQ(peer.Lines(), QList<QByteArray> { "exit" });
        EXPECT_FALSE(w.ComPort->Connected());
    }
};

TEST_F(CommandMode, EnteringWithNoExitCommandTypesQAloneAndWaitsForThePrompt)
{
    Open();
    ConsolePeer peer(pty, Silent);
    // The prompt comes only once the status says the player is being closed.
    WhenSeen prompt([&] { return StatusNow() == Status { "Command Mode", "Closing Player" }; },
                    [&] {
                        peer.WaitForLines(1);
                        peer.Write("vorlo:/vorlo/bin# ");
                    });
    w.SetChecked(w.chkCommandMode, true);
    EXPECT_TRUE(prompt.Done());
    EXPECT_EQ(peer.Received(), QByteArray("q\r")) << "no pause, no other line";
    EXPECT_EQ(StatusNow(), (Status { "Waiting for Command", "" }));
    EXPECT_TRUE(w.chkCommandMode->isChecked());
    EXPECT_EQ(A::serialBuffer(w), QByteArray());
    // The USB link is closed, so the rule leaves the operations off.
    EXPECT_FALSE(w.chkCommandMode->isEnabled());
    EXPECT_FALSE(w.btnSearch->isEnabled());
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

TEST_F(CommandMode, EnteringTypesEachExitLineWithItsPauseBeforeTheStatus)
{
    Open();
    w.memExitCommand->setPlainText(QStringLiteral("first\n\nthird\n"));
    w.edtShellPrompt->setText(QStringLiteral("Shell>"));
    ConsolePeer peer(pty, Silent);
    QList<QByteArray> typedBeforeStatus;
    WhenSeen prompt([&] { return StatusNow() == Status { "Command Mode", "Closing Player" }; },
                    [&] {
                        typedBeforeStatus = peer.Lines();
                        peer.Write("vorlo:/vorlo/bin#\r\nSHELL> ");
                    });
    QElapsedTimer timer;
    timer.start();
    w.SetChecked(w.chkCommandMode, true);
    // 500 ms after each of the three lines, the last one too.
    EXPECT_GE(timer.elapsed(), 1500);
    EXPECT_EQ(typedBeforeStatus, (QList<QByteArray> { "first", "", "third" }));
    EXPECT_EQ(peer.Received(), QByteArray("first\r\rthird\r")) << "the empty line is a lone carriage return";
    EXPECT_EQ(StatusNow(), (Status { "Waiting for Command", "" }));
}

TEST_F(CommandMode, CancelledPromptWaitKeepsTheBoxTicked)
{
    Open();
    ConsolePeer peer(pty, Silent);
    w.edtSerialTimeout->setText(QStringLiteral("0"));
    dialogs.BoxAnswers = { TMsgButton::Cancel };
    w.SetChecked(w.chkCommandMode, true);
    ASSERT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_TRUE(dialogs.Boxes[0].Text.contains(QStringLiteral("\"vorlo:/vorlo/bin#\"")));
    EXPECT_TRUE(w.chkCommandMode->isChecked());
    EXPECT_EQ(StatusNow(), (Status { "Waiting for Command", "" }));
}

TEST_F(CommandMode, LeavingTypesExitAndWaitsForTheStartingText)
{
    Open();
    AlreadyInCommandMode();
    w.edtStartingPlayer->setText(QStringLiteral("Player Up"));
    ConsolePeer peer(pty, Silent);
    Status statusWhenTyped;
    WhenSeen started([&] { return !peer.Lines().isEmpty(); },
                     [&] {
                         statusWhenTyped = StatusNow();
                         peer.Write("\r\nPLAYER UP\r\n");
                     });
    w.SetChecked(w.chkCommandMode, false);
    EXPECT_TRUE(started.Done());
    EXPECT_EQ(statusWhenTyped, (Status { "Command Mode", "Restarting Player" }));
    EXPECT_EQ(peer.Received(), QByteArray("exit\r"));
    EXPECT_EQ(StatusNow(), (Status { "Waiting", "" }));
    EXPECT_FALSE(w.chkCommandMode->isChecked());
    EXPECT_TRUE(w.ComPort->Connected()) << "leaving command mode does not close the port";
}

TEST_F(CommandMode, ClosingThePortLeavesCommandModeFirst)
{
    LeaveCommandModeBy([&] { w.btnConnectSerialClick(); });
    EXPECT_FALSE(w.chkCommandMode->isChecked());
    EXPECT_EQ(w.btnConnectSerial->text(), QStringLiteral("Connect"));
    EXPECT_EQ(StatusNow(), (Status { "Waiting", "" }));
    EXPECT_TRUE(w.btnSetupSerial->isEnabled());
}

TEST_F(CommandMode, ClosingTheWindowLeavesCommandModeBeforeThePortCloses)
{
    LeaveCommandModeBy([&] { w.close(); });
    EXPECT_TRUE(A::closed(w));
}

TEST_F(CommandMode, WindowClosedDuringAnOperationsWaitEndsTheOperationQuietly)
{
    Open();
    AlreadyInCommandMode();
    ConsolePeer peer(pty); // answers "exit" with the starting text
    QTimer::singleShot(100, &w, [this] { w.close(); });
    bool reachedNextCommand = false;
    w.RunHandler([&] {
        w.SendSerialCommand("grep -i \"title=x\" /drive0/fids/*1 > /dev/usb");
        w.WaitForSerialText("never comes", 1);
        reachedNextCommand = true;
        w.SendSerialCommand("echo \"File List Finished\" > /dev/usb");
        ADD_FAILURE() << "typed after the window closed";
    });
    EXPECT_TRUE(reachedNextCommand);
    EXPECT_TRUE(A::closed(w));
    EXPECT_EQ(peer.Lines().size(), 2);
    EXPECT_EQ(peer.Lines().value(1), QByteArray("exit"));
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

TEST_F(CommandMode, SimpleConnectWithoutUsbStillOpensThePortAndEntersCommandMode)
{
    ConsolePeer peer(pty);
    w.PageControl->setCurrentWidget(w.tabConnection);
    int typedAtUsbBox = -1;
    bool portOpenAtUsbBox = true;
    dialogs.OnBox = [&](const AskedBox&) {
        typedAtUsbBox = int(peer.Received().size());
        portOpenAtUsbBox = w.ComPort->Connected();
    };
    dialogs.BoxAnswers = { TMsgButton::Cancel };
    w.btnSimpleConnectClick();

    ASSERT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_EQ(dialogs.Boxes[0].Caption, QStringLiteral("Error"));
    EXPECT_TRUE(dialogs.Boxes[0].Text.startsWith(QStringLiteral("Could not connect to vorlo")));
    EXPECT_EQ(typedAtUsbBox, 0);
    EXPECT_FALSE(portOpenAtUsbBox) << "the USB step comes first";

    EXPECT_TRUE(w.ComPort->Connected());
    EXPECT_EQ(w.btnConnectSerial->text(), QStringLiteral("Disconnect"));
    EXPECT_TRUE(w.chkCommandMode->isChecked());
    EXPECT_EQ(peer.Lines(), QList<QByteArray> { "q" });
    EXPECT_EQ(StatusNow(), (Status { "Waiting for Command", "" }));
    // Not a complete connect: the page and the buttons stay.
    EXPECT_EQ(w.PageControl->currentWidget(), w.tabConnection);
    EXPECT_TRUE(w.btnSimpleConnect->isEnabled());
    EXPECT_FALSE(w.btnSimpleDisconnect->isEnabled());
}

TEST_F(CommandMode, SimpleConnectWithThePortAlreadyOpenOnlyTriesUsb)
{
    Open();
    ConsolePeer peer(pty);
    dialogs.BoxAnswers = { TMsgButton::Cancel };
    w.btnSimpleConnectClick();
    waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_EQ(peer.Received(), QByteArray()) << "command mode is not entered";
    EXPECT_FALSE(w.chkCommandMode->isChecked());
    EXPECT_TRUE(w.btnSimpleConnect->isEnabled());
    EXPECT_FALSE(w.btnSimpleDisconnect->isEnabled());
}

TEST_F(CommandMode, SimpleConnectStopsWhenThePortCannotOpen)
{
    w.ComPort->Port = QStringLiteral("/nonexistent/ttyVORLO");
    dialogs.BoxAnswers = { TMsgButton::Cancel, TMsgButton::OK };
    w.RunHandler([this] { w.btnSimpleConnectClick(); });
    ASSERT_EQ(dialogs.Boxes.size(), 2);
    EXPECT_TRUE(dialogs.Boxes[0].Text.startsWith(QStringLiteral("Could not connect to vorlo")));
    EXPECT_EQ(dialogs.Boxes[1].Caption, QStringLiteral("vorlo USB Frim"));
    EXPECT_EQ(dialogs.Boxes[1].Icon, TMsgIcon::Error);
    EXPECT_FALSE(w.ComPort->Connected());
    EXPECT_FALSE(w.chkCommandMode->isChecked());
    EXPECT_EQ(w.btnConnectSerial->text(), QStringLiteral("Connect"));
}

TEST_F(CommandMode, SimpleDisconnectLeavesCommandModeClosesThePortAndSwapsTheButtons)
{
    Open();
    AlreadyInCommandMode();
    w.btnSimpleConnect->setEnabled(false);
    w.btnSimpleDisconnect->setEnabled(true);
    w.PageControl->setCurrentWidget(w.tabFileList);
    ConsolePeer peer(pty, Silent);
    bool openWhenExitTyped = false;
    WhenSeen started([&] { return !peer.Lines().isEmpty(); },
                     [&] {
                         openWhenExitTyped = w.ComPort->Connected();
                         peer.Write("starting player\r\n");
                     });
    w.btnSimpleDisconnectClick();
    EXPECT_TRUE(openWhenExitTyped);
    EXPECT_EQ(peer.Lines(), QList<QByteArray> { "exit" });
    EXPECT_FALSE(w.ComPort->Connected());
    EXPECT_FALSE(w.chkCommandMode->isChecked());
    EXPECT_TRUE(w.btnSimpleConnect->isEnabled());
    EXPECT_FALSE(w.btnSimpleDisconnect->isEnabled());
    EXPECT_EQ(w.PageControl->currentWidget(), w.tabFileList) << "the page does not change";
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

TEST_F(CommandMode, SimpleDisconnectWithNothingOpenSwapsTheButtonsBack)
{
    ConsolePeer peer(pty);
    w.btnSimpleConnect->setEnabled(false);
    w.btnSimpleDisconnect->setEnabled(true);
    w.btnSimpleDisconnectClick();
    EXPECT_TRUE(w.btnSimpleConnect->isEnabled());
    EXPECT_FALSE(w.btnSimpleDisconnect->isEnabled());
    EXPECT_EQ(peer.Received(), QByteArray());
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

TEST_F(CommandMode, ClickOnTheBoxRunsTheHandler)
{
    Open();
    ConsolePeer peer(pty);
    // The rule enables the box only with both links up; a click needs it enabled.
    w.chkCommandMode->setEnabled(true);
    w.chkCommandMode->click();
    EXPECT_TRUE(w.chkCommandMode->isChecked());
    EXPECT_EQ(peer.Lines(), QList<QByteArray> { "q" });
    w.chkCommandMode->setEnabled(true);
    w.chkCommandMode->click();
    EXPECT_FALSE(w.chkCommandMode->isChecked());
    EXPECT_EQ(peer.Lines(), (QList<QByteArray> { "q", "exit" }));
    EXPECT_EQ(StatusNow(), (Status { "Waiting", "" }));
}

} // namespace
