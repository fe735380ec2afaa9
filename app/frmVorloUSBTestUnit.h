#pragma once
// The main window: the one place that holds the tool's run-time state. Its
// member functions live beside their subsystem: app/ (layout, status, control
// rule, settings, reply dispatch), console/ (serial channel, command mode),
// operations/ (search, sizes, download, config.ini).

#include "app/transfermode.h"

#include <QByteArray>
#include <QFile>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <stdexcept>

class QCheckBox;
class QEventLoop;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeView;
class QWidget;
class TComPort;
class TFileListModel;
class TVorloUSB;

// Thrown to end an operation quietly (the window is closing, the user
// cancelled); the handler guard shows no box for it.
class EOperationAborted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TfrmVorloUSBTest : public QMainWindow {
    Q_OBJECT
    friend struct TfrmVorloUSBTestAccess; // tests look at the private fields

public:
    explicit TfrmVorloUSBTest(QWidget* parent = nullptr);
    ~TfrmVorloUSBTest() override;

    // ---- Layout: the controls, named as in the window's design ----
    QTabWidget* PageControl = nullptr;
    QWidget* tabConnection = nullptr;
    QWidget* tabFileList = nullptr;
    QWidget* tabConfiguration = nullptr;
    QWidget* tabConfigIni = nullptr;
    QWidget* tabSerialDebug = nullptr;

    QGroupBox* grpSimpleConnect = nullptr;
    QPushButton* btnSimpleConnect = nullptr;
    QPushButton* btnSimpleDisconnect = nullptr;
    QGroupBox* grpAdvanced = nullptr;
    QLabel* lblUsb = nullptr;
    QLabel* lblSerialPort = nullptr;
    QPushButton* btnConnectUSB = nullptr;
    QCheckBox* chkWindows2000 = nullptr;
    QPushButton* btnConnectSerial = nullptr;

    QGroupBox* grpActions = nullptr;
    QCheckBox* chkCommandMode = nullptr;
    QLabel* lblSearchFor = nullptr;
    QLineEdit* edtSearchFor = nullptr;
    QPushButton* btnSearch = nullptr;
    QPushButton* btnGetFileSizes = nullptr;
    QPushButton* btnGetSelected = nullptr;
    QWidget* pnlSpacer = nullptr;
    QTreeView* ListViewFiles = nullptr;
    TFileListModel* FileList = nullptr; // the entries ListViewFiles shows

    QGroupBox* grpSerialConfig = nullptr;
    QPushButton* btnSetupSerial = nullptr;
    QLabel* lblExitCommand = nullptr;
    QPlainTextEdit* memExitCommand = nullptr;
    QLabel* lblShellPrompt = nullptr;
    QLineEdit* edtShellPrompt = nullptr;
    QLabel* lblSerialTimeout = nullptr;
    QLineEdit* edtSerialTimeout = nullptr;
    QLabel* lblStartingPlayer = nullptr;
    QLineEdit* edtStartingPlayer = nullptr;

    QLabel* lblConfigIni = nullptr;
    QPlainTextEdit* memConfigIni = nullptr;
    QPushButton* btnGetConfigIni = nullptr;
    QPushButton* btnSetConfig = nullptr;

    QPlainTextEdit* memSerialDebug = nullptr;
    QPushButton* btnDebugClear = nullptr;

    QLabel* StatusPanel0 = nullptr; // first status panel: the activity
    QLabel* StatusPanel1 = nullptr; // second status panel: its detail
    QProgressBar* StatusProgress = nullptr; // shown during a download only
    QPushButton* btnCancelDownload = nullptr; // "Cancel" in the status bar while a download runs

    // Components owned by the window.
    TVorloUSB* VorloUSB = nullptr;
    TComPort* ComPort = nullptr;

    // ---- app/: lifecycle, status, control rule ----
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    void FormConstrainedResize(int& MinWidth, int& MinHeight, int& MaxWidth, int& MaxHeight);
    void ListViewFilesClick();
    void btnDebugClearClick();
    void SetStatus(const QString& Action, const QString& Detail);
    void UpdateControls(bool Enable);

    // ---- app/: settings ----
    void LoadSettings();
    void SaveSettings();
    void LoadPortSettings();
    void StorePortSettings();

    // ---- app/: reply dispatch ----
    void VorloUSBDataReceived(const QByteArray& TheData);
    TTransferMode Mode() const { return FMode; }

    // ---- usb/: the link's controls ----
    void btnConnectUSBClick();
    void chkWindows2000Click();
    void btnSendFileViaUSBClick();

