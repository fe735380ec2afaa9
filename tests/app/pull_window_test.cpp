// Getting files from the window against a scripted player: the list's
// extended selection, one selected entry downloaded as ever, and several in
// one run into a folder (names, .part then rename, progress, skipped complete
// files, failures that do not stop the run, a disk that does, Cancel, the
// closing box, the free-space question before it).

#include "app/dialogs.h"
#include "operations/pullplan.h"
#include "operations/transfer.h"
#include "platform/filenames.h"
#include "session/filelistmodel.h"
#include "session/session.h"
#include "support/failingwriter.h"
#include "support/linkedwindow.h"
#include "support/transferplayer.h"
#include "support/windowaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScopeGuard>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using vorlo::test::TTransferPlayer;
using vorlo::test::WhenSeen;

struct TPullWindow : vorlo::test::TLinkedWindow {
    TTransferPlayer Player { Console, *Window.Session, PlayerView };
};

TFileEntry Item(const QByteArray& fid, const QByteArray& size, const QByteArray& title)
{
    TFileEntry e;
    e.Fid = fid;
    e.Size = size;
    e.WholeTitle = title;
    // The list's Title column is cut to the length of the tag file's path.
    e.Title = title.left(12);
    e.Path = "/drive0/fids/" + fid;
    return e;
}

// Fills the list and decides the controls as the end of a size query would.
void Fill(TfrmVorloUSBTest& w, const std::vector<TFileEntry>& entries)
{
    w.FileList->BeginUpdate();
    w.FileList->Clear();
    for (const TFileEntry& e : entries)
        w.FileList->Add(e);
    w.FileList->EndUpdate();
    w.UpdateControls(true);
}

void SendMouse(QWidget* viewport, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons, modifiers);
    QCoreApplication::sendEvent(viewport, &event);
}

// A click on a row of the list as the user makes it, with the keys held.
void ClickRow(TfrmVorloUSBTest& w, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    ASSERT_TRUE(w.ListViewFiles->isVisible() && w.ListViewFiles->isEnabled());
    QWidget* viewport = w.ListViewFiles->viewport();
    const QPoint at = w.ListViewFiles->visualRect(w.FileList->index(row, 0)).center();
    SendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
    SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
}

void DoubleClickRow(TfrmVorloUSBTest& w, int row)
{
    ClickRow(w, row);
    QWidget* viewport = w.ListViewFiles->viewport();
    const QPoint at = w.ListViewFiles->visualRect(w.FileList->index(row, 0)).center();
    SendMouse(viewport, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::NoModifier);
    SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::NoModifier);
}

void PressSelectAll(TfrmVorloUSBTest& w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(w.ListViewFiles, &press);
}

// Clicks a button as a user would: it must be visible and enabled.
void UserClick(QPushButton* button)
{
    ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString() << " is not visible";
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString() << " is not enabled";
    button->click();
}

std::set<int> SelectedRows(const TfrmVorloUSBTest& w)
{
    std::set<int> rows;
    for (const QModelIndex& index : w.ListViewFiles->selectionModel()->selectedRows())
        rows.insert(index.row());
    return rows;
}

QString Status(const TfrmVorloUSBTest& w)
{
    return w.StatusPanel0->text() + QStringLiteral(" | ") + w.StatusPanel1->text();
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Every byte value, in an order that is not just a count.
QByteArray Content(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i + (i / 256) * 101 + seed) & 0xff);
    return bytes;
}

QByteArray MarkerLine(int size)
{
    return "echo \"vorlofrim" + QByteArray::number(size) + ";\" > /dev/usb";
}

QByteArray CatLine(const QByteArray& fid)
{
    return "cat \"/drive0/fids/" + fid + "\" > /dev/usb";
}

bool ControlsBackOn(const TfrmVorloUSBTest& w)
{
    return w.btnSearch->isEnabled() && w.btnGetSelected->isEnabled() && w.ListViewFiles->isEnabled()
        && !w.btnCancel->isVisible() && w.StatusProgress->isHidden();
}

} // namespace

TEST(PullWindow, ShiftCtrlAndCtrlAExtendTheSelectionAndTheClickedEntryDecidesGetSelected)
{
    TPullWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    Fill(w, { Item("a0", "10", "A"), Item("b0", "20", "B"), Item("c0", "30", "C"), Item("d0", "TBA", "D"),
              Item("e0", "50", "E") });

    enum TAct { Click, ShiftClick, CtrlClick, SelectAll };
    const struct {
        TAct act;
        int row;
        std::set<int> selected;
        bool getSelected;
    } steps[] = {
        { Click, 0, { 0 }, true },
        { ShiftClick, 2, { 0, 1, 2 }, true },
        { CtrlClick, 4, { 0, 1, 2, 4 }, true },
        // The clicked entry's size is still unknown: it decides, the others do not.
        { CtrlClick, 3, { 0, 1, 2, 3, 4 }, false },
        { Click, 1, { 1 }, true },
        { Click, 3, { 3 }, false },
        // Ctrl+A re-decides at once; the clicked entry still decides.
        { SelectAll, -1, { 0, 1, 2, 3, 4 }, false },
        { Click, 4, { 4 }, true },
        { SelectAll, -1, { 0, 1, 2, 3, 4 }, true },
        // Deselecting the clicked entry leaves the first selected one to decide.
        { CtrlClick, 4, { 0, 1, 2, 3 }, true },
    };
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(n++);
        switch (step.act) {
        case Click: ClickRow(w, step.row); break;
        case ShiftClick: ClickRow(w, step.row, Qt::ShiftModifier); break;
        case CtrlClick: ClickRow(w, step.row, Qt::ControlModifier); break;
        case SelectAll: PressSelectAll(w); break;
        }
        EXPECT_EQ(SelectedRows(w), step.selected);
        EXPECT_EQ(w.btnGetSelected->isEnabled(), step.getSelected);
    }
    EXPECT_TRUE(f.Player.Lines.isEmpty());
}

