// Lifecycle of the main window, the status line, the control rule, the
// handlers that forward each click to the session, and what the window shows
// of the session.

#include "app/frmVorloUSBTestUnit.h"

#include "app/controlstate.h"
#include "app/dialogs.h"
#include "app/portsettingsmessage.h"
#include "app/statusfit.h"
#include "operations/pullplan.h"
#include "operations/transfer.h"
#include "platform/bytes.h"
#include "platform/comport.h"
#include "session/filelistmodel.h"
#include "session/librarymodel.h"
#include "session/session.h"
#include "usb/comVorloUSB.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <utility>
#include <vector>

TfrmVorloUSBTest::TfrmVorloUSBTest(QWidget* parent)
    : QMainWindow(parent)
{
    Session = new TVorloSession(*this);
    VorloUSB = Session->VorloUSB;
    ComPort = Session->ComPort;
    FileList = Session->FileList;
    BuildLayout();
    ConnectHandlers();
    ConnectKeyboard();
    FormCreate();
}

TfrmVorloUSBTest::~TfrmVorloUSBTest()
{
    FormDestroy();
    // Before the controls go: the session reports to them until it is gone.
    delete Session;
    Session = nullptr;
}

void TfrmVorloUSBTest::ConnectHandlers()
{
    auto click = [this](QPushButton* button, void (TfrmVorloUSBTest::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
    };
    click(btnSimpleConnect, &TfrmVorloUSBTest::btnSimpleConnectClick);
    click(btnSimpleDisconnect, &TfrmVorloUSBTest::btnSimpleDisconnectClick);
    click(btnConnectUSB, &TfrmVorloUSBTest::btnConnectUSBClick);
    click(btnConnectSerial, &TfrmVorloUSBTest::btnConnectSerialClick);
    click(btnSearch, &TfrmVorloUSBTest::btnSearchClick);
    click(btnGetFileSizes, &TfrmVorloUSBTest::btnGetFileSizesClick);
    click(btnGetSelected, &TfrmVorloUSBTest::btnGetSelectedClick);
    click(btnSetupSerial, &TfrmVorloUSBTest::btnSetupSerialClick);
    click(btnGetConfigIni, &TfrmVorloUSBTest::btnGetConfigIniClick);
    click(btnSetConfig, &TfrmVorloUSBTest::btnSetConfigClick);
    click(btnDebugClear, &TfrmVorloUSBTest::btnDebugClearClick);
    click(btnCancel, &TfrmVorloUSBTest::btnCancelClick);

    // A user's click changes the state and runs the handler; code that sets
    // the boxes goes through SetChecked, which runs it too.
    connect(chkCommandMode, &QCheckBox::clicked, this, [this] { RunHandler([this] { chkCommandModeClick(); }); });
    connect(chkWindows2000, &QCheckBox::clicked, this, [this] { RunHandler([this] { chkWindows2000Click(); }); });

    connect(ListViewFiles, &QTreeView::doubleClicked, this, [this] { RunHandler([this] { btnGetSelectedClick(); }); });
}

void TfrmVorloUSBTest::ConnectKeyboard()
{
    // Enter in the search box searches, as the button would.
    connect(edtSearchFor, &QLineEdit::returnPressed, this, [this] {
        if (btnSearch->isEnabled())
            RunHandler([this] { btnSearchClick(); });
    });
    // Enter in the filter goes on to the table it narrowed, at its first row.
    connect(edtLibraryFilter, &QLineEdit::returnPressed, this, [this] {
        ListViewLibrary->setFocus(Qt::ShortcutFocusReason);
        if (!ListViewLibrary->currentIndex().isValid() && Library->rowCount() > 0)
            ListViewLibrary->selectionModel()->setCurrentIndex(Library->index(0, 0), QItemSelectionModel::NoUpdate);
    });

    // What a screen reader says of each control: a button's caption, a
    // box's label, a list's page.
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        if (button->accessibleName().isEmpty())
            button->setAccessibleName(button->text().remove(QLatin1Char('&')));
    // The buttons without a caption: the filter's clear button, the table's corner.
    for (QAbstractButton* clear : edtLibraryFilter->findChildren<QAbstractButton*>())
        clear->setAccessibleName(QStringLiteral("Clear the filter"));
    for (QAbstractButton* corner : ListViewLibrary->findChildren<QAbstractButton*>())
        if (corner->text().isEmpty())
            corner->setAccessibleName(QStringLiteral("Select every shown entry"));
    ListViewFiles->header()->setAccessibleName(QStringLiteral("File List columns"));
    ListViewLibrary->horizontalHeader()->setAccessibleName(QStringLiteral("Library columns"));
    ListViewLibrary->verticalHeader()->setAccessibleName(QStringLiteral("Library rows"));
    const std::pair<QWidget*, const char*> named[] = {
        { edtSearchFor, "Search In Title For" }, { ListViewFiles, "File List" },
        { memExitCommand, "Exit Command" }, { edtShellPrompt, "Shell Prompt" },
        { edtSerialTimeout, "Serial Timeout (Seconds)" }, { edtStartingPlayer, "Starting Player Text" },
        { memConfigIni, "Config.ini" }, { memSerialDebug, "Serial Debug" },
        { edtLibraryFilter, "Filter" }, { ListViewLibrary, "Library" }, { edtNamePattern, "Names" },
        { lblLibrary, "Library summary" }, { PageControl, "Pages" },
    };
    for (const auto& [widget, name] : named)
        widget->setAccessibleName(QString::fromLatin1(name));
}

void TfrmVorloUSBTest::FindBoxFocus()
{
    QLineEdit* box = PageControl->currentWidget() == tabFileList ? edtSearchFor
        : PageControl->currentWidget() == tabLibrary               ? edtLibraryFilter
                                                                   : nullptr;
    if (!box)
        return;
    box->setFocus(Qt::ShortcutFocusReason);
    box->selectAll();
}

void TfrmVorloUSBTest::FormCreate()
{
    FLogPending.clear();
}

void TfrmVorloUSBTest::FormShow()
{
    PageControl->setCurrentWidget(tabConnection);
    // Until the port settings have been stored once, loading them fails; the
    // rest of the start-up must still run, or the stored own settings would be
    // overwritten with the defaults at close and every button would be enabled
    // with no link up.
    try {
        LoadPortSettings();
    } catch (const EComPort& e) {
        TSessionView::ShowError(PortSettingsMessage(e));
    } catch (const std::exception& e) {
        TSessionView::ShowError(QString::fromUtf8(e.what()));
    }
    try {
        LoadSettings();
        FSettingsLoaded = true;
    } catch (const std::exception& e) {
        TSessionView::ShowError(QString::fromUtf8(e.what()));
    }
    SetChecked(chkWindows2000, VorloUSB->Win2000);
    ShowSavedCatalog();
    UpdateControls(false);
}

void TfrmVorloUSBTest::FormClose()
{
    // Settings that could not be read at start are not written back over the
    // stored ones; a failure to save does not stop the close.
    if (FSettingsLoaded) {
        try {
            SaveSettings();
        } catch (const std::exception& e) {
            TSessionView::ShowError(QString::fromUtf8(e.what()));
        }
    }
    Session->BeginClose();
}

void TfrmVorloUSBTest::FormDestroy()
{
    if (VorloUSB)
        VorloUSB->Disconnect();
}

void TfrmVorloUSBTest::FormConstrainedResize(int& MinWidth, int& MinHeight, int& /*MaxWidth*/, int& /*MaxHeight*/)
{
    MinWidth = 404;
    MinHeight = 388;
}

void TfrmVorloUSBTest::ListViewFilesClick()
{
    UpdateControls(VorloUSB->Connected());
}

void TfrmVorloUSBTest::SetStatus(const QString& Action, const QString& Detail)
{
    ShowStatusWithShortForm(Action, Detail, QString());
}

void TfrmVorloUSBTest::FitStatusDetail()
{
    // The panel's room: the status bar right of where it starts, less Cancel
    // and the progress bar while they show, each with the bar's spacing, and
    // no more than the panel may grow.
    const int spacing = StatusPanel1->x() - (StatusPanel0->x() + StatusPanel0->width());
    int room = statusBar()->width() - StatusPanel1->x();
    if (!btnCancel->isHidden())
        room -= spacing + btnCancel->minimumWidth();
    const int withoutBar = qMin(StatusPanel1->maximumWidth(), room);
    const int withBar = qMin(StatusPanel1->maximumWidth(), room - spacing - StatusProgress->minimumWidth());
    const QFontMetrics metrics = StatusPanel1->fontMetrics();
    const int whole = metrics.horizontalAdvance(FStatusDetail);
    const int shortWidth = FStatusShortDetail.isEmpty() ? -1 : metrics.horizontalAdvance(FStatusShortDetail);
    const TStatusFit fit = FitStatus(withBar, withoutBar, whole, shortWidth, FProgressWanted);
    StatusPanel1->setText(fit.Short ? FStatusShortDetail : FStatusDetail);
    // A detail that is shortened or cut shows whole in the panel's tooltip.
    const bool whollyShown = !fit.Short && whole <= (fit.ShowBar ? withBar : withoutBar);
    StatusPanel1->setToolTip(whollyShown ? QString() : FStatusDetail);
    StatusProgress->setVisible(fit.ShowBar);
}

void TfrmVorloUSBTest::UpdateControls(bool Enable)
{
    TControlInputs in;
    in.Enable = Enable;
    in.Busy = Session->Busy();
    in.SimpleConnected = Session->SimpleConnected();
    in.UsbConnected = VorloUSB->Connected();
    in.PortOpen = ComPort->Connected();
    in.CommandMode = chkCommandMode->isChecked();
    in.ListHasEntries = FileList->Count() > 0;
    const int row = SelectedRow();
    in.HasSelection = row >= 0;
    if (row >= 0)
        in.SelectedSize = FileList->Entry(row).Size;
    in.ConfigHasText = !memConfigIni->document()->isEmpty();
    // The selection the filter shows: one it hides leaves the selection.
    in.LibraryHasSelection = false;
    for (const QItemSelectionRange& range : ListViewLibrary->selectionModel()->selection())
        in.LibraryHasSelection = in.LibraryHasSelection || (range.isValid() && !range.isEmpty());

    const TControlStates states = DecideControls(in);
    const TControlTips tips = DisabledTips(in);
    // A control that has the focus when an operation turns it off gets it
    // back once the operation has ended (a keyboard user goes on where he
    // was), unless the focus has been moved since.
    QWidget* focused = QApplication::focusWidget();
    for (size_t i = 0; i < FRuleControls.size(); ++i) {
        const bool enabled = states.*kControlFields[i].State;
        if (in.Busy && !enabled && !FFocusBeforeRun && focused && focused == FRuleControls[i])
            FFocusBeforeRun = focused;
        FRuleControls[i]->setEnabled(enabled);
        FRuleControls[i]->setToolTip(tips.*kControlFields[i].Tip);
    }
    if (in.Busy && FFocusBeforeRun && !FFocusMovedTo)
        FFocusMovedTo = QApplication::focusWidget();
    if (!in.Busy && FFocusBeforeRun) {
        if (FFocusBeforeRun->isEnabled() && FFocusBeforeRun->isVisible() && QApplication::focusWidget() == FFocusMovedTo)
            FFocusBeforeRun->setFocus(Qt::OtherFocusReason);
        FFocusBeforeRun = nullptr;
        FFocusMovedTo = nullptr;
    }
    btnCancel->setVisible(Session->CanCancel());
    FitStatusDetail();
    ShowLibraryEmptyState();
}

int TfrmVorloUSBTest::SelectedRow() const
{
    const QItemSelectionModel* selection = ListViewFiles->selectionModel();
    if (!selection)
        return -1;
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row(), QModelIndex()))
        return current.row();
    // Ranges, not rows: a whole list of 20,000 selected entries is one range.
    int first = -1;
    for (const QItemSelectionRange& range : selection->selection())
        if (first < 0 || range.top() < first)
            first = range.top();
    return first;
}

