// The file download on a real window against a scripted player: the commands
// it types, the bytes it writes, and every way a download ends (finished,
// refused, Save dialog cancelled, cancelled while running, link lost, window
// closed, superseded by a new download, a local file that cannot be written).

#include "support/windowaccess.h"
#include "download_player.h"

#include "session/filelistmodel.h"
#include "operations/transfer.h"
#include "usb/comVorloUSB.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

using vorlo::test::AskedBox;
using vorlo::test::TTransferWindow;
using vorlo::test::waitUntil;
using A = TfrmVorloUSBTestAccess;

namespace {

const QByteArray kPath = "/drive0/fids/1230";
const QByteArray kMarkerLine = "echo \"vorlofrim5000;\" > /dev/usb";
const QByteArray kCatLine = "cat \"/drive0/fids/1230\" > /dev/usb";

// Every byte value, in an order that is not just a count.
QByteArray AllByteValues(int size, int seed = 0)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i + (i / 256) * 101 + seed) & 0xff);
    return bytes;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Puts one entry in the list, selects it, and decides the controls as the
// end of a size query would.
void SelectEntry(TfrmVorloUSBTest& w, const QByteArray& size, const QByteArray& title = "Blue Song",
                 const QByteArray& path = kPath)
{
    w.FileList->BeginUpdate();
    w.FileList->Clear();
    w.FileList->Add({ path.mid(path.lastIndexOf('/') + 1), size, title, path });
    w.FileList->EndUpdate();
    w.ListViewFiles->setCurrentIndex(w.FileList->index(0, 0));
    w.UpdateControls(true);
}

bool IsUsbFileData(const QByteArray& usb)
{
    return !usb.startsWith("vorlofrim");
}

// Shows the window (Escape and the Cancel button need a visible one). The
// first show finds no stored settings, says so, and disables the controls.
void ShowWindow(vorlo::test::TTransferWindow& f)
{
    f.Dialogs.AllowUnexpectedBoxes = true;
    f.Window.show();
    f.Dialogs.AllowUnexpectedBoxes = false;
    f.Dialogs.Boxes.clear();
}

bool ControlsBackOn(const TfrmVorloUSBTest& w)
{
    return w.btnSearch->isEnabled() && w.btnGetSelected->isEnabled() && w.btnGetConfigIni->isEnabled();
}

struct TRoute {
    const char* Name;
    int Batch;
    bool AfterPrompt;
    int DelayMs;
    QByteArray Surplus; // bytes behind the file in the cat's output
};

class DownloadRoutes : public ::testing::TestWithParam<TRoute> {};

} // namespace

