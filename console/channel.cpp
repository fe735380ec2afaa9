// The serial console channel: typing a command line, waiting until a text
// shows up on the console, the console log, line errors, and opening and
// closing the port.

#include "app/frmVorloUSBTestUnit.h"

#include "app/dialogs.h"
#include "console/serialtext.h"
#include "platform/bytes.h"
#include "platform/comport.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <utility>

namespace {

// A wait looks for its text at least this often and counts its passes in these steps.
constexpr int WaitPassMs = 500;
// Console text reaches the log in bursts: a chatty console would otherwise
// re-layout the log for every few bytes.
constexpr int LogFlushMs = 50;
constexpr int LogMaxLines = 10000;
// Text waiting for the log beyond this is cut to its last LogPendingKeep bytes:
// that much is more than the log could show anyway.
constexpr qsizetype LogPendingLimit = 1 << 20;
constexpr qsizetype LogPendingKeep = 1 << 19;

} // namespace

void TfrmVorloUSBTest::SendSerialCommand(const QByteArray& Command)
{
    // After the window has closed, or once the port is gone (its loss has been
    // reported), the operation that is still typing ends quietly here.
    if (FClosed)
        throw EOperationAborted("the window has closed");
    if (!ComPort->Connected())
        throw EOperationAborted("the serial port is closed");
    ComPort->WriteStr(Command + '\r');
}

void TfrmVorloUSBTest::WaitForSerialText(const QByteArray& Text, int Factor)
{
    const qint32 limit = vorlo::WaitLimit(edtSerialTimeout->text(), Factor);
    const QByteArray lowered = vorlo::AnsiLower(Text);
    // Nothing more can come once the port is gone or the window has closed
    // around the operation; the wait then ends as if cancelled.
    const auto gone = [this] { return FClosed || !ComPort->Connected(); };

    FSerialSeen = 0;
    qint32 passes = 0;
    bool seen = vorlo::FindNewText(FSerialBuffer, FSerialSeen, lowered);
    while (!seen && !gone()) {
        if (passes > limit) {
            if (!vorlo::Confirm(this, vorlo::StillWaitingQuestion(lowered)))
                break;
            passes = 0;
            // The text may have come while the question was open.
            seen = vorlo::FindNewText(FSerialBuffer, FSerialSeen, lowered);
            if (seen || gone())
                break;
        }
        ++passes;
        // One pass: 500 ms, cut short when the text comes in. Every console
        // arrival wakes PumpEvents, so the wait ends the moment the text is in.
        const QDeadlineTimer deadline(WaitPassMs);
        do {
            PumpEvents(int(qMax<qint64>(1, deadline.remainingTime())));
            seen = vorlo::FindNewText(FSerialBuffer, FSerialSeen, lowered);
        } while (!seen && !gone() && !deadline.hasExpired());
    }

    FSerialBuffer.clear();
    FSerialSeen = 0;
    FlushSerialLog();
}

void TfrmVorloUSBTest::ComPortRxChar(int Count)
{
    const QByteArray chunk = ComPort->ReadStr(Count);
    if (chunk.isEmpty())
        return;
    FSerialBuffer += chunk;

    if (!FLogTimer) {
        memSerialDebug->setMaximumBlockCount(LogMaxLines);
        memSerialDebug->setUndoRedoEnabled(false);
        FLogTimer = new QTimer(this);
        FLogTimer->setSingleShot(true);
        FLogTimer->setInterval(LogFlushMs);
        connect(FLogTimer, &QTimer::timeout, this, [this] { FlushSerialLog(); });
    }
    // Each arrival is one or more lines of its own; every line pending for the
    // log ends with '\n'.
    FLogPending += vorlo::LogDisplayLines(chunk);
    FLogPending += '\n';
    if (FLogPending.size() > LogPendingLimit) {
        qsizetype cut = FLogPending.size() - LogPendingKeep;
        const qsizetype lineStart = FLogPending.indexOf('\n', cut);
        if (lineStart >= 0 && lineStart + 1 < FLogPending.size())
            cut = lineStart + 1;
        FLogPending.remove(0, cut);
    }
    if (!FLogTimer->isActive())
        FLogTimer->start();

    WakeWaiters();
}

void TfrmVorloUSBTest::FlushSerialLog()
{
    if (FLogTimer)
        FLogTimer->stop();
    if (FLogPending.isEmpty())
        return;
    QByteArray lines = std::exchange(FLogPending, QByteArray());
    lines.chop(1);
    // Follow the end only while the user has not scrolled up to read; the
    // user's selection is left alone.
    QScrollBar* bar = memSerialDebug->verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    memSerialDebug->appendPlainText(vorlo::BytesToText(lines));
    if (atEnd)
        bar->setValue(bar->maximum());
}

void TfrmVorloUSBTest::ComPortError(unsigned Errors)
{
    vorlo::ShowMessage(this, vorlo::LineErrorMessage(Errors));
}

void TfrmVorloUSBTest::btnConnectSerialClick()
{
    const bool wasOpen = ComPort->Connected();
    // Command mode is left while the port is still open: "exit" is typed and
    // the player's starting text awaited.
    if (wasOpen && chkCommandMode->isChecked())
        SetChecked(chkCommandMode, false);
    if (FMode == tmClosing)
        return;
    // A port lost while command mode was being left is closed already; the
    // click meant to close it must not open it again.
    if (ComPort->Connected() == wasOpen)
        ComPort->SetConnected(!wasOpen);
    PauseFor(100);
    btnConnectSerial->setText(ComPort->Connected() ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    UpdateControls(ComPort->Connected());
}

void TfrmVorloUSBTest::btnSetupSerialClick()
{
    Dialogs().ComSetup(this, *ComPort);
    StorePortSettings();
}

void TfrmVorloUSBTest::PauseFor(int Ms)
{
    const QDeadlineTimer deadline(Ms);
    do {
        PumpEvents(int(qMax<qint64>(1, deadline.remainingTime())));
    } while (!deadline.hasExpired() && !FClosed);
}
