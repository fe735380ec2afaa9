// What the window shows of the serial console and command mode, on the real
// window with its port on a pty: the Serial Debug log, the connect captions,
// the Simple Connect buttons and the busy state, "Setup Port", the
// command-mode check box, the error boxes, and closing the window.

#include "support/windowaccess.h"

#include "app/frmVorloUSBTestUnit.h"
#include "platform/comport.h"
#include "platform/registry.h"
#include "session/filelistmodel.h"
#include "session/session.h"
#include "support/consolepeer.h"
#include "support/scripteddialogs.h"
#include "support/support.h"
#include "usb/comVorloUSB.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QThread>
#include <QTreeView>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>

// Texts show as text in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using namespace std::chrono_literals;
using A = TfrmVorloUSBTestAccess;
using vorlo::test::ConsolePeer;
using vorlo::test::PtyPair;
using vorlo::test::ScopedRegistryDir;
using vorlo::test::ScriptedDialogs;
using vorlo::test::waitUntil;
using vorlo::test::WhenSeen;

// Drives the real window over pseudo-terminals: the fixture points the window's port at one end of
// a pty, and the test plays the player at the other, writing bytes itself or through a ConsolePeer
// that records typed lines and answers them. What arrives collects in the session's buffer and,
// separately, in a log that reaches the editor in bursts, so tests flush it before reading.
// Message boxes take their answers from a script. Handlers that block are met with WhenSeen, whose
// action runs once its condition holds, while the handler still waits. Silent is the answer
// function for peers that must not reply by themselves.
QByteArray Silent(const QByteArray&) { return {}; }

class ConsoleWindow : public ::testing::Test {
protected:
    // Only names the port and leaves it closed, because several tests check the opening itself. A
    // failed assertion here makes gtest skip the test body.
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        w.ComPort->Port = pty.slavePath();
    }

    // Opens the port through the session, as the Connect button does.
    void Open()
    {
        ASSERT_TRUE(w.Session->ConnectSerial());
        ASSERT_TRUE(w.ComPort->Connected());
    }

    // Writes to the console and waits until the session has taken it in.
    void Arrive(const QByteArray& bytes)
    {
        // Waits for the old content plus exactly these bytes, so the buffer must not be changed by
        // anything else meanwhile. With "abc" in the buffer and "ls" arriving, it returns once the
        // buffer reads "abcls".
        const QByteArray before = A::serialBuffer(w);
        pty.write(bytes);
        ASSERT_TRUE(waitUntil([&] { return A::serialBuffer(w) == before + bytes; }));
    }

    // Reads the log as one string per text block. The flush comes first because arrivals wait for
    // the timer before they reach the editor.
    QStringList LogLines()
    {
        A::flushLog(w);
        QStringList lines;
        for (QTextBlock b = w.memSerialDebug->document()->begin(); b.isValid(); b = b.next())
            lines << b.text();
        // An empty document still has one empty block, so a list with a single empty string stands
        // for no lines at all.
        if (lines == QStringList { QString() })
            lines.clear();
        return lines;
    }

    // Joins both status panels so that one comparison covers them: "Waiting | " means that the
    // second panel is empty.
    QString StatusNow() const { return w.StatusPanel0->text() + QStringLiteral(" | ") + w.StatusPanel1->text(); }

    // Every control that could start an operation or change a link, by name.
    QList<QWidget*> OperationControls() const
    {
        // The order matters: the expected lists in the tests name the enabled controls in this
        // sequence.
        return { w.btnSearch,        w.btnGetFileSizes,     w.btnGetSelected, w.btnGetConfigIni,
                 w.btnSetConfig,     w.chkCommandMode,      w.btnSimpleConnect, w.btnSimpleDisconnect,
                 w.btnConnectUSB,    w.btnConnectSerial,    w.chkWindows2000, w.btnSetupSerial };
    }

    // Returns names instead of a count, so a failure tells which control was wrong. Controls on
    // tab pages that are not shown count as well.
    QStringList EnabledOperationControls() const
    {
        QStringList enabled;
        for (const QWidget* control : OperationControls())
            if (control->isEnabled())
                enabled << control->objectName();
        return enabled;
    }

    // Members are constructed in this order and destroyed in reverse, so the registry directory
    // and the scripted dialogs are in place before the window is built and outlive it.
    ScopedRegistryDir registry;
    ScriptedDialogs dialogs;
    PtyPair pty;
    TfrmVorloUSBTest w;
};

