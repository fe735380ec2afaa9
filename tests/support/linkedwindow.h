#pragma once
// The real window with both links up on ptys and command mode on, shown
// offscreen on its File List page, every box and dialog answered by a
// script: the window tests' counterpart of TLinkedSession, for a scripted
// player to sit on.

#include "app/frmVorloUSBTestUnit.h"
#include "support/scripteddialogs.h"
#include "support/scriptedview.h"
#include "support/support.h"

namespace vorlo::test {

struct TLinkedWindow {
    TLinkedWindow();
    ~TLinkedWindow();
    // Both links came up.
    bool Ok() const;

    ScopedRegistryDir Registry;
    PtyPair Console;
    PtyPair Usb;
    ScriptedDialogs Dialogs;
    TfrmVorloUSBTest Window;
    // The scripted players take a view to record the status bar from; a
    // window test reads the window's own panels instead.
    TScriptedView PlayerView;
};

} // namespace vorlo::test
