// While an operation runs, every control that could start another operation
// or change a link is off, a click that gets through anyway starts nothing
// and changes nothing, and each control gets its own state back at the end.

#include "app/frmVorloUSBTestUnit.h"
#include "platform/comport.h"
#include "session/filelistmodel.h"
#include "session/session.h"
#include "support/scripteddialogs.h"
#include "support/scriptedview.h"
#include "support/transferplayer.h"
#include "support/windowaccess.h"
#include "usb/comVorloUSB.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

using vorlo::test::PtyPair;
using vorlo::test::ScopedRegistryDir;
using vorlo::test::ScriptedDialogs;
using vorlo::test::TScriptedConsole;
using vorlo::test::TScriptedPlayer;
using vorlo::test::TScriptedView;
using vorlo::test::TTransferPlayer;

// The window with both links up on ptys and command mode on, one entry listed
// with its size and selected, text in the editor, and a player on the console.
struct TBusyWindow {
    // Builds the idle state that the test later compares with. `transfer` picks the kind of player
    // on the console. The player comes last, because it is built on the window's session.
    explicit TBusyWindow(bool transfer)
    {
        // Has to come before ConnectUSB below, which finds the player's node through the registry.
        Registry.writePlayerUsb(Usb.slavePath());
        // Boxes are tolerated only while the window is first shown. Afterwards the flag goes back
        // and the record is emptied, so that a box from startup is not mixed up with one raised by
        // the operation.
        Dialogs.AllowUnexpectedBoxes = true; // no port settings stored yet
        Window.show();
        Dialogs.AllowUnexpectedBoxes = false;
        Dialogs.Boxes.clear();
        Window.ComPort->Port = Console.slavePath();
        Window.ComPort->SetConnected(true);
        Window.Session->ConnectUSB();
        // Set directly, because there is no player on the console yet that could answer a command.
        TVorloSessionAccess::commandMode(*Window.Session) = true;
        Window.edtSerialTimeout->setText(QStringLiteral("5"));
        // The size 5000 agrees with what either player below holds for this path: 5000 bytes of
        // content in one, the number 5000 in the other.
        TFileEntry entry { "1230", "5000", "Blue Song", "/drive0/fids/1230", "Blue Song" };
        Window.FileList->Add(entry);
        // Get Selected is enabled only with an entry selected, so without this line the download
        // row would have nothing to start from.
        Window.ListViewFiles->selectionModel()->select(Window.FileList->index(0, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        Window.memConfigIni->setPlainText(QStringLiteral("a=1"));
        // The session was changed past the window above, so the controls are brought up to date by
        // hand before the test records their idle states.
        TfrmVorloUSBTestAccess::view(Window).ShowState();
        // The transfer player holds file contents, which the download and config rows need. The
        // scripted one holds only tag text and sizes, enough for search and file sizes.
        if (transfer) {
            auto player = std::make_unique<TTransferPlayer>(Console, *Window.Session, PlayerView);
            player->Files = { { "/drive0/fids/1230", QByteArray(5000, 'a') },
                              { "/vorlo/var/config.ini", "[player]\n" } };
            Player = std::move(player);
        } else {
            auto player = std::make_unique<TScriptedPlayer>(Console, *Window.Session, PlayerView);
            player->TagFiles = { { "/drive0/fids/1231", "title=Blue Song" } };
            player->Files = { { "/drive0/fids/1230", 5000 } };
            Player = std::move(player);
        }
        // The line is recorded before the hook runs, so a hook that reads Typed already finds the
        // line that triggered it. The hook stays empty until the test sets it.
        Player->OnTyped = [this](int, const QByteArray& line) {
            Typed.append(line);
            if (OnTyped)
                OnTyped();
        };
        Dialogs.SaveAnswers = { Local.filePath(QStringLiteral("song.bin")) };
        // Only a question that starts with "Are you sure" gets a Yes, so an operation that asks
        // first can go on. Another box is answered with Cancel.
        Dialogs.Answer = [](const vorlo::test::AskedBox& box) {
            return box.Text.startsWith(QStringLiteral("Are you sure")) ? TMsgButton::Yes : TMsgButton::Cancel;
        };
    }

    // The links are closed here, while all members still exist; after this body the members go in
    // reverse order of declaration.
    ~TBusyWindow()
    {
        Window.VorloUSB->Disconnect();
        Window.ComPort->SetConnected(false);
    }

    // Declared before Window, so that the test's own registry is in place when the window is
    // constructed and still there when it is destroyed.
    ScopedRegistryDir Registry;
    PtyPair Console;
    PtyPair Usb;
    ScriptedDialogs Dialogs;
    QTemporaryDir Local;
    TfrmVorloUSBTest Window;
    TScriptedView PlayerView; // the player's record of the status; the window shows its own
    // Declared after Console, Window and PlayerView, which it refers to, so it is destroyed before
    // them. Moving it up would leave it with dangling references.
    std::unique_ptr<TScriptedConsole> Player;
    QList<QByteArray> Typed;
    std::function<void()> OnTyped;
};

// Every control that could start an operation or change a link, with the
// handler a click on it runs.
struct TControl {
    const char* Name;
    // Returns the common base class, because the table mixes push buttons and check boxes.
    std::function<QAbstractButton*(TfrmVorloUSBTest&)> Button;
    // Most rows call the window's handler directly: QAbstractButton::click() does nothing on a
    // disabled button and would never reach the handler.
    std::function<void(TfrmVorloUSBTest&)> Click;
};

// Names have to be unique, as the test uses them as keys of its idle map. It also looks up "Get
// Selected" by that text.
const TControl kControls[] = {
    { "Simple Connect", [](TfrmVorloUSBTest& w) { return w.btnSimpleConnect; }, [](TfrmVorloUSBTest& w) { w.btnSimpleConnectClick(); } },
    { "Simple Disconnect", [](TfrmVorloUSBTest& w) { return w.btnSimpleDisconnect; }, [](TfrmVorloUSBTest& w) { w.btnSimpleDisconnectClick(); } },
    { "USB Connect", [](TfrmVorloUSBTest& w) { return w.btnConnectUSB; }, [](TfrmVorloUSBTest& w) { w.btnConnectUSBClick(); } },
    { "Serial Connect", [](TfrmVorloUSBTest& w) { return w.btnConnectSerial; }, [](TfrmVorloUSBTest& w) { w.btnConnectSerialClick(); } },
    { "Win 2000", [](TfrmVorloUSBTest& w) { return w.chkWindows2000; }, [](TfrmVorloUSBTest& w) { w.chkWindows2000->click(); } },
    { "Command Mode", [](TfrmVorloUSBTest& w) { return w.chkCommandMode; },
      [](TfrmVorloUSBTest& w) {
          // setChecked emits toggled but not clicked, so the handler is called by hand once the
          // box has its new state, the order a real click gives.
          w.chkCommandMode->setChecked(!w.chkCommandMode->isChecked());
          w.chkCommandModeClick();
      } },
    { "Search", [](TfrmVorloUSBTest& w) { return w.btnSearch; }, [](TfrmVorloUSBTest& w) { w.btnSearchClick(); } },
    { "Get File Sizes", [](TfrmVorloUSBTest& w) { return w.btnGetFileSizes; }, [](TfrmVorloUSBTest& w) { w.btnGetFileSizesClick(); } },
    { "Get Selected", [](TfrmVorloUSBTest& w) { return w.btnGetSelected; }, [](TfrmVorloUSBTest& w) { w.btnGetSelectedClick(); } },
    { "Setup Port", [](TfrmVorloUSBTest& w) { return w.btnSetupSerial; }, [](TfrmVorloUSBTest& w) { w.btnSetupSerialClick(); } },
    { "Get Config", [](TfrmVorloUSBTest& w) { return w.btnGetConfigIni; }, [](TfrmVorloUSBTest& w) { w.btnGetConfigIniClick(); } },
    { "Set Config", [](TfrmVorloUSBTest& w) { return w.btnSetConfig; }, [](TfrmVorloUSBTest& w) { w.btnSetConfigClick(); } },
};

// Transfer picks the player, Cancellable says whether the Cancel button has to show meanwhile, and
// RefillsTheList changes what is expected of Get Selected at the end.
struct TOperationRow {
    const char* Name;
    bool Transfer;
    bool Cancellable;
    std::function<void(TfrmVorloUSBTest&)> Start;
    // The list is filled anew, so no entry is selected afterwards.
    bool RefillsTheList = false;
};

// The test compares the name "leaving command mode" as text to treat that row differently, so
// renaming it needs a change there too.
const TOperationRow kOperations[] = {
    { "search", false, true,
      [](TfrmVorloUSBTest& w) {
          w.edtSearchFor->setText(QStringLiteral("blue"));
          w.btnSearchClick();
      },
      true },
    { "file sizes", false, true, [](TfrmVorloUSBTest& w) { w.btnGetFileSizesClick(); } },
    { "download", true, true, [](TfrmVorloUSBTest& w) { w.btnGetSelectedClick(); } },
    { "get config", true, true, [](TfrmVorloUSBTest& w) { w.btnGetConfigIniClick(); } },
    { "set config", true, true, [](TfrmVorloUSBTest& w) { w.btnSetConfigClick(); } },
    { "leaving command mode", true, false, [](TfrmVorloUSBTest& w) { w.SetChecked(w.chkCommandMode, false); } },
};

class BusyWindow : public ::testing::TestWithParam<TOperationRow> {};

// The checks run from inside the operation: the first line it types calls the hook, which clicks
// through all the controls before the operation has ended. Start returns only when the operation
// is over, so what follows it sees the window idle again.
TEST_P(BusyWindow, NoControlStartsAnotherOperationOrChangesALinkWhileItRuns)
{
    const TOperationRow& op = GetParam();
    TBusyWindow f(op.Transfer);
    TfrmVorloUSBTest& w = f.Window;
    ASSERT_TRUE(w.VorloUSB->Connected() && w.ComPort->Connected());

    // The states each control has with nothing running.
    std::map<std::string, bool> idle;
    // Recorded rather than assumed to be on, since a control may be off with nothing running.
    for (const TControl& c : kControls)
        idle[c.Name] = c.Button(w)->isEnabled();

    bool checked = false;
    f.OnTyped = [&] {
        // Only the first typed line runs the checks. The flag is set before the loop, so a line
        // typed by one of the clicks cannot start the loop again.
        if (checked)
            return;
        checked = true;
        // A copy, not a reference: f.Typed itself would grow with a line typed by a click, and the
        // comparison below would then always hold.
        const QList<QByteArray> typed = f.Typed;
        for (const TControl& c : kControls) {
            SCOPED_TRACE(c.Name);
            EXPECT_FALSE(c.Button(w)->isEnabled()) << "off while the operation runs";
            EXPECT_EQ(c.Button(w)->toolTip().toStdString(), "Enabled once the running operation has ended");
            c.Click(w);
            EXPECT_EQ(f.Typed, typed) << "nothing typed";
            EXPECT_TRUE(w.VorloUSB->Connected());
            EXPECT_TRUE(w.ComPort->Connected());
            // The std::string makes this compare texts, not pointers. The mode is expected to be
            // off already while the operation that leaves it runs, and on in the other rows,
            // whatever the click on Command Mode tried.
            EXPECT_EQ(w.Session->CommandMode(), op.Name != std::string("leaving command mode"));
        }
        EXPECT_EQ(w.btnCancel->isVisible(), op.Cancellable);
        EXPECT_EQ(f.Dialogs.ComSetupCount, 0) << "no settings dialog";
    };
    op.Start(w);
    // Without this, an operation that typed nothing would pass with none of the checks run.
    ASSERT_TRUE(checked) << "the operation typed a command";
    EXPECT_FALSE(w.Session->Busy());
    EXPECT_FALSE(w.btnCancel->isVisible());
    if (op.Name == std::string("leaving command mode"))
        return; // without command mode the operations' controls are off by the control rule
    // The search drops the selection, so this button has to end up off although it was on before
    // the start.
    if (op.RefillsTheList)
        idle["Get Selected"] = false;
    for (const TControl& c : kControls) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Button(w)->isEnabled(), idle[c.Name]) << "each control gets its own state back";
        EXPECT_EQ(c.Button(w)->toolTip().isEmpty(), idle[c.Name]) << "a tip on a disabled control only";
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, BusyWindow, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<TOperationRow>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so "get config" becomes get_config.
                             std::string name = info.param.Name;
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

} // namespace
