#pragma once
// What the scripted players of the session tests share: they sit on the
// master end of the console's pty, take the lines the session types (each
// ended by a carriage return) one at a time, answer on the console, and send a
// command's /dev/usb output to the session in batches: by a direct call of
// VorloUSBDataReceived, or through the master end of the USB device's pty and
// the real reader thread.

#include "support/scriptedview.h"
#include "support/support.h"

#include <QByteArray>
#include <QObject>

#include <functional>

class TVorloSession;

namespace vorlo::test {

// A console in canonical mode keeps this much of a typed line.
constexpr qsizetype kCanonicalLine = 4095;

class TScriptedConsole : public QObject {
public:
    TScriptedConsole(PtyPair& console, TVorloSession& session, const TScriptedView& view);
    ~TScriptedConsole() override;

    QByteArray Prompt = "vorlo:/vorlo/bin# ";
    // The USB output of a command goes out after its prompt, this long after.
    bool UsbAfterPrompt = false;
    int UsbDelayMs = 0;
    // USB output is handed over in pieces of at most this many bytes.
    int UsbBatch = 8192;
    // When set, USB output is written here (the USB device's pty) instead of
    // being handed to the window directly.
    PtyPair* UsbPty = nullptr;
    // Called with every piece of USB output before it goes out; it may change it.
    std::function<void(QByteArray& usb)> OnUsb;
    // The answer to the next line (its console text, its prompt and its USB
    // output) comes this long late, as from a command that runs long; 0: at once.
    int NextAnswerLateMs = 0;
    // A late answer is still to come.
    bool LateAnswerPending() const { return FLateAnswerPending; }
    // Called with each typed line and how many lines have been typed so far
    // (this one included), before the line runs: the session is then inside
    // the wait that follows the line.
    std::function<void(int Count, const QByteArray& Line)> OnTyped;

    // The console goes away (cable pulled): the master end is closed.
    void Hangup();

protected:
    // Runs one typed line (without its carriage return).
    virtual void Run(const QByteArray& typed) = 0;
    // Writes what the console shows for a command (its echo and messages)
    // followed by the prompt, and sends the command's USB output before the
    // prompt or, with UsbAfterPrompt, UsbDelayMs after it.
    void Answer(const QByteArray& console, const QByteArray& usb);
    void DeliverUsb(QByteArray bytes);

    PtyPair& FConsole;
    TVorloSession& FSession;
    const TScriptedView& FView; // its status bar is recorded with every typed line

private:
    void Readable();

    bool FHungUp = false;
    bool FLateAnswerPending = false;
    QByteArray FPending;
    bool FBusy = false;
    int FTypedCount = 0;
};

} // namespace vorlo::test