TEST_P(DownloadRoutes, WritesEveryByteAndTypesTheExactCommands)
{
    const TRoute& route = GetParam();
    TTransferWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    const QByteArray content = AllByteValues(5000);
    f.Player.Files[kPath] = content + route.Surplus;
    f.Player.UsbBatch = route.Batch;
    f.Player.UsbAfterPrompt = route.AfterPrompt;
    f.Player.UsbDelayMs = route.DelayMs;
    bool shownWhileReceiving = false;
    int progressMaximum = -1;
    f.Player.OnUsb = [&](QByteArray& usb) {
        if (IsUsbFileData(usb)) {
            shownWhileReceiving = !w.StatusProgress->isHidden() && !w.btnCancelDownload->isHidden();
            progressMaximum = w.StatusProgress->maximum();
        }
    };
    SelectEntry(w, "5000", "AC/DC: ..Live");
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("song.bin"));
    {
        // An existing file is replaced without a question.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(9000, 'x'));
    }
    f.Dialogs.SaveAnswers = { target };

    w.btnGetSelectedClick();

    ASSERT_TRUE(waitUntil([&] { return w.StatusPanel0->text() == QStringLiteral("Finished"); }));
    EXPECT_EQ(f.Player.Lines, (QList<QByteArray> { kMarkerLine, kCatLine }));
    EXPECT_EQ(f.Dialogs.SaveProposals, QStringList { QStringLiteral("AC_DC: ..Live") });
    EXPECT_TRUE(ReadFile(target) == content) << "the file holds exactly the announced bytes";
    EXPECT_EQ(w.StatusPanel1->text(), route.Surplus.isEmpty() ? QStringLiteral("5000/5000") : QString());
    EXPECT_TRUE(shownWhileReceiving);
    EXPECT_EQ(progressMaximum, 5000);
    EXPECT_EQ(w.Mode(), tmIdle);
    EXPECT_FALSE(A::downloadOpen(w));
    EXPECT_TRUE(w.StatusProgress->isHidden());
    EXPECT_TRUE(w.btnCancelDownload->isHidden());
    EXPECT_TRUE(ControlsBackOn(w));
    EXPECT_TRUE(f.Dialogs.Boxes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Routes, DownloadRoutes,
    ::testing::Values(TRoute { "reads_of_4095", 4095, false, 0, {} },
                      TRoute { "exact_final_batch", 1000, false, 0, {} },
                      TRoute { "one_batch_with_surplus", 8192, false, 0, "vorlofrim9;\nsurplus" },
                      TRoute { "surplus_in_last_batch", 4095, false, 0, "junk after the file" },
                      TRoute { "small_batches_after_the_prompt", 777, true, 30, {} }),
    [](const ::testing::TestParamInfo<TRoute>& info) { return std::string(info.param.Name); });

TEST(DownloadWindow, StatusTextsOfEveryStep)
{
    TTransferWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    f.Player.Files[kPath] = AllByteValues(5000);
    f.Player.UsbBatch = 2048;
    QStringList seen;
    const auto note = [&] { seen.append(w.StatusPanel0->text() + QStringLiteral(" | ") + w.StatusPanel1->text()); };
    f.Player.OnLine = [&](const QByteArray&) { note(); return true; };
    f.Player.OnUsb = [&](QByteArray&) { note(); };
    f.Dialogs.OnSave = [&](const QString&) {
        note();
        // Runs in the first event pass after the dialog: the status it set.
        QTimer::singleShot(0, &w, note);
    };
    SelectEntry(w, "5000");
    QTemporaryDir dir;
    f.Dialogs.SaveAnswers = { dir.filePath(QStringLiteral("a")) };

    w.btnGetSelectedClick();
    ASSERT_TRUE(waitUntil([&] { return w.StatusPanel0->text() == QStringLiteral("Finished"); }));
    note();

    // Each text as the player saw it when the next thing happened.
    const QString starting = QStringLiteral("Downloading | Starting to Download \"/drive0/fids/1230\"");
    const QStringList expected = {
        QStringLiteral("Downloading | Init"), // the marker's echo typed
        QStringLiteral("Downloading | Init"), // its USB output
        QStringLiteral("Downloading | Init"), // the Save dialog
        QStringLiteral("Ready for | 5000 bytes"),
        starting,                             // the cat typed
        starting,                             // its USB output
        QStringLiteral("Finished | 5000/5000"),
    };
    EXPECT_EQ(seen, expected);
}

TEST(DownloadWindow, ProgressDetailAfterEachBatch)
{
    TTransferWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    f.Player.Files[kPath] = AllByteValues(5000);
    f.Player.OnLine = [&](const QByteArray& line) { return line != kCatLine; };
    SelectEntry(w, "5000");
    QTemporaryDir dir;
    f.Dialogs.SaveAnswers = { dir.filePath(QStringLiteral("a")) };
    w.btnGetSelectedClick();
    ASSERT_EQ(w.Mode(), tmDownload);
    EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Downloading"));
    EXPECT_EQ(w.StatusPanel1->text(), QStringLiteral("Starting to Download \"/drive0/fids/1230\""));

    const QByteArray content = AllByteValues(5000);
    w.VorloUSBDataReceived(content.left(4096));
    EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Downloading"));
    EXPECT_EQ(w.StatusPanel1->text(), QStringLiteral("4096/5000"));
    EXPECT_EQ(w.StatusProgress->value(), 4096);
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("a"))).size(), 4096) << "each batch is flushed";
    w.VorloUSBDataReceived(content.mid(4096));
    EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Finished"));
    EXPECT_EQ(w.StatusPanel1->text(), QStringLiteral("5000/5000"));
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("a"))), content);
}

