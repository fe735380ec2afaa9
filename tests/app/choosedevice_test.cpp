// "Choose Device..." in the "Could not connect to vorlo" box: when it is
// offered, what OK registers and connects, what Cancel leaves alone, and the
// dialog's list.

#include "app/choosedevicedialog.h"
#include "app/frmVorloUSBTestUnit.h"
#include "platform/devicefile.h"
#include "platform/registry.h"
#include "platform/usbdevices.h"
#include "support/devicetree.h"
#include "support/scripteddialogs.h"
#include "support/support.h"
#include "usb/comVorloUSB.h"
#include "usb/usb_fixtures.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using vorlo::test::DeviceClassesRegFile;
using vorlo::test::FakeDeviceTree;
using vorlo::test::OneLinkedDevice;
using vorlo::test::PtyPair;
using vorlo::test::RegString;
using vorlo::test::ScopedRegistryDir;
using vorlo::test::ScriptedDialogs;

const QString Root = QStringLiteral("HKEY_LOCAL_MACHINE");
// The instance key of the simulator's own entry. It has to differ from kChosenPlayerInstance,
// because the tests read the linked state of both entries side by side.
const QString SimInstance = QStringLiteral("##?#USB#Vid_1209&Pid_0001#sim#{248f0d00-0f88-11d3-9129-00104b62b7d4}");
// Compared with the box's buttons as a list, so the order counts too.
const QList<TMsgButton> ChooseOrCancel { TMsgButton::ChooseDevice, TMsgButton::Cancel };

// registry and dialogs are declared before the window, so they are in place when it is constructed
// and outlive it.
struct ChooseDevice : ::testing::Test {
    ScopedRegistryDir registry;
    ScriptedDialogs dialogs;
    PtyPair pty;
    TfrmVorloUSBTest w;

    // A fatal failure here keeps the test body from running, so no test goes on without a pty.
    void SetUp() override { ASSERT_TRUE(pty.ok()); }
    // The same button connects and disconnects: a call with the link up closes it.
    void ClickConnect() { w.RunHandler([this] { w.btnConnectUSBClick(); }); }
    // Reads an entry's linked value as text. A missing key gives a string of its own, so a failed
    // comparison shows whether the entry was absent or merely unlinked.
    QString LinkedOf(const QString& instance)
    {
        TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly(PlayerInterfaceClassKey() + QLatin1Char('\\') + instance + QStringLiteral("\\#\\Control")))
            return QStringLiteral("no Control key");
        return QString::number(reg.ReadInteger(QStringLiteral("linked")));
    }
};

