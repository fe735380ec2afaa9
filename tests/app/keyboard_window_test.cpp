// The window without a mouse: Ctrl+F to the page's box, Enter to search or
// to go from the filter to the table, the arrows and Ctrl+A to select, Tab
// out of a table and back with the selection kept, Return to get the
// selection, on the File List and on the Library page against a scripted
// player; every control reached by Tab in its order, each with a name a
// screen reader says.

#include "operations/catalogstore.h"
#include "session/filelistmodel.h"
#include "session/librarymodel.h"
#include "session/session.h"
#include "support/catalogimage.h"
#include "support/linkedwindow.h"
#include "support/transferplayer.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <set>

namespace {

using vorlo::test::CatalogEntry;
using vorlo::test::TTransferPlayer;

struct TKeyboardWindow : vorlo::test::TLinkedWindow {
    TKeyboardWindow()
    {
        Window.activateWindow();
        QApplication::setActiveWindow(&Window);
    }
    TTransferPlayer Player { Console, *Window.Session, PlayerView };
};

// One key pressed and let go, as the keyboard sends it: to the control that
// has the focus (a key it does not take goes on to its parents).
void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
{
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "nothing has the focus";
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    if (QWidget* now = QApplication::focusWidget()) {
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(now, &release);
    }
}

void Type(const QString& text)
{
    for (const QChar c : text)
        Press(c.toUpper().unicode(), Qt::NoModifier, QString(c));
}

QString Focused()
{
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("(none)");
}

std::set<int> SelectedRows(QAbstractItemView* view)
{
    std::set<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows.insert(index.row());
    return rows;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QByteArray Content(int size, char fill)
{
    return QByteArray(size, fill);
}

TFileEntry Item(const QByteArray& fid, const QByteArray& size, const QByteArray& title)
{
    TFileEntry e;
    e.Fid = fid;
    e.Size = size;
    e.Title = title;
    e.WholeTitle = title;
    e.Path = "/drive0/fids/" + fid;
    return e;
}

// The saved catalogue the window shows at start, for one test.
struct SavedCatalogue {
    explicit SavedCatalogue(const vorlo::TSavedCatalog& Catalog)
    {
        QString error;
        EXPECT_TRUE(vorlo::SaveCatalog(Catalog, vorlo::CatalogFilePath(), &error)) << error.toStdString();
    }
    ~SavedCatalogue() { QFile::remove(vorlo::CatalogFilePath()); }
};

} // namespace

TEST(KeyboardWindow, TheFileListFromTheSearchBoxToADownload)
{
    TKeyboardWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    ASSERT_EQ(w.PageControl->currentWidget(), w.tabFileList);
    w.btnSearch->setFocus();
    // Ctrl+Tab goes to the next page, Ctrl+Shift+Tab back.
    Press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(w.PageControl->currentWidget(), w.tabConfiguration);
    Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(w.PageControl->currentWidget(), w.tabFileList);

    // Ctrl+F puts the focus in the search box with its text selected, so typing replaces it.
    Press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(Focused(), QStringLiteral("edtSearchFor"));
    Type(QStringLiteral("blue"));
    EXPECT_EQ(w.edtSearchFor->text(), QStringLiteral("blue"));
    // Enter searches, as the button does (this player knows no grep: nothing is found).
    Press(Qt::Key_Return);
    EXPECT_TRUE(f.Player.Lines.contains("grep -i \"title=blue\" /drive0/fids/*1 > /dev/usb")) << f.Player.Lines.size();
    const qsizetype typed = f.Player.Lines.size();

    // What the search and the size query would have listed.
    const QByteArray a = Content(3000, 'a'), b = Content(2000, 'b'), c = Content(1000, 'c');
    f.Player.Files = { { "/drive0/fids/a0", a }, { "/drive0/fids/b0", b }, { "/drive0/fids/c0", c } };
    w.FileList->BeginUpdate();
    for (const TFileEntry& e : { Item("a0", "3000", "Blue A"), Item("b0", "2000", "Blue B"), Item("c0", "1000", "Blue C") })
        w.FileList->Add(e);
    w.FileList->EndUpdate();
    w.UpdateControls(true);

    // Back from the box to the list, as the page orders its controls.
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(Focused(), QStringLiteral("ListViewFiles"));
    // The first row is the current one; Space selects it, Shift+Down the next too.
    EXPECT_EQ(w.ListViewFiles->currentIndex().row(), 0);
    Press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    Press(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(SelectedRows(w.ListViewFiles), (std::set<int> { 0, 1 }));
    // Tab leaves the list; the selection stays for when the focus comes back.
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focused(), QStringLiteral("chkCommandMode"));
    EXPECT_EQ(SelectedRows(w.ListViewFiles), (std::set<int> { 0, 1 }));
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(Focused(), QStringLiteral("ListViewFiles"));
    EXPECT_EQ(SelectedRows(w.ListViewFiles), (std::set<int> { 0, 1 }));

    // Ctrl+A and Return: every entry into one folder.
    QTemporaryDir folder;
    f.Dialogs.FolderAnswers = { folder.path() };
    f.Dialogs.BoxAnswers = { TMsgButton::OK };
    Press(Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    EXPECT_EQ(SelectedRows(w.ListViewFiles), (std::set<int> { 0, 1, 2 }));
    Press(Qt::Key_Return);
    ASSERT_EQ(f.Dialogs.Boxes.size(), 1);
    EXPECT_TRUE(f.Dialogs.Boxes[0].Text.startsWith(QStringLiteral("3 downloaded"))) << f.Dialogs.Boxes[0].Text.toStdString();
    EXPECT_TRUE(ReadFile(folder.filePath(QStringLiteral("Blue B [b0]"))) == b);

    // One entry, chosen with the arrows alone: Return asks where to save it.
    ASSERT_EQ(Focused(), QStringLiteral("ListViewFiles")) << "the focus is back where it was before the run";
    Press(Qt::Key_Up);
    EXPECT_EQ(SelectedRows(w.ListViewFiles), (std::set<int> { 0 }));
    const QString target = folder.filePath(QStringLiteral("one.bin"));
    f.Dialogs.SaveAnswers = { target };
    Press(Qt::Key_Return);
    EXPECT_TRUE(ReadFile(target) == a);
    EXPECT_GT(f.Player.Lines.size(), typed);
}

TEST(KeyboardWindow, TheLibraryFromTheFilterToARun)
{
    vorlo::TSavedCatalog catalog;
    catalog.ReadAt = QDateTime::currentDateTimeUtc();
    catalog.Entries = {
        CatalogEntry(0, "a0", 300, { { "title", "Song One" }, { "artist", "Abba" } }),
        CatalogEntry(0, "b0", 200, { { "title", "Other" }, { "artist", "Zed" } }),
        CatalogEntry(1, "c0", 100, { { "title", "Song Two" }, { "artist", "Abba" } }),
    };
    SavedCatalogue saved(catalog);
    TKeyboardWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    f.Player.Files = { { "/drive0/fids/a0", Content(300, 'a') }, { "/drive0/fids/b0", Content(200, 'b') },
                       { "/drive1/fids/c0", Content(100, 'c') } };
    w.PageControl->setCurrentWidget(w.tabLibrary);
    w.btnLibraryExport->setFocus();

    Press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(Focused(), QStringLiteral("edtLibraryFilter"));
    Type(QStringLiteral("abba"));
    EXPECT_EQ(w.ListViewLibrary->model()->rowCount(), 2);
    // Enter goes on to the table, at its first row; the arrows select there.
    Press(Qt::Key_Return);
    ASSERT_EQ(Focused(), QStringLiteral("ListViewLibrary"));
    EXPECT_EQ(w.ListViewLibrary->currentIndex().row(), 0);
    Press(Qt::Key_Down);
    EXPECT_EQ(SelectedRows(w.ListViewLibrary), (std::set<int> { 1 }));
    Press(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(SelectedRows(w.ListViewLibrary), (std::set<int> { 0, 1 }));
    EXPECT_TRUE(w.btnLibraryGetSelected->isEnabled());

    // Tab goes on to the names, the selection kept; Shift+Tab comes back.
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focused(), QStringLiteral("edtNamePattern"));
    EXPECT_EQ(SelectedRows(w.ListViewLibrary), (std::set<int> { 0, 1 }));
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(Focused(), QStringLiteral("ListViewLibrary"));

    // Return gets the selection, named as Names says.
    QTemporaryDir folder;
    f.Dialogs.FolderAnswers = { folder.path() };
    f.Dialogs.BoxAnswers = { TMsgButton::OK };
    Press(Qt::Key_Return);
    ASSERT_EQ(f.Dialogs.Boxes.size(), 1);
    EXPECT_TRUE(f.Dialogs.Boxes[0].Text.startsWith(QStringLiteral("2 downloaded"))) << f.Dialogs.Boxes[0].Text.toStdString();
    EXPECT_TRUE(ReadFile(folder.filePath(QStringLiteral("Song One [a0]"))) == Content(300, 'a'));
    EXPECT_TRUE(ReadFile(folder.filePath(QStringLiteral("Song Two [c0]"))) == Content(100, 'c'));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Other [b0]"))));

    // A filter that hides the whole selection leaves nothing to get: Get
    // Selected is off and Return does nothing (no folder is asked for).
    w.edtLibraryFilter->setText(QStringLiteral("zed"));
    EXPECT_EQ(w.ListViewLibrary->model()->rowCount(), 1);
    EXPECT_FALSE(w.btnLibraryGetSelected->isEnabled());
    w.ListViewLibrary->setFocus();
    Press(Qt::Key_Return);
    EXPECT_EQ(f.Dialogs.Boxes.size(), 1);
    EXPECT_TRUE(f.Dialogs.FolderAnswers.empty() && f.Dialogs.FolderProposals.size() == 1);
    // Ctrl+A selects what is shown.
    Press(Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    EXPECT_EQ(SelectedRows(w.ListViewLibrary), (std::set<int> { 0 }));
    EXPECT_TRUE(w.btnLibraryGetSelected->isEnabled());
}

TEST(KeyboardWindow, TabReachesEveryControlOfAPageInOrderAndEachHasAName)
{
    TKeyboardWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    // Everything enabled that can be: a list entry, a catalogue, editor text.
    w.FileList->BeginUpdate();
    w.FileList->Add(Item("a0", "10", "A"));
    w.FileList->EndUpdate();
    w.memConfigIni->setPlainText(QStringLiteral("[x]"));
    w.UpdateControls(true);
    struct TPage {
        QWidget* Page;
        QList<QWidget*> Order; // from the first control, as Tab goes on
    };
    const TPage pages[] = {
        { w.tabConnection, { w.btnSimpleConnect, w.btnConnectUSB, w.chkWindows2000, w.btnConnectSerial } },
        { w.tabFileList, { w.ListViewFiles, w.chkCommandMode, w.edtSearchFor, w.btnGetFileSizes, w.btnSearch } },
        { w.tabConfiguration, { w.memExitCommand, w.edtSerialTimeout, w.edtStartingPlayer, w.edtShellPrompt } },
        { w.tabConfigIni, { w.memConfigIni, w.btnGetConfigIni, w.btnSetConfig } },
        { w.tabSerialDebug, { w.memSerialDebug, w.btnDebugClear } },
        { w.tabLibrary, { w.btnReadCatalog, w.edtLibraryFilter, w.ListViewLibrary, w.edtNamePattern } },
    };
    for (const TPage& page : pages) {
        SCOPED_TRACE(page.Page->objectName().toStdString());
        w.PageControl->setCurrentWidget(page.Page);
        page.Order.first()->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), page.Order.first());
        // Tab round the window: the page's controls come in their order.
        QList<QWidget*> reached { page.Order.first() };
        for (int k = 0; k < 40; ++k) {
            Press(Qt::Key_Tab);
            if (QApplication::focusWidget() == page.Order.first())
                break;
            reached.append(QApplication::focusWidget());
        }
        QList<QWidget*> onPage;
        for (QWidget* widget : reached)
            if (page.Page->isAncestorOf(widget))
                onPage.append(widget);
        for (qsizetype i = 0; i + 1 < page.Order.size(); ++i)
            EXPECT_EQ(onPage.indexOf(page.Order[i]) + 1, onPage.indexOf(page.Order[i + 1]))
                << page.Order[i + 1]->objectName().toStdString() << " after " << page.Order[i]->objectName().toStdString();
        // Every enabled button of the page is reached, and says what it is.
        for (QAbstractButton* button : page.Page->findChildren<QAbstractButton*>()) {
            if (!button->isVisible() || !button->isEnabled() || button->focusPolicy() == Qt::NoFocus)
                continue;
            EXPECT_TRUE(reached.contains(button)) << button->objectName().toStdString();
        }
    }
    // What a screen reader says: every button, box, list and table has a name.
    for (QWidget* widget : w.findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(widget) && !qobject_cast<QLineEdit*>(widget)
            && !qobject_cast<QAbstractItemView*>(widget) && !qobject_cast<QPlainTextEdit*>(widget))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(accessible, nullptr) << widget->objectName().toStdString();
        EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
            << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.btnGetFileSizes)->text(QAccessible::Name), QStringLiteral("Get File Sizes"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.edtLibraryFilter)->text(QAccessible::Name), QStringLiteral("Filter"));
}
