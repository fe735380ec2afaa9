// Every operation under the simulator's faults: the tool never hangs or
// crashes, each operation ends (or the user's way out works), no local file
// claims to be complete when it is not, and config.ini on the player is never
// missing or truncated.

#include "e2e.h"

#include "session/filelistmodel.h"
#include "usb/comVorloUSB.h"

#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTimer>
#include <QTreeView>

#include <cstdio>

namespace vorlo::test {
namespace {

// Runs one fixed session of connect, search, download, config read, config write and disconnect
// against a simulated player started with a fault. Whether a step succeeds is left open: it may be
// cut short or not offered, and its result goes into a line of outcomes printed at the end. What
// is asserted are the rules that hold under any fault, such as a whole config.ini and no
// unfinished file of full length. The steps share one window and build on each other, so their
// order matters: the download picks from the rows the search listed, and the config write edits
// the text the read left in the editor.
struct Fault {
    const char* name;
    QStringList flags;
};

class FaultSweep : public EndToEnd, public ::testing::WithParamInterface<Fault> {
protected:
    // The text config.ini starts with, and the "old" side of the comparison after the upload.
    QByteArray config = "[player]\nvolume=5\nname=\"sim\"\n";
    QTemporaryDir local;
    QStringList outcome;

    void SetUp() override
    {
        // Skipping here leaves window and player null, which TearDown checks for before it touches
        // them.
        if (!UsingSimulator())
            GTEST_SKIP() << "fault flags belong to the simulator";
        // Even numbers go to drive 0 and odd ones to drive 1. The sizes run from 20000 to 55000
        // bytes, so each item has a different one.
        for (int i = 0; i < 6; ++i)
            image.addItem(i % 2, "a" + QByteArray::number(i), "Song " + QByteArray::number(i),
                          QByteArray(20000 + i * 7000, char('a' + i)));
        image.writeFile(QStringLiteral("vorlo/var/config.ini"), config);
        StartPlayerAndWindow(GetParam().flags);
        // Short waits: a question comes after a second; the user gives up
        // waiting, says yes to the replacement and OK to every error.
        window->edtSerialTimeout->setText(QStringLiteral("1"));
        dialogs.Answer = [](const AskedBox& box) {
            // The question is recognised by its opening words. Any other box gets its last button,
            // so one offering ChooseDevice and Cancel is answered with Cancel.
            if (box.Text.startsWith(QStringLiteral("Are you sure")))
                return TMsgButton::Yes;
            return box.Buttons.isEmpty() ? TMsgButton::OK : box.Buttons.last();
        };
    }

    // Clicks a control when it is offered; records "not offered" otherwise.
    bool ClickIfOffered(QAbstractButton* button)
    {
        // Only the enabled state counts, not visibility as in UserClick. Qt's click() also works
        // on a button of a hidden page, so the steps need not switch pages.
        if (!button->isEnabled())
            return false;
        button->click();
        return true;
    }

    QString Status() const { return window->StatusPanel0->text() + QStringLiteral(" / ") + window->StatusPanel1->text(); }

