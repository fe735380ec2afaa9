#include "session/gate.h"

#include "session/sessionview.h"

TOperationGate::TOperationGate(TSessionView& View, std::function<bool()> UsbLost)
    : FView(View)
    , FUsbLost(std::move(UsbLost))
{
}

TOperationGate::TScope::TScope(TOperationGate& Gate, int Flags)
    : FGate(Gate)
{
    if (FGate.FRunning.Running || FGate.Closed() || (FGate.Closing() && !(Flags & ofWhileClosing))) {
        FRefused = true;
        return;
    }
    FGate.FRunning = TRunning();
    FGate.FRunning.Running = true;
    FGate.FRunning.Cancellable = Flags & ofCancellable;
    FGate.FRunning.NeedsUsb = Flags & ofNeedsUsb;
    FGate.FView.ShowState();
}

TOperationGate::TScope::~TScope()
{
    if (FRefused)
        return;
    FGate.FRunning = TRunning();
    FGate.FView.ShowState();
}

bool TOperationGate::Cancel()
{
    if (!CanCancel() || FRunning.Stop != TStopRequest::srNone)
        return false;
    FRunning.Stop = TStopRequest::srCancel;
    return true;
}

bool TOperationGate::BeginClose()
{
    if (Closing())
        return false;
    // The running operation learns first that the window closes: a wait that
    // a change of mode would end must end as closing.
    if (FRunning.Running)
        FRunning.Stop = TStopRequest::srClose;
    FPhase = TPhase::phClosing;
    return true;
}

void TOperationGate::SetClosed()
{
    FPhase = TPhase::phClosed;
}

bool TOperationGate::GoOn(TWaitResult Result)
{
    if (StoppedEarly())
        return false;
    switch (Result) {
    case TWaitResult::wrSeen:
    case TWaitResult::wrGivenUp:
        // Cancelled while the text was coming in: nothing more is typed.
        if (CancelRequested()) {
            FRunning.Stopped = TWaitResult::wrCancelled;
            return false;
        }
        // A lost link ends a wait for its reply at once; the console's prompt
        // is still awaited, so the player is at its prompt when the operation stops.
        if (FRunning.NeedsUsb && FUsbLost()) {
            FRunning.Stopped = TWaitResult::wrUsbLost;
            return false;
        }
        return true;
    default:
        FRunning.Stopped = Result;
        return false;
    }
}

bool TOperationGate::MayTypeNextStep()
{
    if (!StoppedEarly()) {
        if (CloseRequested())
            FRunning.Stopped = TWaitResult::wrClosing;
        else if (CancelRequested())
            FRunning.Stopped = TWaitResult::wrCancelled;
        else if (FRunning.NeedsUsb && FUsbLost())
            FRunning.Stopped = TWaitResult::wrUsbLost;
    }
    return !StoppedEarly();
}

void TOperationGate::StopFor(TWaitResult Reason)
{
    FRunning.Stopped = Reason;
}

bool TOperationGate::CanCleanUp(bool PortOpen) const
{
    return FRunning.Stopped != TWaitResult::wrPortLost && FRunning.Stopped != TWaitResult::wrClosing
        && !CloseRequested() && PortOpen;
}