QList<int> TfrmVorloUSBTest::SelectedRows() const
{
    QList<int> rows;
    if (const QItemSelectionModel* selection = ListViewFiles->selectionModel())
        for (const QModelIndex& index : selection->selectedRows())
            rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TfrmVorloUSBTest::RunHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const EOperationAborted&) {
        // Ended quietly: the port went away under it, and its loss is reported.
    } catch (const std::exception& e) {
        TSessionView::ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        TSessionView::ShowError(QStringLiteral("Unexpected error"));
    }
}

void TfrmVorloUSBTest::SetChecked(QCheckBox* box, bool checked)
{
    if (box->isChecked() == checked)
        return;
    {
        const QSignalBlocker blocker(box);
        box->setChecked(checked);
    }
    if (box == chkCommandMode)
        chkCommandModeClick();
    else if (box == chkWindows2000)
        chkWindows2000Click();
}

// ---------------------------------------------------------------------------
// Handlers

void TfrmVorloUSBTest::btnDebugClearClick()
{
    FLogPending.clear();
    memSerialDebug->clear();
}

void TfrmVorloUSBTest::btnConnectUSBClick()
{
    Session->ConnectUSB();
}

void TfrmVorloUSBTest::btnConnectSerialClick()
{
    Session->ConnectSerial();
}