// ---------------------------------------------------------------------------
// The Serial Debug log

TEST_F(ConsoleWindow, LogShowsEachArrivalAsNewLines)
{
    Open();
    Arrive("abc\ndef");
    // "def" has no line break yet, but the log shows it without waiting for one.
    EXPECT_EQ(LogLines(), (QStringList { "abc", "def" }));

    // The player's CR LF reaches the buffer unchanged and ends one line in the log.
    A::setSerialBuffer(w, QByteArray());
    Arrive("x\r\ny\r\n");
    // The buffer was emptied before this arrival and so holds nothing else, while the log still
    // has the earlier lines.
    EXPECT_EQ(A::serialBuffer(w), QByteArray("x\r\ny\r\n"));
    EXPECT_EQ(LogLines(), (QStringList { "abc", "def", "x", "y" }));

    // Each arrival starts a line of its own.
    Arrive("vorlo:/vorlo/bin# ");
    // The prompt before it ended without a line break, and "ls" still must not be joined to it.
    Arrive("ls");
    // A lone CR separates lines too, so a progress text that overwrites itself on a terminal
    // becomes "50%" and "60%" here.
    Arrive("50%\r60%");
    EXPECT_EQ(LogLines(), (QStringList { "abc", "def", "x", "y", "vorlo:/vorlo/bin# ", "ls", "50%", "60%" }));

    // The log does not touch the buffer, and "Clear" does not touch the buffer.
    w.btnDebugClearClick();
    EXPECT_EQ(LogLines(), QStringList());
    EXPECT_FALSE(A::serialBuffer(w).isEmpty());
}

TEST_F(ConsoleWindow, LogIsWrittenInBurstsWithoutAWait)
{
    Open();
    pty.write("one\n");
    // Sleeping does not run the event loop; the bytes are taken in during the wait that follows.
    QThread::msleep(20);
    // The first text must be in the buffer before the second is written, so that they are separate
    // arrivals.
    waitUntil([this] { return !A::serialBuffer(w).isEmpty(); });
    pty.write("two\n");
    // The timer appends what has come without anybody flushing.
    ASSERT_TRUE(waitUntil([this] { return w.memSerialDebug->toPlainText().contains(QStringLiteral("two")); }));
    // The final line break ends "two" and does not open an empty third line.
    EXPECT_EQ(w.memSerialDebug->toPlainText(), QStringLiteral("one\ntwo"));
    EXPECT_TRUE(A::logPending(w).isEmpty());
}

TEST_F(ConsoleWindow, LogKeepsTheLastTenThousandLines)
{
    Open();
    QByteArray lines;
    // 12000 lines are 2000 more than the log may keep, so the oldest have to go.
    for (int i = 0; i < 12000; ++i)
        lines += "line " + QByteArray::number(i) + "\r\n";
    // More than the pty holds: written from a thread while the window reads.
    std::thread writer([&] { pty.write(lines); });
    const bool all = waitUntil([&] { return A::serialBuffer(w).size() == lines.size(); });
    // Joined before the assertion: ASSERT_TRUE returns on failure, and destroying a thread that is
    // still joinable ends the whole program.
    writer.join();
    ASSERT_TRUE(all);
    const QStringList shown = LogLines();
    // A range instead of an exact count: the log may drop old lines in larger steps, as long as
    // between 9000 and 10000 remain.
    EXPECT_LE(shown.size(), 10000);
    EXPECT_GE(shown.size(), 9000);
    // Counting starts at 0, so 11999 is the newest of the 12000 lines and the ones dropped came
    // from the front.
    EXPECT_EQ(shown.last(), QStringLiteral("line 11999"));
    EXPECT_EQ(A::serialBuffer(w), lines) << "the buffer itself has no limit";
}