    // ---- console/: serial console channel and command mode ----
    void SendSerialCommand(const QByteArray& Command);
    void WaitForSerialText(const QByteArray& Text, int Factor);
    void ComPortRxChar(int Count);
    void ComPortError(unsigned Errors);
    void btnConnectSerialClick();
    void btnSetupSerialClick();
    void chkCommandModeClick();
    void btnSimpleConnectClick();
    void btnSimpleDisconnectClick();

    // ---- operations/ ----
    void btnSearchClick();
    void HandleFileListData(const QByteArray& Data);
    void btnGetFileSizesClick();
    void HandleFileSizeData(const QByteArray& Data);
    void btnGetSelectedClick();
    void DownloadFile(const QByteArray& Path, qint32 Size);
    void HandleDownloadHeader(const QByteArray& Data);
    void HandleDownloadData(const QByteArray& Data);
    void OpenDownloadFile(bool AOpen);
    void btnGetConfigIniClick();
    void HandleConfigData(const QByteArray& Data);
    void btnSetConfigClick();
    // Ends a running download (user's Cancel or Escape, the USB link lost, the
    // window closing): the local file is closed and reported as incomplete.
    void AbortDownload(const QString& Reason);
    void btnCancelDownloadClick();

    // ---- helpers shared by the subsystems ----
    // After an operation's last prompt wait: waits, pumping events, until the
    // reply handler has seen the closing marker (FMode is no longer Mode),
    // bounded by the serial timeout with the same question as any wait. The
    // console and the USB link are separate paths, so the prompt can come
    // before the last USB bytes. Returns whether the marker arrived.
    bool WaitForReplies(TTransferMode Mode);
    // Runs a handler as the event loop would: an error that ends it is shown in
    // the standard error box (EOperationAborted quietly); nothing escapes.
    void RunHandler(const std::function<void()>& handler);
    // Ticks or unticks a check box from code; when the state changes, its
    // handler runs at once and its errors reach the caller.
    void SetChecked(QCheckBox* box, bool checked);
    // Processes pending events, then waits in a nested event loop until
    // WakeWaiters() is called or maxMs has passed. The window stays responsive.
    void PumpEvents(int maxMs);
    // Ends every PumpEvents wait in progress (console text or USB bytes arrived,
    // a link was lost, the user cancelled).
    void WakeWaiters();
    // The selected entry's row in the file list, or -1.
    int SelectedRow() const;
    bool Closing() const { return FMode == tmClosing; }
    // The USB device went away since the last connect (the link still counts
    // as connected until the user disconnects).
    bool UsbLinkLost() const { return FUsbLinkLost; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    void ConnectHandlers();
    void VorloUSBLinkLost();
    void SerialPortLost(const QString& Message);

    // ---- the design's fields, in their order ----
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

    // ---- window state ----
    bool FShownOnce = false;
    bool FClosing = false;        // FormClose has started
    bool FClosed = false;         // FormClose has ended
    bool FSettingsLoaded = false; // the own settings were read without an error
    bool FUsbLinkLost = false;
    QList<QPointer<QEventLoop>> FWaitLoops;
    quint64 FWakeCount = 0;       // counts WakeWaiters calls, so no wake-up is lost

    // ---- console channel state (console/) ----
    qsizetype FSerialSeen = 0;   // FSerialBuffer bytes already searched by the current wait
    QByteArray FLogPending;      // console text not yet appended to the log
    QTimer* FLogTimer = nullptr; // appends FLogPending in bursts
    void FlushSerialLog();       // appends FLogPending to memSerialDebug now
    void PauseFor(int Ms);       // a fixed pause that keeps the window responsive

    // ---- operation state (operations/) ----
    bool FDownloadCancelRequested = false; // Cancel/Escape during a download
    QByteArray FDownloadHeaderBuffer;      // a size marker still arriving in pieces
    qint64 FDownloadShownAt = 0;           // when the progress was last shown (steady clock, ms)
    QString FDownloadFileName;             // the local target's path, for messages
    bool FDownloadWaiting = false;         // DownloadFile waits for the size marker and the Save dialog
    int FDownloadGeneration = 0;           // which DownloadFile owns that wait; a newer one takes it over
    bool FConfigReadBack = false;          // tmConfigDownload is collecting the temporary copy's read-back
    bool FDownloadCatSent = false;         // the open target's bytes have been asked for
    // After a running transfer was cancelled: waits for the prompt that ends
    // the player's cat, so its last bytes are dropped and reach no other operation.
    void WaitForCatToEnd();
};
