#pragma once
// The one wait every step of an operation goes through, and its wake-up. A
// wait ends the moment what it waits for has come (a text on the console, a
// reply over USB, both, or a pause), or early: on the running operation's
// Cancel, a lost link or the window closing. It returns which, so nobody
// needs to look into another part to learn why a wait ended. After the
// serial timeout times its factor it asks the user whether to go on.

#include "session/gate.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

#include <functional>

class QEventLoop;
class TConsoleChannel;
class TSessionView;

// What a wait waits for.
struct TAwait {
    enum TKind {
        akConsoleText,     // Text on the console
        akUsbReply,        // a reply over USB: Arrived
        akPromptThenReply, // Text on the console, then Arrived: both must come
        akPause,           // PauseMs to pass
    };
    TKind Kind = akConsoleText;
    // The console text, case ignored. A console wait takes in the console
    // text up to its end, whichever way it ended.
    QByteArray Text;
    // The reply as the still-waiting question names it (its closing marker).
    QByteArray Reply;
    // The reply is complete: asked whenever something happened that may end the wait.
    std::function<bool()> Arrived;
    // Stretches the time before the still-waiting question.
    int Factor = 1;
    // False: no question, the wait lasts until one of its ends (a transfer
    // whose bytes are still arriving).
    bool AskWhenLate = true;
    // The question waits for the USB link to fall quiet: every USB batch
    // counts the time afresh (the prompt of a cat that is still sending a
    // large file over a slow link).
    bool AskOnlyWhenQuiet = false;
    // False for the steps that leave the player sound after a Cancel.
    bool Cancellable = true;
    // Text is the prompt of the command just typed. That command runs on
    // after a Cancel, so the wait takes the Cancel only once the prompt is
    // in, and then ends as cancelled: the prompt cannot pass for the next
    // command's. A reply's wait always treats its Text so.
    bool IsPrompt = false;
    int PauseMs = 0;
    // A reply that Text (the prompt of the command that sends it) ends: once
    // Text is on the console and no USB batch has come for this long, the
    // reply wait ends as seen, the reply complete or not. 0: never. The text
    // is watched, not taken in: the next console wait finds it.
    qint64 QuietMs = 0;

    static TAwait ConsoleText(const QByteArray& Text, int Factor);
    static TAwait UsbReply(const QByteArray& Reply, std::function<bool()> Arrived);
    // The prompt of the command that sends a reply, then the reply: a wait
    // that ended on the reply alone would let the next command be typed
    // while the last still runs. A lost USB link or a Cancel ends it only
    // once the prompt is in, so the player is at its prompt when the
    // operation stops (IsPrompt).
    static TAwait PromptThenReply(const QByteArray& Prompt, int Factor, const QByteArray& Reply,
                                  std::function<bool()> Arrived);
    static TAwait Pause(int Ms);
};

class TWaiter {
public:
    // UsbUp: the USB link is connected and has not been lost since.
    TWaiter(TSessionView& View, const TOperationGate& Gate, TConsoleChannel& Console, std::function<bool()> UsbUp);
    ~TWaiter();
    TWaiter(const TWaiter&) = delete;
    TWaiter& operator=(const TWaiter&) = delete;

    // Asks the user whether to go on once the serial timeout times Factor has
    // passed (counted in 500 ms passes); raises the overflow error of a
    // timeout too large before its first pass, the console text kept.
    TWaitResult Wait(const TAwait& What);
    // Waits until Text shows on the console (case ignored); the console text
    // collected so far is dropped at the end, whichever way the wait ended.
    TWaitResult WaitForSerialText(const QByteArray& Text, int Factor);

    // Something happened that may end a wait (console text, a stop, a lost
    // link): every wait whose end has come ends.
    void Wake();
    // A USB batch has been handled: the same, and the link was not quiet.
    void UsbBatch();

private:
    class TRun;
    struct TActiveWait {
        QEventLoop* Loop;
        TRun* Run;
    };
    // One pass of up to 500 ms, ended early the moment an event decides the wait.
    void Pass(TRun& Run);

    TSessionView& FView;
    const TOperationGate& FGate;
    TConsoleChannel& FConsole;
    std::function<bool()> FUsbUp;
    // The waits in progress, innermost last.
    QList<TActiveWait> FWaits;
    QElapsedTimer FClock;
    qint64 FUsbBatchAt = 0; // FClock's time of the last USB batch
};
