#pragma once
// The main window: a view on the session. It holds the controls with their
// designed names, forwards every click to the session, and shows what the
// session reports: the status bar, the console log, the links' and command
// mode's states, the file list, the editor and a download's progress. Its
// controls are the working copy of the settings, which it loads and saves.

#include "operations/pullplan.h"
#include "session/sessionview.h"
#include "session/settings.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;
class QTreeView;
class QWidget;
class TComPort;
class TFileListModel;
class TLibraryModel;
class TVorloSession;
class TVorloUSB;
namespace vorlo {
struct TSavedCatalog;
}

class TfrmVorloUSBTest : public QMainWindow, private TSessionView {
    Q_OBJECT
    friend struct TfrmVorloUSBTestAccess; // tests look at the private fields

public:
    explicit TfrmVorloUSBTest(QWidget* parent = nullptr);
    ~TfrmVorloUSBTest() override;

    // The session that does the work; the window owns it.
    TVorloSession* Session = nullptr;
    // The session's components and entries, for the handlers that use them
    // directly (Setup Port, Win 2000, the list view).
    TVorloUSB* VorloUSB = nullptr;
    TComPort* ComPort = nullptr;
    TFileListModel* FileList = nullptr;
    // The catalogue the Library page shows: the one kept from the last run
    // until a new one is read.
    TLibraryModel* Library = nullptr;

    // ---- Layout: the controls, named as in the window's design ----
    QTabWidget* PageControl = nullptr;
    QWidget* tabConnection = nullptr;
    QWidget* tabFileList = nullptr;
    QWidget* tabConfiguration = nullptr;
    QWidget* tabConfigIni = nullptr;
    QWidget* tabSerialDebug = nullptr;
    QWidget* tabLibrary = nullptr;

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

    QPushButton* btnReadCatalog = nullptr;
    QLabel* lblLibrary = nullptr; // the catalogue's counts and when it was read
    QLabel* lblLibraryFilter = nullptr;
    QLineEdit* edtLibraryFilter = nullptr;
    QTableView* ListViewLibrary = nullptr;
    QLabel* lblNamePattern = nullptr;
    QLineEdit* edtNamePattern = nullptr;
    QPushButton* btnLibraryGetSelected = nullptr;
    QPushButton* btnLibraryExport = nullptr;

    QLabel* StatusPanel0 = nullptr; // first status panel: the activity
    QLabel* StatusPanel1 = nullptr; // second status panel: its detail
    QProgressBar* StatusProgress = nullptr; // shown while a download writes its file
    QPushButton* btnCancel = nullptr; // "Cancel" in the status bar while an operation that has one runs

    // ---- Lifecycle, status, control rule ----
    void FormCreate();
    void FormShow();
    // The close sequence's first part: the settings are saved and the
    // session told; the session finishes it once no operation runs.
    void FormClose();
    void FormDestroy();
    void FormConstrainedResize(int& MinWidth, int& MinHeight, int& MaxWidth, int& MaxHeight);
    void ListViewFilesClick();
    void btnDebugClearClick();
    void SetStatus(const QString& Action, const QString& Detail);
    // The control rule from the links, command mode, the list and the
    // editor; while an operation runs, every control that could start
    // another or change a link is off.
    void UpdateControls(bool Enable);

    // ---- Settings ----
    void LoadSettings();
    void SaveSettings();
    void LoadPortSettings();
    void StorePortSettings();

    // ---- Handlers: each forwards to the session ----
    void btnConnectUSBClick();
    void chkWindows2000Click();
    void btnSendFileViaUSBClick();
    void btnConnectSerialClick();
    void btnSetupSerialClick();
    void chkCommandModeClick();
    void btnSimpleConnectClick();
    void btnSimpleDisconnectClick();
    void btnSearchClick();
    void btnGetFileSizesClick();
    void btnGetSelectedClick();
    void btnGetConfigIniClick();
    void btnSetConfigClick();
    void btnCancelClick();
    // ---- The Library page ----
    void btnReadCatalogClick();
    void edtLibraryFilterChange();
    void btnLibraryGetSelectedClick();
    void btnLibraryExportClick();
    // The selected entries' catalogue indices, in the table's order: the
    // selected entries the filter shows.
    QList<int> LibrarySelection() const;
    // Ctrl+F: the focus in the page's search or filter box.
    void FindBoxFocus();

