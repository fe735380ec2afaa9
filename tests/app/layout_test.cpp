// The window as laid out: names, captions, places, sizes, tab order, enabled
// states at start, the list's columns, the status bar and the window's size.

#include "support/windowaccess.h"
#include "session/filelistmodel.h"
#include "app/frmVorloUSBTestUnit.h"
#include "support/scripteddialogs.h"
#include "support/support.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using vorlo::test::ScopedRegistryDir;
using vorlo::test::ScriptedDialogs;

// One row of the expected layout. Both names are Qt object names, and the place is relative to the
// parent widget, not to the window, so moving a group box does not change the rows of the controls
// inside it.
struct Placed {
    const char* name;
    const char* parent;
    const char* caption; // nullptr: not checked
    QRect place;         // x/y -1: place not checked (anchored); width/height 0: size not checked
    bool enabled;
};

// Each widget class keeps its visible text behind a different getter, so the casts are tried in
// turn. A class not listed here gives a null string, which compares equal to "". An expected
// caption of "" therefore proves something only for the classes handled here; add a branch before
// checking the caption of another kind.
QString CaptionOf(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        return m->toPlainText();
    return {};
}

// Pages that are not shown are not laid out: bring the widget's page to front.
void ShowPageOf(TfrmVorloUSBTest& w, QWidget* widget)
{
    // The test is for a descendant, so passing a page itself switches nothing. Only one page can
    // contain the widget, which is why the loop needs no break.
    for (int i = 0; i < w.PageControl->count(); ++i)
        if (w.PageControl->widget(i)->isAncestorOf(widget))
            w.PageControl->setCurrentIndex(i);
    // Changing the page only posts the layout work. Without this call the caller could read the
    // geometry from before the page was laid out.
    QCoreApplication::processEvents();
}

// Both members exist before a test body builds its window and are destroyed after that window is
// gone, because the window is a local of the body. Keep it so: a window made a member declared
// above them would be built before them and outlive them.
class WindowLayout : public ::testing::Test {
protected:
    ScopedRegistryDir registry;
    ScriptedDialogs dialogs;
    void SetUp() override { dialogs.AllowUnexpectedBoxes = true; } // no port settings stored yet
};

