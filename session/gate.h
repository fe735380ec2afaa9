#pragma once
// The gate of the running operation: whether one runs (nothing else may start
// then, and no link may change), its Cancel, a stop asked for (the user's
// Cancel, the window closing) and why the operation stopped; and the
// session's life, open, closing (nothing new starts) and closed. The only
// writer of that state: the steps, the waits and the operations ask it.

#include <functional>

class TSessionView;

// How a wait ended.
enum class TWaitResult {
    wrSeen,      // the awaited text or reply came, or the pause is over
    wrGivenUp,   // the user answered Cancel to "I'm still waiting for ..."
    wrCancelled, // the running operation was cancelled
    wrPortLost,  // the serial port went away: nothing more can be typed
    wrUsbLost,   // the USB link went away: no reply can come
    wrClosing,   // the window is closing
};

class TOperationGate {
public:
    enum TFlag {
        ofCancellable = 1,  // Cancel ends it
        ofNeedsUsb = 2,     // its replies come over USB: it stops when the link is lost
        ofWhileClosing = 4, // the close sequence's own steps
        // An operation of operations/: Cancel ends it, its replies come over USB.
        ofDeviceOperation = ofCancellable | ofNeedsUsb,
    };

    // UsbLost: the USB link went away since it was last connected.
    TOperationGate(TSessionView& View, std::function<bool()> UsbLost);

    // The busy state from an operation's start to its end. Refused while
    // another runs, once the session closes (but for the close sequence's own
    // steps) and once it has closed.
    class TScope {
    public:
        TScope(TOperationGate& Gate, int Flags);
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;
        bool Refused() const { return FRefused; }

    private:
        TOperationGate& FGate;
        bool FRefused = false;
    };

    bool Busy() const { return FRunning.Running; }
    bool CanCancel() const { return FRunning.Running && FRunning.Cancellable; }
    // From the start of the close sequence on, also once it has ended.
    bool Closing() const { return FPhase != TPhase::phOpen; }
    bool Closed() const { return FPhase == TPhase::phClosed; }

    // A stop asked for, which ends the waits it may cut short.
    bool CancelRequested() const { return FRunning.Stop == TStopRequest::srCancel; }
    bool CloseRequested() const { return FRunning.Stop == TStopRequest::srClose; }

    // The user's Cancel. False when there is nothing to cancel, or it was
    // asked for already.
    bool Cancel();
    // The window closes: the running operation ends at its wait, and nothing
    // new starts but the close sequence. False when it closes already.
    bool BeginClose();
    // The close sequence has closed both links.
    void SetClosed();

    // Whether the operation goes on after a wait: false when it was
    // cancelled, a link it needs is lost or the window is closing (the reason
    // is kept). A wait given up goes on, as ever.
    bool GoOn(TWaitResult Result);
    // False once the operation has stopped, also for a stop asked for
    // between two waits (while a box was open) or a USB link it needs that
    // was lost meanwhile: the next command is not typed then.
    bool MayTypeNextStep();
    // A step that leaves the player sound ended with a lost console or the
    // window closing: nothing more can be typed.
    void StopFor(TWaitResult Reason);
    // Why the operation stopped early; wrSeen while it goes on.
    TWaitResult Stopped() const { return FRunning.Stopped; }
    bool StoppedEarly() const { return FRunning.Stopped != TWaitResult::wrSeen; }
    // Commands may still be typed to leave the player sound: neither the
    // console nor the window has gone (PortOpen: the port is open).
    bool CanCleanUp(bool PortOpen) const;

private:
    enum class TStopRequest { srNone, srCancel, srClose };
    enum class TPhase { phOpen, phClosing, phClosed };
    struct TRunning {
        bool Running = false;
        bool Cancellable = false;
        bool NeedsUsb = false;
        TStopRequest Stop = TStopRequest::srNone;
        TWaitResult Stopped = TWaitResult::wrSeen;
    };

    TSessionView& FView;
    std::function<bool()> FUsbLost;
    TRunning FRunning;
    TPhase FPhase = TPhase::phOpen;
};
