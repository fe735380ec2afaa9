// The window's serial console channel on a pty that stands for the player's
// console: typing commands, waiting for a text, the log, line errors, opening
// and closing the port.

#include "support/windowaccess.h"
#include "consolepeer.h"
#include "consolewindow.h"

#include "app/frmVorloUSBTestUnit.h"
#include "platform/comport.h"
#include "support/scripteddialogs.h"
#include "support/support.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using A = TfrmVorloUSBTestAccess;
using vorlo::test::AskedBox;
using vorlo::test::ConsolePeer;
using vorlo::test::PtyPair;
using vorlo::test::ScopedRegistryDir;
using vorlo::test::ScriptedDialogs;
using vorlo::test::waitUntil;

const QByteArray Prompt = "vorlo:/vorlo/bin#";

QString Question(const QString& lowered)
{
    return QStringLiteral("I'm still waiting for \"") + lowered
        + QStringLiteral("\" on the serial console. Shall I continue waiting, or cancel?");
}

class ConsoleChannel : public vorlo::test::TConsoleWindowTest {
protected:
    // When the still-waiting question came (ms after the wait began), and
    // whether the console's "marker" had been taken in by then.
    struct TQuestions {
        QList<qint64> At;
        QList<bool> MarkerIn;
    };

    // With the given timeout, waits for a text that never comes while
    // "marker" arrives; the user answers Yes, then Cancel.
    TQuestions AskTwiceWhileWaitingForNever(const QString& timeout)
    {
        Open();
        w.edtSerialTimeout->setText(timeout);
        QElapsedTimer timer;
        TQuestions asked;
        dialogs.OnBox = [&](const AskedBox&) {
            asked.At << timer.elapsed();
            asked.MarkerIn << A::serialBuffer(w).contains("marker");
        };
        dialogs.BoxAnswers = { TMsgButton::Yes, TMsgButton::Cancel };
        pty.write("marker");
        timer.start();
        w.WaitForSerialText("never", 1);
        return asked;
    }


    // Writes to the console and waits until the window has taken it in.
    void Arrive(const QByteArray& bytes)
    {
        const QByteArray before = A::serialBuffer(w);
        pty.write(bytes);
        ASSERT_TRUE(waitUntil([&] { return A::serialBuffer(w) == before + bytes; }));
    }

    QStringList LogLines()
    {
        A::flushLog(w);
        QStringList lines;
        for (QTextBlock b = w.memSerialDebug->document()->begin(); b.isValid(); b = b.next())
            lines << b.text();
        if (lines == QStringList { QString() })
            lines.clear();
        return lines;
    }
};

TEST_F(ConsoleChannel, CommandGoesOutAsItsTextAndOneCarriageReturn)
{
    Open();
    const QByteArray commands[] = {
        "ls -lQ \"/drive0/fids/x1\" > /dev/usb",
        "",
        "echo \"File List Start\" > /dev/usb",
        "  spaced  ",
        "caf\xe9",
    };
    for (const QByteArray& command : commands) {
        SCOPED_TRACE(command.toStdString());
        w.SendSerialCommand(command);
        EXPECT_EQ(pty.read(int(command.size()) + 1, 5s), command + '\r');
        EXPECT_EQ(pty.read(1, 50ms), QByteArray()) << "nothing else is sent";
    }
}

