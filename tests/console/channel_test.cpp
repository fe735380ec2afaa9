// The session's serial console channel on a pty that stands for the player's
// console: typing commands, waiting for a text, line errors, a lost port,
// opening and closing the port.

#include "consolesession.h"

#include "platform/comport.h"
#include "session/session.h"
#include "support/consolepeer.h"
#include "support/scriptedview.h"
#include "support/sessionaccess.h"
#include "support/support.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using A = TVorloSessionAccess;
using vorlo::test::AskedBox;
using vorlo::test::ConsolePeer;
using vorlo::test::processEventsFor;
using vorlo::test::waitUntil;
using vorlo::test::WhenSeen;

// Without the trailing space that the console sends after it, so the wait can end as soon as the #
// is in.
const QByteArray Prompt = "vorlo:/vorlo/bin#";

// The expected text is spelled out here instead of being taken from the session's code, so a
// change of wording is noticed. The caller passes the text already in lower case.
QString Question(const QString& lowered)
{
    return QStringLiteral("I'm still waiting for \"") + lowered
        + QStringLiteral("\" on the serial console. Shall I continue waiting, or cancel?");
}

// The fixture supplies the session s, the scripted view and the pty. What a test writes to the pty
// reaches the session only when events run, so tests either wait for it or let the session's own
// wait take it in.
class ConsoleChannel : public vorlo::test::TConsoleSessionTest {
protected:
    // When the still-waiting question came (ms after the wait began), whether
    // the console's "marker" had been taken in by then, and how the wait ended.
    struct TQuestions {
        // Both lists grow by one entry per question, so the same index in each belongs to the same
        // box.
        QList<qint64> At;
        QList<bool> MarkerIn;
        // Starts as the result that the callers do not expect, so a wait that never set it cannot
        // pass.
        TWaitResult Result = TWaitResult::wrSeen;
    };

    // With the given timeout, waits for a text that never comes while
    // "marker" arrives; the user answers Yes, then Cancel.
    TQuestions AskTwiceWhileWaitingForNever(const QString& timeout)
    {
        Open();
        view.SerialTimeout = timeout;
        QElapsedTimer timer;
        TQuestions asked;
        view.OnBox = [&](const AskedBox&) {
            asked.At << timer.elapsed();
            asked.MarkerIn << A::serialBuffer(s).contains("marker");
        };
        // The answers are used in order: Yes makes the wait go on to a second question, Cancel
        // ends it.
        view.BoxAnswers = { TMsgButton::Yes, TMsgButton::Cancel };
        // Written before the wait but not yet taken in, because no events run in between. Whether
        // the first question finds it in the buffer therefore tells if a pause came before that
        // question.
        pty.write("marker");
        timer.start();
        asked.Result = s.WaitForSerialText("never", 1);
        return asked;
    }
};

// The bytes go out untouched: outer spaces stay, the Latin-1 byte is not recoded, and an empty
// command still sends its carriage return.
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
        s.SendSerialCommand(command);
        EXPECT_EQ(pty.read(int(command.size()) + 1, 5s), command + '\r');
        // The short second read would catch a line feed or an echo sent after the carriage return.
        EXPECT_EQ(pty.read(1, 50ms), QByteArray()) << "nothing else is sent";
    }
}

// Covers a port that was never opened and one that was closed again; both end with the same
// exception and no box.
TEST_F(ConsoleChannel, TypingOnAClosedPortEndsTheOperationQuietly)
{
    EXPECT_THROW(s.SendSerialCommand("ls"), EOperationAborted);
    Open();
    s.ComPort->SetConnected(false);
    EXPECT_THROW(s.SendSerialCommand("ls"), EOperationAborted);
    // An operation that types on the closed port ends there, and with it the busy state.
    EXPECT_THROW(s.SetCommandMode(true), EOperationAborted);
    // The exception has to clear the busy state on its way out, or the session would refuse later
    // work.
    EXPECT_FALSE(s.Busy());
    EXPECT_TRUE(view.Boxes.isEmpty());
}

