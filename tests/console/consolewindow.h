#pragma once
// The console tests' window: its serial port set to the slave end of a pty
// the test holds, a throwaway registry folder, every box answered by
// ScriptedDialogs.

#include "app/frmVorloUSBTestUnit.h"
#include "platform/comport.h"
#include "support/scripteddialogs.h"
#include "support/support.h"

#include <gtest/gtest.h>

namespace vorlo::test {

class TConsoleWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        w.ComPort->Port = pty.slavePath();
    }

    // Opens the port directly, without the window's connect handler.
    void Open()
    {
        w.ComPort->SetConnected(true);
        ASSERT_TRUE(w.ComPort->Connected());
    }

    ScopedRegistryDir registry;
    ScriptedDialogs dialogs;
    PtyPair pty;
    TfrmVorloUSBTest w;
};

} // namespace vorlo::test
