/*
 * Turns what the session types on the console pty into calls of Run, one line at a time, and sends
 * the answers back. Readable collects bytes and cuts them at carriage returns; Run, supplied by
 * the derived player, calls Answer, which writes the console text and prompt and passes USB output
 * to DeliverUsb.
 */
#include "support/scriptedconsole.h"

#include "session/session.h"

#include <QTimer>

#include <utility>

namespace vorlo::test {

TScriptedConsole::TScriptedConsole(PtyPair& console, TVorloSession& session, const TScriptedView& view)
    : FConsole(console)
    , FSession(session)
    , FView(view)
{
    console.notifyReadable(this, [this] { Readable(); });
}

TScriptedConsole::~TScriptedConsole() = default;

void TScriptedConsole::Hangup()
{
    // Set before the master end closes, so that neither Readable nor a late answer still on its
    // timer uses the closed pty.
    FHungUp = true;
    FConsole.closeMaster();
}

void TScriptedConsole::Readable()
{
    if (FHungUp)
        return;
    FPending.append(FConsole.readSome(std::chrono::milliseconds(0)));
    // Handing output to the session lets events run; lines that come in
    // meanwhile wait their turn, as they would in the player's shell.
    if (FBusy)
        return;
    FBusy = true;
    qsizetype end;
    // Only complete lines run: of "ls\rec" the "ls" runs and "ec" stays in FPending for the next
    // read. The search starts afresh each round because nested calls may have appended more.
    while ((end = FPending.indexOf('\r')) >= 0) {
        const QByteArray line = FPending.left(end);
        FPending.remove(0, end + 1);
        if (OnTyped)
            OnTyped(++FTypedCount, line);
        // OnTyped may have called Hangup, so the flag is looked at again here.
        if (!FHungUp)
            Run(line);
    }
    FBusy = false;
}

void TScriptedConsole::Answer(const QByteArray& console, const QByteArray& usb)
{
    if (NextAnswerLateMs > 0) {
        FLateAnswerPending = true;
        // The exchange sets the delay back to 0 at once, so only this one answer is late and the
        // timer's own call of Answer goes straight through.
        QTimer::singleShot(std::exchange(NextAnswerLateMs, 0), this, [this, console, usb] {
            FLateAnswerPending = false;
            if (!FHungUp)
                Answer(console, usb);
        });
        return;
    }
    if (!UsbAfterPrompt) {
        DeliverUsb(usb);
        FConsole.write(console + Prompt);
        return;
    }
    FConsole.write(console + Prompt);
    if (!usb.isEmpty())
        QTimer::singleShot(UsbDelayMs, this, [this, usb] { DeliverUsb(usb); });
}

void TScriptedConsole::DeliverUsb(QByteArray bytes)
{
    if (OnUsb)
        OnUsb(bytes);
    // With UsbBatch 8192, 20000 bytes go out as 8192, 8192 and 3616. UsbBatch must be above 0, or
    // the loop would not advance.
    for (qsizetype at = 0; at < bytes.size(); at += UsbBatch) {
        const QByteArray batch = bytes.mid(at, UsbBatch);
        if (UsbPty)
            UsbPty->write(batch);
        else
            FSession.VorloUSBDataReceived(batch);
    }
}

} // namespace vorlo::test