// The match ignores case: the prompt is given in lower case and the console answers in capitals.
TEST_F(ConsoleChannel, WaitEndsWhenTheTextComesInUpperCase)
{
    Open();
    ConsolePeer peer(pty, [](const QByteArray&) { return QByteArray("file1\r\nVORLO:/VORLO/BIN# "); });
    QElapsedTimer timer;
    timer.start();
    s.SendSerialCommand("ls");
    EXPECT_EQ(s.WaitForSerialText(Prompt, 1), TWaitResult::wrSeen);
    // A loose limit, meant to tell a hang from a slow machine and not to measure the wait.
    EXPECT_LT(timer.elapsed(), 20000) << "hung";
    EXPECT_TRUE(view.Boxes.isEmpty());
    EXPECT_EQ(A::serialBuffer(s), QByteArray());
    EXPECT_EQ(peer.Lines(), QList<QByteArray> { "ls" });
}

// The search has to run over the collected buffer and not over each arrival, since neither
// "vorlo:/vor" nor "lo/bin# " holds the prompt alone.
TEST_F(ConsoleChannel, TextSplitOverTwoArrivalsIsFoundOnceComplete)
{
    Open();
    bool waiting = true;
    QByteArray bufferBetween;
    bool waitingBetween = false;
    pty.write("echo\r\nvorlo:/vor");
    // The timer can fire during the wait only because the wait runs events in its pauses. It
    // records the state between the two parts and then sends the second.
    QTimer::singleShot(300, &s, [&] {
        bufferBetween = A::serialBuffer(s);
        waitingBetween = waiting;
        pty.write("lo/bin# ");
    });
    EXPECT_EQ(s.WaitForSerialText(Prompt, 1), TWaitResult::wrSeen);
    // Cleared only once the wait has returned, so a true value seen by the timer proves that it
    // fired inside the wait.
    waiting = false;
    EXPECT_EQ(bufferBetween, QByteArray("echo\r\nvorlo:/vor")) << "the first part came in on its own";
    EXPECT_TRUE(waitingBetween) << "the first part alone does not end the wait";
    EXPECT_EQ(A::serialBuffer(s), QByteArray());
    EXPECT_TRUE(view.Boxes.isEmpty());
}

TEST_F(ConsoleChannel, TextThatCameBeforeTheWaitEndsItWithoutAPause)
{
    Open();
    Arrive("\r\nvorlo:/vorlo/bin# ");
    bool eventsProcessed = false;
    // A timer of zero fires as soon as events are run, so it shows whether the wait paused even
    // once.
    QTimer::singleShot(0, &s, [&] { eventsProcessed = true; });
    EXPECT_EQ(s.WaitForSerialText(Prompt, 1), TWaitResult::wrSeen);
    EXPECT_FALSE(eventsProcessed) << "the wait ended in its first pass, before any pause";
    EXPECT_EQ(A::serialBuffer(s), QByteArray());
    // Lets the timer fire while the variable it refers to still exists.
    waitUntil([&] { return eventsProcessed; });
}

// A wait that ends drops all that has come in, not just the text up to the match. A caller that
// needs the console's output has to take it before then.
TEST_F(ConsoleChannel, WaitDropsTheWholeBufferAndLaterTextWaitsForTheNextWait)
{
    Open();
    ConsolePeer peer(pty, [](const QByteArray&) { return QByteArray("vorlo:/vorlo/bin# and text after it"); });
    s.SendSerialCommand("pwd");
    EXPECT_EQ(s.WaitForSerialText(Prompt, 1), TWaitResult::wrSeen);
    EXPECT_EQ(A::serialBuffer(s), QByteArray()) << "the text after the match is dropped too";

    // Text that comes while no wait runs stays until the next wait ends.
    peer.Write("late text ");
    ASSERT_TRUE(waitUntil([&] { return A::serialBuffer(s) == "late text "; }));
    // More events are run to show that nothing but a wait empties the buffer.
    processEventsFor(100ms);
    EXPECT_EQ(A::serialBuffer(s), QByteArray("late text "));
    peer.Write("vorlo:/vorlo/bin# ");
    EXPECT_EQ(s.WaitForSerialText(Prompt, 1), TWaitResult::wrSeen);
    EXPECT_EQ(A::serialBuffer(s), QByteArray());
}

