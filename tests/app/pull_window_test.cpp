// Getting files from the window against a scripted player: the list's
// extended selection, one selected entry downloaded as ever, and several in
// one run into a folder (names, .part then rename, progress, skipped complete
// files, failures that do not stop the run, Cancel, the closing box).

#include "operations/transfer.h"
#include "platform/filenames.h"
#include "session/filelistmodel.h"
#include "session/session.h"
#include "support/linkedwindow.h"
#include "support/transferplayer.h"
#include "support/windowaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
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
    EXPECT_EQ(f.Dialogs.SaveProposals, QStringList { vorlo::PlatformFileName(QStringLiteral("AC_DC: ..Liv")) })
        << "the list's title, as ever";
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
                                                      "Cello Suite [c0]: size unknown"));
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
        GTEST_SKIP() << "this platform has no device that refuses writes";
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
                                                      "Run it again to fetch the rest: complete files are skipped.")
                                           .arg(failure.Reason()))
        << f.Dialogs.Boxes[0].Text.toStdString();
    EXPECT_TRUE(ControlsBackOn(w));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AFailingFile,
    ::testing::Values(
        // Its .part leads to a device that takes no byte.
        TFailure { "write_fails",
                   [](TPullWindow&, const QString& folder) {
                       const QString full = vorlo::test::DeviceThatIsAlwaysFull();
                       return !full.isEmpty() && QFile::link(full, folder + QStringLiteral("/Second [b0].part"));
                   },
                   [] { return QStringLiteral("cannot write the file: No space left on device"); }, true },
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
    EXPECT_EQ(f.Dialogs.Boxes[0].Text, QString::fromUtf8(moment.Box));
    EXPECT_TRUE(ControlsBackOn(w));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CancelInARun,
    ::testing::Values(
        // The second file stays .part; the third is never asked for.
        TCancelMoment { "while_a_file_arrives", "b0", 30000,
                        { MarkerLine(40000), CatLine("a0"), MarkerLine(60000), CatLine("b0") },
                        { QStringLiteral("First [a0]"), QStringLiteral("Second [b0].part") },
                        "Finished | 1 downloaded, 1 failed, cancelled",
                        "1 downloaded, 0 skipped as complete, 1 failed.\n"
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