TEST(DownloadWindow, InvalidFileDetailsSendNothing)
{
    const struct {
        const char* name;
        QByteArray size;    // through the button when path is the list's
        QByteArray path;
    } cases[] = {
        { "size_zero", "0", kPath },
        { "size_negative", "-5", kPath },
        { "size_not_a_number", "12 kB", kPath },
        { "size_too_big", "4294967296", kPath },
        { "no_path", "5000", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTransferWindow f;
        ASSERT_TRUE(f.Ok());
        TfrmVorloUSBTest& w = f.Window;
        SelectEntry(w, c.size, "t", c.path);
        w.btnGetSelectedClick();
        EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Downloading"));
        EXPECT_EQ(w.StatusPanel1->text(), QStringLiteral("Invalid File Details"));
        waitUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_TRUE(f.Player.Lines.isEmpty());
        EXPECT_TRUE(f.Dialogs.SaveProposals.isEmpty());
        EXPECT_TRUE(ControlsBackOn(w));
        EXPECT_TRUE(w.btnCancelDownload->isHidden());
    }
}

TEST(DownloadWindow, SizeStillTbaDoesNothing)
{
    TTransferWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    SelectEntry(w, "TBA");
    ASSERT_FALSE(w.btnGetSelected->isEnabled());
    w.btnGetSelectedClick();
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(f.Player.Lines.isEmpty());
    EXPECT_TRUE(f.Dialogs.SaveProposals.isEmpty());
    EXPECT_TRUE(w.btnSearch->isEnabled()) << "the controls were not touched";
}

TEST(DownloadWindow, CancelledSaveDialogCreatesNothing)
{
    TTransferWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    f.Player.Files[kPath] = AllByteValues(5000);
    SelectEntry(w, "5000", "Blue Song");
    QTemporaryDir dir;
    f.Dialogs.SaveAnswers = { QString() };

    w.btnGetSelectedClick();

    EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Downloading"));
    EXPECT_EQ(w.StatusPanel1->text(), QStringLiteral("Cancelled"));
    EXPECT_EQ(f.Dialogs.SaveProposals, QStringList { QStringLiteral("Blue Song") });
    EXPECT_EQ(f.Player.Lines, QList<QByteArray> { kMarkerLine });
    EXPECT_EQ(w.Mode(), tmIdle);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(ControlsBackOn(w));
    EXPECT_TRUE(w.btnCancelDownload->isHidden());
}

namespace {

enum class TEnd { CancelButton, EscapeKey, UsbLinkLost, WindowClosed };

struct TStop {
    const char* Name;
    TEnd How;
    const char* Reason;
};

void Stop(vorlo::test::TTransferWindow& f, TEnd how)
{
    TfrmVorloUSBTest& w = f.Window;
    switch (how) {
    case TEnd::CancelButton:
        ASSERT_TRUE(w.btnCancelDownload->isVisible());
        w.btnCancelDownload->click();
        break;
    case TEnd::EscapeKey: {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&w, &escape);
        break;
    }
    case TEnd::UsbLinkLost:
        f.Usb.closeMaster();
        ASSERT_TRUE(waitUntil([&] { return w.UsbLinkLost(); }));
        break;
    case TEnd::WindowClosed:
        w.close();
        break;
    }
}

class DownloadStops : public ::testing::TestWithParam<TStop> {};

} // namespace