TEST_F(WindowLayout, EveryControlHasItsNameCaptionPlaceAndStartState)
{
    TfrmVorloUSBTest w;
    w.show();
    // Width and height are switched off separately: { 0, 0, 0, 113 } checks the position and the
    // height but leaves the width open, as it follows the window. A row with -1 for x still has
    // its size checked.
    const Placed controls[] = {
        { "grpSimpleConnect", "tabConnection", "Simple Connect", { 0, 8, 185, 57 }, true },
        { "btnSimpleConnect", "grpSimpleConnect", "Connect", { 8, 20, 75, 25 }, true },
        { "btnSimpleDisconnect", "grpSimpleConnect", "Disconnect", { 104, 20, 75, 25 }, false },
        { "grpAdvanced", "tabConnection", "Advanced Connect", { 0, 72, 185, 89 }, true },
        { "lblUsb", "grpAdvanced", "Usb Port", { 8, 16, 0, 0 }, true },
        { "lblSerialPort", "grpAdvanced", "Serial Port", { 104, 16, 0, 0 }, true },
        { "btnConnectUSB", "grpAdvanced", "Connect", { 8, 32, 75, 25 }, true },
        { "chkWindows2000", "grpAdvanced", "Win 2000", { 8, 64, 72, 17 }, true },
        { "btnConnectSerial", "grpAdvanced", "Connect", { 104, 32, 75, 25 }, true },
        { "grpActions", "tabFileList", "Actions", { 0, 0, 0, 113 }, true },
        { "chkCommandMode", "grpActions", "Command Mode", { 8, 16, 153, 17 }, false },
        { "lblSearchFor", "grpActions", "Search In Title For...", { 8, 38, 0, 0 }, true },
        { "edtSearchFor", "grpActions", "ZipFile", { 8, 54, 235, 21 }, true },
        { "btnSearch", "grpActions", "Search", { 8, 80, 75, 25 }, false },
        { "btnGetFileSizes", "grpActions", "Get File Sizes", { 88, 80, 75, 25 }, false },
        { "btnGetSelected", "grpActions", "Get Selected", { 168, 80, 75, 25 }, false },
        { "pnlSpacer", "tabFileList", nullptr, { 0, 113, 0, 8 }, true },
        { "ListViewFiles", "tabFileList", nullptr, { 0, 121, 0, 0 }, false },
        { "grpSerialConfig", "tabConfiguration", "Serial Configuration", { 4, 0, 365, 169 }, true },
        { "btnSetupSerial", "grpSerialConfig", "Setup Port", { 8, 16, 75, 25 }, true },
        { "lblExitCommand", "grpSerialConfig", "Exit Command (See readme for details)", { 8, 48, 0, 0 }, true },
        { "memExitCommand", "grpSerialConfig", "", { 8, 64, 185, 41 }, true },
        { "lblShellPrompt", "grpSerialConfig", "Shell Prompt", { 8, 112, 0, 0 }, true },
        { "edtShellPrompt", "grpSerialConfig", "vorlo:/vorlo/bin#", { 8, 128, 345, 21 }, true },
        { "lblSerialTimeout", "grpSerialConfig", "Serial Timeout (Seconds)", { 216, 16, 0, 0 }, true },
        { "edtSerialTimeout", "grpSerialConfig", "30", { 216, 32, 137, 21 }, true },
        { "lblStartingPlayer", "grpSerialConfig", "Starting Player Text", { 216, 64, 0, 0 }, true },
        { "edtStartingPlayer", "grpSerialConfig", "starting player", { 216, 80, 137, 21 }, true },
        { "lblConfigIni", "tabConfigIni", "Config.ini", { 4, 0, 0, 0 }, true },
        { "memConfigIni", "tabConfigIni", "", { 4, 16, 0, 0 }, true },
        { "btnGetConfigIni", "tabConfigIni", "Get Config", { -1, -1, 75, 25 }, false },
        { "btnSetConfig", "tabConfigIni", "Set Config", { -1, -1, 75, 25 }, false },
        { "memSerialDebug", "tabSerialDebug", "", { 4, 4, 0, 0 }, true },
        { "btnDebugClear", "tabSerialDebug", "Clear", { -1, -1, 75, 25 }, true },
    };
    for (const Placed& c : controls) {
        SCOPED_TRACE(c.name);
        auto* widget = w.findChild<QWidget*>(QString::fromLatin1(c.name));
        // A missing control ends the whole test here, since the steps below dereference the
        // pointer.
        ASSERT_NE(widget, nullptr);
        // This must come before the geometry is read: a control on a page that has not been shown
        // does not have its final place yet.
        ShowPageOf(w, widget);
        ASSERT_NE(widget->parentWidget(), nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(c.parent));
        if (c.caption) {
            EXPECT_EQ(CaptionOf(widget), QString::fromLatin1(c.caption));
        }
        const QRect g = widget->geometry();
        // Only x decides whether the place is checked, so y is ignored when x is negative. Zero is
        // a real coordinate and is compared.
        if (c.place.x() >= 0) {
            EXPECT_EQ(g.x(), c.place.x());
            EXPECT_EQ(g.y(), c.place.y());
        }
        if (c.place.width()) {
            EXPECT_EQ(g.width(), c.place.width());
        }
        if (c.place.height()) {
            EXPECT_EQ(g.height(), c.place.height());
        }
        // Qt reports a widget as disabled when one of its ancestors is, so an expected true also
        // proves that the group box and page around the control are enabled.
        EXPECT_EQ(widget->isEnabled(), c.enabled);
    }
}