    // Runs a handler as the event loop would: an error that ends it is shown
    // in the standard error box; nothing escapes.
    void RunHandler(const std::function<void()>& handler);
    // Ticks or unticks a check box from code; when the state changes, its
    // handler runs at once and its errors reach the caller.
    void SetChecked(QCheckBox* box, bool checked);
    // The entry that decides "Get Selected": the clicked one while it is
    // selected, else the first selected one; -1 when none is.
    int SelectedRow() const;
    // Every selected entry's row, in the list's order.
    QList<int> SelectedRows() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    void BuildLibraryPage();
    // Shows a catalogue on the Library page, the filter typed so far applied.
    void ShowCatalog(const vorlo::TSavedCatalog& Catalog, bool Saved);
    // The catalogue kept from the last run, before any connection.
    void ShowSavedCatalog();
    void ShowLibrarySummary();
    // The line above the table while no catalogue is shown: what to do, or that one is being read.
    void ShowLibraryEmptyState();
    // The table's columns share its width (FitColumnWidths): Fid, Size and
    // Disk as wide as their texts, a column the user dragged as dragged,
    // the title and the tag columns the rest.
    void FitLibraryColumns();
    void ConnectHandlers();
    // The keyboard's ways: Enter in the boxes, Return and Tab in the tables,
    // Ctrl+F; an accessible name on every control.
    void ConnectKeyboard();
    // The window's place at its first show: where it was when it last
    // closed, if that is on a screen, else the designed size, centred.
    void PlaceAtFirstShow();
    // The folder a file or folder dialog shows first, and keeping the one chosen.
    QString DialogFolder() const;
    void KeepFolder(const QString& Folder);
    // The widths that grow with the window: every pixel it is wider than
    // designed goes to the second status panel and to the list's last column.
    void FitWidths();
    // Shows the status detail in the form that fits the second panel.
    void FitStatusDetail();

    // ---- What the session asks of its view ----
    QString ExitCommandText() const override;
    QString ShellPromptText() const override;
    QString SerialTimeoutText() const override;
    QString StartingPlayerText() const override;
    TMsgButton MessageBox(const QString& Caption, const QString& Text, TMsgIcon Icon,
                          const QList<TMsgButton>& Buttons) override;
    bool ChooseSaveFile(QString& FileName) override;
    bool ChooseUsbDevice(QString& DevicePath) override;
    QString ConfigText() const override;
    void SetConfigText(const QString& Text) override;
    void AppendConfigText(const QString& Text) override;
    int ConfigLineCount() const override;
    QString ConfigLine(int Index) const override;
    void ShowStatus(const QString& Action, const QString& Detail) override;
    void ShowStatusWithShortForm(const QString& Action, const QString& Detail, const QString& ShortDetail) override;
    void ShowConsoleText(const QByteArray& Chunk) override;
    void ShowState() override;
    void ShowProgress(qint64 Received, qint64 Size) override;
    void ShowFileListPage() override;

    bool FShownOnce = false;
    // The window's place and the last folder, as loaded with the settings
    // and kept up to date; saved with them.
    TWindowSettings FWindowKept;
    // A run whose files need more room than Folder's disk has, or whose
    // disk does not say what it has free, goes ahead only when the user says so.
    bool MayRunInto(const TPullSpace& Space, const QString& Folder);
    bool FSettingsLoaded = false; // the own settings were read without an error
    // The controls the control rule decides, in the order of kControlFields.
    std::vector<QWidget*> FRuleControls;
    // The status detail, whole and in its short form (empty when it has none).
    QString FStatusDetail;
    QString FStatusShortDetail;
    bool FProgressWanted = false; // a download's progress is to show beside the panels
    // The list's last column at the designed width: 90 until the user drags it.
    int FPathWidth = 90;
    bool FFittingWidths = false; // the column widths change by FitWidths, not by the user
    // The Library's columns the user dragged, by their key ("title", "Fid", ...): their widths.
    QHash<QString, int> FLibraryDragged;
    // The widths the Library's fixed columns need for their texts, and the
    // shared ones' least and wanted widths, measured once per catalogue.
    QList<int> FLibraryLeast;
    QList<int> FLibraryWant;
    bool FReadingCatalogue = false; // Read Catalogue runs
    // The control that had the focus when an operation turned it off, and
    // where the focus went then: it comes back at the operation's end.
    QPointer<QWidget> FFocusBeforeRun;
    QPointer<QWidget> FFocusMovedTo;

    // ---- The console log ----
    QByteArray FLogPending;      // console text not yet appended to the log
    QTimer* FLogTimer = nullptr; // appends FLogPending in bursts
    void FlushSerialLog();       // appends FLogPending to memSerialDebug now
};
