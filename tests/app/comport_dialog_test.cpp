// The serial port settings dialog: it shows the component's settings, OK
// applies the choices and Cancel leaves the component as it was.

#include "platform/comport.h"
#include "app/comsetupdialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Checks the dialog in both directions: built from a TComPort it shows that port's settings, and
// accept() writes the choices back to the same object. FillIn moves the settings away from the
// defaults and ExpectDefaults tells whether a port still has them, so the OK and Cancel tests
// share the same steps: fill in, close, compare. The last test goes through the static Execute,
// which blocks while the dialog is open, so a timer queued beforehand presses the button from
// inside.
void FillIn(TComSetupFrm& dialog)
{
    // The blanks are part of the test: after OK the port is expected to be "/dev/pts/9", so the
    // name has to be trimmed on the way.
    dialog.cmbPort->setCurrentText(QStringLiteral(" /dev/pts/9 "));
    dialog.cmbBaudRate->setCurrentText(QStringLiteral("Custom"));
    dialog.spnCustomBaudRate->setValue(31250);
    dialog.cmbDataBits->setCurrentText(QStringLiteral("7"));
    dialog.cmbStopBits->setCurrentText(QStringLiteral("2"));
    dialog.cmbParity->setCurrentText(QStringLiteral("Even"));
    dialog.cmbFlowControl->setCurrentText(QStringLiteral("Hardware"));
}

// Describes a freshly constructed TComPort, since the callers pass a port they never assigned to.
// A changed default in the component has to be followed here.
void ExpectDefaults(const TComPort& port)
{
    EXPECT_EQ(port.Port, QStringLiteral("COM1"));
    EXPECT_EQ(port.BaudRate, TBaudRate::br115200);
    EXPECT_EQ(port.CustomBaudRate, 115200);
    EXPECT_EQ(port.DataBits, TDataBits::dbEight);
    EXPECT_EQ(port.StopBits, TStopBits::sbOneStopBit);
    EXPECT_EQ(port.Parity, TParityBits::prNone);
    EXPECT_EQ(port.FlowControl, TFlowControl::fcNone);
}

TEST(ComSetupFrm, ShowsTheComponentsSettings)
{
    TComPort port;
    port.Port = QStringLiteral("/dev/pts/4");
    // The values assigned here differ from the defaults, so a widget that ignored the port and
    // kept its default would be noticed.
    port.BaudRate = TBaudRate::br9600;
    port.DataBits = TDataBits::dbSeven;
    port.StopBits = TStopBits::sbOne5StopBits;
    port.Parity = TParityBits::prSpace;
    port.FlowControl = TFlowControl::fcSoftware;
    TComSetupFrm dialog(port);

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Setup"));
    EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("cmbPort")), dialog.cmbPort);
    EXPECT_TRUE(dialog.cmbPort->isEditable());
    EXPECT_EQ(dialog.cmbPort->currentText(), QStringLiteral("/dev/pts/4"));
    EXPECT_EQ(dialog.cmbBaudRate->currentText(), QStringLiteral("9600"));
    // "Custom" at index 0 plus 15 fixed rates.
    EXPECT_EQ(dialog.cmbBaudRate->count(), 16);
    EXPECT_EQ(dialog.cmbBaudRate->itemText(0), QStringLiteral("Custom"));
    EXPECT_EQ(dialog.cmbDataBits->currentText(), QStringLiteral("7"));
    EXPECT_EQ(dialog.cmbStopBits->currentText(), QStringLiteral("1.5"));
    EXPECT_EQ(dialog.cmbParity->currentText(), QStringLiteral("Space"));
    EXPECT_EQ(dialog.cmbFlowControl->currentText(), QStringLiteral("Software"));
    EXPECT_FALSE(dialog.spnCustomBaudRate->isEnabled());

    // The machine's serial ports are offered.
    QStringList offered;
    for (int i = 0; i < dialog.cmbPort->count(); ++i)
        offered << dialog.cmbPort->itemText(i);
    // Compared whole and in order, so the port's own name belongs in the edit field and must not
    // be added as an extra entry.
    EXPECT_EQ(offered, TComPort::AvailablePorts());
}

TEST(ComSetupFrm, CustomRateFieldIsOnlyEnabledForCustom)
{
    TComPort port;
    port.BaudRate = TBaudRate::brCustom;
    port.CustomBaudRate = 76800;
    TComSetupFrm dialog(port);
    EXPECT_TRUE(dialog.spnCustomBaudRate->isEnabled());
    EXPECT_EQ(dialog.spnCustomBaudRate->value(), 76800);
    // Changing the text from code is enough to switch the field, with no user event needed.
    dialog.cmbBaudRate->setCurrentText(QStringLiteral("57600"));
    EXPECT_FALSE(dialog.spnCustomBaudRate->isEnabled());
    dialog.cmbBaudRate->setCurrentText(QStringLiteral("Custom"));
    EXPECT_TRUE(dialog.spnCustomBaudRate->isEnabled());
}

TEST(ComSetupFrm, OkAppliesTheChoices)
{
    TComPort port;
    TComSetupFrm dialog(port);
    FillIn(dialog);
    ExpectDefaults(port); // nothing changes before OK
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(port.Port, QStringLiteral("/dev/pts/9"));
    EXPECT_EQ(port.BaudRate, TBaudRate::brCustom);
    EXPECT_EQ(port.CustomBaudRate, 31250);
    EXPECT_EQ(port.DataBits, TDataBits::dbSeven);
    EXPECT_EQ(port.StopBits, TStopBits::sbTwoStopBits);
    EXPECT_EQ(port.Parity, TParityBits::prEven);
    EXPECT_EQ(port.FlowControl, TFlowControl::fcHardware);
}

TEST(ComSetupFrm, CancelLeavesTheComponentUnchanged)
{
    TComPort port;
    TComSetupFrm dialog(port);
    FillIn(dialog);
    dialog.reject();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ExpectDefaults(port);
}

TEST(ComSetupFrm, ExecuteReportsTheButtonThatClosedIt)
{
    QWidget parent;
    for (const bool ok : { true, false }) {
        TComPort port;
        bool found = false;
        // The zero timer fires once Execute runs its event loop, so it has to be queued before the
        // call. The captured locals stay valid because Execute returns within the same loop round.
        QTimer::singleShot(0, &parent, [&] {
            auto* dialog = parent.findChild<TComSetupFrm*>();
            found = dialog != nullptr && dialog->isVisible() && dialog->isModal();
            if (!dialog)
                return;
            dialog->cmbParity->setCurrentText(QStringLiteral("Odd"));
            (ok ? dialog->btnOK : dialog->btnCancel)->click();
        });
        EXPECT_EQ(TComSetupFrm::Execute(port, &parent), ok);
        EXPECT_TRUE(found);
        // "Odd" was chosen in both rounds, but it reaches the port only when OK closed the dialog.
        EXPECT_EQ(port.Parity, ok ? TParityBits::prOdd : TParityBits::prNone);
    }
}

} // namespace