void TfrmVorloUSBTest::btnSetupSerialClick()
{
    if (Session->Busy())
        return;
    Dialogs().ComSetup(this, *ComPort);
    try {
        StorePortSettings();
    } catch (const EComPort& e) {
        TSessionView::ShowError(PortSettingsMessage(e));
    }
}

void TfrmVorloUSBTest::chkCommandModeClick()
{
    // Refused while an operation runs: the box shows the session's state again.
    if (!Session->SetCommandMode(chkCommandMode->isChecked()))
        ShowState();
}

void TfrmVorloUSBTest::btnSimpleConnectClick()
{
    Session->SimpleConnect();
}

void TfrmVorloUSBTest::btnSimpleDisconnectClick()
{
    Session->SimpleDisconnect();
}

void TfrmVorloUSBTest::btnSearchClick()
{
    Session->Search(edtSearchFor->text());
}

void TfrmVorloUSBTest::btnGetFileSizesClick()
{
    if (!btnGetFileSizes->isEnabled())
        return;
    Session->GetFileSizes();
}

void TfrmVorloUSBTest::btnGetSelectedClick()
{
    const int row = SelectedRow();
    if (!btnGetSelected->isEnabled() || row < 0)
        return;
    const QList<int> rows = SelectedRows();
    if (rows.size() <= 1) {
        // A copy: the session may refill the list.
        const TFileEntry entry = FileList->Entry(row);
        if (entry.Size == "TBA")
            return;
        Session->GetSelected(entry);
        return;
    }

    // Several: one folder for all of them, each file under a name of its own.
    QString folder = DialogFolder();
    if (!Dialogs().ChooseFolder(this, folder))
        return;
    KeepFolder(folder);
    std::vector<TFileEntry> entries;
    entries.reserve(size_t(rows.size()));
    for (const int selected : rows)
        entries.push_back(FileList->Entry(selected));
    if (!MayRunInto(vorlo::PullSpace(entries, folder), folder))
        return;
    TPullSummary summary;
    if (!Session->Pull(entries, folder, summary) || Session->Closing())
        return;
    TSessionView::ShowMessage(vorlo::PullSummaryMessage(summary));
}