TEST_F(WindowLayout, PagesStatusBarAndWindowSize)
{
    TfrmVorloUSBTest w;
    // Another page is chosen before the window is shown, so the later check on the Connection page
    // proves that showing switches to it, not that it merely was the first page.
    w.PageControl->setCurrentIndex(3);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("vorlo USB Frim"));
    // An assertion, because the loop below dereferences the page at each index, and a tab widget
    // returns null for an index it does not have.
    ASSERT_EQ(w.PageControl->count(), 6);
    const char* pages[][2] = { { "tabConnection", "Connection" }, { "tabFileList", "File List" },
                               { "tabConfiguration", "Configuration" }, { "tabConfigIni", "Config.ini" },
                               { "tabSerialDebug", "Serial Debug" }, { "tabLibrary", "Library" } };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(w.PageControl->widget(i)->objectName(), QString::fromLatin1(pages[i][0]));
        EXPECT_EQ(w.PageControl->tabText(i), QString::fromLatin1(pages[i][1]));
    }
    EXPECT_EQ(w.PageControl->currentWidget(), w.tabConnection) << "showing makes the Connection page active";

    EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Waiting"));
    EXPECT_EQ(w.StatusPanel1->text(), QString());
    EXPECT_EQ(w.StatusPanel0->width(), 110);
    EXPECT_EQ(w.StatusPanel1->width(), 250);
    EXPECT_EQ(w.statusBar()->height(), 19);

    auto* model = w.ListViewFiles->model();
    // The width and header checks below index four columns, so a different count stops the test
    // first.
    ASSERT_EQ(model->columnCount(), 4);
    const char* columns[] = { "Fid", "Size", "Title", "Path" };
    const int widths[] = { 75, 75, 120, 90 };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromLatin1(columns[i]));
        EXPECT_EQ(w.ListViewFiles->columnWidth(i), widths[i]);
    }
    EXPECT_EQ(w.ListViewFiles->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(w.ListViewFiles->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(w.ListViewFiles->editTriggers(), QAbstractItemView::NoEditTriggers);

    EXPECT_EQ(w.size(), QSize(408, 388));
    EXPECT_EQ(w.minimumSize(), QSize(404, 388));
    // Qt bounds a resize by the minimum size, so asking for 300 by 200 must still leave at least
    // 404 by 388.
    w.resize(300, 200);
    EXPECT_GE(w.width(), 404);
    EXPECT_GE(w.height(), 388);
    w.resize(700, 600);
    EXPECT_EQ(w.size(), QSize(700, 600)) << "no maximum size";
}

TEST_F(WindowLayout, EveryPixelBeyondTheDesignedWidthGoesToTheDetailPanelAndThePathColumn)
{
    TfrmVorloUSBTest w;
    w.show();
    w.PageControl->setCurrentWidget(w.tabFileList);
    // Wider and back: at the designed width every width is as designed again.
    for (const int width : { 408, 600, 1000, 408, 404 }) {
        SCOPED_TRACE(width);
        w.resize(width, 388);
        QCoreApplication::processEvents();
        // At a width of 600 the extra is 192, so the second panel is 442 wide and the path column
        // 282. At 404 the window is 4 pixels narrower than designed, but the extra is held at 0
        // and nothing shrinks.
        const int extra = qMax(0, width - 408);
        EXPECT_EQ(w.StatusPanel0->width(), 110);
        EXPECT_EQ(w.StatusPanel1->width(), 250 + extra);
        const int columns[] = { 75, 75, 120, 90 + extra };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(w.ListViewFiles->columnWidth(i), columns[i]) << "column " << i;
        // The list shows every column whole.
        EXPECT_LE(w.ListViewFiles->header()->length(), w.ListViewFiles->viewport()->width());
    }
}

TEST_F(WindowLayout, ADraggedPathColumnKeepsItsWidthAndStillGrowsWithTheWindow)
{
    TfrmVorloUSBTest w;
    w.show();
    w.PageControl->setCurrentWidget(w.tabFileList);
    w.resize(600, 388);
    QCoreApplication::processEvents();
    // As a drag of the column's edge resizes it.
    w.ListViewFiles->header()->resizeSection(3, 300);
    w.resize(700, 388);
    QCoreApplication::processEvents();
    // The window grew by 100 after the drag, so the column goes from 300 to 400. The growth is
    // added to the dragged width, not to the designed 90.
    EXPECT_EQ(w.ListViewFiles->columnWidth(3), 400);
    w.resize(408, 388);
    QCoreApplication::processEvents();
    // From 700 to 408 the window loses 292, and 400 - 292 is 108. That equals the dragged 300 less
    // the 192 between 600 and 408, so the widening in between leaves no trace.
    EXPECT_EQ(w.ListViewFiles->columnWidth(3), 300 - 192);
    EXPECT_EQ(w.ListViewFiles->columnWidth(2), 120) << "the others keep theirs";

    // Dragged narrow in a wide window, it never shrinks below a column's least width.
    w.resize(600, 388);
    QCoreApplication::processEvents();
    w.ListViewFiles->header()->resizeSection(3, 40);
    w.resize(408, 388);
    QCoreApplication::processEvents();
    // Taking the full 192 from a column of 40 would give a negative width, so the header's minimum
    // section size is the floor.
    EXPECT_EQ(w.ListViewFiles->columnWidth(3), w.ListViewFiles->header()->minimumSectionSize());
}

TEST_F(WindowLayout, AnchoredControlsFollowTheWindow)
{
    TfrmVorloUSBTest w;
    w.show();
    // The page is brought to the front on each call, also after the resize, because a page in the
    // background keeps its old geometry until it is laid out again. Reading geometry() directly
    // would compare stale values.
    auto geometryOn = [&w](QWidget* widget) {
        ShowPageOf(w, widget);
        return widget->geometry();
    };
    // These are the reference values and must be taken before the resize. The checks below compare
    // differences, so they do not depend on the size the window starts with.
    const QRect memo = geometryOn(w.memConfigIni);
    const QRect get = geometryOn(w.btnGetConfigIni);
    const QRect debug = geometryOn(w.memSerialDebug);
    const QRect clear = geometryOn(w.btnDebugClear);
    const QRect list = geometryOn(w.ListViewFiles);
    w.resize(w.width() + 100, w.height() + 50);
    QCoreApplication::processEvents();
    // The memo is held at all four edges, so it takes the whole 100 by 50 as size and its corner
    // stays. The button is held at the right and bottom, so it takes the same amount as movement
    // and keeps its size.
    EXPECT_EQ(geometryOn(w.memConfigIni).size(), memo.size() + QSize(100, 50));
    EXPECT_EQ(geometryOn(w.memConfigIni).topLeft(), memo.topLeft());
    EXPECT_EQ(geometryOn(w.btnGetConfigIni).topLeft(), get.topLeft() + QPoint(100, 50));
    EXPECT_EQ(geometryOn(w.btnGetConfigIni).size(), get.size());
    EXPECT_EQ(geometryOn(w.memSerialDebug).size(), debug.size() + QSize(100, 50));
    EXPECT_EQ(geometryOn(w.btnDebugClear).topLeft(), clear.topLeft() + QPoint(100, 50));
    EXPECT_EQ(geometryOn(w.ListViewFiles).size(), list.size() + QSize(100, 50));
    // The actions group keeps its height, which is why the list below it can take all 50 pixels of
    // the added height.
    EXPECT_EQ(w.grpActions->height(), 113);
    // The buttons keep the designed distance to the page's right edge and bottom.
    const QRect set = geometryOn(w.btnSetConfig);
    // The gaps work out to 392 - 389 = 3 pixels on the right and 249 - 245 = 4 at the bottom. They
    // are measured in the enlarged window, so they hold only if the button moved with the page.
    EXPECT_EQ(w.tabConfigIni->width() - (set.x() + set.width()), 392 - (314 + 75));
    EXPECT_EQ(w.tabConfigIni->height() - (set.y() + set.height()), 249 - (220 + 25));
}

TEST_F(WindowLayout, TabOrderWithinEachPage)
{
    TfrmVorloUSBTest w;
    w.show();
    // Disabled controls are listed too. The focus chain holds them whatever their state, while
    // pressing Tab would skip them, so the order can be checked without a connection.
    const QList<QList<QWidget*>> orders = {
        { w.btnSimpleConnect, w.btnSimpleDisconnect, w.btnConnectUSB, w.chkWindows2000, w.btnConnectSerial },
        { w.ListViewFiles, w.chkCommandMode, w.edtSearchFor, w.btnGetFileSizes, w.btnSearch, w.btnGetSelected },
        { w.btnSetupSerial, w.memExitCommand, w.edtSerialTimeout, w.edtStartingPlayer, w.edtShellPrompt },
        { w.memConfigIni, w.btnGetConfigIni, w.btnSetConfig },
        { w.memSerialDebug, w.btnDebugClear },
    };
    for (const QList<QWidget*>& order : orders) {
        // Only neighbours within a list are compared. What follows the last control of a page is
        // left open.
        for (int i = 0; i + 1 < order.size(); ++i) {
            // The next focusable widget after order[i] in the focus chain is order[i + 1].
            QWidget* next = order[i]->nextInFocusChain();
            // The chain also holds widgets that take no focus, such as labels, and these are
            // stepped over. A widget that does accept focus between two listed ones makes the
            // check fail, so a new control must be added to its list here.
            while (next && next->focusPolicy() == Qt::NoFocus)
                next = next->nextInFocusChain();
            EXPECT_EQ(next, order[i + 1]) << order[i]->objectName().toStdString();
        }
    }
}

TEST_F(WindowLayout, StartStateAfterShow)
{
    TfrmVorloUSBTest w;
    w.show();
    EXPECT_EQ(TfrmVorloUSBTestAccess::mode(w), tmIdle);
    EXPECT_TRUE(w.chkWindows2000->isChecked()) << "Win 2000 is ticked from the USB component";
    EXPECT_FALSE(w.chkCommandMode->isChecked());
    for (QWidget* c : QList<QWidget*> { w.chkCommandMode, w.btnSearch, w.btnGetFileSizes, w.btnGetSelected,
                                        w.ListViewFiles, w.btnGetConfigIni, w.btnSetConfig })
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    // Setting up the port and connecting have to be possible with no link open, so these start
    // enabled, while disconnecting does not.
    EXPECT_TRUE(w.btnSetupSerial->isEnabled());
    EXPECT_TRUE(w.btnSimpleConnect->isEnabled());
    EXPECT_FALSE(w.btnSimpleDisconnect->isEnabled());
    // Each disabled control says what enables it; an enabled one has no tip.
    for (QWidget* c : QList<QWidget*> { w.chkCommandMode, w.btnSearch, w.btnGetFileSizes, w.btnGetSelected,
                                        w.ListViewFiles, w.btnGetConfigIni, w.btnSetConfig })
        EXPECT_EQ(c->toolTip().toStdString(),
                  "Connect to the player first (Connect under Simple Connect on the Connection page)")
            << c->objectName().toStdString();
    // This button has its own text, as connecting is what gives it something to do. The strings
    // are compared whole, so rewording a tip in the window means changing it here too.
    EXPECT_EQ(w.btnSimpleDisconnect->toolTip().toStdString(), "Nothing to disconnect: Connect first");
    for (QWidget* c : QList<QWidget*> { w.btnSetupSerial, w.btnSimpleConnect, w.btnConnectUSB, w.btnConnectSerial,
                                        w.chkWindows2000 })
        EXPECT_TRUE(c->toolTip().isEmpty()) << c->objectName().toStdString();
}

TEST_F(WindowLayout, SetStatusWithAnEmptyDetailEmptiesTheSecondPanel)
{
    TfrmVorloUSBTest w;
    // A detail is set first, so that the empty one afterwards has something to remove. Without it
    // the last check would pass even if an empty detail were ignored.
    w.SetStatus(QStringLiteral("Searching"), QStringLiteral("Init"));
    EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Searching"));
    EXPECT_EQ(w.StatusPanel1->text(), QStringLiteral("Init"));
    w.SetStatus(QStringLiteral("Waiting"), QString());
    EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Waiting"));
    EXPECT_TRUE(w.StatusPanel1->text().isEmpty());
}

TEST_F(WindowLayout, ClearEmptiesOnlyTheLog)
{
    TfrmVorloUSBTest w;
    // The log, the serial buffer and the config editor are each filled with different text before
    // the click, so a button that cleared too much would show up in the checks on the other two.
    w.memSerialDebug->setPlainText(QStringLiteral("old console text"));
    TfrmVorloUSBTestAccess::setSerialBuffer(w, "prompt");
    w.memConfigIni->setPlainText(QStringLiteral("[x]"));
    w.btnDebugClear->click();
    EXPECT_TRUE(w.memSerialDebug->toPlainText().isEmpty());
    // The serial buffer is separate from the text on display, and clearing the log must not lose
    // bytes held there.
    EXPECT_EQ(TfrmVorloUSBTestAccess::serialBuffer(w), QByteArray("prompt"));
    EXPECT_EQ(w.memConfigIni->toPlainText(), QStringLiteral("[x]"));
}

} // namespace
