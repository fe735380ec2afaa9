// The gate of the running operation: what it refuses, and how a stop asked
// for (Cancel, the window closing, a USB link lost) becomes the reason the
// operation stopped, written nowhere else.

#include "session/gate.h"
#include "support/scriptedview.h"
#include "support/support.h"

#include <gtest/gtest.h>

namespace {

using vorlo::test::TScriptedView;

// The gate asks the lambda for the link's state, so a test can lose the link by setting UsbLost
// after the gate is built. View and UsbLost are declared first so that they exist before the gate
// and outlive it. The lambda holds this, so a fixture must not be copied or moved.
struct TGateFixture {
    TScriptedView View;
    bool UsbLost = false;
    TOperationGate Gate { View, [this] { return UsbLost; } };
};

TEST(OperationGate, RefusesASecondOperationAndEverythingButTheCloseSequenceOnceClosing)
{
    TGateFixture f;
    int states = 0;
    f.View.OnState = [&states] { ++states; };
    {
        // A scope that is not refused makes the gate busy until it is destroyed, so the braces
        // here mark the operation's start and end.
        const TOperationGate::TScope first(f.Gate, TOperationGate::ofCancellable);
        EXPECT_FALSE(first.Refused());
        EXPECT_TRUE(f.Gate.Busy());
        EXPECT_TRUE(f.Gate.CanCancel());
        // Being refused, this scope must leave the first one's state alone when it ends, and it
        // must not report a state change. The count below is therefore 2: one for the first
        // scope's start and one for its end.
        const TOperationGate::TScope second(f.Gate, 0);
        EXPECT_TRUE(second.Refused());
    }
    EXPECT_FALSE(f.Gate.Busy());
    EXPECT_EQ(states, 2) << "the busy state shown at the start and the end, not for the refused one";

    EXPECT_TRUE(f.Gate.BeginClose());
    EXPECT_FALSE(f.Gate.BeginClose()) << "closing once";
    EXPECT_TRUE(f.Gate.Closing());
    // The temporary ends with this statement, so it can't block the close scope that follows.
    EXPECT_TRUE(TOperationGate::TScope(f.Gate, TOperationGate::ofCancellable).Refused());
    {
        // The flag that gets an operation past a closing gate. It carries no ofCancellable, hence
        // no Cancel during the close.
        const TOperationGate::TScope close(f.Gate, TOperationGate::ofWhileClosing);
        EXPECT_FALSE(close.Refused());
        EXPECT_FALSE(f.Gate.CanCancel());
        f.Gate.SetClosed();
    }
    EXPECT_TRUE(f.Gate.Closed());
    EXPECT_TRUE(f.Gate.Closing());
    // After SetClosed not even the close sequence may start again, while Closing stays true.
    EXPECT_TRUE(TOperationGate::TScope(f.Gate, TOperationGate::ofWhileClosing).Refused());
}

TEST(OperationGate, CancelOnlyForAnOperationThatHasOneAndOnlyOnce)
{
    TGateFixture f;
    EXPECT_FALSE(f.Gate.Cancel()) << "nothing runs";
    {
        // With flags 0 the operation can't be cancelled, and the refused Cancel must leave no
        // request behind that would stop a later step.
        const TOperationGate::TScope connect(f.Gate, 0);
        EXPECT_FALSE(f.Gate.Cancel());
        EXPECT_FALSE(f.Gate.CancelRequested());
    }
    const TOperationGate::TScope search(f.Gate, TOperationGate::ofCancellable);
    EXPECT_TRUE(f.Gate.Cancel());
    EXPECT_FALSE(f.Gate.Cancel()) << "asked for already";
    EXPECT_TRUE(f.Gate.CancelRequested());
    EXPECT_TRUE(f.Gate.BeginClose());
    EXPECT_TRUE(f.Gate.CloseRequested()) << "the window closing comes before a Cancel";
}

// What a stop asked for, or a link lost, makes of the next wait's end and of
// the next command.
struct TStopRow {
    // Cancel, Close and UsbLost are what happens during the operation; WaitEnd is what the wait
    // itself reports. The two can disagree, as when the text arrives after a Cancel.
    const char* Name;
    int Flags;
    bool Cancel, Close, UsbLost;
    TWaitResult WaitEnd;
    bool GoesOn;          // GoOn after the wait
    bool MayType;         // MayTypeNextStep, asked without a wait
    // Here wrSeen stands for not stopped, which is why a wait given up, after which the operation
    // goes on, keeps wrSeen and not wrGivenUp.
    TWaitResult Stopped;  // the reason kept
};

// The gate learns of a lost console from a wait's result, so that row may still type when no wait
// has reported it. A lost USB link is asked for directly, so it also stops the operation between
// waits, but only with ofNeedsUsb set.
const TStopRow kStopRows[] = {
    { "nothing asked", TOperationGate::ofCancellable, false, false, false, TWaitResult::wrSeen, true, true,
      TWaitResult::wrSeen },
    { "a wait given up goes on", TOperationGate::ofCancellable, false, false, false, TWaitResult::wrGivenUp, true,
      true, TWaitResult::wrSeen },
    { "cancelled while the text came in", TOperationGate::ofCancellable, true, false, false, TWaitResult::wrSeen,
      false, false, TWaitResult::wrCancelled },
    { "a wait that ended cancelled", TOperationGate::ofCancellable, true, false, false, TWaitResult::wrCancelled,
      false, false, TWaitResult::wrCancelled },
    { "the window closing", TOperationGate::ofCancellable, false, true, false, TWaitResult::wrClosing, false, false,
      TWaitResult::wrClosing },
    { "a console lost", 0, false, false, false, TWaitResult::wrPortLost, false, true, TWaitResult::wrPortLost },
    { "a USB link lost stops an operation whose replies need it",
      TOperationGate::ofCancellable | TOperationGate::ofNeedsUsb, false, false, true, TWaitResult::wrSeen, false,
      false, TWaitResult::wrUsbLost },
    { "a USB link lost leaves one that needs none", TOperationGate::ofCancellable, false, false, true,
      TWaitResult::wrSeen, true, true, TWaitResult::wrSeen },
};

class GateStops : public ::testing::TestWithParam<TStopRow> {};

TEST_P(GateStops, TheReasonIsKeptAndNothingMoreIsTyped)
{
    const TStopRow& row = GetParam();
    // Each pass builds its own fixture, because a reason once kept would carry over from the first
    // pass into the second.
    for (const bool afterWait : { true, false }) {
        SCOPED_TRACE(afterWait ? "after a wait" : "between two waits");
        TGateFixture f;
        const TOperationGate::TScope operation(f.Gate, row.Flags);
        f.UsbLost = row.UsbLost;
        // Both requests come after the scope has begun: earlier, Cancel would find nothing running
        // and BeginClose would have the operation refused.
        if (row.Cancel)
            f.Gate.Cancel();
        if (row.Close)
            f.Gate.BeginClose();
        if (afterWait) {
            EXPECT_EQ(f.Gate.GoOn(row.WaitEnd), row.GoesOn);
            EXPECT_EQ(f.Gate.Stopped(), row.Stopped);
        } else {
            EXPECT_EQ(f.Gate.MayTypeNextStep(), row.MayType);
        }
        EXPECT_EQ(f.Gate.StoppedEarly(), f.Gate.Stopped() != TWaitResult::wrSeen);
        // Once stopped, nothing goes on, whatever the next wait says.
        if (f.Gate.StoppedEarly()) {
            EXPECT_FALSE(f.Gate.GoOn(TWaitResult::wrSeen));
            EXPECT_FALSE(f.Gate.MayTypeNextStep());
        }
    }
}

// GoogleTest needs distinct names for the rows of a suite, so each row's Name must differ from the
// others.
INSTANTIATE_TEST_SUITE_P(Rows, GateStops, ::testing::ValuesIn(kStopRows),
                         [](const auto& info) { return vorlo::test::TestName(info.param.Name); });

TEST(OperationGate, TheStepsThatLeaveThePlayerSoundRunUntilTheConsoleOrTheWindowGoes)
{
    TGateFixture f;
    const TOperationGate::TScope operation(f.Gate, TOperationGate::ofCancellable);
    f.Gate.Cancel();
    EXPECT_FALSE(f.Gate.MayTypeNextStep());
    // CanCleanUp is separate from MayTypeNextStep: a Cancel forbids further steps but not the
    // clean-up. Passing false refuses the clean-up even with the console still there.
    EXPECT_TRUE(f.Gate.CanCleanUp(true)) << "a cancelled operation still makes the disks read-only";
    EXPECT_FALSE(f.Gate.CanCleanUp(false));
    // The lost port becomes the reason although a Cancel was asked for first, and without a
    // console there is nothing left to type the clean-up on.
    f.Gate.StopFor(TWaitResult::wrPortLost);
    EXPECT_EQ(f.Gate.Stopped(), TWaitResult::wrPortLost);
    EXPECT_FALSE(f.Gate.CanCleanUp(true));
}

} // namespace