TEST_F(ConsoleWindow, LogFollowsTheEndUnlessTheUserScrolledUpAndKeepsTheSelection)
{
    w.PageControl->setCurrentWidget(w.tabSerialDebug);
    // The editor must have something to scroll, hence the current page and a window too small for
    // 200 lines. The assertion on the bar's maximum confirms it before the positions are compared.
    w.resize(408, 388);
    Open();
    QByteArray many;
    for (int i = 0; i < 200; ++i)
        many += "line " + QByteArray::number(i) + "\n";
    Arrive(many);
    A::flushLog(w);
    QScrollBar* bar = w.memSerialDebug->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "follows the end";

    // The user scrolls up and selects some text: further text changes neither.
    QTextCursor cursor(w.memSerialDebug->document()->findBlockByNumber(12));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    w.memSerialDebug->setTextCursor(cursor);
    // Set after the cursor, so the view stands at 10 whatever placing the cursor did to it.
    bar->setValue(10);
    Arrive("more\nand more\n");
    A::flushLog(w);
    EXPECT_EQ(bar->value(), 10);
    EXPECT_EQ(w.memSerialDebug->textCursor().selectedText(), QStringLiteral("line 12"));

    // Back at the end, it follows again.
    bar->setValue(bar->maximum());
    Arrive("last\n");
    A::flushLog(w);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Following the end scrolls the view but leaves the user's cursor and selection where they
    // were.
    EXPECT_EQ(w.memSerialDebug->textCursor().selectedText(), QStringLiteral("line 12"));
}

// ---------------------------------------------------------------------------
// Errors that end a handler