bool TfrmVorloUSBTest::MayRunInto(const TPullSpace& Space, const QString& Folder)
{
    // Going on risks a run the disk stops: Enter, as Escape, refuses.
    return !Space.AskFirst()
        || Dialogs().CautiousQuestion(this,
                                      Space.Free < 0 ? QStringLiteral("Free space unknown")
                                                     : QStringLiteral("Not enough free space"),
                                      vorlo::PullSpaceQuestion(Space, Folder), TMsgIcon::Warning,
                                      { TMsgButton::Yes, TMsgButton::Cancel })
        == TMsgButton::Yes;
}

void TfrmVorloUSBTest::btnGetConfigIniClick()
{
    Session->GetConfigIni();
}

void TfrmVorloUSBTest::btnSetConfigClick()
{
    Session->SetConfig();
}

void TfrmVorloUSBTest::btnCancelClick()
{
    Session->Cancel();
}

// ---------------------------------------------------------------------------
// What the session asks of its view

QString TfrmVorloUSBTest::ExitCommandText() const
{
    return memExitCommand->toPlainText();
}

QString TfrmVorloUSBTest::ShellPromptText() const
{
    return edtShellPrompt->text();
}

QString TfrmVorloUSBTest::SerialTimeoutText() const
{
    return edtSerialTimeout->text();
}