// Every buffer contains the empty text, yet it must never count as found. With a timeout of 0 each
// pause leads to a question, so two times Yes and one Cancel make three boxes.
TEST_F(ConsoleChannel, EmptyTextEndsOnlyThroughCancel)
{
    Open();
    view.SerialTimeout = QStringLiteral("0");
    pty.write("lots of console text vorlo:/vorlo/bin# starting player");
    view.BoxAnswers = { TMsgButton::Yes, TMsgButton::Yes, TMsgButton::Cancel };
    EXPECT_EQ(s.WaitForSerialText("", 1), TWaitResult::wrGivenUp);
    ASSERT_EQ(view.Boxes.size(), 3);
    for (const AskedBox& box : view.Boxes)
        EXPECT_EQ(box.Text, Question(QString()));
    // Giving up clears the buffer just as a match does, so old text cannot end the next wait.
    EXPECT_EQ(A::serialBuffer(s), QByteArray());
}

TEST_F(ConsoleChannel, TimeoutZeroAsksAfterTheFirstPauseAndAfterEachFurtherOne)
{
    const TQuestions asked = AskTwiceWhileWaitingForNever(QStringLiteral("0"));
    EXPECT_EQ(asked.Result, TWaitResult::wrGivenUp);
    ASSERT_EQ(asked.At.size(), 2);
    // The lower bound is the length of one pause, 500 ms; no upper bound is set, because a busy
    // machine may take longer.
    EXPECT_GE(asked.At[0], 500) << "one pause before the first question";
    EXPECT_TRUE(asked.MarkerIn[0]) << "the first pass took in the console's arrivals";
    EXPECT_GE(asked.At[1] - asked.At[0], 500) << "one pause after Yes";
}

// The time is already up when the wait begins, so the question comes in the first pass, before any
// events have run. The marker is still missing then and is there at the second question, after the
// pause that follows Yes.
TEST_F(ConsoleChannel, NegativeTimeoutAsksBeforeTheFirstPause)
{
    const TQuestions asked = AskTwiceWhileWaitingForNever(QStringLiteral("-1"));
    EXPECT_EQ(asked.Result, TWaitResult::wrGivenUp);
    ASSERT_EQ(asked.At.size(), 2);
    EXPECT_FALSE(asked.MarkerIn[0]) << "asked before anything was taken in";
    EXPECT_TRUE(asked.MarkerIn[1]);
    EXPECT_GE(asked.At[1] - asked.At[0], 500) << "one pause after Yes";
}

// The buffer is searched before the time is checked, so text that is already there wins over a
// timeout that has run out.
TEST_F(ConsoleChannel, NegativeTimeoutWithTheTextAlreadyThereAsksNothing)
{
    Open();
    view.SerialTimeout = QStringLiteral("-5");
    Arrive("VORLO:/vorlo/bin# ");
    EXPECT_EQ(s.WaitForSerialText(Prompt, 2), TWaitResult::wrSeen);
    EXPECT_TRUE(view.Boxes.isEmpty());
}

// The prompt comes after 800 ms. A timeout read as 0 would have asked by then, after its pause of
// 500 ms, so the absence of a box shows that the fallback is longer.
TEST_F(ConsoleChannel, EmptyOrNonNumericTimeoutWaitsLikeThirtySeconds)
{
    Open();
    for (const QString& timeout : { QString(), QStringLiteral("abc") }) {
        SCOPED_TRACE(timeout.toStdString());
        view.SerialTimeout = timeout;
        QElapsedTimer timer;
        timer.start();
        // Past the point where "0" would have asked (after one pause).
        QTimer::singleShot(800, &s, [this] { pty.write("vorlo:/vorlo/bin# "); });
        EXPECT_EQ(s.WaitForSerialText(Prompt, 1), TWaitResult::wrSeen);
        // Makes sure that the wait lasted until the prompt was sent and did not end early.
        EXPECT_GE(timer.elapsed(), 800);
        EXPECT_TRUE(view.Boxes.isEmpty());
    }
}

