// Lifecycle of the main window, the status line, the control rule and the
// helpers every subsystem uses (handler guard, check boxes set from code,
// event pumping for waits).

#include "app/frmVorloUSBTestUnit.h"

#include "app/controlstate.h"
#include "app/dialogs.h"
#include "app/filelistmodel.h"
#include "app/portsettingsmessage.h"
#include "platform/bytes.h"
#include "platform/comport.h"
#include "usb/comVorloUSB.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeView>

TfrmVorloUSBTest::TfrmVorloUSBTest(QWidget* parent)
    : QMainWindow(parent)
{
    BuildLayout();
    VorloUSB = new TVorloUSB(this);
    VorloUSB->setObjectName(QStringLiteral("VorloUSB"));
    ComPort = new TComPort(this);
    ComPort->setObjectName(QStringLiteral("ComPort"));
    ConnectHandlers();
    FormCreate();
}

TfrmVorloUSBTest::~TfrmVorloUSBTest()
{
    FormDestroy();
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
    click(btnCancelDownload, &TfrmVorloUSBTest::btnCancelDownloadClick);

    // A user's click changes the state and runs the handler; code that sets
    // the boxes goes through SetChecked, which runs it too.
    connect(chkCommandMode, &QCheckBox::clicked, this, [this] { RunHandler([this] { chkCommandModeClick(); }); });
    connect(chkWindows2000, &QCheckBox::clicked, this, [this] { RunHandler([this] { chkWindows2000Click(); }); });

    connect(ListViewFiles, &QTreeView::doubleClicked, this, [this] { RunHandler([this] { btnGetSelectedClick(); }); });

    // Batches arrive inside the reader's hand-over; an error raised while
    // handling one goes back to the reader, so no guard here.
    VorloUSB->OnDataReceived = [this](const QByteArray& data) { VorloUSBDataReceived(data); };
    connect(VorloUSB, &TVorloUSB::OnLinkLost, this, [this] { RunHandler([this] { VorloUSBLinkLost(); }); });

    connect(ComPort, &TComPort::OnRxChar, this, [this](int count) { RunHandler([this, count] { ComPortRxChar(count); }); });
    // Boxes are never opened from inside the port's own signal: queue them.
    connect(ComPort, &TComPort::OnError, this,
            [this](TComErrors errors) { RunHandler([this, errors] { ComPortError(errors); }); },
            Qt::QueuedConnection);
    connect(ComPort, &TComPort::OnPortLost, this,
            [this](const QString& message) { RunHandler([this, message] { SerialPortLost(message); }); },
            Qt::QueuedConnection);
}

void TfrmVorloUSBTest::FormCreate()
{
    FDownloadOpen = false;
    FSerialBuffer.clear();
    FFileListBuffer.clear();
    FFileSizeBuffer.clear();
    FDownloadCancelled = false;
    FMode = tmIdle;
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
        vorlo::ShowException(this, PortSettingsLoadMessage(e));
    } catch (const std::exception& e) {
        vorlo::ShowException(this, QString::fromUtf8(e.what()));
    }
    try {
        LoadSettings();
        FSettingsLoaded = true;
    } catch (const std::exception& e) {
        vorlo::ShowException(this, QString::fromUtf8(e.what()));
    }
    SetChecked(chkWindows2000, VorloUSB->Win2000);
    UpdateControls(false);
}