namespace {

enum class TStart { Button, DoubleClick };

class OneSelectedEntry : public ::testing::TestWithParam<TStart> {};

} // namespace

TEST_P(OneSelectedEntry, DownloadsThroughTheSaveDialogAsEver)
{
    TPullWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    const QByteArray content = Content(5000, 1);
    f.Player.Files["/drive0/fids/b0"] = content;
    f.Player.UsbBatch = 2048;
    Fill(w, { Item("a0", "100", "First"), Item("b0", "5000", "AC/DC: ..Live at the Hall"), Item("c0", "300", "Third") });
    QStringList seen;
    const auto note = [&] { seen.append(Status(w)); };
    f.Player.OnLine = [&](const QByteArray&) { note(); return true; };
    f.Player.OnUsb = [&](QByteArray&) { note(); };
    f.Dialogs.OnSave = [&](const QString&) {
        note();
        // Runs in the first event pass after the dialog: by then the cat is
        // typed ("Ready for" is shown and replaced in one go).
        QTimer::singleShot(0, &w, note);
    };
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("song.bin"));
    f.Dialogs.SaveAnswers = { target };

    if (GetParam() == TStart::Button) {
        ClickRow(w, 1);
        UserClick(w.btnGetSelected);
    } else {
        DoubleClickRow(w, 1);
    }
    note();

    EXPECT_EQ(f.Player.Lines, (QList<QByteArray> { MarkerLine(5000), CatLine("b0") }));
    // The list's title, as ever, in the user's Music folder (else the home
    // folder) before any folder is kept: never the program's working folder.
    EXPECT_EQ(f.Dialogs.SaveProposals,
              QStringList { QDir(vorlo::DialogStartFolder(QString())).filePath(vorlo::PlatformFileName(QStringLiteral("AC_DC: ..Liv"))) });
    EXPECT_NE(QFileInfo(f.Dialogs.SaveProposals.value(0)).absolutePath(), QDir::currentPath());
    EXPECT_EQ(f.Dialogs.SaveCaptions, QStringList { QStringLiteral("Save the downloaded file as") });
    EXPECT_TRUE(f.Dialogs.FolderProposals.isEmpty());
    EXPECT_TRUE(ReadFile(target) == content);
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".part")));
    const QString starting = QStringLiteral("Downloading | Starting to Download \"/drive0/fids/b0\"");
    const QStringList expected = {
        QStringLiteral("Downloading | Init"), // the marker's echo typed
        QStringLiteral("Downloading | Init"), // its USB output
        QStringLiteral("Downloading | Init"), // the Save dialog
        starting,                             // the first event pass after it
        starting,                             // the cat typed
        starting,                             // its USB output
        QStringLiteral("Finished | 5000/5000"),
    };
    EXPECT_EQ(seen, expected) << seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(f.Dialogs.Boxes.isEmpty()) << "no summary for one file";
    EXPECT_TRUE(ControlsBackOn(w));
}

INSTANTIATE_TEST_SUITE_P(Starts, OneSelectedEntry, ::testing::Values(TStart::Button, TStart::DoubleClick),
                         [](const ::testing::TestParamInfo<TStart>& info) {
                             return info.param == TStart::Button ? std::string("GetSelected")
                                                                 : std::string("DoubleClick");
                         });