TEST_F(ConsoleChannel, TypingOnAClosedPortEndsTheOperationQuietly)
{
    EXPECT_THROW(w.SendSerialCommand("ls"), EOperationAborted);
    Open();
    w.ComPort->SetConnected(false);
    EXPECT_THROW(w.SendSerialCommand("ls"), EOperationAborted);
    // Through the handler guard: no box.
    w.RunHandler([this] { w.SendSerialCommand("ls"); });
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

TEST_F(ConsoleChannel, WaitEndsWhenTheTextComesInUpperCase)
{
    Open();
    ConsolePeer peer(pty, [](const QByteArray&) { return QByteArray("file1\r\nVORLO:/VORLO/BIN# "); });
    QElapsedTimer timer;
    timer.start();
    w.SendSerialCommand("ls");
    w.WaitForSerialText(Prompt, 1);
    EXPECT_LT(timer.elapsed(), 20000) << "hung";
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
    EXPECT_EQ(A::serialBuffer(w), QByteArray());
    EXPECT_EQ(peer.Lines(), QList<QByteArray> { "ls" });
}

TEST_F(ConsoleChannel, TextSplitOverTwoArrivalsIsFoundOnceComplete)
{
    Open();
    bool waiting = true;
    QByteArray bufferBetween;
    bool waitingBetween = false;
    pty.write("echo\r\nvorlo:/vor");
    QTimer::singleShot(300, &w, [&] {
        bufferBetween = A::serialBuffer(w);
        waitingBetween = waiting;
        pty.write("lo/bin# ");
    });
    w.WaitForSerialText(Prompt, 1);
    waiting = false;
    EXPECT_EQ(bufferBetween, QByteArray("echo\r\nvorlo:/vor")) << "the first part came in on its own";
    EXPECT_TRUE(waitingBetween) << "the first part alone does not end the wait";
    EXPECT_EQ(A::serialBuffer(w), QByteArray());
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

TEST_F(ConsoleChannel, TextThatCameBeforeTheWaitEndsItWithoutAPause)
{
    Open();
    Arrive("\r\nvorlo:/vorlo/bin# ");
    bool eventsProcessed = false;
    QTimer::singleShot(0, &w, [&] { eventsProcessed = true; });
    w.WaitForSerialText(Prompt, 1);
    EXPECT_FALSE(eventsProcessed) << "the wait ended in its first pass, before any pause";
    EXPECT_EQ(A::serialBuffer(w), QByteArray());
    waitUntil([&] { return eventsProcessed; });
}

TEST_F(ConsoleChannel, WaitDropsTheWholeBufferAndLaterTextWaitsForTheNextWait)
{
    Open();
    ConsolePeer peer(pty, [](const QByteArray&) { return QByteArray("vorlo:/vorlo/bin# and text after it"); });
    w.SendSerialCommand("pwd");
    w.WaitForSerialText(Prompt, 1);
    EXPECT_EQ(A::serialBuffer(w), QByteArray()) << "the text after the match is dropped too";

    // Text that comes while no wait runs stays until the next wait ends.
    peer.Write("late text ");
    ASSERT_TRUE(waitUntil([&] { return A::serialBuffer(w) == "late text "; }));
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(A::serialBuffer(w), QByteArray("late text "));
    peer.Write("vorlo:/vorlo/bin# ");
    w.WaitForSerialText(Prompt, 1);
    EXPECT_EQ(A::serialBuffer(w), QByteArray());
}

TEST_F(ConsoleChannel, EmptyTextEndsOnlyThroughCancel)
{
    Open();
    w.edtSerialTimeout->setText(QStringLiteral("0"));
    pty.write("lots of console text vorlo:/vorlo/bin# starting player");
    dialogs.BoxAnswers = { TMsgButton::Yes, TMsgButton::Yes, TMsgButton::Cancel };
    w.WaitForSerialText("", 1);
    ASSERT_EQ(dialogs.Boxes.size(), 3);
    for (const AskedBox& box : dialogs.Boxes)
        EXPECT_EQ(box.Text, Question(QString()));
    EXPECT_EQ(A::serialBuffer(w), QByteArray());
}

TEST_F(ConsoleChannel, TimeoutZeroAsksAfterTheFirstPauseAndAfterEachFurtherOne)
{
    const TQuestions asked = AskTwiceWhileWaitingForNever(QStringLiteral("0"));
    ASSERT_EQ(asked.At.size(), 2);
    EXPECT_GE(asked.At[0], 500) << "one pause before the first question";
    EXPECT_TRUE(asked.MarkerIn[0]) << "the first pass processed the console's arrivals";
    EXPECT_GE(asked.At[1] - asked.At[0], 500) << "one pause after Yes";
}

TEST_F(ConsoleChannel, NegativeTimeoutAsksBeforeTheFirstPause)
{
    const TQuestions asked = AskTwiceWhileWaitingForNever(QStringLiteral("-1"));
    ASSERT_EQ(asked.At.size(), 2);
    EXPECT_FALSE(asked.MarkerIn[0]) << "asked before anything was taken in";
    EXPECT_TRUE(asked.MarkerIn[1]);
    EXPECT_GE(asked.At[1] - asked.At[0], 500) << "one pause after Yes";
}

TEST_F(ConsoleChannel, NegativeTimeoutWithTheTextAlreadyThereAsksNothing)
{
    Open();
    w.edtSerialTimeout->setText(QStringLiteral("-5"));
    Arrive("VORLO:/vorlo/bin# ");
    w.WaitForSerialText(Prompt, 2);
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

TEST_F(ConsoleChannel, EmptyOrNonNumericTimeoutWaitsLikeThirtySeconds)
{
    Open();
    for (const QString& timeout : { QString(), QStringLiteral("abc") }) {
        SCOPED_TRACE(timeout.toStdString());
        w.edtSerialTimeout->setText(timeout);
        QElapsedTimer timer;
        timer.start();
        // Past the point where "0" would have asked (after one pause).
        QTimer::singleShot(800, &w, [this] { pty.write("vorlo:/vorlo/bin# "); });
        w.WaitForSerialText(Prompt, 1);
        EXPECT_GE(timer.elapsed(), 800);
        EXPECT_TRUE(dialogs.Boxes.isEmpty());
    }
}

TEST_F(ConsoleChannel, TimeoutTooLargeRaisesOverflowBeforeTheFirstPass)
{
    Open();
    A::serialBuffer(w) = "kept text";
    w.edtSerialTimeout->setText(QStringLiteral("2000000000"));
    try {
        w.WaitForSerialText("kept", 2);
        ADD_FAILURE() << "no overflow error";
    } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "Integer overflow");
    }
    EXPECT_EQ(A::serialBuffer(w), QByteArray("kept text"));

    // The operation that waited stops with the standard error box.
    dialogs.BoxAnswers = { TMsgButton::OK };
    w.RunHandler([this] { w.WaitForSerialText("kept", 2); });
    ASSERT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_EQ(dialogs.Boxes[0].Text, QStringLiteral("Integer overflow"));
    EXPECT_EQ(dialogs.Boxes[0].Icon, TMsgIcon::Error);
    EXPECT_EQ(A::serialBuffer(w), QByteArray("kept text"));

    // Half of it fits with factor 1.
    w.edtSerialTimeout->setText(QStringLiteral("1000000000"));
    EXPECT_THROW(w.WaitForSerialText("kept", 2), std::overflow_error);
    w.WaitForSerialText("kept", 1);
    EXPECT_EQ(A::serialBuffer(w), QByteArray());
}

TEST_F(ConsoleChannel, QuestionQuotesTheLoweredText)
{
    Open();
    w.edtSerialTimeout->setText(QStringLiteral("0"));
    dialogs.BoxAnswers = { TMsgButton::Cancel };
    w.WaitForSerialText("Starting Player", 1);
    ASSERT_EQ(dialogs.Boxes.size(), 1);
    const AskedBox& box = dialogs.Boxes[0];
    EXPECT_EQ(box.Caption, QStringLiteral("Confirm"));
    EXPECT_EQ(box.Text, Question(QStringLiteral("starting player")));
    EXPECT_EQ(box.Icon, TMsgIcon::Question);
    EXPECT_EQ(box.Buttons, (QList<TMsgButton> { TMsgButton::Yes, TMsgButton::Cancel }));
}

TEST_F(ConsoleChannel, TextThatComesWhileTheQuestionIsOpenEndsTheWaitAfterYes)
{
    Open();
    w.edtSerialTimeout->setText(QStringLiteral("-1"));
    dialogs.OnBox = [this](const AskedBox&) { Arrive("vorlo:/vorlo/bin# "); };
    dialogs.BoxAnswers = { TMsgButton::Yes };
    w.WaitForSerialText(Prompt, 1);
    EXPECT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_EQ(A::serialBuffer(w), QByteArray());
}

TEST_F(ConsoleChannel, LostPortEndsTheWaitAndTheOperation)
{
    Open();
    dialogs.BoxAnswers = { TMsgButton::OK };
    QElapsedTimer timer;
    timer.start();
    QTimer::singleShot(200, &w, [this] { pty.closeMaster(); });
    w.WaitForSerialText(Prompt, 1);
    EXPECT_LT(timer.elapsed(), 20000) << "hung";
    EXPECT_FALSE(w.ComPort->Connected());
    ASSERT_TRUE(waitUntil([this] { return !dialogs.Boxes.isEmpty(); }));
    EXPECT_TRUE(dialogs.Boxes[0].Text.contains(QStringLiteral("was lost"))) << dialogs.Boxes[0].Text.toStdString();
    EXPECT_THROW(w.SendSerialCommand("ls"), EOperationAborted);
    EXPECT_EQ(dialogs.Boxes.size(), 1) << "the loss is reported once";
}

TEST_F(ConsoleChannel, InputQueuedBeforeThePortOpenedIsDiscarded)
{
    pty.write("stale boot messages vorlo:/vorlo/bin# ");
    QThread::msleep(100);
    Open();
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(A::serialBuffer(w), QByteArray());
    Arrive("fresh");
    EXPECT_EQ(A::serialBuffer(w), QByteArray("fresh"));
}

TEST_F(ConsoleChannel, LogShowsEachArrivalAsNewLines)
{
    Open();
    Arrive("abc\ndef");
    EXPECT_EQ(LogLines(), (QStringList { "abc", "def" }));

    // The player's CR LF reaches the buffer unchanged and ends one line in the log.
    A::serialBuffer(w).clear();
    Arrive("x\r\ny\r\n");
    EXPECT_EQ(A::serialBuffer(w), QByteArray("x\r\ny\r\n"));
    EXPECT_EQ(LogLines(), (QStringList { "abc", "def", "x", "y" }));

    // Each arrival starts a line of its own.
    Arrive("vorlo:/vorlo/bin# ");
    Arrive("ls");
    Arrive("50%\r60%");
    EXPECT_EQ(LogLines(), (QStringList { "abc", "def", "x", "y", "vorlo:/vorlo/bin# ", "ls", "50%", "60%" }));

    // The log does not touch the buffer, and "Clear" does not touch the buffer.
    w.btnDebugClearClick();
    EXPECT_EQ(LogLines(), QStringList());
    EXPECT_FALSE(A::serialBuffer(w).isEmpty());
}

TEST_F(ConsoleChannel, LogIsWrittenInBurstsWithoutAWait)
{
    Open();
    pty.write("one\n");
    QThread::msleep(20);
    waitUntil([this] { return !A::serialBuffer(w).isEmpty(); });
    pty.write("two\n");
    // The timer appends what has come without anybody flushing.
    ASSERT_TRUE(waitUntil([this] { return w.memSerialDebug->toPlainText().contains(QStringLiteral("two")); }));
    EXPECT_EQ(w.memSerialDebug->toPlainText(), QStringLiteral("one\ntwo"));
    EXPECT_TRUE(A::logPending(w).isEmpty());
}

TEST_F(ConsoleChannel, LogKeepsTheLastTenThousandLines)
{
    Open();
    QByteArray lines;
    for (int i = 0; i < 12000; ++i)
        lines += "line " + QByteArray::number(i) + "\r\n";
    // More than the pty holds: written from a thread while the window reads.
    std::thread writer([&] { pty.write(lines); });
    const bool all = waitUntil([&] { return A::serialBuffer(w).size() == lines.size(); });
    writer.join();
    ASSERT_TRUE(all);
    const QStringList shown = LogLines();
    EXPECT_LE(shown.size(), 10000);
    EXPECT_GE(shown.size(), 9000);
    EXPECT_EQ(shown.last(), QStringLiteral("line 11999"));
    EXPECT_EQ(A::serialBuffer(w), lines) << "the buffer itself has no limit";
}

TEST_F(ConsoleChannel, LogFollowsTheEndUnlessTheUserScrolledUpAndKeepsTheSelection)
{
    w.PageControl->setCurrentWidget(w.tabSerialDebug);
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
    EXPECT_EQ(w.memSerialDebug->textCursor().selectedText(), QStringLiteral("line 12"));
}

TEST_F(ConsoleChannel, LineErrorsAreListedInAPlainBox)
{
    Open();
    const QString head = QStringLiteral("The serial connection reported the following errors:\r\n");
    dialogs.BoxAnswers = { TMsgButton::OK, TMsgButton::OK };
    w.ComPortError(ceFrame | ceOverrun | ceTxFull);
    // The component's event reaches the handler too (queued, never inside the port's own signal).
    emit w.ComPort->OnError(ceTxFull);
    ASSERT_TRUE(waitUntil([this] { return dialogs.Boxes.size() == 2; }));
    EXPECT_EQ(dialogs.Boxes[0].Text, head + QStringLiteral("Frame\r\nOverrun\r\n"));
    EXPECT_EQ(dialogs.Boxes[0].Caption, QStringLiteral("vorlo USB Frim"));
    EXPECT_EQ(dialogs.Boxes[0].Icon, TMsgIcon::None);
    EXPECT_EQ(dialogs.Boxes[0].Buttons, QList<TMsgButton> { TMsgButton::OK });
    EXPECT_EQ(dialogs.Boxes[1].Text, head) << "transmit queue full alone: the first line only";
    EXPECT_TRUE(w.ComPort->Connected()) << "the port is not touched";
}

TEST_F(ConsoleChannel, ConnectButtonOpensAndClosesThePort)
{
    w.btnConnectSerialClick();
    EXPECT_TRUE(w.ComPort->Connected());
    EXPECT_EQ(w.btnConnectSerial->text(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(w.btnSetupSerial->isEnabled());
    EXPECT_FALSE(w.chkCommandMode->isEnabled()) << "the USB link is closed";

    w.btnConnectSerialClick();
    EXPECT_FALSE(w.ComPort->Connected());
    EXPECT_EQ(w.btnConnectSerial->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(w.btnSetupSerial->isEnabled());
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
}

TEST_F(ConsoleChannel, PortThatCannotOpenShowsTheErrorAndChangesNothing)
{
    w.ComPort->Port = QStringLiteral("/nonexistent/ttyVORLO");
    dialogs.BoxAnswers = { TMsgButton::OK };
    w.RunHandler([this] { w.btnConnectSerialClick(); });
    ASSERT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_EQ(dialogs.Boxes[0].Icon, TMsgIcon::Error);
    EXPECT_TRUE(dialogs.Boxes[0].Text.contains(QStringLiteral("/nonexistent/ttyVORLO")));
    EXPECT_FALSE(w.ComPort->Connected());
    EXPECT_EQ(w.btnConnectSerial->text(), QStringLiteral("Connect"));
}

TEST_F(ConsoleChannel, WhileClosingTheButtonLeavesCommandModeButDoesNotTouchThePort)
{
    // Closed port: stays closed.
    A::mode(w) = tmClosing;
    w.btnConnectSerialClick();
    EXPECT_FALSE(w.ComPort->Connected());

    // Open port with command mode on: "exit" is typed and awaited, the port stays open.
    Open();
    ConsolePeer peer(pty);
    w.chkCommandMode->setChecked(true);
    w.btnConnectSerialClick();
    EXPECT_EQ(peer.Lines(), QList<QByteArray> { "exit" });
    EXPECT_FALSE(w.chkCommandMode->isChecked());
    EXPECT_TRUE(w.ComPort->Connected());
    EXPECT_EQ(w.btnConnectSerial->text(), QStringLiteral("Connect")) << "the caption is not touched either";
}

TEST_F(ConsoleChannel, SetupPortStoresTheSettingsWhateverTheAnswer)
{
    ScopedRegistryDir own;
    for (const bool ok : { false, true }) {
        SCOPED_TRACE(ok);
        dialogs.OnComSetup = [ok](TComPort& port) {
            if (ok)
                port.BaudRate = TBaudRate::br9600;
            return ok;
        };
        w.btnSetupSerialClick();
        TComPort loaded;
        loaded.LoadSettings(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol"));
        EXPECT_EQ(loaded.Port, pty.slavePath());
        EXPECT_EQ(loaded.BaudRate, ok ? TBaudRate::br9600 : TBaudRate::br115200);
    }
    EXPECT_EQ(dialogs.ComSetupCount, 2);
}

} // namespace
