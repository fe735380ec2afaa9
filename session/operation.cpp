/*
 * Turns an operation's status, and the reason the gate gives for an early stop, into what the view
 * shows.
 */
#include "session/operation.h"

#include "session/dispatch.h"
#include "session/gate.h"
#include "session/sessionview.h"

void TOperation::SetStatus(const QString& Action, const QString& Detail) const
{
    View.ShowStatus(Action, Detail);
}

void TOperation::EndStopped(const QString& Action) const
{
    Replies.Drop(tmIdle);
    switch (Gate.Stopped()) {
    case TWaitResult::wrCancelled: SetStatus(Action, QStringLiteral("Cancelled")); break;
    case TWaitResult::wrUsbLost: View.ShowLinkLost(TLostLink::llUsb); break;
    case TWaitResult::wrPortLost: View.ShowLinkLost(TLostLink::llSerialPort); break;
    // Other results, wrClosing among them, leave the status as it is.
    default: break;
    }
}
