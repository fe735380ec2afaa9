#pragma once
// The tool's work without a window: the two links, the reply dispatch by
// transfer mode, every operation and its waits. The window and the command
// line are front ends on it; it reports to them and asks a person through
// TSessionView. Operations are straight sequences of steps; while one runs,
// no other can start and no link can change, and one Cancel ends it.
//
// The member functions live beside their subsystem, each file calling only
// the ones below it: session/wait.cpp (the busy state, Cancel, the one wait),
// console/channel.cpp (typing, the console text, the steps operations are
// made of), session/links.cpp (the USB link), console/commandmode.cpp
// (command mode, the serial port, Simple Connect, the close sequence),
// operations/ (search, sizes, download, config.ini, and the reply dispatch
// above them), session/session.cpp (the components and their events).

#include "operations/transfer.h"
#include "session/sessionview.h"
#include "session/transfermode.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>
#include <stdexcept>

class QEventLoop;
class TComPort;
class TFileListModel;
class TVorloUSB;
struct TFileEntry;

// Thrown to end an operation quietly: it can type nothing more (the port has
// closed under it). The front ends show no box for it.
class EOperationAborted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a wait ended.
enum class TWaitResult {
    wrSeen,      // the awaited text or reply came, or the pause is over
    wrGivenUp,   // the user answered Cancel to "I'm still waiting for ..."
    wrCancelled, // the running operation was cancelled
    wrPortLost,  // the serial port went away: nothing more can be typed
    wrUsbLost,   // the USB link went away: no reply can come
    wrClosing,   // the window is closing
};

// What a wait waits for.
struct TAwait {
    enum TKind { akConsoleText, akUsbReply, akPause };
    TKind Kind = akConsoleText;
    // The console text; for a USB reply the marker the question names.
    QByteArray Text;
    // A USB reply: true once its handler has seen it.
    std::function<bool()> Arrived;
    // Stretches the time before the still-waiting question.
    int Factor = 1;
    // False: no question, the wait lasts until one of its ends (a transfer
    // whose bytes are still arriving).
    bool AskWhenLate = true;
    // False for the steps that leave the player sound after a Cancel.
    bool Cancellable = true;
    int PauseMs = 0;

    static TAwait ConsoleText(const QByteArray& Text, int Factor);
    static TAwait UsbReply(const QByteArray& Marker, std::function<bool()> Arrived);
    static TAwait Pause(int Ms);
};

class TVorloSession : public QObject {
    Q_OBJECT
    friend struct TVorloSessionAccess; // tests look at the private fields

public:
    explicit TVorloSession(TSessionView& View, QObject* parent = nullptr);
    ~TVorloSession() override;

    // Components owned by the session.
    TVorloUSB* VorloUSB = nullptr;
    TComPort* ComPort = nullptr;
    // The entries the last search found, with the sizes the size query filled in.
    TFileListModel* FileList = nullptr;

    // ---- State the front ends show ----
    // The player's shell takes commands. The tool's only record of it: the
    // player is never asked.
    bool CommandMode() const { return FCommandMode; }
    // A Simple Connect has completed and no Simple Disconnect has since.
    bool SimpleConnected() const { return FSimpleConnected; }
    // An operation runs: nothing else can start and no link can change.
    bool Busy() const { return FOperation.Running; }
    // The running operation can be cancelled.
    bool CanCancel() const { return FOperation.Running && FOperation.Cancellable; }
    // The USB device went away since the last connect (the link counts as
    // connected until it is disconnected).
    bool UsbLinkLost() const { return FUsbLinkLost; }
    TTransferMode Mode() const { return FMode; }
    bool Closing() const { return FMode == tmClosing; }
    // The close sequence has run to its end: both links are closed.
    bool Closed() const { return FClosed; }
    // The local file of a download is open.
    bool DownloadOpen() const { return FDownloadOpen; }

    // ---- What a user starts. Each returns false and does nothing while an
    // operation runs. Errors of the platform (a port that cannot open, a
    // failed write, an unreadable store) propagate to the caller. ----
    // Opens a closed USB link, closes an open one.
    bool ConnectUSB();
    // Opens a closed serial port; closes an open one, leaving command mode first.
    bool ConnectSerial();
    // Enters (types the exit command lines, waits for the prompt) or leaves
    // (types "exit", waits for the starting text) command mode.
    bool SetCommandMode(bool On);
    // Both links and command mode in one go, and back.
    bool SimpleConnect();
    bool SimpleDisconnect();
    // The title search of both disks; a search that found entries asks for their sizes.
    bool Search(const QByteArray& Text);
    // Sizes and disks of every listed entry.
    bool GetFileSizes();
    // One player file by its path: the list then holds its one entry, with
    // the title of the item's tag file (when the path is an item's audio
    // file) and the size and path the size query found ("TBA" when the file
    // is on neither disk).
    bool FindFile(const QByteArray& Path);
    // Downloads one list entry, proposing its title as the local file's name.
    bool GetSelected(const TFileEntry& Entry);
    // Many list entries into Folder in one run, each under its LocalFileName:
    // written as NAME.part and renamed to NAME once complete; a NAME present
    // with the announced size is skipped; a file that fails is recorded and
    // the run goes on; Cancel or a lost link ends the run (the current file
    // stays ".part"). Summary says what happened.
    bool Pull(const std::vector<TFileEntry>& Entries, const QString& Folder, TPullSummary& Summary);
    // One player file of Size bytes into Target (as Target.part until it is
    // complete), without a Save dialog. Summary as for Pull.
    bool GetToFile(const QByteArray& Path, qint32 Size, const QString& Target, TPullSummary& Summary);
    // config.ini into the editor, and the edited text back to the player.
    bool GetConfigIni();
    bool SetConfig();