QString TfrmVorloUSBTest::StartingPlayerText() const
{
    return edtStartingPlayer->text();
}

TMsgButton TfrmVorloUSBTest::MessageBox(const QString& Caption, const QString& Text, TMsgIcon Icon,
                                        const QList<TMsgButton>& Buttons)
{
    return Dialogs().MessageBox(this, Caption, Text, Icon, Buttons);
}

bool TfrmVorloUSBTest::ChooseSaveFile(QString& FileName)
{
    // The proposed name in the folder chosen last.
    if (QFileInfo(FileName).isRelative())
        FileName = QDir(DialogFolder()).filePath(FileName);
    if (!Dialogs().SaveFile(this, QStringLiteral("Save the downloaded file as"), QStringLiteral("All Files (*)"), FileName))
        return false;
    KeepFolder(vorlo::FolderOfFile(FileName));
    return true;
}

QString TfrmVorloUSBTest::DialogFolder() const
{
    return vorlo::DialogStartFolder(FWindowKept.LastFolder);
}

void TfrmVorloUSBTest::KeepFolder(const QString& Folder)
{
    FWindowKept.LastFolder = QDir::toNativeSeparators(Folder);
}

bool TfrmVorloUSBTest::ChooseUsbDevice(QString& DevicePath)
{
    return Dialogs().ChooseDevice(this, DevicePath);
}

