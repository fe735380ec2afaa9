// The window's layout: six pages (the Library page's own in librarypage.cpp), their controls with the designed names,
// captions, places and sizes, and the two-panel status bar.

#include "app/anchors.h"
#include "app/controlstate.h"
#include "session/filelistmodel.h"
#include "app/frmVorloUSBTestUnit.h"

#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The pages' designed size; anchored controls keep their distances to it.
constexpr QSize kPageDesignSize(392, 249);
// The window's designed width, and the widths that grow beyond it.
constexpr int kDesignedWidth = 408;
constexpr int kDetailPanelWidth = 250;

template <typename T>
T* Make(QWidget* parent, const char* name)
{
    auto* w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption, int x, int y)
{
    auto* b = Make<QPushButton>(parent, name);
    b->setText(QString::fromLatin1(caption));
    b->setGeometry(x, y, 75, 25);
    return b;
}

QLabel* Label(QWidget* parent, const char* name, const char* caption, int x, int y)
{
    auto* l = Make<QLabel>(parent, name);
    l->setText(QString::fromLatin1(caption));
    l->move(x, y);
    l->adjustSize();
    return l;
}

QLineEdit* Edit(QWidget* parent, const char* name, const char* text, QRect place)
{
    auto* e = Make<QLineEdit>(parent, name);
    e->setText(QString::fromLatin1(text));
    e->setGeometry(place);
    return e;
}

QPlainTextEdit* Memo(QWidget* parent, const char* name, QRect place)
{
    auto* m = Make<QPlainTextEdit>(parent, name);
    m->setGeometry(place);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setTabChangesFocus(true);
    return m;
}

QGroupBox* Group(QWidget* parent, const char* name, const char* caption)
{
    auto* g = Make<QGroupBox>(parent, name);
    g->setTitle(QString::fromLatin1(caption));
    return g;
}

} // namespace