// Three different reasons for a failed connect have to lead through the same box and dialog to the
// same end: the chosen node registered, linked and connected.
TEST_F(ChooseDevice, OfferedWhenNoPlayerIsFoundAndOKRegistersTheChoiceAndConnects)
{
    // An unrelated section added to each file. Finding it unchanged afterwards shows that
    // registering a device keeps the rest of the file.
    const QByteArray portSection = "[HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol\\ComPort]\n\"Port\"=\"COM1\"\n";
    const struct {
        const char* Name;
        QByteArray File;
        QString Reason;
        QString Proposal;
    } cases[] = {
        { "nothing registered", "Windows Registry Editor Version 5.00\n\n" + portSection,
          QStringLiteral("No vorlo player is registered"), QString() },
        { "the simulator's entry, not linked", DeviceClassesRegFile({ { SimInstance, true,
              QStringLiteral("dword:00000000"), RegString(QStringLiteral("/dev/pts/99")) } }) + portSection,
          QStringLiteral("There is no linked player"), QString() },
        { "the registered node is gone", OneLinkedDevice(QStringLiteral("/dev/vorlo-gone")) + portSection,
          QStringLiteral("/dev/vorlo-gone does not exist"), QStringLiteral("/dev/vorlo-gone") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new directory for each case, so the entry that the previous case registered is not
        // found by this one. The window is shared, which is why each case ends by disconnecting.
        ScopedRegistryDir fresh;
        fresh.writeFile(Root, c.File);
        dialogs.Boxes.clear();
        dialogs.ChooseDeviceProposals.clear();
        // The answers are queued before the click, because the click runs the box, the dialog and
        // the second try to their end before it returns.
        dialogs.BoxAnswers = { TMsgButton::ChooseDevice };
        dialogs.ChooseDeviceAnswers = { pty.slavePath() };
        ClickConnect();

        ASSERT_EQ(dialogs.Boxes.size(), 1);
        EXPECT_EQ(dialogs.Boxes[0].Caption, QStringLiteral("Error"));
        EXPECT_TRUE(dialogs.Boxes[0].Text.startsWith(QStringLiteral("Could not connect to vorlo\n\n")));
        EXPECT_TRUE(dialogs.Boxes[0].Text.contains(c.Reason)) << dialogs.Boxes[0].Text.toStdString();
        EXPECT_EQ(dialogs.Boxes[0].Buttons, ChooseOrCancel);
        // The dialog starts from the registered path that failed: /dev/vorlo-gone in the third
        // case, nothing in the other two. The unlinked /dev/pts/99 is not proposed. A list of one
        // also shows that the dialog opened just once.
        EXPECT_EQ(dialogs.ChooseDeviceProposals, QStringList { c.Proposal });

        EXPECT_TRUE(w.VorloUSB->Connected());
        EXPECT_EQ(w.VorloUSB->DevicePath(), pty.slavePath());
        EXPECT_EQ(w.btnConnectUSB->text(), QStringLiteral("Disconnect"));
        EXPECT_EQ(LinkedOf(QString::fromLatin1(kChosenPlayerInstance)), QStringLiteral("1"));
        const QByteArray after = fresh.readFile(Root);
        EXPECT_TRUE(after.contains(portSection)) << after.toStdString();
        // Picks the second case by a word in its name, so renaming that case would skip these
        // checks without a failure. The simulator's entry stays as it was, unlinked and with its
        // old path.
        if (QByteArray(c.Name).contains("simulator")) {
            EXPECT_EQ(LinkedOf(SimInstance), QStringLiteral("0"));
            EXPECT_TRUE(after.contains("\"SymbolicLink\"=\"/dev/pts/99\"")) << after.toStdString();
        }
        ClickConnect(); // disconnects
        EXPECT_FALSE(w.VorloUSB->Connected());
    }
}

TEST_F(ChooseDevice, OfferedWhenTheSimulatorsLinkedEntryComesFirstAndItsNodeIsGone)
{
    // A simulator that did not clean up: its entry is linked and sorts
    // before the chosen one, so discovery finds the chosen one only because
    // the simulator's is unlinked.
    registry.writeFile(Root, DeviceClassesRegFile({ { SimInstance, true, QStringLiteral("dword:00000001"),
                                                      RegString(QStringLiteral("/dev/pts/vorlo-gone")) } }));
    dialogs.BoxAnswers = { TMsgButton::ChooseDevice };
    dialogs.ChooseDeviceAnswers = { pty.slavePath() };
    ClickConnect();
    // One box, from the first try; the second try, with the chosen node, raised none.
    ASSERT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_EQ(dialogs.Boxes[0].Buttons, ChooseOrCancel);
    EXPECT_TRUE(w.VorloUSB->Connected());
    EXPECT_EQ(w.VorloUSB->DevicePath(), pty.slavePath());
    // The entry was written with linked 1, so the choice itself has turned it to 0.
    EXPECT_EQ(LinkedOf(SimInstance), QStringLiteral("0"));
}

TEST_F(ChooseDevice, CancelInTheBoxOrInTheDialogWritesNothing)
{
    const QByteArray before = OneLinkedDevice(QStringLiteral("/dev/vorlo-gone"));
    const struct {
        const char* Name;
        // Box and Dialog are the answers queued for each step, and Dialogs is how often the device
        // dialog has to open: not at all when the box is cancelled, once when the dialog is.
        std::deque<TMsgButton> Box;
        std::deque<QString> Dialog;
        int Dialogs;
    } cases[] = {
        { "Cancel in the box", { TMsgButton::Cancel }, {}, 0 },
        { "Cancel in the dialog", { TMsgButton::ChooseDevice }, { QString() }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Written anew for each case, so nothing the first one did to the file can reach the
        // second.
        registry.writeFile(Root, before);
        dialogs.Boxes.clear();
        dialogs.ChooseDeviceProposals.clear();
        dialogs.BoxAnswers = c.Box;
        dialogs.ChooseDeviceAnswers = c.Dialog;
        ClickConnect();
        EXPECT_EQ(dialogs.Boxes.size(), 1) << "no second try";
        EXPECT_EQ(dialogs.ChooseDeviceProposals.size(), c.Dialogs);
        EXPECT_FALSE(w.VorloUSB->Connected());
        EXPECT_EQ(w.btnConnectUSB->text(), QStringLiteral("Connect"));
        // Compares the whole file, so even a rewrite with the same meaning but other bytes would
        // fail.
        EXPECT_EQ(registry.readFile(Root), before);
    }
}

// Two rounds: the first choice fails and brings the second box, and the second choice connects.
TEST_F(ChooseDevice, AChosenNodeThatFailsTooOffersTheChoiceAgain)
{
    dialogs.BoxAnswers = { TMsgButton::ChooseDevice, TMsgButton::ChooseDevice };
    dialogs.ChooseDeviceAnswers = { QStringLiteral("/dev/vorlo-typo"), pty.slavePath() };
    ClickConnect();
    ASSERT_EQ(dialogs.Boxes.size(), 2);
    EXPECT_TRUE(dialogs.Boxes[1].Text.contains(QStringLiteral("/dev/vorlo-typo does not exist")));
    EXPECT_EQ(dialogs.Boxes[1].Buttons, ChooseOrCancel);
    // The first dialog has nothing to propose, as nothing is registered. The second starts from
    // the path just tried.
    EXPECT_EQ(dialogs.ChooseDeviceProposals, (QStringList { QString(), QStringLiteral("/dev/vorlo-typo") }));
    EXPECT_TRUE(w.VorloUSB->Connected());
}

TEST_F(ChooseDevice, NotOfferedWhenThePlayersNodeIsThereButBusy)
{
    registry.writeFile(Root, OneLinkedDevice(pty.slavePath()));
    // Holds the node open until the test ends, so the connect finds it present but in use.
    // Dropping the result early would free the node.
    const TDeviceOpenResult other = OpenDeviceFile(pty.slavePath());
    ASSERT_NE(other.Device, nullptr);
    dialogs.BoxAnswers = { TMsgButton::Cancel };
    ClickConnect();
    ASSERT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_TRUE(dialogs.Boxes[0].Text.contains(QStringLiteral("is busy")));
    // With the node there, Cancel is the only button.
    EXPECT_EQ(dialogs.Boxes[0].Buttons, QList<TMsgButton> { TMsgButton::Cancel });
}

// The dialog over a fake /dev and /sys.
TEST(ChooseDeviceDialog, ListsTheNodesAndGivesTheChosenOrTypedPath)
{
    // The dialog takes both directories as arguments, so the devices of the machine running the
    // test do not show up in the list.
    FakeDeviceTree tree;
    tree.node(QStringLiteral("ttyUSB0"));
    tree.node(QStringLiteral("ttyACM0"));
    // Only this node gets USB details. They show up below in the second column as maker and
    // product, then the serial, then the two ids joined by a colon.
    tree.usbTty(QStringLiteral("ttyACM0"), QStringLiteral("1-3"), { "1209", "0001", "Marvolen", "vorlo", "42" }, true);
    tree.link(QStringLiteral("vorlo"), QStringLiteral("ttyACM0"));

    TChooseDeviceFrm dialog(QString(), tree.dev(), tree.sys());
    ASSERT_EQ(dialog.ListViewDevices->topLevelItemCount(), 3);
    const QStringList paths { dialog.ListViewDevices->topLevelItem(0)->text(0),
                              dialog.ListViewDevices->topLevelItem(1)->text(0),
                              dialog.ListViewDevices->topLevelItem(2)->text(0) };
    // The link is a row of its own beside the node it points to, so two nodes and one link make
    // three rows. The order is not alphabetical: ttyUSB0 comes before ttyACM0.
    EXPECT_EQ(paths, (QStringList { tree.dev() + QStringLiteral("/ttyUSB0"), tree.dev() + QStringLiteral("/ttyACM0"),
                                    tree.dev() + QStringLiteral("/vorlo") }));
    EXPECT_EQ(dialog.ListViewDevices->topLevelItem(1)->text(1), QStringLiteral("Marvolen vorlo, serial 42, id 1209:0001"));
    // The dialog is never shown, so isVisible() would be false for all its children. isHidden()
    // tells whether the label itself was hidden.
    EXPECT_TRUE(dialog.lblNoDevices->isHidden());
    // With nothing proposed, the udev rule's fixed name is chosen.
    EXPECT_EQ(dialog.DevicePath(), tree.dev() + QStringLiteral("/vorlo"));
    EXPECT_TRUE(dialog.btnOK->isEnabled());

    dialog.ListViewDevices->setCurrentItem(dialog.ListViewDevices->topLevelItem(0));
    EXPECT_EQ(dialog.DevicePath(), tree.dev() + QStringLiteral("/ttyUSB0"));
    // Typed text takes the place of the picked row as the result, with the blanks and the tab
    // around it cut off.
    dialog.edtDevicePath->setText(QStringLiteral("  /dev/my-player \t"));
    EXPECT_EQ(dialog.DevicePath(), QStringLiteral("/dev/my-player"));
    // Blanks alone leave no path after trimming, so OK goes off.
    dialog.edtDevicePath->setText(QStringLiteral("   "));
    EXPECT_FALSE(dialog.btnOK->isEnabled());

    // A proposal is kept, listed or not.
    TChooseDeviceFrm proposed(QStringLiteral("/dev/elsewhere"), tree.dev(), tree.sys());
    EXPECT_EQ(proposed.DevicePath(), QStringLiteral("/dev/elsewhere"));
    // No row matches the proposal, so none is selected, and the fixed name does not take its
    // place.
    EXPECT_TRUE(proposed.ListViewDevices->selectedItems().isEmpty());

    // With no node and no proposal there is nothing to accept: the label shows and OK stays off.
    FakeDeviceTree empty;
    TChooseDeviceFrm nothing(QString(), empty.dev(), empty.sys());
    EXPECT_EQ(nothing.ListViewDevices->topLevelItemCount(), 0);
    EXPECT_FALSE(nothing.lblNoDevices->isHidden());
    EXPECT_FALSE(nothing.btnOK->isEnabled());
}

} // namespace