QString TfrmVorloUSBTest::ConfigText() const
{
    // The lines joined by line feeds. Unlike toPlainText it keeps every
    // character as typed (no-break spaces included).
    QStringList lines;
    for (QTextBlock block = memConfigIni->document()->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines.join(QLatin1Char('\n'));
}

void TfrmVorloUSBTest::SetConfigText(const QString& Text)
{
    if (Text.isEmpty())
        memConfigIni->clear();
    else
        memConfigIni->setPlainText(Text);
}

void TfrmVorloUSBTest::AppendConfigText(const QString& Text)
{
    memConfigIni->appendPlainText(Text);
    // A fetched file is read from its first line.
    memConfigIni->moveCursor(QTextCursor::Start);
    memConfigIni->ensureCursorVisible();
}

int TfrmVorloUSBTest::ConfigLineCount() const
{
    return memConfigIni->document()->blockCount();
}

QString TfrmVorloUSBTest::ConfigLine(int Index) const
{
    return memConfigIni->document()->findBlockByNumber(Index).text();
}

void TfrmVorloUSBTest::ShowStatus(const QString& Action, const QString& Detail)
{
    SetStatus(Action, Detail);
}

void TfrmVorloUSBTest::ShowStatusWithShortForm(const QString& Action, const QString& Detail, const QString& ShortDetail)
{
    StatusPanel0->setText(Action);
    FStatusDetail = Detail;
    FStatusShortDetail = ShortDetail;
    FitStatusDetail();
}

void TfrmVorloUSBTest::ShowState()
{
    btnConnectUSB->setText(VorloUSB->Connected() ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    btnConnectSerial->setText(ComPort->Connected() ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    if (chkCommandMode->isChecked() != Session->CommandMode()) {
        const QSignalBlocker blocker(chkCommandMode);
        chkCommandMode->setChecked(Session->CommandMode());
    }
    UpdateControls(VorloUSB->Connected());
    if (!Session->Busy())
        FlushSerialLog();
    // A close that came while an operation ran goes on once it has ended.
    if (Session->Closing() && !Session->Closed() && !Session->Busy())
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TfrmVorloUSBTest::ShowProgress(qint64 Received, qint64 Size)
{
    const bool wanted = Size > 0;
    if (wanted) {
        // The bar counts in kilobytes when the size does not fit its int range.
        const int scale = Size > 0x7fffffff ? 1024 : 1;
        StatusProgress->setRange(0, int(Size / scale));
        StatusProgress->setValue(int(Received / scale));
    }
    if (wanted != FProgressWanted) {
        FProgressWanted = wanted;
        FitStatusDetail();
    }
}

void TfrmVorloUSBTest::ShowFileListPage()
{
    PageControl->setCurrentWidget(tabFileList);
}

// ---------------------------------------------------------------------------
// Events

void TfrmVorloUSBTest::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    RunHandler([this] { FormShow(); });
    if (!FShownOnce) {
        FShownOnce = true;
        PlaceAtFirstShow();
    }
}

void TfrmVorloUSBTest::PlaceAtFirstShow()
{
    // A place kept from the last close, when a screen still shows enough of
    // it to take hold of the window.
    if (const std::optional<QRect> kept = FWindowKept.Place) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect seen = screen->availableGeometry().intersected(*kept);
            if (seen.width() >= 100 && seen.height() >= 50) {
                setGeometry(*kept);
                if (FWindowKept.Maximized)
                    setWindowState(windowState() | Qt::WindowMaximized);
                return;
            }
        }
        resize(kept->size());
    }
    // The designed size (or the kept one), centred.
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmVorloUSBTest::closeEvent(QCloseEvent* event)
{
    if (!Session->Closing())
        RunHandler([this] { FormClose(); });
    if (!Session->Closed() && !Session->Busy())
        RunHandler([this] { Session->FinishClose(); });
    if (Session->Closed()) {
        event->accept();
        return;
    }
    // An operation still runs: it ends at its wait, and the close goes on
    // from there (ShowState).
    event->ignore();
}

void TfrmVorloUSBTest::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && btnCancel->isVisible()) {
        RunHandler([this] { btnCancelClick(); });
        return;
    }
    // Ctrl+F, whichever control of the page has the focus.
    if (event->matches(QKeySequence::Find)) {
        FindBoxFocus();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool TfrmVorloUSBTest::eventFilter(QObject* watched, QEvent* event)
{
    // The second status panel grows and shrinks with the window and with
    // what else the status bar shows.
    if (watched == StatusPanel1 && event->type() == QEvent::Resize)
        FitStatusDetail();
    // Ctrl+A selects every entry and, like a click, re-decides "Get Selected".
    if (watched == ListViewFiles && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) {
        ListViewFiles->selectAll();
        RunHandler([this] { ListViewFilesClick(); });
        return true;
    }
    // Return on a selection gets it, as Get Selected does.
    if ((watched == ListViewFiles || watched == ListViewLibrary) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == ListViewFiles)
                RunHandler([this] {
                    ListViewFilesClick();
                    btnGetSelectedClick();
                });
            else
                RunHandler([this] { btnLibraryGetSelectedClick(); });
            return true;
        }
    }
    // The Library's columns share the table's width, whatever it is.
    if (watched == ListViewLibrary->viewport() && event->type() == QEvent::Resize)
        FitLibraryColumns();
    // A click anywhere on the list re-decides "Get Selected"; moving the
    // selection with the keyboard does not.
    if (watched == ListViewFiles->viewport() && event->type() == QEvent::MouseButtonRelease)
        RunHandler([this] { ListViewFilesClick(); });
    return QMainWindow::eventFilter(watched, event);
}