// The timeout is multiplied by the factor and checked before the buffer is looked at. With
// 1000000000 the factor 1 passes and the factor 2 raises, so the limit lies between those two
// products.
TEST_F(ConsoleChannel, TimeoutTooLargeRaisesOverflowBeforeTheFirstPass)
{
    Open();
    // The buffer already holds the awaited text. Had a pass run before the check, the wait would
    // have ended as seen instead of raising.
    A::setSerialBuffer(s, "kept text");
    view.SerialTimeout = QStringLiteral("2000000000");
    try {
        s.WaitForSerialText("kept", 2);
        ADD_FAILURE() << "no overflow error";
    } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "Integer overflow");
    }
    EXPECT_EQ(A::serialBuffer(s), QByteArray("kept text"));

    // The operation that waited stops, the error going to the front end; the
    // console text stays.
    ConsolePeer peer(pty, nullptr, false);
    // The command "q" has already gone out when the wait raises, so the error stops the operation
    // after its typing and not before.
    EXPECT_THROW(s.SetCommandMode(true), std::overflow_error);
    EXPECT_TRUE(peer.WaitForLines(1));
    EXPECT_EQ(peer.Lines(), QList<QByteArray> { "q" });
    EXPECT_FALSE(s.Busy());
    EXPECT_EQ(A::serialBuffer(s), QByteArray("kept text"));
    EXPECT_TRUE(view.Boxes.isEmpty());

    // Half of it fits with factor 1.
    view.SerialTimeout = QStringLiteral("1000000000");
    EXPECT_THROW(s.WaitForSerialText("kept", 2), std::overflow_error);
    // The text kept through all the failed waits ends this one at once, without the long timeout
    // playing a part.
    EXPECT_EQ(s.WaitForSerialText("kept", 1), TWaitResult::wrSeen);
    EXPECT_EQ(A::serialBuffer(s), QByteArray());
}

// The question shows the text as it is searched for, in lower case, and not as the caller wrote
// it.
TEST_F(ConsoleChannel, QuestionQuotesTheLoweredText)
{
    Open();
    view.SerialTimeout = QStringLiteral("0");
    view.BoxAnswers = { TMsgButton::Cancel };
    EXPECT_EQ(s.WaitForSerialText("Starting Player", 1), TWaitResult::wrGivenUp);
    ASSERT_EQ(view.Boxes.size(), 1);
    const AskedBox& box = view.Boxes[0];
    EXPECT_EQ(box.Caption, QStringLiteral("Confirm"));
    EXPECT_EQ(box.Text, Question(QStringLiteral("starting player")));
    EXPECT_EQ(box.Icon, TMsgIcon::Question);
    // The extra parentheses keep the macro from taking the comma inside the braces as the start of
    // another argument.
    EXPECT_EQ(box.Buttons, (QList<TMsgButton> { TMsgButton::Yes, TMsgButton::Cancel }));
}

TEST_F(ConsoleChannel, TextThatComesWhileTheQuestionIsOpenEndsTheWaitAfterYes)
{
    Open();
    view.SerialTimeout = QStringLiteral("-1");
    // The prompt comes in while the box is still open, after the search of that pass has failed.
    view.OnBox = [this](const AskedBox&) { Arrive("vorlo:/vorlo/bin# "); };
    view.BoxAnswers = { TMsgButton::Yes };
    EXPECT_EQ(s.WaitForSerialText(Prompt, 1), TWaitResult::wrSeen);
    // One box only: after Yes the buffer is searched again before the time is checked, or the
    // timeout of -1 would ask a second time.
    EXPECT_EQ(view.Boxes.size(), 1);
    EXPECT_EQ(A::serialBuffer(s), QByteArray());
}

TEST_F(ConsoleChannel, LostPortDropsCommandModeEndsTheWaitAndShowsItsBoxAfter)
{
    Open();
    // Set directly, so that nothing has been typed and no prompt is needed to get into command
    // mode.
    A::commandMode(s) = true;
    view.BoxAnswers = { TMsgButton::OK };
    QElapsedTimer timer;
    timer.start();
    QTimer::singleShot(200, &s, [this] { pty.closeMaster(); });
    const TWaitResult result = s.WaitForSerialText(Prompt, 1);
    // Counted straight after the wait, before events run again, because the box is queued and
    // would appear with the next events.
    const qsizetype boxesWhenTheWaitEnded = view.Boxes.size();
    EXPECT_EQ(result, TWaitResult::wrPortLost);
    EXPECT_LT(timer.elapsed(), 20000) << "hung";
    EXPECT_EQ(boxesWhenTheWaitEnded, 0) << "the box is queued after the wait's end";
    EXPECT_FALSE(s.ComPort->Connected());
    // The player's state is unknown: command mode is dropped, nothing typed to leave it.
    EXPECT_FALSE(s.CommandMode());
    EXPECT_EQ(view.Statuses, QStringList { QStringLiteral("Serial port lost | Connect again") })
        << "the status bar says what happened";

    // Only now do events run and bring the queued box. The status line above was set at once, so
    // the loss can be seen even before the box.
    ASSERT_TRUE(waitUntil([this] { return !view.Boxes.isEmpty(); }));
    EXPECT_TRUE(view.Boxes[0].Text.contains(QStringLiteral("was lost"))) << view.Boxes[0].Text.toStdString();
    EXPECT_EQ(view.Boxes[0].Icon, TMsgIcon::Error);
    EXPECT_THROW(s.SendSerialCommand("ls"), EOperationAborted);
    // Gives a second report time to appear before the boxes are counted.
    processEventsFor(200ms);
    EXPECT_EQ(view.Boxes.size(), 1) << "the loss is reported once";
}