TEST(PullWindow, SeveralEntriesGoIntoOneFolderEachAsPartThenUnderItsName)
{
    TPullWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    const QByteArray a = Content(5000, 1), b = Content(300000, 2), d = Content(200000, 4);
    f.Player.Files = { { "/drive0/fids/a0", a }, { "/drive0/fids/b0", b }, { "/drive0/fids/d0", d } };
    Fill(w, { Item("a0", "5000", "Already Here"), Item("b0", "300000", "Blue Monday (Extended Mix)"),
              Item("c0", "TBA", "Cello Suite"), Item("d0", "200000", "Dance/Trance") });
    QTemporaryDir folder;
    const QString nameA = QStringLiteral("Already Here [a0]");
    const QString nameB = QStringLiteral("Blue Monday (Extended Mix) [b0]");
    const QString nameD = QStringLiteral("Dance_Trance [d0]");
    // Complete from an earlier run: skipped, its bytes left as they are.
    WriteFile(folder.filePath(nameA), QByteArray(5000, 'k'));
    // Cut in an earlier run: started again from its first byte.
    WriteFile(folder.filePath(nameD + QStringLiteral(".part")), QByteArray(90000, 'j'));

    // When a file's cat is typed, its NAME.part is open and empty and its
    // NAME does not exist yet; the status shows the run's progress.
    QStringList seenAtCat;
    QStringList emptyPartAtCat;
    f.Player.OnLine = [&](const QByteArray& line) {
        if (!line.startsWith("cat "))
            return true;
        seenAtCat.append(Status(w));
        const QString name = line == CatLine("b0") ? nameB : nameD;
        const QFileInfo part(folder.filePath(name + QStringLiteral(".part")));
        if (part.exists() && part.size() == 0 && !QFileInfo::exists(folder.filePath(name)))
            emptyPartAtCat.append(name);
        return true;
    };
    f.Dialogs.FolderAnswers = { folder.path() };
    f.Dialogs.BoxAnswers = { TMsgButton::OK };

    ClickRow(w, 0);
    PressSelectAll(w);
    UserClick(w.btnGetSelected);

    EXPECT_EQ(f.Dialogs.FolderProposals.size(), 1);
    EXPECT_TRUE(f.Dialogs.SaveProposals.isEmpty()) << "no Save dialog in a run";
    EXPECT_EQ(f.Player.Lines,
              (QList<QByteArray> { MarkerLine(300000), CatLine("b0"), MarkerLine(200000), CatLine("d0") }));
    EXPECT_EQ(emptyPartAtCat, (QStringList { nameB, nameD }));
    EXPECT_TRUE(ReadFile(folder.filePath(nameB)) == b);
    EXPECT_TRUE(ReadFile(folder.filePath(nameD)) == d);
    EXPECT_EQ(ReadFile(folder.filePath(nameA)), QByteArray(5000, 'k'));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), (QStringList { nameA, nameB, nameD })) << "no .part stays";

    // The run's progress: files done of total, and bytes; the rate and the
    // time left come once the run has lasted a second.
    ASSERT_EQ(seenAtCat.size(), 2);
    EXPECT_TRUE(seenAtCat[0].startsWith(QStringLiteral("Downloading | File 1 of 2, 0.0 of 0.5 MB, "))) << seenAtCat[0].toStdString();
    EXPECT_TRUE(seenAtCat[1].startsWith(QStringLiteral("Downloading | File 2 of 2, 0.3 of 0.5 MB, "))) << seenAtCat[1].toStdString();
    EXPECT_EQ(Status(w), QStringLiteral("Finished | 2 downloaded, 1 skipped as complete, 1 size unknown"));

    ASSERT_EQ(f.Dialogs.Boxes.size(), 1);
    EXPECT_EQ(f.Dialogs.Boxes[0].Caption, QStringLiteral("vorlo USB Frim"));
    EXPECT_EQ(f.Dialogs.Boxes[0].Buttons, QList<TMsgButton> { TMsgButton::OK });
    EXPECT_EQ(f.Dialogs.Boxes[0].Text, QStringLiteral("2 downloaded, 1 skipped as complete, 0 failed, 1 size unknown.\n"
                                                      "\n"
                                                      "Cello Suite [c0]: size unknown\n"
                                                      "\n"
                                                      "Folder: ")
                                           + QDir::toNativeSeparators(folder.path()));
    EXPECT_TRUE(ControlsBackOn(w));
    EXPECT_EQ(SelectedRows(w), (std::set<int> { 0, 1, 2, 3 })) << "the selection stays for the next run";
}

namespace {

struct TFailure {
    const char* Name;
    // Makes the second of three files fail, given the folder; false where
    // the platform has no means to.
    bool (*Arrange)(TPullWindow& f, const QString& folder);
    QString (*Reason)();
    bool CatTyped; // a file without its .part open is never asked for
};

class AFailingFile : public ::testing::TestWithParam<TFailure> {};

} // namespace

TEST_P(AFailingFile, IsListedWithItsReasonAndTheRunGoesOn)
{
    const TFailure& failure = GetParam();
    TPullWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    const QByteArray a = Content(70000, 1), b = Content(50000, 2), c = Content(9000, 3);
    f.Player.Files = { { "/drive0/fids/a0", a }, { "/drive0/fids/b0", b }, { "/drive0/fids/c0", c } };
    Fill(w, { Item("a0", "70000", "First"), Item("b0", "50000", "Second"), Item("c0", "9000", "Third") });
    QTemporaryDir folder;
    if (!failure.Arrange(f, folder.path()))
        GTEST_SKIP() << "this platform cannot arrange that failure";
    f.Dialogs.FolderAnswers = { folder.path() };
    f.Dialogs.BoxAnswers = { TMsgButton::OK };

    ClickRow(w, 0);
    ClickRow(w, 2, Qt::ShiftModifier);
    UserClick(w.btnGetSelected);

    QList<QByteArray> lines { MarkerLine(70000), CatLine("a0"), MarkerLine(50000), CatLine("b0"), MarkerLine(9000),
                              CatLine("c0") };
    if (!failure.CatTyped)
        lines.removeAt(3);
    EXPECT_EQ(f.Player.Lines, lines);
    EXPECT_TRUE(ReadFile(folder.filePath(QStringLiteral("First [a0]"))) == a);
    EXPECT_TRUE(ReadFile(folder.filePath(QStringLiteral("Third [c0]"))) == c);
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("Second [b0]")))) << "nothing cut looks complete";
    EXPECT_EQ(Status(w), QStringLiteral("Finished | 2 downloaded, 1 failed"));
    ASSERT_EQ(f.Dialogs.Boxes.size(), 1);
    EXPECT_EQ(f.Dialogs.Boxes[0].Text, QStringLiteral("2 downloaded, 0 skipped as complete, 1 failed.\n"
                                                      "\n"
                                                      "Second [b0]: %1\n"
                                                      "\n"
                                                      "Run it again to fetch the rest: complete files are skipped.\n"
                                                      "\n"
                                                      "Folder: %2")
                                           .arg(failure.Reason(), QDir::toNativeSeparators(folder.path())))
        << f.Dialogs.Boxes[0].Text.toStdString();
    EXPECT_TRUE(ControlsBackOn(w));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AFailingFile,
    ::testing::Values(
        // Its .part cannot be created: a folder stands in the way.
        TFailure { "part_cannot_be_created",
                   [](TPullWindow&, const QString& folder) {
                       return QDir(folder).mkdir(QStringLiteral("Second [b0].part"));
                   },
                   [] { return QStringLiteral("cannot create the file: ") + vorlo::test::FolderOpenedAsFileReason(); },
                   false },
        // The player's file is shorter than the list says: its cat ends early.
        TFailure { "transfer_ends_short",
                   [](TPullWindow& f, const QString&) {
                       f.Player.Files["/drive0/fids/b0"].truncate(20000);
                       return true;
                   },
                   [] { return QStringLiteral("20000/50000 bytes, the transfer ended short"); }, true }),
    [](const ::testing::TestParamInfo<TFailure>& info) { return std::string(info.param.Name); });