TEST_P(DownloadStops, RunningTransferEndsWithThePartialFileClosed)
{
    const TStop& stop = GetParam();
    TTransferWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    ShowWindow(f);
    const QByteArray content = AllByteValues(5000);
    f.Player.Files[kPath] = content;
    // The player stops after 1000 bytes: the transfer stays short.
    f.Player.OnUsb = [](QByteArray& usb) {
        if (IsUsbFileData(usb))
            usb.truncate(1000);
    };
    SelectEntry(w, "5000");
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("partial.bin"));
    f.Dialogs.SaveAnswers = { target };
    w.btnGetSelectedClick();
    ASSERT_TRUE(waitUntil([&] { return w.StatusPanel1->text() == QStringLiteral("1000/5000"); }));
    ASSERT_EQ(w.Mode(), tmDownload);
    ASSERT_TRUE(w.btnCancelDownload->isVisible());
    ASSERT_TRUE(w.StatusProgress->isVisible());

    Stop(f, stop.How);

    EXPECT_FALSE(A::downloadOpen(w));
    EXPECT_EQ(ReadFile(target), content.left(1000));
    EXPECT_TRUE(w.btnCancelDownload->isHidden());
    EXPECT_TRUE(w.StatusProgress->isHidden());
    if (stop.How == TEnd::WindowClosed) {
        EXPECT_EQ(w.Mode(), tmClosing);
        return;
    }
    EXPECT_EQ(w.Mode(), tmIdle);
    EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Download incomplete"));
    EXPECT_EQ(w.StatusPanel1->text(), QStringLiteral("1000/5000 bytes, ") + QString::fromLatin1(stop.Reason));
    // Later bytes of the stopped transfer are stray output now.
    w.VorloUSBDataReceived(content.mid(1000, 100));
    EXPECT_EQ(ReadFile(target), content.left(1000));
    if (stop.How != TEnd::UsbLinkLost) {
        EXPECT_TRUE(ControlsBackOn(w));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DownloadStops,
    ::testing::Values(TStop { "cancel_button", TEnd::CancelButton, "cancelled" },
                      TStop { "escape_key", TEnd::EscapeKey, "cancelled" },
                      TStop { "usb_link_lost", TEnd::UsbLinkLost, "USB link lost" },
                      TStop { "window_closed", TEnd::WindowClosed, "window closed" }),
    [](const ::testing::TestParamInfo<TStop>& info) { return std::string(info.param.Name); });

TEST_P(DownloadStops, WaitForTheMarkerEnds)
{
    const TStop& stop = GetParam();
    TTransferWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    ShowWindow(f);
    f.Player.Files[kPath] = AllByteValues(5000);
    // The marker never comes back.
    f.Player.OnUsb = [](QByteArray& usb) { usb.clear(); };
    SelectEntry(w, "5000");
    bool stopped = false;
    QTimer::singleShot(300, &w, [&] {
        EXPECT_TRUE(A::downloadWaiting(w));
        EXPECT_TRUE(w.btnCancelDownload->isVisible());
        Stop(f, stop.How);
        stopped = true;
    });

    w.btnGetSelectedClick();

    EXPECT_TRUE(stopped);
    EXPECT_FALSE(A::downloadWaiting(w));
    EXPECT_TRUE(f.Dialogs.SaveProposals.isEmpty());
    EXPECT_EQ(f.Player.Lines.value(0), kMarkerLine);
    EXPECT_FALSE(f.Player.Lines.contains(kCatLine));
    EXPECT_TRUE(w.btnCancelDownload->isHidden());
    if (stop.How == TEnd::WindowClosed)
        return;
    EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Downloading"));
    EXPECT_EQ(w.StatusPanel1->text(), stop.How == TEnd::UsbLinkLost ? QStringLiteral("Cancelled: USB link lost")
                                                                    : QStringLiteral("Cancelled"));
    // A marker that comes late opens no Save dialog (one would fail the test).
    w.VorloUSBDataReceived("vorlofrim5000;\n");
    EXPECT_EQ(w.Mode(), tmIdle);
    if (stop.How != TEnd::UsbLinkLost) {
        EXPECT_TRUE(ControlsBackOn(w));
    }
}

