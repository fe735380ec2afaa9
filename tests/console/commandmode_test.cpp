// Entering and leaving command mode, and Simple Connect and Simple
// Disconnect, on a session against a scripted player console on a pty. The
// USB link fails to connect unless a test plugs in a player's USB device (a
// second pty registered in the throwaway registry folder).

#include "consolesession.h"

#include "platform/comport.h"
#include "session/session.h"
#include "support/consolepeer.h"
#include "support/scriptedview.h"
#include "support/sessionaccess.h"
#include "support/support.h"
#include "usb/comVorloUSB.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;
using A = TVorloSessionAccess;
using vorlo::test::AskedBox;
using vorlo::test::ConsolePeer;
using vorlo::test::processEventsFor;
using vorlo::test::PtyPair;
using vorlo::test::WhenSeen;

// Gives the player console no reply of its own to whatever line it is handed, so the session sees
// just what a test writes itself and the moment of each answer is under the test's control.
QByteArray Silent(const QByteArray&) { return {}; }

class CommandMode : public vorlo::test::TConsoleSessionTest {
protected:
    // Command mode as if it had been entered before; nothing is typed for it.
    void AlreadyInCommandMode() { A::commandMode(s) = true; }

    // A player's USB device on a pty, registered as the player's driver does.
    void PlugInUsb()
    {
        // ASSERT_TRUE leaves this helper alone, not the test that called it. The pty is a member
        // of the fixture rather than a local here, so the registered device path stays valid until
        // the test ends.
        ASSERT_TRUE(usb.ok());
        registry.writePlayerUsb(usb.slavePath());
    }

    // Runs `leave` while the player answers "exit" with its starting text:
    // "exit" is the only line typed, typed while the port was still open, and
    // the port is closed after.
    void LeaveCommandModeBy(const std::function<void()>& leave)
    {
        // The peer and the trigger are set up before leave() runs, because leave() types "exit"
        // and waits for the starting text in one call. There is no point in between where the test
        // could answer.
        ConsolePeer peer(pty, Silent);
        bool openWhenExitTyped = false;
        WhenSeen started([&] { return !peer.Lines().isEmpty(); },
                         [&] {
                             // Sampled at the moment the line is seen. After leave() the port is
                             // closed whichever order was taken, so only this value tells "exit,
                             // then close" from "close, then exit".
                             openWhenExitTyped = s.ComPort->Connected();
                             peer.Write("starting player\r\n");
                         });
        leave();
        // The flag above starts false, so a trigger that never fired would fail both checks. This
        // one tells the two causes apart.
        EXPECT_TRUE(started.Done());
        EXPECT_TRUE(openWhenExitTyped);
        EXPECT_EQ(peer.Lines(), QList<QByteArray> { "exit" });
        EXPECT_FALSE(s.ComPort->Connected());
        EXPECT_FALSE(s.CommandMode());
    }

    // Only PlugInUsb registers this pty. In a test that does not call it no USB device is known to
    // the session, and connecting the USB link fails.
    PtyPair usb;
};

TEST_F(CommandMode, EnteringWithNoExitCommandTypesQAloneAndWaitsForThePrompt)
{
    Open();
    // A peer that answered by itself could send the prompt too early and hide a wrong order of
    // status and typing.
    ConsolePeer peer(pty, Silent);
    // The prompt comes only once the status says the player is being closed.
    WhenSeen prompt([&] { return StatusNow() == "Command Mode | Closing Player"; },
                    [&] {
                        // The status can show before the peer has read the typed line from the
                        // pty, so the trigger first waits for that line and only then sends the
                        // prompt.
                        peer.WaitForLines(1);
                        peer.Write("vorlo:/vorlo/bin# ");
                    });
    EXPECT_TRUE(s.SetCommandMode(true));
    EXPECT_TRUE(prompt.Done());
    EXPECT_EQ(peer.Received(), QByteArray("q\r")) << "no pause, no other line";
    // The whole history is compared, so an extra or repeated status fails too. The second one ends
    // in " | " because its detail panel is empty.
    EXPECT_EQ(view.Statuses, (QStringList { "Command Mode | Closing Player", "Waiting for Command | " }));
    EXPECT_TRUE(s.CommandMode());
    EXPECT_FALSE(s.Busy());
    // The awaited text must not stay in the buffer, or a later wait could take the old prompt for
    // a new one.
    EXPECT_EQ(A::serialBuffer(s), QByteArray());
    EXPECT_TRUE(view.Boxes.isEmpty());
}