namespace {

struct TWhere {
    const char* Name;
    int Cut; // the file the disk gives out on, from 0
};

class AFullDiskInARun : public ::testing::TestWithParam<TWhere> {};

} // namespace

// The disk fills up while one of three files is written: the run ends once
// that file's rest is drained, nothing after it is typed, its .part is gone,
// and the box names the cause, the folder and what to do. The window stays
// in command mode, ready for the next operation.
TEST_P(AFullDiskInARun, EndsItOnceTheCutFileIsDrainedAndSaysWhy)
{
    const TWhere& where = GetParam();
    TPullWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    const QList<QByteArray> contents = { Content(40000, 1), Content(60000, 2), Content(8000, 3) };
    const QList<QByteArray> fids = { "a0", "b0", "c0" };
    const QStringList names = { QStringLiteral("First [a0]"), QStringLiteral("Second [b0]"), QStringLiteral("Third [c0]") };
    for (int i = 0; i < 3; ++i)
        f.Player.Files["/drive0/fids/" + fids[i]] = contents[i];
    Fill(w, { Item("a0", "40000", "First"), Item("b0", "60000", "Second"), Item("c0", "8000", "Third") });
    QTemporaryDir folder;
    vorlo::test::ScopedFailingWriter writer(where.Cut + 1, 5000, vorlo::test::SystemErrorCode("ENOSPC"));
    vorlo::SetFreeBytesProbe([](const QString&) { return qint64(0); });
    const auto restoreProbe = qScopeGuard([] { vorlo::SetFreeBytesProbe({}); });
    f.Dialogs.FolderAnswers = { folder.path() };
    // The disk says it has nothing free: the user goes on all the same.
    f.Dialogs.BoxAnswers = { TMsgButton::Yes, TMsgButton::OK };

    ClickRow(w, 0);
    PressSelectAll(w);
    UserClick(w.btnGetSelected);

    QList<QByteArray> lines;
    for (int i = 0; i <= where.Cut; ++i)
        lines << MarkerLine(contents[i].size()) << CatLine(fids[i]);
    EXPECT_EQ(f.Player.Lines, lines) << "nothing after the cut file is typed";
    QStringList complete = names.mid(0, where.Cut);
    for (int i = 0; i < where.Cut; ++i)
        EXPECT_TRUE(ReadFile(folder.filePath(names[i])) == contents[i]);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), complete) << "no .part, no short file";
    EXPECT_EQ(writer.OfferedAfterFailure(), 0);
    const QString line = (where.Cut > 0 ? QStringLiteral("%1 downloaded, ").arg(where.Cut) : QString())
        + QStringLiteral("1 failed, stopped: the disk is full");
    EXPECT_EQ(Status(w), QStringLiteral("Finished | ") + line);
    ASSERT_EQ(f.Dialogs.Boxes.size(), 2) << "the free-space question and the box at the end, no question while "
                                            "the rest was drained";
    EXPECT_EQ(f.Dialogs.Boxes[1].Text.toStdString(),
              QStringLiteral("%1 downloaded, 0 skipped as complete, 1 failed.\n"
                             "The disk holding %2 is full: 0 bytes free. The run stopped there; %3 not started.\n"
                             "\n"
                             "%4: the disk is full\n"
                             "\n"
                             "Free some space on that disk or choose another folder, then run it again: files already "
                             "complete are skipped.\n"
                             "\n"
                             "Folder: %2")
                  .arg(where.Cut)
                  .arg(QDir::toNativeSeparators(folder.path()))
                  .arg(2 - where.Cut)
                  .arg(names[where.Cut])
                  .toStdString());
    EXPECT_TRUE(ControlsBackOn(w));
    EXPECT_TRUE(w.chkCommandMode->isChecked()) << "still in command mode, ready for the next operation";
    EXPECT_TRUE(TfrmVorloUSBTestAccess::serialBuffer(w).isEmpty()) << "the cut file's cat's prompt was awaited";
    EXPECT_EQ(w.Session->Mode(), tmIdle);
}

INSTANTIATE_TEST_SUITE_P(Where, AFullDiskInARun,
                         ::testing::Values(TWhere { "first", 0 }, TWhere { "middle", 1 }, TWhere { "last", 2 }),
                         [](const ::testing::TestParamInfo<TWhere>& info) { return std::string(info.param.Name); });

