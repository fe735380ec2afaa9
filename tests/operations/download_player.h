#pragma once
// A scripted player for the window tests of the download and of config.ini.
// It reads every line the window types on the console's pty, runs it against
// a small file store (echo with > and >>, cat, rm, cp, mv, the mount
// commands), answers with the echo and the prompt, and hands the /dev/usb
// output to the window in batches, as the USB reader would.

#include "app/frmVorloUSBTestUnit.h"
#include "support/scripteddialogs.h"
#include "search_player.h"
#include "support/support.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>
#include <ostream>
#include <map>

class QSocketNotifier;

// Readable texts in the failures of the download and config tests.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace vorlo::test {

class TTransferPlayer : public QObject {
public:
    TTransferPlayer(PtyPair& console, TfrmVorloUSBTest& window);
    ~TTransferPlayer() override;

    std::map<QByteArray, QByteArray> Files;
    QByteArray Prompt = "vorlo:/vorlo/bin# ";
    bool ReadWrite = false; // rw/rwm ... ro/rom

    // USB output goes out in pieces of at most this many bytes.
    int UsbBatch = 4095;
    // The USB output of a command goes out after its prompt, this long after.
    bool UsbAfterPrompt = false;
    int UsbDelayMs = 0;
    // Called with every typed line before it runs; returning false drops it
    // (no echo, no prompt, no output), as a player that has gone quiet would.
    std::function<bool(const QByteArray& line)> OnLine;
    // Called with every piece of USB output before it goes out; it may change it.
    std::function<void(QByteArray& usb)> OnUsb;

    QList<QByteArray> Lines; // every line typed, in order

    // The console goes away (cable pulled): the master end is closed.
    void Hangup();

private:
    void Readable();
    void Run(const QByteArray& line);
    // Runs one command; returns its standard output, console messages in Console.
    QByteArray Execute(const QList<QByteArray>& words, QByteArray& Console);
    void DeliverUsb(QByteArray bytes);

    PtyPair& FConsole;
    TfrmVorloUSBTest& FWindow;
    QSocketNotifier* FNotifier = nullptr;
    QByteArray FPending;
    bool FBusy = false;
};

// A window with both links up and command mode on: the console on one pty, the
// USB device on another (registered in a fresh registry folder), every box and
// Save dialog answered by ScriptedDialogs, and the player above on the console.
struct TTransferWindow : TLinkedWindow {
    TTransferPlayer Player { Console, Window };
};

} // namespace vorlo::test
