#pragma once
// What the operation tests check of the session once an operation has ended:
// the state a front end needs to offer the operations again.

#include "platform/comport.h"
#include "session/session.h"
#include "usb/comVorloUSB.h"

namespace vorlo::test {

// No operation runs, both links are up and command mode is on: the window
// enables its operation controls on exactly these (and the list or the editor).
inline bool ReadyForOperations(const TVorloSession& session)
{
    return !session.Busy() && session.VorloUSB->Connected() && session.ComPort->Connected() && session.CommandMode();
}

} // namespace vorlo::test