// One file through the Save dialog: the same words, and nothing half-made
// under the chosen name.
TEST(PullWindow, AFullDiskEndsASingleDownloadAndKeepsNothingUnderTheChosenName)
{
    TPullWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    f.Player.Files["/drive0/fids/b0"] = Content(50000, 2);
    Fill(w, { Item("a0", "100", "First"), Item("b0", "50000", "Second") });
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("song.mp3"));
    vorlo::test::ScopedFailingWriter writer(1, 5000, vorlo::test::SystemErrorCode("ENOSPC"));
    vorlo::SetFreeBytesProbe([](const QString&) { return qint64(0); });
    const auto restoreProbe = qScopeGuard([] { vorlo::SetFreeBytesProbe({}); });
    f.Dialogs.SaveAnswers = { target };
    f.Dialogs.BoxAnswers = { TMsgButton::OK };

    ClickRow(w, 1);
    UserClick(w.btnGetSelected);

    EXPECT_EQ(f.Player.Lines, (QList<QByteArray> { MarkerLine(50000), CatLine("b0") }));
    EXPECT_FALSE(QFileInfo::exists(target)) << "nothing half-made under the chosen name";
    ASSERT_EQ(f.Dialogs.Boxes.size(), 1);
    EXPECT_EQ(f.Dialogs.Boxes[0].Icon, TMsgIcon::Error);
    EXPECT_EQ(f.Dialogs.Boxes[0].Text.toStdString(),
              QStringLiteral("Cannot write the file \"%1\":\n"
                             "The disk holding %2 is full: 0 bytes free.\n"
                             "\n"
                             "The download was stopped, and nothing of it was kept.\n"
                             "Free some space on that disk or choose another folder, then download it again.")
                  .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(folder.path()))
                  .toStdString());
    EXPECT_TRUE(ControlsBackOn(w));
    EXPECT_TRUE(w.chkCommandMode->isChecked());
    EXPECT_TRUE(TfrmVorloUSBTestAccess::serialBuffer(w).isEmpty());
}

namespace {

struct TCancelMoment {
    const char* Name;
    QByteArray HeldFid; // the file whose cat is still running when Cancel comes
    int SentBeforeCancel; // of its bytes
    QList<QByteArray> Lines;
    QStringList Files; // what the folder holds at the end
    const char* Status;
    const char* Box;
};

class CancelInARun : public ::testing::TestWithParam<TCancelMoment> {};

} // namespace

TEST_P(CancelInARun, EndsItOnceTheCurrentCatIsDrained)
{
    const TCancelMoment& moment = GetParam();
    TPullWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    const QByteArray a = Content(40000, 1), b = Content(60000, 2), c = Content(8000, 3);
    f.Player.Files = { { "/drive0/fids/a0", a }, { "/drive0/fids/b0", b }, { "/drive0/fids/c0", c } };
    Fill(w, { Item("a0", "40000", "First"), Item("b0", "60000", "Second"), Item("c0", "8000", "Third") });
    QTemporaryDir folder;
    const QString name = moment.HeldFid == "a0" ? QStringLiteral("First [a0]") : QStringLiteral("Second [b0]");
    const QString part = folder.filePath(name + QStringLiteral(".part"));
    const QByteArray held = f.Player.Files["/drive0/fids/" + moment.HeldFid];

    // The held file's cat is still running when the user presses Cancel:
    // part of its bytes are in; the rest and the cat's prompt follow later.
    const QByteArray heldCat = CatLine(moment.HeldFid);
    f.Player.OnLine = [&](const QByteArray& line) {
        if (line != heldCat)
            return true;
        QTimer::singleShot(0, &w, [&] { w.Session->VorloUSBDataReceived(held.left(moment.SentBeforeCancel)); });
        return false;
    };
    bool cancelVisible = false;
    WhenSeen sent([&] { return QFileInfo(part).size() == moment.SentBeforeCancel; },
                  [&] {
                      cancelVisible = w.btnCancel->isVisible();
                      UserClick(w.btnCancel);
                      QTimer::singleShot(50, &w, [&] {
                          w.Session->VorloUSBDataReceived(held.mid(moment.SentBeforeCancel));
                          f.Console.write(heldCat + "\r\n" + f.Player.Prompt);
                      });
                  });
    f.Dialogs.FolderAnswers = { folder.path() };
    f.Dialogs.BoxAnswers = { TMsgButton::OK };

    ClickRow(w, 0);
    PressSelectAll(w);
    UserClick(w.btnGetSelected);

    ASSERT_TRUE(sent.Done());
    EXPECT_TRUE(cancelVisible);
    EXPECT_EQ(f.Player.Lines, moment.Lines) << "no later file is started";
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), moment.Files);
    EXPECT_TRUE(ReadFile(folder.filePath(QStringLiteral("First [a0]"))) == a);
    if (moment.SentBeforeCancel < held.size()) {
        EXPECT_TRUE(ReadFile(part) == held.left(moment.SentBeforeCancel)) << "the rest of its bytes were dropped";
    }
    EXPECT_TRUE(TfrmVorloUSBTestAccess::serialBuffer(w).isEmpty()) << "the cat's prompt was awaited";
    EXPECT_EQ(Status(w), QString::fromUtf8(moment.Status));
    ASSERT_EQ(f.Dialogs.Boxes.size(), 1);
    EXPECT_EQ(f.Dialogs.Boxes[0].Text,
              QString::fromUtf8(moment.Box) + QStringLiteral("\n\nFolder: ") + QDir::toNativeSeparators(folder.path()));
    EXPECT_TRUE(ControlsBackOn(w));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CancelInARun,
    ::testing::Values(
        // The second file stays .part; the third is never asked for.
        TCancelMoment { "while_a_file_arrives", "b0", 30000,
                        { MarkerLine(40000), CatLine("a0"), MarkerLine(60000), CatLine("b0") },
                        { QStringLiteral("First [a0]"), QStringLiteral("Second [b0].part") },
                        "Finished | 1 downloaded, 1 stopped, cancelled",
                        "1 downloaded, 0 skipped as complete, 0 failed, 1 stopped.\n"
                        "The run was cancelled; 1 not started.\n"
                        "\n"
                        "Second [b0]: cancelled\n"
                        "\n"
                        "Run it again to fetch the rest: complete files are skipped." },
        // Every byte of the first file is in, its cat's prompt not yet: the
        // file is complete, and nothing of the second is typed.
        TCancelMoment { "while_a_finished_cat_is_drained", "a0", 40000, { MarkerLine(40000), CatLine("a0") },
                        { QStringLiteral("First [a0]") }, "Finished | 1 downloaded, cancelled",
                        "1 downloaded, 0 skipped as complete, 0 failed.\n"
                        "The run was cancelled; 2 not started.\n"
                        "\n"
                        "Run it again to fetch the rest: complete files are skipped." }),
    [](const ::testing::TestParamInfo<TCancelMoment>& info) { return std::string(info.param.Name); });

