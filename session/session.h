#pragma once
// The tool's work without a window: the two links, the reply dispatch by
// transfer mode, every operation and its waits. The window and the command
// line are front ends on it; it reports to them and asks a person through
// TSessionView. Operations are straight sequences of steps; while one runs,
// no other can start and no link can change, and one Cancel ends it.
//
// The session is one object to its front ends and parts behind them, each the
// only writer of its state: the gate (the running operation, its Cancel and
// stop), the console channel, the wait, the console steps, the reply dispatch
// (FMode) and the connection (the links, command mode, the close sequence).
// Each operation is a file of operations/ that defines its function below as
// a sequence of steps over the parts a TOperation hands it.

#include "console/channel.h"
#include "session/connection.h"
#include "session/dispatch.h"
#include "session/gate.h"
#include "session/pullsummary.h"
#include "session/sessionview.h"
#include "session/steps.h"
#include "session/transfermode.h"
#include "session/wait.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class TComPort;
class TFileListModel;
class TVorloUSB;
struct TFileEntry;
struct TLibraryRunFile;
struct TOperation;
namespace vorlo {
struct TSavedCatalog;
}

class TVorloSession : public QObject {
    Q_OBJECT
    friend struct TVorloSessionAccess; // tests reach the parts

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
    bool CommandMode() const { return FConnection.CommandMode(); }
    // A Simple Connect has completed and no Simple Disconnect has since.
    bool SimpleConnected() const { return FConnection.SimpleConnected(); }
    // An operation runs: nothing else can start and no link can change.
    bool Busy() const { return FGate.Busy(); }
    // The running operation can be cancelled.
    bool CanCancel() const { return FGate.CanCancel(); }
    // The USB device went away since the last connect (the link counts as
    // connected until it is disconnected).
    bool UsbLinkLost() const { return FConnection.UsbLinkLost(); }
    TTransferMode Mode() const { return FDispatch.Mode(); }
    bool Closing() const { return FGate.Closing(); }
    // The close sequence has run to its end: both links are closed.
    bool Closed() const { return FGate.Closed(); }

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
    // The title search of both disks for Text as a person reads it, in every
    // form a title can hold it in (SearchCommands); a search that found
    // entries asks for their sizes.
    bool Search(const QString& Text);
    // Sizes and disks of every listed entry.
    bool GetFileSizes();
    // One player file by its path: the list then holds its one entry, with
    // the title of the item's tag file (when the path is an item's audio
    // file) and the size and path the size query found ("TBA" when the file
    // is on neither disk).
    bool FindFile(const QByteArray& Path);
    // Every audio file of both disks with its size and its tag file's lines.
    // A complete catalogue is put in Catalog with the time it was read, and
    // kept for the next start (catalogstore.h); a stopped one leaves Catalog
    // empty and the kept one as it was.
    bool ReadCatalog(std::optional<vorlo::TSavedCatalog>& Catalog);
    // Downloads one list entry, proposing its title as the local file's name.
    bool GetSelected(const TFileEntry& Entry);
    // Many list entries into Folder in one run, each under its LocalFileName:
    // written as NAME.part and renamed to NAME once complete; a NAME present
    // with the announced size is skipped; a file that fails is recorded and
    // the run goes on; Cancel or a lost link ends the run (the current file
    // stays ".part"). Summary says what happened.
    bool Pull(const std::vector<TFileEntry>& Entries, const QString& Folder, TPullSummary& Summary);
    // Catalogue entries into Folder by their paths, each under the name its
    // plan gave it (libraryrun.h), in the same way as Pull: a file whose
    // name ends in the audio type is renamed to it once its first bytes
    // have told it; complete files are skipped.
    bool PullLibrary(const std::vector<TLibraryRunFile>& Files, const QString& Folder, TPullSummary& Summary);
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

    // ---- The steps operations are built from ----
    // Routes one USB batch to the handler of the current mode.
    void VorloUSBDataReceived(const QByteArray& TheData);
    // Types Command and one carriage return.
    void SendSerialCommand(const QByteArray& Command);
    // Waits until Text shows on the console (case ignored); the console text
    // collected so far is dropped at the end, whichever way the wait ended.
    TWaitResult WaitForSerialText(const QByteArray& Text, int Factor);
    // The one wait every step goes through (see TWaiter).
    TWaitResult Wait(const TAwait& What);

private:
    // Runs Body as an operation (Flags: TOperationGate::TFlag) over the
    // session's parts; false, running nothing, when the gate refuses it.
    bool RunOperation(int Flags, const std::function<void(const TOperation&)>& Body);

    TSessionView& FView;
    TConsoleChannel FConsole;
    TOperationGate FGate;
    TWaiter FWaits;
    TConsoleSteps FSteps;
    TReplyDispatch FDispatch;
    TConnection FConnection;
};