TEST(DownloadWindow, MarkerWithoutEndSaysInvalidByteCountAndKeepsWaiting)
{
    TTransferWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    f.Player.OnUsb = [](QByteArray& usb) { usb = "VorloFrim5000\n"; };
    f.Player.Files[kPath] = "x";
    SelectEntry(w, "5000");
    QString statusAtCancel;
    QTimer::singleShot(300, &w, [&] {
        statusAtCancel = w.StatusPanel0->text();
        w.btnCancelDownloadClick();
    });
    w.btnGetSelectedClick();
    EXPECT_EQ(statusAtCancel, QStringLiteral("Invalid Byte Count"));
    EXPECT_TRUE(f.Dialogs.SaveProposals.isEmpty());
    EXPECT_EQ(w.StatusPanel1->text(), QStringLiteral("Cancelled"));
}

TEST(DownloadWindow, NewDownloadClosesTheShortOneAsIncomplete)
{
    TTransferWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    const QByteArray first = AllByteValues(5000, 1);
    const QByteArray second = AllByteValues(3000, 2);
    f.Player.Files[kPath] = first;
    f.Player.Files["/drive1/fids/4560"] = second;
    bool cut = true;
    f.Player.OnUsb = [&](QByteArray& usb) {
        if (IsUsbFileData(usb) && cut) {
            usb.truncate(1000);
            cut = false;
        }
    };
    QTemporaryDir dir;
    const QString firstTarget = dir.filePath(QStringLiteral("first.bin"));
    const QString secondTarget = dir.filePath(QStringLiteral("second.bin"));
    f.Dialogs.SaveAnswers = { firstTarget, secondTarget };
    SelectEntry(w, "5000");
    w.btnGetSelectedClick();
    ASSERT_TRUE(waitUntil([&] { return w.StatusPanel1->text() == QStringLiteral("1000/5000"); }));

    // The controls come back (the user reconnected the USB link, say) and a
    // second download starts while the first target is still open.
    bool firstClosedBeforeSave = false;
    f.Dialogs.OnSave = [&](const QString&) {
        firstClosedBeforeSave = !A::downloadOpen(w) && ReadFile(firstTarget) == first.left(1000);
    };
    SelectEntry(w, "3000", "Deep Blue", "/drive1/fids/4560");
    w.btnGetSelectedClick();
    ASSERT_TRUE(waitUntil([&] { return w.StatusPanel0->text() == QStringLiteral("Finished"); }));

    EXPECT_TRUE(firstClosedBeforeSave);
    EXPECT_EQ(ReadFile(firstTarget), first.left(1000)) << "no byte of the second file joined the first";
    EXPECT_EQ(ReadFile(secondTarget), second);
    EXPECT_EQ(f.Player.Lines, (QList<QByteArray> { kMarkerLine, kCatLine, "echo \"vorlofrim3000;\" > /dev/usb",
                                                   "cat \"/drive1/fids/4560\" > /dev/usb" }));
    EXPECT_EQ(w.StatusPanel1->text(), QStringLiteral("3000/3000"));
}