TEST(PullWindow, ACancelledFolderDialogStartsNothing)
{
    TPullWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    Fill(w, { Item("a0", "10", "A"), Item("b0", "20", "B") });
    f.Dialogs.FolderAnswers = { QString() };
    const QString before = Status(w);

    ClickRow(w, 0);
    ClickRow(w, 1, Qt::ControlModifier);
    UserClick(w.btnGetSelected);

    EXPECT_EQ(f.Dialogs.FolderProposals.size(), 1);
    EXPECT_TRUE(f.Player.Lines.isEmpty());
    EXPECT_TRUE(f.Dialogs.Boxes.isEmpty());
    EXPECT_EQ(Status(w), before);
    EXPECT_TRUE(ControlsBackOn(w));
}

TEST(PullWindow, ARunsProgressIsWholeFrom600PixelsUpAndShortBelow)
{
    TPullWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    f.Player.Files = { { "/drive0/fids/a0", Content(3000, 1) }, { "/drive0/fids/b0", Content(4000, 2) } };
    Fill(w, { Item("a0", "3000", "First"), Item("b0", "4000", "Second") });
    QTemporaryDir folder;

    // A long run as a 20,000-item library makes it, halfway and slow.
    const qint64 MB = 1024 * 1024;
    const qint64 done = 50000 * MB, total = 100000 * MB, elapsedMs = 50000 * MB / 1023 * 1000 / 1024;
    const QString whole = vorlo::RunProgressText(10000, 20000, done, total, elapsedMs);
    const QString shortForm = vorlo::RunProgressShortText(10000, 20000, done, total, elapsedMs);
    ASSERT_EQ(whole.toStdString(), "File 10000 of 20000, 50000.0 of 100000.0 MB, 1023 kB/s, 13:54:09 left");
    ASSERT_EQ(shortForm.toStdString(), "File 10000 of 20000, 50%, 13:54:09 left");

    struct TSeen {
        int Width;
        QString Shown;
        QString Tip;
        bool Fits;         // the text shown fits its panel
        bool Apart;        // Cancel, and the progress bar while it shows, lie whole in the status bar, right of the text
        bool Bar;
    };
    std::vector<TSeen> seen;
    f.Player.OnLine = [&](const QByteArray& line) {
        if (line != CatLine("a0"))
            return true;
        // The run is on: Cancel and its progress bar show beside the panels.
        for (const int width : { 1000, 600, 599, 408 }) {
            w.resize(width, 388);
            TfrmVorloUSBTestAccess::view(w).ShowStatusWithShortForm(QStringLiteral("Downloading"), whole, shortForm);
            QCoreApplication::processEvents();
            const QLabel* panel = w.StatusPanel1;
            const int right = w.statusBar()->width();
            const QRect cancel = w.btnCancel->geometry();
            const QRect bar = w.StatusProgress->geometry();
            const bool barShown = w.StatusProgress->isVisible();
            seen.push_back({ width, panel->text(), panel->toolTip(),
                             panel->fontMetrics().horizontalAdvance(panel->text()) <= panel->contentsRect().width(),
                             w.btnCancel->isVisible() && cancel.right() < right && panel->geometry().right() < cancel.left()
                                 && (!barShown || (panel->geometry().right() < bar.left() && bar.right() < cancel.left())),
                             barShown });
        }
        return true;
    };
    f.Dialogs.FolderAnswers = { folder.path() };
    f.Dialogs.BoxAnswers = { TMsgButton::OK };

    ClickRow(w, 0);
    PressSelectAll(w);
    UserClick(w.btnGetSelected);

    ASSERT_EQ(seen.size(), 4u);
    for (const TSeen& s : seen) {
        SCOPED_TRACE(s.Width);
        EXPECT_TRUE(s.Fits) << s.Shown.toStdString();
        EXPECT_TRUE(s.Apart);
        if (s.Width >= 600) {
            EXPECT_EQ(s.Shown.toStdString(), whole.toStdString());
            EXPECT_TRUE(s.Tip.isEmpty());
        } else if (s.Shown != whole) {
            EXPECT_EQ(s.Shown.toStdString(), shortForm.toStdString());
            EXPECT_EQ(s.Tip.toStdString(), whole.toStdString()) << "a shortened progress shows whole in its tooltip";
        }
    }
    EXPECT_TRUE(seen[0].Bar) << "a wide window has room for the progress bar too";
    EXPECT_EQ(seen[3].Shown.toStdString(), shortForm.toStdString()) << "the designed width has room for the short form";
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2) << "the run went on as ever";
}