TEST_F(ConsoleChannel, InputQueuedBeforeThePortOpenedIsDiscarded)
{
    pty.write("stale boot messages vorlo:/vorlo/bin# ");
    // Sleeping does not run events; it only gives the text time to reach the port's input queue
    // before the port is opened.
    QThread::msleep(100);
    Open();
    // Stale text that had survived the opening would be read during this time.
    processEventsFor(300ms);
    EXPECT_EQ(A::serialBuffer(s), QByteArray());
    Arrive("fresh");
    EXPECT_EQ(A::serialBuffer(s), QByteArray("fresh"));
    EXPECT_EQ(view.Console, QByteArray("fresh")) << "the stale text is not shown either";
}

// Line ends are not converted, and a NUL or a byte above 7f passes like any other. The three
// arrivals have 7, 6 and 2 bytes, which gives the length of 15; it must be stated because the
// literal holds a NUL.
TEST_F(ConsoleChannel, ArrivalsReachTheBufferAndTheViewUnchanged)
{
    Open();
    Arrive("abc\ndef");
    Arrive("x\r\ny\r\n");
    Arrive(QByteArray("\0\xff", 2));
    EXPECT_EQ(A::serialBuffer(s), QByteArray("abc\ndefx\r\ny\r\n\0\xff", 15));
    EXPECT_EQ(view.Console, A::serialBuffer(s));
}

TEST_F(ConsoleChannel, LineErrorsAreListedInAPlainBoxQueuedAfterThePortsSignal)
{
    Open();
    const QString head = QStringLiteral("The serial connection reported the following errors:\r\n");
    view.BoxAnswers = { TMsgButton::OK, TMsgButton::OK };
    // Three flags are set but two lines are expected, since a full transmit queue has no line of
    // its own. The two signals make two boxes and are not merged.
    emit s.ComPort->OnError(ceFrame | ceOverrun | ceTxFull);
    emit s.ComPort->OnError(ceTxFull);
    EXPECT_TRUE(view.Boxes.isEmpty()) << "never inside the port's own signal";
    // Events have to run before the boxes appear, because the handler only queues them.
    ASSERT_TRUE(waitUntil([this] { return view.Boxes.size() == 2; }));
    EXPECT_EQ(view.Boxes[0].Text, head + QStringLiteral("Frame\r\nOverrun\r\n"));
    EXPECT_EQ(view.Boxes[0].Caption, QStringLiteral("vorlo USB Frim"));
    EXPECT_EQ(view.Boxes[0].Icon, TMsgIcon::None);
    EXPECT_EQ(view.Boxes[0].Buttons, QList<TMsgButton> { TMsgButton::OK });
    EXPECT_EQ(view.Boxes[1].Text, head) << "transmit queue full alone: the first line only";
    EXPECT_TRUE(s.ComPort->Connected()) << "the port is not touched";
}

// The same call opens a closed port and closes an open one, and it returns true for both.
TEST_F(ConsoleChannel, ConnectOpensAndClosesThePort)
{
    int shown = 0;
    bool openWhenShown = false;
    view.OnState = [&] {
        ++shown;
        // Keeps the port's state at the latest call, so the checks see what the view was last
        // told.
        openWhenShown = s.ComPort->Connected();
    };
    EXPECT_TRUE(s.ConnectSerial());
    EXPECT_TRUE(s.ComPort->Connected());
    EXPECT_FALSE(s.Busy());
    EXPECT_TRUE(openWhenShown) << "the view was told of the open port";

    // Reset so that the later count covers the closing alone.
    shown = 0;
    EXPECT_TRUE(s.ConnectSerial());
    EXPECT_FALSE(s.ComPort->Connected());
    EXPECT_GT(shown, 0);
    EXPECT_FALSE(openWhenShown);
    EXPECT_TRUE(view.Boxes.isEmpty());
    EXPECT_TRUE(view.Statuses.isEmpty()) << "command mode was off: nothing typed, no status";
}