    // Ends the running operation's current wait; the operation then leaves
    // the player sound (a running cat drained, the disks read-only again) and
    // stops. Nothing when the operation has no Cancel.
    void Cancel();

    // The close sequence. BeginClose: every later USB batch is dropped and
    // the running operation ends at its wait, draining nothing. FinishClose,
    // once no operation runs: leaves command mode (the player restarted while
    // the port is still open), closes the port and the USB link.
    void BeginClose();
    void FinishClose();

    // ---- The port settings, kept in the registry store ----
    void LoadPortSettings();
    void StorePortSettings();

    // ---- Steps and handlers the operations are built from ----
    // Routes one USB batch to the handler of the current mode.
    void VorloUSBDataReceived(const QByteArray& TheData);
    // Types Command and one carriage return.
    void SendSerialCommand(const QByteArray& Command);
    // Waits until Text shows on the console (case ignored); the console text
    // collected so far is dropped at the end, whichever way the wait ended.
    TWaitResult WaitForSerialText(const QByteArray& Text, int Factor);
    // The one wait every step goes through: a console text, a reply over USB
    // or a pause. Asks the user whether to go on once the serial timeout
    // times Factor has passed (counted in 500 ms passes); ends at once when
    // what it waits for comes, when the operation is cancelled, a link it
    // needs is lost, or the window closes.
    TWaitResult Wait(const TAwait& What);

    void HandleFileListData(const QByteArray& Data);
    void HandleFileSizeData(const QByteArray& Data);
    void HandleDownloadHeader(const QByteArray& Data);
    void HandleDownloadData(const QByteArray& Data);
    void HandleConfigData(const QByteArray& Data);

private:
    // ---- The running operation ----
    enum class TStopRequest { srNone, srCancel, srClose };
    struct TOperationState {
        bool Running = false;
        bool Cancellable = false;
        // Replies come over USB: the operation stops when the link is lost.
        bool NeedsUsb = false;
        TStopRequest Stop = TStopRequest::srNone;
        // Why it stopped early; wrSeen while it goes on.
        TWaitResult Stopped = TWaitResult::wrSeen;
    };
    enum TOperationFlag {
        ofCancellable = 1,  // Cancel ends it
        ofNeedsUsb = 2,     // its replies come over USB: it stops when the link is lost
        ofWhileClosing = 4, // the close sequence's own steps
    };
    // The busy state from an operation's start to its end. Refused while
    // another runs; an operation started from inside another (the size query
    // after a search) runs as part of it, through its Run... body.
    class TOperationScope {
    public:
        TOperationScope(TVorloSession& Session, int Flags);
        ~TOperationScope();
        TOperationScope(const TOperationScope&) = delete;
        TOperationScope& operator=(const TOperationScope&) = delete;
        bool Refused() const { return FRefused; }

    private:
        TVorloSession& FSession;
        bool FRefused = false;
    };

    // Whether the operation goes on after a wait: false when it was
    // cancelled, a link it needs is lost or the window is closing (the
    // reason is kept for the status). A wait given up goes on, as ever.
    bool GoOn(TWaitResult Result);
    bool StoppedEarly() const { return FOperation.Stopped != TWaitResult::wrSeen; }
    // False once the operation has stopped, also for a stop asked for
    // between two waits; the three steps below type nothing then.
    bool MayTypeNextStep();
    // Types Command and waits for the prompt.
    bool Command(const QByteArray& Command, int Factor);
    // The same, showing a status between the two.
    bool Step(const QByteArray& Command, const QString& Action, const QString& Detail, int Factor);
    // A step that types a cat to /dev/usb: when it is cancelled, the cat's
    // prompt is still awaited.
    bool CatStep(const QByteArray& Command, const QString& Action, const QString& Detail);
    // The steps that leave the player sound after a stop: Cancel does not end them.
    void SoundStep(const QByteArray& Command, int Factor);
    // Waits, without a Cancel, for the prompt of a command still running.
    void DrainPrompt();
    TWaitResult WaitForPrompt(int Factor, bool Cancellable = true);
    // After an operation's last prompt: until its reply handler has seen the
    // closing marker (the console and the USB link are separate paths, so the
    // prompt can come first).
    TWaitResult WaitForReplies(TTransferMode Mode);
    // An operation that stopped early: late replies go nowhere, and the
    // status bar says why it stopped.
    void EndStopped(const QString& Action);
    // The operation can still type (neither the console nor the window is gone).
    bool CanCleanUp() const;
    // Ends every wait whose end has come.
    void Wake();