    void Step(const char* name, const std::function<QString()>& run)
    {
        // run() does its work while the line is being put together. Passing both texts to one
        // arg() call fills both places at once, so a percent sign in the result is not taken for a
        // place marker.
        outcome << QStringLiteral("%1: %2").arg(QString::fromLatin1(name), run());
    }
};

TEST_P(FaultSweep, EveryOperationEndsAndNothingIsLost)
{
    TfrmVorloUSBTest& w = *window;
    Step("connect", [&] {
        ClickIfOffered(w.btnSimpleConnect);
        return w.chkCommandMode->isChecked() ? QStringLiteral("command mode") : QStringLiteral("ended: ") + Status();
    });
    Step("search+sizes", [&] {
        w.edtSearchFor->setText(QString());
        if (!ClickIfOffered(w.btnSearch))
            return QStringLiteral("not offered");
        int sized = 0;
        // "TBA" stands in a row whose size has not arrived; each comparison that holds adds one to
        // the count.
        for (const TFileEntry& e : w.FileList->Entries())
            sized += e.Size != "TBA";
        return QStringLiteral("%1 listed, %2 sized").arg(w.FileList->Count()).arg(sized);
    });
    Step("download", [&] {
        int row = -1;
        // There is no break, so the last row with a known size wins: with six sized rows that is
        // row 5. If none has a size, row stays -1 and the step ends.
        for (int i = 0; i < w.FileList->Count(); ++i)
            if (w.FileList->Entry(i).Size != "TBA" && !w.FileList->Entry(i).Size.isEmpty())
                row = i;
        if (row < 0)
            return QStringLiteral("nothing to download");
        // A copy, so the expected size stays at hand whatever happens to the list during the
        // download.
        const TFileEntry entry = w.FileList->Entry(row);
        w.ListViewFiles->selectionModel()->select(w.FileList->index(row, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Selecting through the model is not a mouse click, so the click handler is called by
        // hand.
        w.ListViewFilesClick();
        const QString target = local.filePath(QStringLiteral("download.bin"));
        dialogs.SaveAnswers.push_back(target);
        // The user's way out: a download still running after a minute is
        // cancelled (the click below returns only once the marker has come).
        QTimer::singleShot(60000, &w, [&w] {
            // The timer may fire after the download has ended, even during a later step; a hidden
            // Cancel button then means there is nothing to stop.
            if (w.btnCancel->isVisible())
                w.btnCancel->click();
        });
        if (!ClickIfOffered(w.btnGetSelected))
            return QStringLiteral("not offered");
        // Ends by itself, or the user cancels it after a minute.
        if (!waitUntil([&w] { return !w.btnCancel->isVisible(); }, std::chrono::seconds(60))) {
            w.btnCancel->click();
            EXPECT_FALSE(w.btnCancel->isVisible()) << "Cancel ends a download";
        }
        const QByteArray expected = image.readFile(QStringLiteral("drive%1/fids/").arg(row % 2 ? 1 : 0)
                                                   + QString::fromLatin1(entry.Fid));
        // QFileInfo gives 0 for a file that does not exist, so a download that never created its
        // target counts as 0 bytes.
        const qint64 got = QFileInfo(target).size();
        if (w.StatusPanel0->text() == QStringLiteral("Finished")) {
            QFile file(target);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll().size(), entry.Size.toLongLong()) << "a finished file is complete";
        } else {
            // Equal length fails as well: for an item of 55000 bytes, 54999 on disk pass, but
            // 55000 without the "Finished" status do not.
            EXPECT_LT(got, entry.Size.toLongLong()) << "an unfinished file does not claim to be complete";
        }
        Q_UNUSED(expected);
        return Status() + QStringLiteral(" (%1 of %2 bytes)").arg(got).arg(QString::fromLatin1(entry.Size));
    });
    Step("get config", [&] {
        if (!ClickIfOffered(w.btnGetConfigIni))
            return QStringLiteral("not offered");
        return w.memConfigIni->toPlainText().isEmpty() ? QStringLiteral("editor empty: ") + Status()
                                                       : QStringLiteral("text in editor");
    });
    Step("set config", [&] {
        // When the read brought nothing, the known text is filled in so that the upload can still
        // be tried. The trailing newline is trimmed because appendPlainText starts a new line
        // itself.
        if (w.memConfigIni->toPlainText().isEmpty())
            w.memConfigIni->setPlainText(QString::fromLatin1(config.trimmed()));
        w.memConfigIni->appendPlainText(QStringLiteral("edited=1"));
        w.UpdateControls(w.VorloUSB->Connected());
        if (!ClickIfOffered(w.btnSetConfig))
            return QStringLiteral("not offered");
        const QByteArray now = player->readPlayerFile(QStringLiteral("/vorlo/var/config.ini"));
        // The editor's text has no newline after edited=1, so one is added to match the uploaded
        // file. A file cut off partway equals neither text.
        const QByteArray edited = w.memConfigIni->toPlainText().toLatin1() + '\n';
        EXPECT_TRUE(now == config || now == edited) << "config.ini is the old or the new text, whole";
        return now == edited ? QStringLiteral("replaced") : QStringLiteral("kept: ") + Status();
    });
    Step("disconnect", [&] {
        ClickIfOffered(w.btnSimpleDisconnect);
        return w.ComPort->Connected() || w.VorloUSB->Connected() ? QStringLiteral("links still open: ") + Status()
                                                                 : QStringLiteral("both links closed");
    });
    // The window still answers.
    w.PageControl->setCurrentWidget(w.tabSerialDebug);
    w.btnDebugClear->click();
    EXPECT_TRUE(w.memSerialDebug->toPlainText().isEmpty());
    // Read again after the disconnect, so that leaving the session is covered as well as the
    // upload.
    const QByteArray final = player->readPlayerFile(QStringLiteral("/vorlo/var/config.ini"));
    EXPECT_FALSE(final.isEmpty()) << "config.ini is never missing";
    std::printf("FAULT %-28s | %s\n", GetParam().name, qPrintable(outcome.join(QStringLiteral(" | "))));
}

// Tests are named by index, fault0 to fault10, because GoogleTest names cannot hold the spaces in
// the fault names; the printed line links the two. Inserting an entry renumbers those after it.
// The 2000-byte limit for the download case is well below the smallest item's 20000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultSweep,
    ::testing::Values(
        Fault { "random batches seed 3", { QStringLiteral("--usb-batch-random"), QStringLiteral("3") } },
        Fault { "random batches seed 9", { QStringLiteral("--usb-batch-random"), QStringLiteral("9") } },
        Fault { "1-byte batches", { QStringLiteral("--usb-batch"), QStringLiteral("1") } },
        Fault { "delay per batch", { QStringLiteral("--usb-batch"), QStringLiteral("2048"), QStringLiteral("--usb-delay-ms"), QStringLiteral("5") } },
        Fault { "console chatter", { QStringLiteral("--chatter") } },
        Fault { "slow command", { QStringLiteral("--slow-command-ms"), QStringLiteral("300") } },
        Fault { "USB output dropped", { QStringLiteral("--drop-usb") } },
        Fault { "USB unplugged in search", { QStringLiteral("--unplug-after-bytes"), QStringLiteral("60") } },
        Fault { "USB unplugged in download", { QStringLiteral("--unplug-after-bytes"), QStringLiteral("2000") } },
        Fault { "console closed mid-search", { QStringLiteral("--close-console-after-commands"), QStringLiteral("4") } },
        Fault { "console closed mid-upload", { QStringLiteral("--close-console-after-commands"), QStringLiteral("18") } }),
    [](const ::testing::TestParamInfo<Fault>& info) { return "fault" + std::to_string(info.index); });

} // namespace
} // namespace vorlo::test