TEST_F(ConsoleWindow, TypingOnAClosedPortShowsNoBox)
{
    // Uses RunHandler like the tests that expect an error box, so an error box caused by the
    // closed port would show up in the list.
    w.RunHandler([this] { w.Session->SendSerialCommand("ls"); });
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

TEST_F(ConsoleWindow, WaitLimitOverflowIsShownInTheStandardErrorBox)
{
    Open();
    A::setSerialBuffer(w, "kept text");
    // 2000000000 still fits a signed 32-bit integer, whose limit is 2147483647, so the field's own
    // number is valid and the overflow arises when the wait limit is calculated from it.
    w.edtSerialTimeout->setText(QStringLiteral("2000000000"));
    dialogs.BoxAnswers = { TMsgButton::OK };
    // The awaited text is already in the buffer, yet the error still comes: the limit is worked
    // out even when there would be nothing to wait for.
    w.RunHandler([this] { w.Session->WaitForSerialText("kept", 2); });
    ASSERT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_EQ(dialogs.Boxes[0].Text, QStringLiteral("Integer overflow"));
    EXPECT_EQ(dialogs.Boxes[0].Icon, TMsgIcon::Error);
    EXPECT_EQ(A::serialBuffer(w), QByteArray("kept text"));
}

TEST_F(ConsoleWindow, PortThatCannotOpenShowsTheErrorAndChangesNothing)
{
    // Replaces the pty's name from SetUp with a path that does not exist, so opening fails.
    w.ComPort->Port = QStringLiteral("/nonexistent/ttyVORLO");
    dialogs.BoxAnswers = { TMsgButton::OK };
    w.RunHandler([this] { w.btnConnectSerialClick(); });
    ASSERT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_EQ(dialogs.Boxes[0].Caption, QStringLiteral("vorlo USB Frim"));
    EXPECT_EQ(dialogs.Boxes[0].Icon, TMsgIcon::Error);
    EXPECT_TRUE(dialogs.Boxes[0].Text.contains(QStringLiteral("/nonexistent/ttyVORLO")));
    EXPECT_FALSE(w.ComPort->Connected());
    EXPECT_EQ(w.btnConnectSerial->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(w.btnConnectSerial->isEnabled());
}

// ---------------------------------------------------------------------------
// The port's controls

TEST_F(ConsoleWindow, ConnectButtonShowsThePortsStateAndClosingLeavesCommandModeFirst)
{
    // The same handler opens and closes: it opens the port here, and the second call further down
    // closes it.
    w.btnConnectSerialClick();
    EXPECT_TRUE(w.ComPort->Connected());
    EXPECT_EQ(w.btnConnectSerial->text(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(w.btnSetupSerial->isEnabled());
    EXPECT_EQ(w.btnSetupSerial->toolTip().toStdString(),
              "Close the serial port to change its settings (Disconnect under Serial Port on the Connection page)");
    EXPECT_FALSE(w.chkCommandMode->isEnabled()) << "the USB link is closed";
    EXPECT_EQ(w.chkCommandMode->toolTip().toStdString(),
              "Connect the USB link first (Connect under Usb Port on the Connection page)");

    // Sets the session's flag directly, so nothing is typed for entering command mode and "exit"
    // is the only line the peer should record. ShowState then brings the check box in line with
    // the flag.
    A::commandMode(*w.Session) = true;
    A::view(w).ShowState();
    EXPECT_TRUE(w.chkCommandMode->isChecked());
    ConsolePeer peer(pty, Silent);
    // Closing types "exit" and then waits for the player's starting text. The reply has to be
    // armed before the click, because the click does not return until the wait is over.
    WhenSeen started([&] { return !peer.Lines().isEmpty(); }, [&] { peer.Write("starting player\r\n"); });
    w.btnConnectSerialClick();
    EXPECT_EQ(peer.Lines(), QList<QByteArray> { "exit" });
    EXPECT_FALSE(w.ComPort->Connected());
    EXPECT_FALSE(w.chkCommandMode->isChecked());
    EXPECT_EQ(w.btnConnectSerial->text(), QStringLiteral("Connect"));
    EXPECT_EQ(StatusNow(), QStringLiteral("Waiting | "));
    EXPECT_TRUE(w.btnSetupSerial->isEnabled());
    EXPECT_TRUE(w.btnSetupSerial->toolTip().isEmpty());
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

TEST_F(ConsoleWindow, SetupPortStoresTheSettingsWhateverTheAnswer)
{
    ScopedRegistryDir own;
    // Cancel comes first on purpose: both rounds use the same ComPort, and 9600 set by an OK round
    // would still be there in a later Cancel round.
    for (const bool ok : { false, true }) {
        SCOPED_TRACE(ok);
        // Takes the place of the setup dialog: it changes the port as a user would and returns the
        // answer.
        dialogs.OnComSetup = [ok](TComPort& port) {
            if (ok)
                port.BaudRate = TBaudRate::br9600;
            return ok;
        };
        w.btnSetupSerialClick();
        // A second component reads the settings back, so the check sees what was stored and not
        // what the window's port holds in memory.
        TComPort loaded;
        loaded.LoadSettings(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol"));
        EXPECT_EQ(loaded.Port, pty.slavePath());
        EXPECT_EQ(loaded.BaudRate, ok ? TBaudRate::br9600 : TBaudRate::br115200);
    }
    EXPECT_EQ(dialogs.ComSetupCount, 2);
}

TEST_F(ConsoleWindow, ClickOnTheCommandModeBoxRunsItsHandler)
{
    Open();
    ConsolePeer peer(pty);
    // The rule enables the box only with both links up; a click needs it enabled.
    w.chkCommandMode->setEnabled(true);
    w.chkCommandMode->click();
    EXPECT_TRUE(w.chkCommandMode->isChecked());
    // Ticking the box types "q" to the player, and unticking it further down types "exit".
    EXPECT_EQ(peer.Lines(), QList<QByteArray> { "q" });
    EXPECT_EQ(StatusNow(), QStringLiteral("Waiting for Command | "));
    // The USB link is closed, so the rule leaves the operations off.
    EXPECT_FALSE(w.chkCommandMode->isEnabled());
    EXPECT_FALSE(w.btnSearch->isEnabled());

    // The first click ended with the rule switching the box off again, and click() does nothing on
    // a disabled button.
    w.chkCommandMode->setEnabled(true);
    w.chkCommandMode->click();
    EXPECT_FALSE(w.chkCommandMode->isChecked());
    EXPECT_EQ(peer.Lines(), (QList<QByteArray> { "q", "exit" }));
    EXPECT_EQ(StatusNow(), QStringLiteral("Waiting | "));
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

// ---------------------------------------------------------------------------
// Simple Connect

TEST_F(ConsoleWindow, SimpleConnectWithoutUsbLeavesThePageAndTheButtons)
{
    // The registry gets no USB device for this test, so the serial half of Simple Connect succeeds
    // and the USB half cannot.
    ConsolePeer peer(pty);
    w.PageControl->setCurrentWidget(w.tabConnection);
    dialogs.BoxAnswers = { TMsgButton::Cancel };
    w.btnSimpleConnectClick();
    ASSERT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_TRUE(dialogs.Boxes[0].Text.startsWith(QStringLiteral("Could not connect to vorlo")));
    // The serial half is not undone: "q" was typed, the port stays open and command mode stays on,
    // although the connect as a whole failed.
    EXPECT_EQ(peer.Lines(), QList<QByteArray> { "q" });
    EXPECT_EQ(w.btnConnectSerial->text(), QStringLiteral("Disconnect"));
    EXPECT_EQ(w.btnConnectUSB->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(w.chkCommandMode->isChecked());
    EXPECT_EQ(w.PageControl->currentWidget(), w.tabConnection);
    EXPECT_TRUE(w.btnSimpleConnect->isEnabled());
    EXPECT_FALSE(w.btnSimpleDisconnect->isEnabled());
}

TEST_F(ConsoleWindow, SimpleConnectThatCannotOpenThePortShowsBothBoxes)
{
    w.ComPort->Port = QStringLiteral("/nonexistent/ttyVORLO");
    // One answer for each expected box, in order: Simple Connect's own message first, then the
    // error that ended the handler.
    dialogs.BoxAnswers = { TMsgButton::Cancel, TMsgButton::OK };
    w.RunHandler([this] { w.btnSimpleConnectClick(); });
    // An assertion, because the lines below index into the list.
    ASSERT_EQ(dialogs.Boxes.size(), 2);
    EXPECT_TRUE(dialogs.Boxes[0].Text.startsWith(QStringLiteral("Could not connect to vorlo")));
    EXPECT_EQ(dialogs.Boxes[1].Caption, QStringLiteral("vorlo USB Frim"));
    EXPECT_EQ(dialogs.Boxes[1].Icon, TMsgIcon::Error);
    EXPECT_TRUE(dialogs.Boxes[1].Text.contains(QStringLiteral("/nonexistent/ttyVORLO")));
    EXPECT_FALSE(w.chkCommandMode->isChecked());
    EXPECT_EQ(w.btnConnectSerial->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(w.btnSimpleConnect->isEnabled()) << "the busy state is over";
    EXPECT_FALSE(w.btnSimpleDisconnect->isEnabled());
}

TEST_F(ConsoleWindow, CompleteSimpleConnectDisablesEveryOperationControlWhileItRunsThenShowsTheFileList)
{
    // A second pty stands for the USB link; its name is written to the registry, where the window
    // finds the device.
    PtyPair usb;
    ASSERT_TRUE(usb.ok());
    registry.writePlayerUsb(usb.slavePath());
    // What would enable every operation control once both links and command
    // mode are up: an entry with its size, selected, and text in the editor.
    w.FileList->Add({ "1230", "1234", "Blue", "/drive0/fids/1230" });
    w.ListViewFiles->selectionModel()->select(w.FileList->index(0, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w.memConfigIni->setPlainText(QStringLiteral("volume=3"));
    w.PageControl->setCurrentWidget(w.tabConnection);

    ConsolePeer peer(pty, Silent);
    // An empty list is the expected result, so the start value must not be empty: if the action
    // never ran, "not seen" would remain and fail the test.
    QStringList enabledWhileRunning { QStringLiteral("not seen") };
    // This status marks the point where "q" has been typed and the handler waits for the prompt,
    // the middle of the operation.
    WhenSeen prompt([&] { return StatusNow() == "Command Mode | Closing Player"; },
                    [&] {
                        // Taken before the prompt is written, since the prompt lets the operation
                        // run on and enable the controls again.
                        enabledWhileRunning = EnabledOperationControls();
                        // The peer's own thread may not have read the line yet.
                        peer.WaitForLines(1);
                        peer.Write("vorlo:/vorlo/bin# ");
                    });
    w.btnSimpleConnectClick();
    EXPECT_EQ(enabledWhileRunning, QStringList());
    EXPECT_EQ(peer.Lines(), QList<QByteArray> { "q" });
    EXPECT_TRUE(dialogs.Boxes.isEmpty());

    EXPECT_EQ(w.PageControl->currentWidget(), w.tabFileList);
    EXPECT_EQ(w.btnConnectUSB->text(), QStringLiteral("Disconnect"));
    EXPECT_EQ(w.btnConnectSerial->text(), QStringLiteral("Disconnect"));
    EXPECT_TRUE(w.chkCommandMode->isChecked());
    // Each control is back in its normal state: Simple Connect off while the
    // connect stands, "Setup Port" off while the port is open.
    EXPECT_EQ(EnabledOperationControls(),
              (QStringList { "btnSearch", "btnGetFileSizes", "btnGetSelected", "btnGetConfigIni", "btnSetConfig",
                             "chkCommandMode", "btnSimpleDisconnect", "btnConnectUSB", "btnConnectSerial",
                             "chkWindows2000" }));

    // Simple Disconnect: the buttons swap back, the page stays.
    peer.SetAnswer(ConsolePeer::DefaultAnswer);
    // The peer was silent until now. With its default answers back, the "exit" typed by this
    // disconnect gets its reply without a WhenSeen.
    w.btnSimpleDisconnectClick();
    EXPECT_EQ(peer.Lines(), (QList<QByteArray> { "q", "exit" }));
    EXPECT_EQ(w.PageControl->currentWidget(), w.tabFileList);
    EXPECT_EQ(w.btnConnectUSB->text(), QStringLiteral("Connect"));
    EXPECT_EQ(w.btnConnectSerial->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(w.chkCommandMode->isChecked());
    // The selected entry and the editor's text are still there, but without the links they no
    // longer enable anything.
    EXPECT_EQ(EnabledOperationControls(),
              (QStringList { "btnSimpleConnect", "btnConnectUSB", "btnConnectSerial", "chkWindows2000",
                             "btnSetupSerial" }));
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

TEST_F(ConsoleWindow, AfterSimpleConnectTheAdvancedButtonsLeaveSimpleConnectOffUntilSimpleDisconnect)
{
    PtyPair usb;
    ASSERT_TRUE(usb.ok());
    registry.writePlayerUsb(usb.slavePath());
    ConsolePeer peer(pty);
    w.btnSimpleConnectClick();
    ASSERT_TRUE(w.Session->SimpleConnected());

    // Both links are open at this point, so these two handlers act as Disconnect.
    w.btnConnectUSBClick();
    w.btnConnectSerialClick();
    EXPECT_EQ(peer.Lines(), (QList<QByteArray> { "q", "exit" }));
    EXPECT_FALSE(w.VorloUSB->Connected());
    EXPECT_FALSE(w.ComPort->Connected());
    // Simple Connect's state is separate from the links: closing both by hand does not end it, and
    // only Simple Disconnect swaps the buttons back.
    EXPECT_FALSE(w.btnSimpleConnect->isEnabled());
    EXPECT_TRUE(w.btnSimpleDisconnect->isEnabled());

    // Nothing is left to close; the buttons swap back.
    w.btnSimpleDisconnectClick();
    // Still the same two lines: command mode was left when the port closed, so no second "exit" is
    // typed.
    EXPECT_EQ(peer.Lines().size(), 2);
    EXPECT_TRUE(w.btnSimpleConnect->isEnabled());
    EXPECT_FALSE(w.btnSimpleDisconnect->isEnabled());
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

// ---------------------------------------------------------------------------
// Closing the window

TEST_F(ConsoleWindow, ClosingTheWindowLeavesCommandModeBeforeThePortCloses)
{
    Open();
    A::commandMode(*w.Session) = true;
    ConsolePeer peer(pty, Silent);
    bool openWhenExitTyped = false;
    // The first line typed is "exit". At that moment the action notes whether the port is still
    // open, then sends the text the close waits for.
    WhenSeen started([&] { return !peer.Lines().isEmpty(); },
                     [&] {
                         openWhenExitTyped = w.ComPort->Connected();
                         peer.Write("starting player\r\n");
                     });
    // No operation is running, so the close is accepted at once and has left command mode by the
    // time it returns.
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(started.Done()) << "the starting text was awaited";
    EXPECT_TRUE(openWhenExitTyped);
    EXPECT_EQ(peer.Lines(), QList<QByteArray> { "exit" });
    EXPECT_FALSE(w.ComPort->Connected());
    EXPECT_TRUE(A::closed(w));
}

TEST_F(ConsoleWindow, WindowClosedDuringAnOperationsWaitEndsTheOperationQuietly)
{
    // Shown as the user has it: the port settings stored once, so they load.
    w.StorePortSettings();
    w.show();
    ASSERT_TRUE(A::settingsLoaded(w));
    Open();
    A::commandMode(*w.Session) = true;
    A::view(w).ShowState();
    w.edtSearchFor->setText(QStringLiteral("x"));
    // The player never answers the grep; "exit" is answered below.
    ConsolePeer peer(pty, [](const QByteArray& line) {
        // An empty answer means silence, so the search hangs in its wait for grep, while the
        // "echo" before it gets a prompt and lets the search go on.
        if (line.startsWith("grep") || line == "exit")
            return QByteArray();
        return QByteArray("vorlo:/vorlo/bin# ");
    });
    // The start values of these flags are the opposite of what is expected, so an action that
    // never ran fails the test.
    bool acceptedDuringTheWait = true;
    bool closingDuringTheWait = false;
    QString savedDuringTheWait;
    // The search types two lines, "echo" and then "grep", so the second one means that the wait
    // under test has begun.
    WhenSeen grep([&] { return peer.Lines().size() == 2; },
                  [&] {
                      // Called from inside the search's own wait, with btnSearchClick still on the
                      // stack. The window therefore refuses the close for now and only notes that
                      // it is closing.
                      acceptedDuringTheWait = w.close();
                      closingDuringTheWait = w.Session->Closing();
                      TRegistry own(TRootKey::HKEY_CURRENT_USER);
                      if (own.OpenKey(QStringLiteral("Software\\Marvolen\\vorloFrim"), false))
                          savedDuringTheWait = own.ReadString(QStringLiteral("SearchFor"));
                  });
    bool searchReturned = false;
    bool searchReturnedWhenExitTyped = false;
    bool openWhenExitTyped = false;
    // The third line is the "exit" of the resumed close.
    WhenSeen started([&] { return peer.Lines().size() == 3; },
                     [&] {
                         // Copies the flag at the moment "exit" is seen. It is set only after
                         // btnSearchClick has returned, so true proves the order of the two.
                         searchReturnedWhenExitTyped = searchReturned;
                         openWhenExitTyped = w.ComPort->Connected();
                         peer.Write("starting player\r\n");
                     });

    w.btnSearchClick();
    searchReturned = true;
    EXPECT_TRUE(grep.Done());
    EXPECT_FALSE(acceptedDuringTheWait) << "the close waits for the operation's end";
    EXPECT_TRUE(closingDuringTheWait);
    EXPECT_EQ(savedDuringTheWait, QStringLiteral("x")) << "the settings are saved when the close begins";
    EXPECT_FALSE(A::closed(w));
    EXPECT_TRUE(w.isVisible());

    // The close goes on by itself once the search has ended.
    ASSERT_TRUE(waitUntil([this] { return A::closed(w); }));
    EXPECT_TRUE(started.Done());
    EXPECT_TRUE(searchReturnedWhenExitTyped) << "command mode is left only after the search stopped";
    EXPECT_TRUE(openWhenExitTyped);
    // The whole list is compared, so any further command from the interrupted search would show
    // between "grep" and "exit".
    EXPECT_EQ(peer.Lines(), (QList<QByteArray> { "echo \"File List Start\" > /dev/usb",
                                                 "grep -i \"title=x\" /drive0/fids/*1 > /dev/usb", "exit" }))
        << "the search typed nothing after its interrupted wait";
    EXPECT_FALSE(w.ComPort->Connected());
    EXPECT_FALSE(w.Session->Busy());
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

} // namespace
