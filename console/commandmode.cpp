// Command mode (the player application stopped, its shell taking commands on
// the console) and the Simple Connect buttons that bring both links and
// command mode up and down with one click.

#include "app/frmVorloUSBTestUnit.h"

#include "console/serialtext.h"
#include "platform/bytes.h"
#include "platform/comport.h"
#include "usb/comVorloUSB.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

// The player application reads the exit command lines one by one; each gets
// this long before the next one comes.
constexpr int ExitLinePauseMs = 500;
// A freshly opened port is given this long before the first command.
constexpr int PortSettleMs = 250;

} // namespace

void TfrmVorloUSBTest::chkCommandModeClick()
{
    if (chkCommandMode->isChecked()) {
        const QString exitCommand = memExitCommand->toPlainText();
        if (vorlo::MemoLines(exitCommand).isEmpty()) {
            SendSerialCommand(QByteArrayLiteral("q"));
        } else {
            for (const QByteArray& line : vorlo::ExitCommandLines(exitCommand)) {
                SendSerialCommand(line);
                PauseFor(ExitLinePauseMs);
            }
        }
        SetStatus(QStringLiteral("Command Mode"), QStringLiteral("Closing Player"));
        WaitForSerialText(vorlo::TextToBytes(edtShellPrompt->text()), 1);
        SetStatus(QStringLiteral("Waiting for Command"), QString());
    } else {
        SetStatus(QStringLiteral("Command Mode"), QStringLiteral("Restarting Player"));
        SendSerialCommand(QByteArrayLiteral("exit"));
        WaitForSerialText(vorlo::TextToBytes(edtStartingPlayer->text()), 1);
        SetStatus(QStringLiteral("Waiting"), QString());
    }
    UpdateControls(VorloUSB->Connected());
}

void TfrmVorloUSBTest::btnSimpleConnectClick()
{
    if (!VorloUSB->Connected())
        btnConnectUSBClick();
    if (!ComPort->Connected()) {
        btnConnectSerialClick();
        PauseFor(PortSettleMs);
        if (ComPort->Connected())
            SetChecked(chkCommandMode, true);
    }
    if (VorloUSB->Connected() && ComPort->Connected() && chkCommandMode->isChecked()) {
        PageControl->setCurrentWidget(tabFileList);
        btnSimpleConnect->setEnabled(false);
        btnSimpleDisconnect->setEnabled(true);
    }
}

void TfrmVorloUSBTest::btnSimpleDisconnectClick()
{
    if (VorloUSB->Connected())
        btnConnectUSBClick();
    // Leaves command mode first when it is on, then closes the port.
    if (ComPort->Connected())
        btnConnectSerialClick();
    if (!VorloUSB->Connected() && !ComPort->Connected() && !chkCommandMode->isChecked()) {
        btnSimpleConnect->setEnabled(true);
        btnSimpleDisconnect->setEnabled(false);
    }
}