TEST(PullWindow, TheTitleCellsTooltipIsTheWholeTitleAndSizesStandRight)
{
    TPullWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    Fill(w, { Item("a0", "5", "A title far longer than its column"), Item("b0", "123456789", "Short") });
    QCoreApplication::processEvents();

    // What a pointer resting on the cell shows.
    const auto tipAt = [&w](int row, int column) {
        QToolTip::hideText();
        const QPoint at = w.ListViewFiles->visualRect(w.FileList->index(row, column)).center();
        QHelpEvent event(QEvent::ToolTip, at, w.ListViewFiles->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(w.ListViewFiles->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(w.FileList->Entry(0).Title, QByteArray("A title far "));
    EXPECT_EQ(tipAt(0, TFileListModel::colTitle).toStdString(), "A title far longer than its column");
    EXPECT_EQ(tipAt(1, TFileListModel::colTitle).toStdString(), "Short");
    QToolTip::hideText();
    for (const int column : { TFileListModel::colFid, TFileListModel::colSize, TFileListModel::colPath })
        EXPECT_FALSE(w.FileList->index(0, column).data(Qt::ToolTipRole).isValid()) << "the other cells have none";

    // The sizes' digits line up at the right edge of their column, heading included.
    const QModelIndex small = w.FileList->index(0, TFileListModel::colSize);
    const QModelIndex large = w.FileList->index(1, TFileListModel::colSize);
    for (const QModelIndex& index : { small, large })
        EXPECT_EQ(Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(Qt::Alignment(w.FileList->headerData(TFileListModel::colSize, Qt::Horizontal, Qt::TextAlignmentRole).toInt()),
              Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_FALSE(w.FileList->index(0, TFileListModel::colTitle).data(Qt::TextAlignmentRole).isValid()) << "the others as ever";
    // As drawn: the last digit of either size stands at the same place.
    QImage picture(w.ListViewFiles->viewport()->size(), QImage::Format_RGB32);
    w.ListViewFiles->viewport()->render(&picture);
    const auto lastInk = [&picture](const QRect& cell) {
        int last = -1;
        for (int x = cell.left(); x <= cell.right(); ++x)
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                if (qGray(picture.pixel(x, y)) < 128)
                    last = x;
        return last;
    };
    const QRect smallCell = w.ListViewFiles->visualRect(small);
    const QRect largeCell = w.ListViewFiles->visualRect(large);
    EXPECT_GT(lastInk(smallCell), smallCell.center().x()) << "right, not left";
    EXPECT_NEAR(lastInk(smallCell), lastInk(largeCell), 1);
}

namespace {

// The free space the folder's disk reports, for one test; the folders it was asked for.
struct TFakeFreeSpace {
    explicit TFakeFreeSpace(qint64 Bytes)
    {
        vorlo::SetFreeBytesProbe([this, Bytes](const QString& path) {
            Asked.append(path);
            return Bytes;
        });
    }
    ~TFakeFreeSpace() { vorlo::SetFreeBytesProbe({}); }
    QStringList Asked;
};

struct TSpaceCase {
    const char* Name;
    qint64 Free;
    bool Asked;         // the box came
    TMsgButton Answer;  // its answer
    const char* FirstLine; // the box's first line, %1 the folder
};

class FreeSpaceBeforeARun : public ::testing::TestWithParam<TSpaceCase> {};

} // namespace

TEST_P(FreeSpaceBeforeARun, ARunThatDoesNotFitStartsOnlyWhenTheUserGoesOn)
{
    const TSpaceCase& c = GetParam();
    TPullWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    const QByteArray b = Content(300000, 2), d = Content(200000, 4);
    f.Player.Files = { { "/drive0/fids/b0", b }, { "/drive0/fids/d0", d } };
    Fill(w, { Item("a0", "5000", "Already Here"), Item("b0", "300000", "Blue"), Item("c0", "TBA", "Cello"),
              Item("d0", "200000", "Dance") });
    QTemporaryDir folder;
    // Skipped as the run skips it: complete under its name. Fetched again
    // from its start, so its bytes count as room: a left-over .part.
    WriteFile(folder.filePath(QStringLiteral("Already Here [a0]")), QByteArray(5000, 'k'));
    WriteFile(folder.filePath(QStringLiteral("Dance [d0].part")), QByteArray(90000, 'j'));
    const QStringList before = QDir(folder.path()).entryList(QDir::Files);
    // The run needs 300000 + 200000 - 90000 bytes.
    TFakeFreeSpace space(c.Free);
    f.Dialogs.FolderAnswers = { folder.path() };
    if (c.Asked)
        f.Dialogs.BoxAnswers.push_back(c.Answer);
    const bool runs = !c.Asked || c.Answer == TMsgButton::Yes;
    if (runs)
        f.Dialogs.BoxAnswers.push_back(TMsgButton::OK); // the run's closing box
    const QString status = Status(w);

    ClickRow(w, 0);
    PressSelectAll(w);
    UserClick(w.btnGetSelected);

    EXPECT_EQ(space.Asked, QStringList { folder.path() });
    ASSERT_EQ(f.Dialogs.Boxes.size(), (c.Asked ? 1 : 0) + (runs ? 1 : 0));
    if (c.Asked) {
        const vorlo::test::AskedBox& box = f.Dialogs.Boxes[0];
        EXPECT_EQ(box.Caption.toStdString(), c.Free < 0 ? "Free space unknown" : "Not enough free space");
        EXPECT_EQ(box.Icon, TMsgIcon::Warning);
        EXPECT_EQ(box.Buttons, (QList<TMsgButton> { TMsgButton::Yes, TMsgButton::Cancel }));
        EXPECT_TRUE(box.RefusesByDefault) << "Enter, as Escape, refuses";
        EXPECT_EQ(box.Text.toStdString(),
                  (QString::fromUtf8(c.FirstLine).arg(QDir::toNativeSeparators(folder.path()))
                   + QStringLiteral("\n\nStart the download anyway? The run stops when the disk is full; the files "
                                    "that arrived whole by then are kept."))
                      .toStdString());
    }
    if (runs) {
        EXPECT_EQ(f.Player.Lines, (QList<QByteArray> { MarkerLine(300000), CatLine("b0"), MarkerLine(200000), CatLine("d0") }));
        EXPECT_TRUE(ReadFile(folder.filePath(QStringLiteral("Blue [b0]"))) == b);
        EXPECT_TRUE(ReadFile(folder.filePath(QStringLiteral("Dance [d0]"))) == d);
        EXPECT_EQ(Status(w), QStringLiteral("Finished | 2 downloaded, 1 skipped as complete, 1 size unknown"));
    } else {
        EXPECT_TRUE(f.Player.Lines.isEmpty()) << "nothing typed";
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), before) << "nothing created";
        EXPECT_EQ(ReadFile(folder.filePath(QStringLiteral("Dance [d0].part"))), QByteArray(90000, 'j'));
        EXPECT_EQ(Status(w), status);
    }
    EXPECT_TRUE(ControlsBackOn(w));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FreeSpaceBeforeARun,
    ::testing::Values(TSpaceCase { "fits_exactly", 410000, false, TMsgButton::OK, "" },
                      // The two figures would read the same rounded: they are given whole.
                      TSpaceCase { "a_byte_short_go_on", 409999, true, TMsgButton::Yes,
                                   "The 2 files still to fetch need 410,000 bytes on the disk of %1, which has 409,999 bytes free." },
                      TSpaceCase { "far_too_little_cancel", 1000, true, TMsgButton::Cancel,
                                   "The 2 files still to fetch need 400.4 kB on the disk of %1, which has 1,000 bytes free." },
                      // A disk that does not say what it has free is asked about too.
                      TSpaceCase { "unknown_go_on", -1, true, TMsgButton::Yes,
                                   "The 2 files still to fetch need 400.4 kB on the disk of %1, which does not say how "
                                   "much it has free." },
                      TSpaceCase { "unknown_cancel", -1, true, TMsgButton::Cancel,
                                   "The 2 files still to fetch need 400.4 kB on the disk of %1, which does not say how "
                                   "much it has free." }),
    [](const ::testing::TestParamInfo<TSpaceCase>& info) { return std::string(info.param.Name); });

namespace {

// What the real box does with a key: the box is found once it is shown,
// its default button noted, and the key sent to it.
struct TKeyedBox {
    int Key;
    QString DefaultButton;
    TMsgButton Answer = TMsgButton::OK;
};

TKeyedBox AnswerWithKey(int Key, bool Cautious)
{
    TKeyedBox seen { Key, QString() };
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (box->defaultButton())
            seen.DefaultButton = box->defaultButton()->text();
        QKeyEvent press(QEvent::KeyPress, seen.Key, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &press);
    });
    const QString text = QStringLiteral("The 2 files still to fetch need 400.4 kB.");
    const QList<TMsgButton> buttons { TMsgButton::Yes, TMsgButton::Cancel };
    seen.Answer = Cautious
        ? Dialogs().CautiousQuestion(nullptr, QStringLiteral("Not enough free space"), text, TMsgIcon::Warning, buttons)
        : Dialogs().MessageBox(nullptr, QStringLiteral("Confirm"), text, TMsgIcon::Question, buttons);
    return seen;
}

} // namespace

// The real box of the free-space question (no test's dialogs are in place
// here): its default button is the refusing one, so Enter refuses, as Escape
// does; a plain box keeps Yes.
TEST(FreeSpaceQuestion, EnterAndEscapeBothRefuse)
{
    const QString cancel = QMessageBox(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Cancel)
                               .button(QMessageBox::Cancel)
                               ->text();
    for (const int key : { int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape) }) {
        SCOPED_TRACE(key);
        const TKeyedBox seen = AnswerWithKey(key, true);
        EXPECT_EQ(seen.DefaultButton, cancel);
        EXPECT_EQ(seen.Answer, TMsgButton::Cancel);
    }
    EXPECT_EQ(AnswerWithKey(Qt::Key_Return, false).Answer, TMsgButton::Yes) << "a plain question keeps its default";
}