void TfrmVorloUSBTest::BuildLayout()
{
    setObjectName(QStringLiteral("frmVorloUSBTest"));
    setWindowTitle(QStringLiteral("vorlo USB Frim"));
    // The design's 8-point sans-serif is 11 pixels high; Liberation Sans has
    // the same metrics as the usual Windows sans-serif faces.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);

    // Group boxes carry their caption in the top edge of the frame, so the
    // designed places of their children (16 pixels and more from the top) fit.
    setStyleSheet(QStringLiteral(
        "QWidget { font-family: 'Liberation Sans'; font-size: 11px; }"
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 2px; }"
        // The page control's tabs as flat buttons, narrow enough that all six
        // show at the window's designed width.
        "QTabBar::tab { padding: 3px 6px; margin: 1px 1px 0 0; border: 1px solid transparent; border-radius: 2px; }"
        "QTabBar::tab:selected { border-color: palette(mid); background: palette(button); }"
        "QTabBar::tab:hover:!selected { border-color: palette(midlight); }"
        // A caption takes the whole button inside its frame but a pixel or
        // so at each side, whatever margins the platform's own look would
        // leave: "Get File Sizes" fits its 75 pixels, "Cancel" the 17 pixels
        // of the status bar.
        "QPushButton { padding: 0 1px; }"
        "QPushButton#btnCancel { padding: 0 4px; }"));

    PageControl = Make<QTabWidget>(this, "PageControl");
    PageControl->setDocumentMode(true); // tabs drawn flat
    setCentralWidget(PageControl);

    tabConnection = Make<QWidget>(nullptr, "tabConnection");
    tabFileList = Make<QWidget>(nullptr, "tabFileList");
    tabConfiguration = Make<QWidget>(nullptr, "tabConfiguration");
    tabConfigIni = Make<QWidget>(nullptr, "tabConfigIni");
    tabSerialDebug = Make<QWidget>(nullptr, "tabSerialDebug");
    PageControl->addTab(tabConnection, QStringLiteral("Connection"));
    PageControl->addTab(tabFileList, QStringLiteral("File List"));
    PageControl->addTab(tabConfiguration, QStringLiteral("Configuration"));
    PageControl->addTab(tabConfigIni, QStringLiteral("Config.ini"));
    PageControl->addTab(tabSerialDebug, QStringLiteral("Serial Debug"));

    // ---- Connection ----
    grpSimpleConnect = Group(tabConnection, "grpSimpleConnect", "Simple Connect");
    grpSimpleConnect->setGeometry(0, 8, 185, 57);
    btnSimpleConnect = Button(grpSimpleConnect, "btnSimpleConnect", "Connect", 8, 20);
    btnSimpleDisconnect = Button(grpSimpleConnect, "btnSimpleDisconnect", "Disconnect", 104, 20);
    btnSimpleDisconnect->setEnabled(false);

    grpAdvanced = Group(tabConnection, "grpAdvanced", "Advanced Connect");
    grpAdvanced->setGeometry(0, 72, 185, 89);
    lblUsb = Label(grpAdvanced, "lblUsb", "Usb Port", 8, 16);
    lblSerialPort = Label(grpAdvanced, "lblSerialPort", "Serial Port", 104, 16);
    btnConnectUSB = Button(grpAdvanced, "btnConnectUSB", "Connect", 8, 32);
    chkWindows2000 = Make<QCheckBox>(grpAdvanced, "chkWindows2000");
    chkWindows2000->setText(QStringLiteral("Win 2000"));
    chkWindows2000->setGeometry(8, 64, 72, 17);
    btnConnectSerial = Button(grpAdvanced, "btnConnectSerial", "Connect", 104, 32);

    setTabOrder(btnSimpleConnect, btnSimpleDisconnect);
    setTabOrder(btnSimpleDisconnect, btnConnectUSB);
    setTabOrder(btnConnectUSB, chkWindows2000);
    setTabOrder(chkWindows2000, btnConnectSerial);

    // ---- File List: the group docked at the top, an 8-pixel spacer, the list ----
    auto* fileListLayout = new QVBoxLayout(tabFileList);
    fileListLayout->setContentsMargins(0, 0, 0, 0);
    fileListLayout->setSpacing(0);
    grpActions = Group(tabFileList, "grpActions", "Actions");
    grpActions->setFixedHeight(113);
    pnlSpacer = Make<QWidget>(tabFileList, "pnlSpacer");
    pnlSpacer->setFixedHeight(8);
    ListViewFiles = Make<QTreeView>(tabFileList, "ListViewFiles");
    fileListLayout->addWidget(grpActions);
    fileListLayout->addWidget(pnlSpacer);
    fileListLayout->addWidget(ListViewFiles, 1);

    chkCommandMode = Make<QCheckBox>(grpActions, "chkCommandMode");
    chkCommandMode->setText(QStringLiteral("Command Mode"));
    chkCommandMode->setGeometry(8, 16, 153, 17);
    lblSearchFor = Label(grpActions, "lblSearchFor", "Search In Title For...", 8, 38);
    edtSearchFor = Edit(grpActions, "edtSearchFor", "ZipFile", QRect(8, 54, 235, 21));
    btnSearch = Button(grpActions, "btnSearch", "Search", 8, 80);
    btnGetFileSizes = Button(grpActions, "btnGetFileSizes", "Get File Sizes", 88, 80);
    btnGetSelected = Button(grpActions, "btnGetSelected", "Get Selected", 168, 80);

    ListViewFiles->setModel(FileList);
    ListViewFiles->setRootIsDecorated(false);
    ListViewFiles->setItemsExpandable(false);
    ListViewFiles->setUniformRowHeights(true); // 20,000 rows stay cheap
    ListViewFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Shift and Ctrl clicks and Ctrl+A select several entries; a plain click one.
    ListViewFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListViewFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewFiles->header()->setStretchLastSection(false);
    ListViewFiles->header()->setSectionsMovable(false);
    ListViewFiles->setColumnWidth(TFileListModel::colFid, 75);
    ListViewFiles->setColumnWidth(TFileListModel::colSize, 75);
    ListViewFiles->setColumnWidth(TFileListModel::colTitle, 120);
    ListViewFiles->setColumnWidth(TFileListModel::colPath, FPathWidth);
    // A column the user drags keeps its width; the window's growth is added to it.
    connect(ListViewFiles->header(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (!FFittingWidths && column == TFileListModel::colPath)
            FPathWidth = width - qMax(0, this->width() - kDesignedWidth);
    });
    ListViewFiles->viewport()->installEventFilter(this);
    ListViewFiles->installEventFilter(this);

    setTabOrder(btnConnectSerial, ListViewFiles);
    setTabOrder(ListViewFiles, chkCommandMode);
    setTabOrder(chkCommandMode, edtSearchFor);
    setTabOrder(edtSearchFor, btnGetFileSizes);
    setTabOrder(btnGetFileSizes, btnSearch);
    setTabOrder(btnSearch, btnGetSelected);

    // ---- Configuration ----
    grpSerialConfig = Group(tabConfiguration, "grpSerialConfig", "Serial Configuration");
    grpSerialConfig->setGeometry(4, 0, 365, 169);
    btnSetupSerial = Button(grpSerialConfig, "btnSetupSerial", "Setup Port", 8, 16);
    lblExitCommand = Label(grpSerialConfig, "lblExitCommand", "Exit Command (See readme for details)", 8, 48);
    memExitCommand = Memo(grpSerialConfig, "memExitCommand", QRect(8, 64, 185, 41));
    lblShellPrompt = Label(grpSerialConfig, "lblShellPrompt", "Shell Prompt", 8, 112);
    edtShellPrompt = Edit(grpSerialConfig, "edtShellPrompt", "vorlo:/vorlo/bin#", QRect(8, 128, 345, 21));
    lblSerialTimeout = Label(grpSerialConfig, "lblSerialTimeout", "Serial Timeout (Seconds)", 216, 16);
    edtSerialTimeout = Edit(grpSerialConfig, "edtSerialTimeout", "30", QRect(216, 32, 137, 21));
    lblStartingPlayer = Label(grpSerialConfig, "lblStartingPlayer", "Starting Player Text", 216, 64);
    edtStartingPlayer = Edit(grpSerialConfig, "edtStartingPlayer", "starting player", QRect(216, 80, 137, 21));

    setTabOrder(btnGetSelected, btnSetupSerial);
    setTabOrder(btnSetupSerial, memExitCommand);
    setTabOrder(memExitCommand, edtSerialTimeout);
    setTabOrder(edtSerialTimeout, edtStartingPlayer);
    setTabOrder(edtStartingPlayer, edtShellPrompt);

    // ---- Config.ini ----
    auto* configAnchors = new TAnchorKeeper(tabConfigIni, kPageDesignSize);
    lblConfigIni = Label(tabConfigIni, "lblConfigIni", "Config.ini", 4, 0);
    memConfigIni = Memo(tabConfigIni, "memConfigIni", QRect(4, 16, 385, 197));
    btnGetConfigIni = Button(tabConfigIni, "btnGetConfigIni", "Get Config", 235, 220);
    btnSetConfig = Button(tabConfigIni, "btnSetConfig", "Set Config", 314, 220);
    btnSetConfig->setEnabled(false);
    configAnchors->Anchor(memConfigIni, akLeft | akTop | akRight | akBottom);
    configAnchors->Anchor(btnGetConfigIni, akRight | akBottom);
    configAnchors->Anchor(btnSetConfig, akRight | akBottom);

    setTabOrder(edtShellPrompt, memConfigIni);
    setTabOrder(memConfigIni, btnGetConfigIni);
    setTabOrder(btnGetConfigIni, btnSetConfig);

    // ---- Serial Debug ----
    auto* debugAnchors = new TAnchorKeeper(tabSerialDebug, kPageDesignSize);
    memSerialDebug = Memo(tabSerialDebug, "memSerialDebug", QRect(4, 4, 385, 209));
    memSerialDebug->setReadOnly(false);
    // A chatty console keeps only its last lines.
    memSerialDebug->setMaximumBlockCount(10000);
    btnDebugClear = Button(tabSerialDebug, "btnDebugClear", "Clear", 314, 220);
    debugAnchors->Anchor(memSerialDebug, akLeft | akTop | akRight | akBottom);
    debugAnchors->Anchor(btnDebugClear, akRight | akBottom);

    setTabOrder(btnSetConfig, memSerialDebug);
    setTabOrder(memSerialDebug, btnDebugClear);

    // ---- Library ----
    BuildLibraryPage();

    // ---- Status bar: two panels ----
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setFixedHeight(19);
    // Its corner goes to the status text; the window resizes at its frame.
    bar->setSizeGripEnabled(false);
    StatusPanel0 = Make<QLabel>(bar, "StatusPanel0");
    StatusPanel0->setFixedWidth(110);
    StatusPanel0->setText(QStringLiteral("Waiting"));
    StatusPanel1 = Make<QLabel>(bar, "StatusPanel1");
    // Designed 250 wide; FitWidths lets it grow with the window. It takes
    // the room the status bar has, up to that width, and gives way to Cancel
    // and the progress bar while they show.
    StatusPanel1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusPanel1->setMaximumWidth(kDetailPanelWidth);
    StatusPanel1->installEventFilter(this);
    StatusProgress = Make<QProgressBar>(bar, "StatusProgress");
    StatusProgress->setFixedWidth(80);
    StatusProgress->setMaximumHeight(15);
    StatusProgress->setTextVisible(false);
    StatusProgress->hide();
    btnCancel = Make<QPushButton>(bar, "btnCancel");
    btnCancel->setText(QStringLiteral("Cancel"));
    btnCancel->setMaximumHeight(17);
    // As wide as its caption needs: the status text keeps the rest.
    btnCancel->setFixedWidth(btnCancel->fontMetrics().horizontalAdvance(btnCancel->text()) + 20);
    btnCancel->hide();
    bar->addWidget(StatusPanel0);
    bar->addWidget(StatusPanel1, 1);
    bar->addWidget(StatusProgress);
    bar->addWidget(btnCancel);

    for (const TControlField& field : kControlFields)
        FRuleControls.push_back(findChild<QWidget*>(QLatin1String(field.Name)));

    int minWidth = 0, minHeight = 0, maxWidth = QWIDGETSIZE_MAX, maxHeight = QWIDGETSIZE_MAX;
    FormConstrainedResize(minWidth, minHeight, maxWidth, maxHeight);
    setMinimumSize(minWidth, minHeight);
    setMaximumSize(maxWidth, maxHeight);
    // The minimum height applies from the first placement on.
    resize(qMax(kDesignedWidth, minWidth), qMax(323, minHeight));
}

void TfrmVorloUSBTest::FitWidths()
{
    const int extra = qMax(0, width() - kDesignedWidth);
    StatusPanel1->setMaximumWidth(kDetailPanelWidth + extra);
    FFittingWidths = true;
    const int least = ListViewFiles->header()->minimumSectionSize();
    ListViewFiles->setColumnWidth(TFileListModel::colPath, qMax(least, FPathWidth + extra));
    FFittingWidths = false;
}

void TfrmVorloUSBTest::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FitWidths();
}