// Leaving command mode needs the open port twice, to type "exit" and to read the starting text, so
// the port may close only after both.
TEST_F(ConsoleChannel, ClosingThePortLeavesCommandModeFirst)
{
    Open();
    A::commandMode(s) = true;
    ConsolePeer peer(pty, nullptr);
    bool openWhenExitTyped = false;
    // The reply is sent only once a line has come in. Sent earlier, it could end the wait without
    // proving that "exit" was typed first.
    WhenSeen started([&] { return !peer.Lines().isEmpty(); },
                     [&] {
                         openWhenExitTyped = s.ComPort->Connected();
                         peer.Write("starting player\r\n");
                     });
    EXPECT_TRUE(s.ConnectSerial());
    EXPECT_TRUE(started.Done());
    EXPECT_TRUE(openWhenExitTyped);
    EXPECT_EQ(peer.Lines(), QList<QByteArray> { "exit" });
    EXPECT_FALSE(s.ComPort->Connected());
    EXPECT_FALSE(s.CommandMode());
    EXPECT_EQ(StatusNow(), QStringLiteral("Waiting | "));
}

// A port that cannot open raises an error instead of returning false, which stands for a refusal
// while closing. The error carries the device name, and the session shows no box itself.
TEST_F(ConsoleChannel, PortThatCannotOpenRaisesItsErrorAndChangesNothing)
{
    s.ComPort->Port = QStringLiteral("/nonexistent/ttyVORLO");
    try {
        s.ConnectSerial();
        ADD_FAILURE() << "no error";
    } catch (const EComPort& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("/nonexistent/ttyVORLO"))) << e.what();
    }
    EXPECT_FALSE(s.ComPort->Connected());
    EXPECT_FALSE(s.Busy());
    EXPECT_FALSE(s.CommandMode());
    EXPECT_TRUE(view.Boxes.isEmpty()) << "the front end shows the error";
}

// BeginClose alone only blocks ConnectSerial, which then returns false whether the port is open or
// closed. The work of leaving command mode and closing the port belongs to FinishClose.
TEST_F(ConsoleChannel, WhileClosingConnectIsRefusedAndTheCloseLeavesCommandModeBeforeThePortCloses)
{
    // Closed port: stays closed.
    s.BeginClose();
    EXPECT_FALSE(s.ConnectSerial());
    EXPECT_FALSE(s.ComPort->Connected());

    // Open port with command mode on: nothing is typed and the port stays
    // open until the close sequence, which leaves command mode first.
    Open();
    A::commandMode(s) = true;
    ConsolePeer peer(pty, nullptr);
    EXPECT_FALSE(s.ConnectSerial());
    // Gives a wrongly typed command time to reach the peer, so that the empty result below means
    // something.
    processEventsFor(200ms);
    EXPECT_EQ(peer.Received(), QByteArray());
    EXPECT_TRUE(s.CommandMode());
    EXPECT_TRUE(s.ComPort->Connected());

    bool openWhenExitTyped = false;
    WhenSeen started([&] { return !peer.Lines().isEmpty(); },
                     [&] {
                         openWhenExitTyped = s.ComPort->Connected();
                         peer.Write("starting player\r\n");
                     });
    // Types "exit", waits for the starting text and then closes the port. The reply set up above
    // is sent while this call runs the events.
    s.FinishClose();
    EXPECT_TRUE(started.Done()) << "the starting text was awaited";
    EXPECT_TRUE(openWhenExitTyped);
    EXPECT_EQ(peer.Lines(), QList<QByteArray> { "exit" });
    EXPECT_FALSE(s.ComPort->Connected());
    EXPECT_FALSE(s.CommandMode());
    EXPECT_TRUE(s.Closed());
    EXPECT_TRUE(view.Boxes.isEmpty());
}

} // namespace