TEST_F(CommandMode, EnteringTypesEachExitLineWithItsPauseBeforeTheStatus)
{
    Open();
    // Three lines, not four: "first", an empty one and "third". The last line break ends "third"
    // and adds nothing.
    view.ExitCommand = QStringLiteral("first\n\nthird\n");
    // The reply below holds this prompt as "SHELL>", after a line with the prompt text the other
    // tests use. The comparison ignores case.
    view.ShellPrompt = QStringLiteral("Shell>");
    ConsolePeer peer(pty, Silent);
    QList<QByteArray> typedBeforeStatus;
    WhenSeen prompt([&] { return StatusNow() == "Command Mode | Closing Player"; },
                    [&] {
                        // Copied when the status first shows, so that a line typed after the
                        // status would be missing from the copy although the peer receives it in
                        // the end.
                        typedBeforeStatus = peer.Lines();
                        peer.Write("vorlo:/vorlo/bin#\r\nSHELL> ");
                    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(s.SetCommandMode(true));
    // 500 ms after each of the three lines, the last one too.
    EXPECT_GE(timer.elapsed(), 1500);
    EXPECT_EQ(typedBeforeStatus, (QList<QByteArray> { "first", "", "third" }));
    EXPECT_EQ(peer.Received(), QByteArray("first\r\rthird\r")) << "the empty line is a lone carriage return";
    EXPECT_EQ(StatusNow(), QStringLiteral("Waiting for Command | "));
}

TEST_F(CommandMode, CancelledPromptWaitKeepsCommandModeOn)
{
    Open();
    ConsolePeer peer(pty, Silent);
    // Zero seconds give a limit of zero passes, so the wait runs out at once and asks its
    // question, which is answered with Cancel.
    view.SerialTimeout = QStringLiteral("0");
    view.BoxAnswers = { TMsgButton::Cancel };
    // Cancelling ends the wait, not the change of mode: the exit line has been typed already, so
    // the session stays in command mode and the call still returns true.
    EXPECT_TRUE(s.SetCommandMode(true));
    ASSERT_EQ(view.Boxes.size(), 1);
    EXPECT_TRUE(view.Boxes[0].Text.contains(QStringLiteral("\"vorlo:/vorlo/bin#\"")));
    EXPECT_TRUE(s.CommandMode());
    EXPECT_EQ(StatusNow(), QStringLiteral("Waiting for Command | "));
}

TEST_F(CommandMode, LeavingTypesExitAndWaitsForTheStartingText)
{
    Open();
    AlreadyInCommandMode();
    // The setting is in mixed case and the peer answers in capitals between line breaks, so the
    // match has to ignore case and the text around it.
    view.StartingPlayer = QStringLiteral("Player Up");
    ConsolePeer peer(pty, Silent);
    QString statusWhenTyped;
    // Nothing was typed when the flag was set directly, so the first line the peer gets is the
    // "exit" of this call.
    WhenSeen started([&] { return !peer.Lines().isEmpty(); },
                     [&] {
                         statusWhenTyped = StatusNow();
                         peer.Write("\r\nPLAYER UP\r\n");
                     });
    EXPECT_TRUE(s.SetCommandMode(false));
    EXPECT_TRUE(started.Done());
    EXPECT_EQ(statusWhenTyped, QStringLiteral("Command Mode | Restarting Player"));
    EXPECT_EQ(peer.Received(), QByteArray("exit\r"));
    EXPECT_EQ(StatusNow(), QStringLiteral("Waiting | "));
    EXPECT_FALSE(s.CommandMode());
    EXPECT_TRUE(s.ComPort->Connected()) << "leaving command mode does not close the port";
}

TEST_F(CommandMode, SettingTheStateItAlreadyHasTypesNothing)
{
    Open();
    // This peer has no Silent reply function. If a line were typed by mistake the peer would still
    // record it, which the last checks rely on.
    ConsolePeer peer(pty);
    // A session starts outside command mode, so setting false changes nothing. The flag is then
    // forced on, and setting true changes nothing either.
    EXPECT_TRUE(s.SetCommandMode(false));
    AlreadyInCommandMode();
    EXPECT_TRUE(s.SetCommandMode(true));
    // Bytes cross the pty with a delay, so an empty record means something only after stray ones
    // have had time to arrive.
    processEventsFor(200ms);
    EXPECT_EQ(peer.Received(), QByteArray());
    EXPECT_TRUE(view.Statuses.isEmpty());
}

TEST_F(CommandMode, ClosingThePortLeavesCommandModeFirst)
{
    Open();
    AlreadyInCommandMode();
    // On an open port ConnectSerial works as a toggle and closes it. The helper checks that the
    // port was still open when "exit" came.
    LeaveCommandModeBy([&] { EXPECT_TRUE(s.ConnectSerial()); });
    EXPECT_EQ(StatusNow(), QStringLiteral("Waiting | "));
}

TEST_F(CommandMode, TheCloseSequenceLeavesCommandModeBeforeThePortCloses)
{
    Open();
    AlreadyInCommandMode();
    LeaveCommandModeBy([&] {
        // BeginClose comes before FinishClose, and the session counts as closed after both. The
        // player must be out of command mode by then, since a closed port can no longer type
        // "exit".
        s.BeginClose();
        s.FinishClose();
    });
    EXPECT_TRUE(s.Closed());
}

TEST_F(CommandMode, SimpleConnectWithoutUsbStillOpensThePortAndEntersCommandMode)
{
    // Open() is left out on purpose: here SimpleConnect itself has to open the port.
    ConsolePeer peer(pty);
    // Both start with values the checks below reject, so the test fails if the box handler never
    // runs.
    int typedAtUsbBox = -1;
    bool portOpenAtUsbBox = true;
    view.OnBox = [&](const AskedBox&) {
        typedAtUsbBox = int(peer.Received().size());
        portOpenAtUsbBox = s.ComPort->Connected();
    };
    // With no USB device registered the link fails and a box asks what to do. Cancel gives up the
    // USB link but lets the serial part go on.
    view.BoxAnswers = { TMsgButton::Cancel };
    EXPECT_TRUE(s.SimpleConnect());

    ASSERT_EQ(view.Boxes.size(), 1);
    EXPECT_EQ(view.Boxes[0].Caption, QStringLiteral("Error"));
    EXPECT_TRUE(view.Boxes[0].Text.startsWith(QStringLiteral("Could not connect to vorlo")));
    EXPECT_EQ(view.Boxes[0].Icon, TMsgIcon::Error);
    EXPECT_EQ(typedAtUsbBox, 0);
    EXPECT_FALSE(portOpenAtUsbBox) << "the USB step comes first";

    EXPECT_TRUE(s.ComPort->Connected());
    EXPECT_TRUE(s.CommandMode());
    EXPECT_EQ(peer.Lines(), QList<QByteArray> { "q" });
    EXPECT_EQ(StatusNow(), QStringLiteral("Waiting for Command | "));
    // Not a complete connect: the page and the buttons stay.
    EXPECT_FALSE(s.SimpleConnected());
    EXPECT_EQ(view.FileListPageShown, 0);
}

TEST_F(CommandMode, SimpleConnectWithThePortAlreadyOpenOnlyTriesUsb)
{
    // With the port open beforehand SimpleConnect skips the serial step, and entering command mode
    // belongs to that step.
    Open();
    ConsolePeer peer(pty);
    view.BoxAnswers = { TMsgButton::Cancel };
    EXPECT_TRUE(s.SimpleConnect());
    processEventsFor(200ms);
    EXPECT_EQ(view.Boxes.size(), 1);
    EXPECT_EQ(peer.Received(), QByteArray()) << "command mode is not entered";
    EXPECT_FALSE(s.CommandMode());
    EXPECT_FALSE(s.SimpleConnected());
    EXPECT_EQ(view.FileListPageShown, 0);
}

TEST_F(CommandMode, SimpleConnectStopsWhenThePortCannotOpen)
{
    s.ComPort->Port = QStringLiteral("/nonexistent/ttyVORLO");
    view.BoxAnswers = { TMsgButton::Cancel };
    // The USB failure was answered in its box, while the port failure leaves SimpleConnect as an
    // exception. That is why just one box is counted below.
    EXPECT_THROW(s.SimpleConnect(), EComPort);
    ASSERT_EQ(view.Boxes.size(), 1);
    EXPECT_TRUE(view.Boxes[0].Text.startsWith(QStringLiteral("Could not connect to vorlo")));
    EXPECT_FALSE(s.ComPort->Connected());
    EXPECT_FALSE(s.CommandMode());
    EXPECT_FALSE(s.SimpleConnected());
    // The exception must not leave the session marked busy.
    EXPECT_FALSE(s.Busy());
    EXPECT_TRUE(view.Statuses.isEmpty()) << "command mode is not entered";
}

TEST_F(CommandMode, CompleteSimpleConnectStandsUntilSimpleDisconnect)
{
    PlugInUsb();
    {
        // The inner scope ends this peer before LeaveCommandModeBy makes its own. Two peers
        // reading one pty would take bytes from each other.
        ConsolePeer peer(pty);
        EXPECT_TRUE(s.SimpleConnect());
        EXPECT_EQ(peer.Lines(), QList<QByteArray> { "q" });
    }
    EXPECT_TRUE(s.VorloUSB->Connected());
    EXPECT_TRUE(s.ComPort->Connected());
    EXPECT_TRUE(s.CommandMode());
    EXPECT_TRUE(s.SimpleConnected());
    EXPECT_EQ(view.FileListPageShown, 1);
    EXPECT_TRUE(view.Boxes.isEmpty());

    // The USB link is closed first, then "exit" is typed and awaited with the
    // port still open, then the port is closed.
    bool usbOpenWhenExitTyped = true;
    // This trigger watches the status while the one inside LeaveCommandModeBy watches the typed
    // line. Both are pending during the same SimpleDisconnect call.
    WhenSeen exitTyped([&] { return StatusNow() == "Command Mode | Restarting Player"; },
                       [&] { usbOpenWhenExitTyped = s.VorloUSB->Connected(); });
    LeaveCommandModeBy([&] { EXPECT_TRUE(s.SimpleDisconnect()); });
    EXPECT_TRUE(exitTyped.Done());
    EXPECT_FALSE(usbOpenWhenExitTyped);
    EXPECT_FALSE(s.VorloUSB->Connected());
    EXPECT_FALSE(s.SimpleConnected());
    EXPECT_EQ(view.FileListPageShown, 1) << "the page does not change";
    EXPECT_TRUE(view.Boxes.isEmpty());
}

TEST_F(CommandMode, AfterSimpleConnectTheAdvancedConnectsLeaveItStandingUntilSimpleDisconnect)
{
    PlugInUsb();
    {
        ConsolePeer peer(pty);
        EXPECT_TRUE(s.SimpleConnect());
    }
    ASSERT_TRUE(s.SimpleConnected());
    // The link is up, so ConnectUSB closes it, just as ConnectSerial closes the open port in the
    // next step.
    EXPECT_TRUE(s.ConnectUSB());
    LeaveCommandModeBy([&] { EXPECT_TRUE(s.ConnectSerial()); });
    EXPECT_FALSE(s.VorloUSB->Connected());
    EXPECT_TRUE(s.SimpleConnected()) << "only Simple Disconnect ends it";

    // Nothing is left to close: nothing is typed, and it ends.
    ConsolePeer peer(pty);
    // USB link and port are both closed by now, yet the Simple Connect state is still on. The call
    // has nothing to close and just clears that state.
    EXPECT_TRUE(s.SimpleDisconnect());
    processEventsFor(200ms);
    EXPECT_EQ(peer.Received(), QByteArray());
    EXPECT_FALSE(s.SimpleConnected());
    EXPECT_TRUE(view.Boxes.isEmpty());
}

} // namespace
