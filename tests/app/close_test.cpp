// The close sequence with both links closed: the settings are saved and every
// later USB batch is dropped.

#include "support/windowaccess.h"
#include "app/frmVorloUSBTestUnit.h"
#include "session/session.h"
#include "platform/registry.h"
#include "support/scripteddialogs.h"
#include "support/support.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

using A = TfrmVorloUSBTestAccess;
using vorlo::test::ScopedRegistryDir;
using vorlo::test::ScriptedDialogs;

TEST(CloseSequence, BothLinksClosedSavesSettingsAndDropsLaterBatches)
{
    ScopedRegistryDir registry;
    ScriptedDialogs dialogs;
    dialogs.AllowUnexpectedBoxes = true; // "Failed to load settings" on a first run
    {
        // The inner block destroys the window before the registry is read.
        TfrmVorloUSBTest w;
        w.show();
        w.edtSearchFor->setText(QStringLiteral("Blue Train"));
        w.close();
        EXPECT_EQ(A::mode(w), tmClosing);
        // Handed straight to the session, since no link is open to bring them. Neither text may
        // install a reply handler or move the mode away from tmClosing.
        w.Session->VorloUSBDataReceived("File List Finished\n");
        w.Session->VorloUSBDataReceived("Config Download Finished;");
        EXPECT_EQ(A::dispatch(*w.Session).Handler(), nullptr) << "no reply handler takes them";
        EXPECT_EQ(A::mode(w), tmClosing) << "closing is final";
    }
    // Read back from the registry, not from the window. The `false` keeps OpenKey from creating
    // the key, so the test fails if closing saved nothing.
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Marvolen\\vorloFrim"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("SearchFor")), QStringLiteral("Blue Train"));
    // The test never set this one: it is the window's own value on a first run.
    EXPECT_EQ(reg.ReadString(QStringLiteral("ShellPrompt")), QStringLiteral("vorlo:/vorlo/bin#"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("ExitCommand")), QString());
}

} // namespace