void TfrmVorloUSBTest::FormClose()
{
    FClosing = true;
    // Settings that could not be read at start are not written back over the
    // stored ones.
    if (FSettingsLoaded) {
        try {
            SaveSettings();
        } catch (const std::exception& e) {
            vorlo::ShowException(this, QString::fromUtf8(e.what()));
        }
    }
    FMode = tmClosing;
    AbortDownload(QStringLiteral("window closed"));
    WakeWaiters();
    if (ComPort->Connected()) {
        // A failure while the player is restarted must not keep the port and
        // the USB link open.
        try {
            SetChecked(chkCommandMode, false);
        } catch (const EOperationAborted&) {
        } catch (const std::exception& e) {
            vorlo::ShowException(this, QString::fromUtf8(e.what()));
        }
        ComPort->SetConnected(false);
    }
    if (VorloUSB->Connected())
        VorloUSB->Disconnect();
    QCoreApplication::processEvents();
    QThread::msleep(100);
    FClosed = true;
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

void TfrmVorloUSBTest::btnDebugClearClick()
{
    FLogPending.clear();
    memSerialDebug->clear();
}

void TfrmVorloUSBTest::SetStatus(const QString& Action, const QString& Detail)
{
    StatusPanel0->setText(Action);
    StatusPanel1->setText(Detail);
    QCoreApplication::processEvents();
}

void TfrmVorloUSBTest::UpdateControls(bool Enable)
{
    TControlInputs in;
    in.Enable = Enable;
    in.UsbConnected = VorloUSB->Connected();
    in.PortOpen = ComPort->Connected();
    in.CommandMode = chkCommandMode->isChecked();
    in.ListHasEntries = FileList->Count() > 0;
    const int row = SelectedRow();
    in.HasSelection = row >= 0;
    if (row >= 0)
        in.SelectedSize = FileList->Entry(row).Size;
    in.ConfigHasText = !memConfigIni->document()->isEmpty();

    const TControlStates out = DecideControls(in);

    chkCommandMode->setEnabled(out.chkCommandMode);
    btnSearch->setEnabled(out.btnSearch);
    btnGetFileSizes->setEnabled(out.btnGetFileSizes);
    btnGetSelected->setEnabled(out.btnGetSelected);
    ListViewFiles->setEnabled(out.ListViewFiles);
    btnSetupSerial->setEnabled(out.btnSetupSerial);
    btnGetConfigIni->setEnabled(out.btnGetConfigIni);
    btnSetConfig->setEnabled(out.btnSetConfig);
}

int TfrmVorloUSBTest::SelectedRow() const
{
    const QItemSelectionModel* selection = ListViewFiles->selectionModel();
    if (!selection)
        return -1;
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TfrmVorloUSBTest::RunHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const EOperationAborted&) {
        // Ended on purpose (closing, cancelled); the status bar says why.
    } catch (const std::exception& e) {
        vorlo::ShowException(this, QString::fromUtf8(e.what()));
    } catch (...) {
        vorlo::ShowException(this, QStringLiteral("Unexpected error"));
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

void TfrmVorloUSBTest::PumpEvents(int maxMs)
{
    // A wake-up that comes while the pending events are processed must end
    // this wait too, although its loop is not running yet.
    const quint64 wakes = FWakeCount;
    QCoreApplication::processEvents();
    if (FClosed || maxMs <= 0 || FWakeCount != wakes)
        return;
    QEventLoop loop;
    FWaitLoops.append(&loop);
    QTimer::singleShot(maxMs, &loop, &QEventLoop::quit);
    loop.exec();
    FWaitLoops.removeAll(&loop);
}

void TfrmVorloUSBTest::WakeWaiters()
{
    ++FWakeCount;
    for (const QPointer<QEventLoop>& loop : std::as_const(FWaitLoops))
        if (loop)
            loop->quit();
}

void TfrmVorloUSBTest::VorloUSBLinkLost()
{
    FUsbLinkLost = true;
    SetStatus(QStringLiteral("USB link lost"), QStringLiteral("Disconnect and connect again"));
    AbortDownload(QStringLiteral("USB link lost"));
    WakeWaiters();
}

void TfrmVorloUSBTest::SerialPortLost(const QString& Message)
{
    // The component has closed the port already; the player's state is
    // unknown, so command mode is dropped without typing anything.
    {
        const QSignalBlocker blocker(chkCommandMode);
        chkCommandMode->setChecked(false);
    }
    btnConnectSerial->setText(QStringLiteral("Connect"));
    UpdateControls(false);
    WakeWaiters();
    vorlo::ShowException(this, Message);
}

void TfrmVorloUSBTest::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    if (!FShownOnce) {
        FShownOnce = true;
        if (const QScreen* screen = this->screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    RunHandler([this] { FormShow(); });
}

void TfrmVorloUSBTest::closeEvent(QCloseEvent* event)
{
    if (FClosing && !FClosed) {
        // Already closing (waiting for the player to restart): one close is enough.
        event->ignore();
        return;
    }
    if (!FClosed)
        RunHandler([this] { FormClose(); });
    FClosed = true;
    event->accept();
}

void TfrmVorloUSBTest::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && btnCancelDownload->isVisible()) {
        RunHandler([this] { btnCancelDownloadClick(); });
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool TfrmVorloUSBTest::eventFilter(QObject* watched, QEvent* event)
{
    // A click anywhere on the list re-decides "Get Selected"; moving the
    // selection with the keyboard does not.
    if (watched == ListViewFiles->viewport() && event->type() == QEvent::MouseButtonRelease)
        RunHandler([this] { ListViewFilesClick(); });
    return QMainWindow::eventFilter(watched, event);
}