TEST(DownloadWindow, NewDownloadReportsTheEarlierOneIncomplete)
{
    TTransferWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    f.Player.Files[kPath] = AllByteValues(5000);
    f.Player.OnUsb = [](QByteArray& usb) {
        if (IsUsbFileData(usb))
            usb.truncate(1000);
    };
    QTemporaryDir dir;
    f.Dialogs.SaveAnswers = { dir.filePath(QStringLiteral("a")) };
    SelectEntry(w, "5000");
    w.btnGetSelectedClick();
    ASSERT_TRUE(waitUntil([&] { return w.StatusPanel1->text() == QStringLiteral("1000/5000"); }));

    // A refused new download still ends the earlier one first. The status
    // bar shows it while its events run (a queued call sees it there).
    QString reported;
    QTimer::singleShot(0, &w, [&] { reported = w.StatusPanel0->text() + QStringLiteral(" | ") + w.StatusPanel1->text(); });
    w.DownloadFile(kPath, 0);
    EXPECT_EQ(reported, QStringLiteral("Download incomplete | 1000/5000 bytes, a new download started"));
    EXPECT_FALSE(A::downloadOpen(w));
    EXPECT_EQ(w.Mode(), tmIdle);
    EXPECT_EQ(w.StatusPanel1->text(), QStringLiteral("Invalid File Details"));
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("a"))).size(), 1000);
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(f.Player.Lines.size(), 2) << "nothing typed for the refused one";
}

namespace {

struct TBadTarget {
    const char* Name;
    QString (*Path)(const QTemporaryDir& dir);
    bool FailsOnOpen;
};

class DownloadBadTargets : public ::testing::TestWithParam<TBadTarget> {};

} // namespace

TEST_P(DownloadBadTargets, ErrorBoxNamesTheFileAndTheToolStaysUsable)
{
    const TBadTarget& bad = GetParam();
    TTransferWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    const QByteArray content = AllByteValues(5000);
    f.Player.Files[kPath] = content;
    QTemporaryDir dir;
    const QString badPath = bad.Path(dir);
    const QString goodPath = dir.filePath(QStringLiteral("good.bin"));
    f.Dialogs.SaveAnswers = { badPath, goodPath };
    f.Dialogs.BoxAnswers = { TMsgButton::OK };
    SelectEntry(w, "5000");

    w.btnGetSelectedClick();

    ASSERT_TRUE(waitUntil([&] { return f.Dialogs.Boxes.size() == 1; }));
    const AskedBox& box = f.Dialogs.Boxes[0];
    EXPECT_EQ(box.Caption, QStringLiteral("Error"));
    EXPECT_EQ(box.Icon, TMsgIcon::Error);
    EXPECT_EQ(box.Buttons, QList<TMsgButton> { TMsgButton::OK });
    EXPECT_TRUE(box.Text.contains(QLatin1Char('"') + QDir::toNativeSeparators(badPath) + QLatin1Char('"')))
        << box.Text.toStdString();
    EXPECT_FALSE(A::downloadOpen(w));
    EXPECT_EQ(w.Mode(), tmIdle);
    EXPECT_TRUE(w.btnCancelDownload->isHidden());
    EXPECT_TRUE(ControlsBackOn(w));
    EXPECT_TRUE(w.VorloUSB->Connected());
    if (bad.FailsOnOpen) {
        EXPECT_EQ(f.Player.Lines, QList<QByteArray> { kMarkerLine }) << "no bytes are asked for";
        EXPECT_EQ(w.StatusPanel1->text(), QStringLiteral("Cannot write the file"));
    } else {
        EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Download incomplete"));
        EXPECT_EQ(w.StatusPanel1->text(), QStringLiteral("0/5000 bytes, cannot write the file"));
    }

    // The next download works.
    f.Player.Lines.clear();
    w.btnGetSelectedClick();
    ASSERT_TRUE(waitUntil([&] { return w.StatusPanel0->text() == QStringLiteral("Finished"); }));
    EXPECT_EQ(ReadFile(goodPath), content);
    EXPECT_EQ(f.Dialogs.Boxes.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, DownloadBadTargets,
    ::testing::Values(
        TBadTarget { "folder_does_not_exist",
                     [](const QTemporaryDir& d) { return d.filePath(QStringLiteral("no/such/folder/song.bin")); }, true },
        TBadTarget { "a_folder", [](const QTemporaryDir& d) { return d.path(); }, true },
        TBadTarget { "disk_full_while_writing", [](const QTemporaryDir&) { return QStringLiteral("/dev/full"); }, false }),
    [](const ::testing::TestParamInfo<TBadTarget>& info) { return std::string(info.param.Name); });

TEST(DownloadWindow, NewDownloadTakesOverOneStillWaitingForItsMarker)
{
    TTransferWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    const QByteArray second = AllByteValues(3000, 3);
    f.Player.Files[kPath] = AllByteValues(5000);
    f.Player.Files["/drive1/fids/4560"] = second;
    // The first marker is lost; the second comes back.
    bool lost = false;
    f.Player.OnUsb = [&](QByteArray& usb) {
        if (!lost && usb.startsWith("vorlofrim")) {
            usb.clear();
            lost = true;
        }
    };
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("second.bin"));
    f.Dialogs.SaveAnswers = { target };
    SelectEntry(w, "5000");
    bool secondReturned = false;
    QTimer::singleShot(300, &w, [&] {
        // The controls came back (a reconnect, say) while the first download
        // still waits; the user starts another.
        SelectEntry(w, "3000", "Deep Blue", "/drive1/fids/4560");
        w.btnGetSelectedClick();
        secondReturned = true;
    });

    w.btnGetSelectedClick();

    EXPECT_TRUE(secondReturned);
    ASSERT_TRUE(waitUntil([&] { return w.StatusPanel0->text() == QStringLiteral("Finished"); }));
    EXPECT_EQ(ReadFile(target), second);
    EXPECT_EQ(f.Dialogs.SaveProposals, QStringList { QStringLiteral("Deep Blue") });
    EXPECT_EQ(f.Player.Lines, (QList<QByteArray> { kMarkerLine, "echo \"vorlofrim3000;\" > /dev/usb",
                                                   "cat \"/drive1/fids/4560\" > /dev/usb" }))
        << "the first download asks for no bytes";
    EXPECT_FALSE(A::downloadWaiting(w));
    EXPECT_EQ(w.Mode(), tmIdle);
    EXPECT_TRUE(w.btnCancelDownload->isHidden());
    EXPECT_TRUE(ControlsBackOn(w));
}