    void SetStatus(const QString& Action, const QString& Detail);

    // ---- Bodies of the operations, run inside an operation ----
    void RunConnectUSB();
    void RunConnectSerial();
    void RunCommandMode(bool On);
    void RunFileSizes();
    // How one download ended.
    struct TDownloadEnd {
        bool Complete = false; // every announced byte is in the local file, under its name
        QString Failure;       // why not, in a few words
    };
    // The size marker travels through the player; once it is back the user
    // chooses the local file (or FDownloadTarget.part is opened), and only
    // then is the file's cat typed.
    TDownloadEnd DownloadFile(const QByteArray& Path, qint32 Size);
    // One file of a run to Target, as Target.part until it is complete; an
    // empty one is created at once. Records how it ended in Summary.
    void PullOne(const QByteArray& Path, qint32 Size, const QString& Target, TPullSummary& Summary);
    // A run that stopped early says why in Summary.
    void RecordStop(TPullSummary& Summary) const;
    // The status of a download step: the step's own detail, or in a run of
    // many files the run's progress.
    void ShowDownloadStep(const QString& Detail);
    void ShowRunProgress(qint64 NowMs);
    // Closes an open target; with AOpen asks for and opens a new one.
    void OpenDownloadFile(bool AOpen);
    // Waits until the size marker came back with a positive count.
    bool WaitForSizeMarker(qint32 Size);
    // Ends a transfer early: the local file is closed and reported incomplete.
    void AbortDownload(const QString& Reason);
    // Why the running operation stopped, in the words of a download's status.
    QString StopReason() const;
    static QString FileErrorText(const QString& FileName, const QString& Error);
    // Reads the temporary copy back over USB; false when it did not arrive.
    bool ReadBackTempFile(QByteArray& ReadBack);

    // ---- Events of the components ----
    void ComPortRxChar(int Count);
    void ComPortError(unsigned Errors);
    void SerialPortLost(const QString& Message);
    void VorloUSBLinkLost();

    TSessionView& FView;

    // ---- The design's fields ----
    QFile FDownloadFile;
    bool FDownloadOpen = false;
    qint32 FDownloadSize = 0;
    qint32 FDownloadReceived = 0;
    QByteArray FFileListBuffer;
    QByteArray FFileSizeBuffer;
    bool FDownloadCancelled = false;
    TTransferMode FMode = tmIdle;
    QByteArray FSerialBuffer;
    QByteArray FConfigBuffer;

    // ---- Session state ----
    bool FCommandMode = false;
    bool FSimpleConnected = false;
    bool FUsbLinkLost = false;
    bool FClosed = false;
    TOperationState FOperation;
    // The waits in progress, innermost last, with the test that ends each.
    struct TActiveWait {
        QEventLoop* Loop;
        const std::function<bool()>* Decided;
    };
    QList<TActiveWait> FWaits;
    // FSerialBuffer bytes already searched by the current wait.
    qsizetype FSerialSeen = 0;

    // ---- The download's own bookkeeping ----
    enum class TDownloadStep {
        dsNone,           // no download
        dsAwaitingMarker, // the size marker was typed; a marker batch is taken
        dsAnnounced,      // the marker came back with a positive count
        dsTransferring,   // the target is open and the cat typed
    };
    TDownloadStep FDownloadStep = TDownloadStep::dsNone;
    QByteArray FDownloadHeaderBuffer; // a size marker still arriving in pieces
    QString FDownloadFileName;        // the proposed name, then the local target's path
    QString FDownloadFailure;         // a write error, shown once the player's cat has ended
    // A run of downloads writes to given names instead of asking: the
    // current file's name, empty for a single download with its Save dialog.
    QString FDownloadTarget;
    struct TRunProgress {
        int FilesDone = 0;
        int FilesTotal = 0;
        qint64 BytesDone = 0; // of the files before the current one
        qint64 BytesTotal = 0;
        qint64 StartedMs = 0;
    } FRun;
    qint64 FDownloadShownAt = 0;      // when the progress was last shown (steady clock, ms)
    qint64 FDownloadBatchAt = 0;      // when the last batch of the file arrived (steady clock, ms)
    // The config reply is the read-back of the temporary copy, not the editor's text.
    bool FConfigReadBack = false;
};