TEST(DownloadWindow, CancelWaitsUntilThePlayersCatHasEnded)
{
    TTransferWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    const QByteArray content = AllByteValues(5000);
    f.Player.Files[kPath] = content;
    f.Player.Files["/vorlo/var/config.ini"] = "volume=5\n";
    // The player's cat runs on: 1000 bytes now, the rest and its prompt later.
    f.Player.OnLine = [&](const QByteArray& line) {
        if (line != kCatLine)
            return true;
        QTimer::singleShot(0, &w, [&w, content] { w.VorloUSBDataReceived(content.left(1000)); });
        return false;
    };
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a"));
    f.Dialogs.SaveAnswers = { target };
    SelectEntry(w, "5000");
    w.btnGetSelectedClick();
    ASSERT_TRUE(waitUntil([&] { return w.StatusPanel1->text() == QStringLiteral("1000/5000"); }));

    bool disabledWhileCatRuns = false;
    QTimer::singleShot(200, &w, [&] {
        disabledWhileCatRuns = !w.btnSearch->isEnabled() && !w.btnGetConfigIni->isEnabled();
        w.VorloUSBDataReceived(content.mid(1000));
        f.Console.write(kCatLine + "\r\n" + f.Player.Prompt);
    });
    w.btnCancelDownloadClick();

    EXPECT_TRUE(disabledWhileCatRuns);
    EXPECT_EQ(ReadFile(target), content.left(1000));
    EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Download incomplete"));
    EXPECT_EQ(w.StatusPanel1->text(), QStringLiteral("1000/5000 bytes, cancelled"));
    EXPECT_TRUE(ControlsBackOn(w));

    // The next operation sees only its own replies.
    w.btnGetConfigIniClick();
    EXPECT_EQ(w.memConfigIni->toPlainText(), QStringLiteral("volume=5"));
}
