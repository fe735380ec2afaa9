// The Library page of the real window offscreen: the catalogue kept from the
// last run shown at start with no connection, its columns and counts, a
// header click sorting each kind of column, the filter as one types, the
// export in both shapes, the name pattern kept between runs, and Get
// Selected fetching into artist and album folders from a scripted player.

#include "operations/catalogstore.h"
#include "operations/catalogtext.h"
#include "session/librarymodel.h"
#include "session/session.h"
#include "support/catalogimage.h"
#include "support/linkedwindow.h"
#include "support/scripteddialogs.h"
#include "support/support.h"
#include "support/transferplayer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using vorlo::test::CatalogEntry;
using namespace vorlo;
using vorlo::test::ScopedRegistryDir;
using vorlo::test::ScriptedDialogs;

// Three entries chosen so that each sort, filter and export below gives a different order. Titles
// differ in case and in number length, two entries share an artist and two share disk 0. One has
// no album, and one has a slash in its artist. Expected texts are built from a fresh call, so
// changing a value here also changes the counts and orders written out in the tests.
TSavedCatalog Catalogue()
{
    TSavedCatalog catalog;
    // A fixed time in UTC, so the saved file does not depend on when or where the test runs.
    catalog.ReadAt = QDateTime(QDate(2026, 12, 3), QTime(10, 15), QTimeZone::utc());
    catalog.Entries = {
        CatalogEntry(0, "a0", 900, { { "title", "Song 10" }, { "artist", "Zed/Zee" }, { "album", "Live" } }),
        CatalogEntry(1, "b0", 80, { { "title", "song 2" }, { "artist", "Abba" }, { "album", "Gold" } }),
        CatalogEntry(0, "c0", 7000, { { "title", "Third" }, { "artist", "Abba" }, { "year", "1999" } }),
    };
    return catalog;
}

// The saved catalogue for one test; the cache folder is the whole program's.
struct SavedCatalogue {
    // Saves at once, so an object declared before the window puts the file in place for the window
    // to find. EXPECT is used because a fatal ASSERT cannot be used in a constructor.
    SavedCatalogue()
    {
        QString error;
        EXPECT_TRUE(SaveCatalog(Catalogue(), CatalogFilePath(), &error)) << error.toStdString();
    }
    // The path is shared by the whole program, so a file left here would be shown by the windows
    // of later tests.
    ~SavedCatalogue() { QFile::remove(CatalogFilePath()); }
};

// Reads through the table's own model, so the texts come in the order and number the user sees
// after sorting and filtering, not in catalogue order.
QStringList Column(const QTableView* table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        texts.append(table->model()->index(row, column).data().toString());
    return texts;
}

TEST(LibraryWindow, TheSavedCatalogueShowsAtStartBeforeAnyConnection)
{
    ScopedRegistryDir registry;
    ScriptedDialogs dialogs;
    // Must stand before the window, which looks for the saved catalogue as it starts.
    SavedCatalogue saved;
    dialogs.AllowUnexpectedBoxes = true; // no port settings stored yet
    TfrmVorloUSBTest w;
    w.show();
    ASSERT_EQ(w.PageControl->count(), 6);
    EXPECT_EQ(w.PageControl->widget(5), w.tabLibrary);
    EXPECT_EQ(w.PageControl->tabText(5), QStringLiteral("Library"));
    w.PageControl->setCurrentWidget(w.tabLibrary);

    QTableView* table = w.ListViewLibrary;
    ASSERT_EQ(table->model()->rowCount(), 3);
    QStringList headers;
    for (int column = 0; column < table->model()->columnCount(); ++column)
        headers.append(table->model()->headerData(column, Qt::Horizontal).toString());
    EXPECT_EQ(headers, (QStringList { "Title", "Artist", "Album", "Year", "Fid", "Size", "Disk" }));
    // The line shows local time, so the expected text converts the UTC time the same way and holds
    // in any time zone.
    const QString when = Catalogue().ReadAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // 900 + 80 + 7000 = 7980 bytes, and 7980 / 1024 = 7.79, shown as 7.8 kB.
    EXPECT_EQ(w.lblLibrary->text(), QStringLiteral("3 entries, 7.8 kB, read %1 (saved)").arg(when));
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(w.btnReadCatalog->isEnabled()) << "no link";
    EXPECT_FALSE(w.btnLibraryGetSelected->isEnabled());
    EXPECT_TRUE(w.btnLibraryExport->isEnabled()) << "exporting needs no player";

    // A header click sorts: texts by their value, sizes and disks as numbers.
    const int size = 5, disk = 6, fid = 4;
    // A plain character comparison would put "Song 10" first, both for its capital S and for 1
    // before 2. This order needs case ignored and digit runs compared as numbers.
    table->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    EXPECT_EQ(Column(table, fid), (QStringList { "b0", "a0", "c0" })) << "song 2 before Song 10";
    // As numbers 7000 > 900 > 80; compared as text, 900 would lead and 7000 come last.
    table->horizontalHeader()->setSortIndicator(size, Qt::DescendingOrder);
    EXPECT_EQ(Column(table, fid), (QStringList { "c0", "a0", "b0" }));
    // a0 and c0 are both on disk 0. a0 comes first although the size sort just before had c0
    // ahead, so ties do not keep the previous order.
    table->horizontalHeader()->setSortIndicator(disk, Qt::AscendingOrder);
    EXPECT_EQ(Column(table, fid), (QStringList { "a0", "c0", "b0" }));

    // The filter as one types, with the selection's size in the line.
    w.edtLibraryFilter->setText(QStringLiteral("ab"));
    // Only the artist Abba contains "ab", so case is ignored. The disk sort stays in force: c0 on
    // disk 0, then b0 on disk 1.
    EXPECT_EQ(Column(table, fid), (QStringList { "c0", "b0" }));
    w.edtLibraryFilter->setText(QStringLiteral("abba"));
    EXPECT_EQ(table->model()->rowCount(), 2);
    table->selectAll();
    // The first figures still cover the whole catalogue. The selection is 7000 + 80 = 7080 bytes,
    // which is 6.9 kB.
    EXPECT_EQ(w.lblLibrary->text(), QStringLiteral("3 entries, 7.8 kB, read %1 (saved); 2 shown; 2 selected, 6.9 kB").arg(when));

    // Export: the entries as the table shows them, in its order (by disk
    // here), the selection alone when there is one, as the command line
    // prints them or as CSV; the dialog says which.
    QTemporaryDir folder;
    const std::vector<TCatalogEntry> all = Catalogue().Entries;
    // The answer is queued before the click because the dialog is asked for during it. The suffix
    // of the chosen name decides the shape written: .tsv, .json or .csv.
    const auto exported = [&](const QString& name) {
        dialogs.SaveAnswers.push_back(folder.filePath(name));
        w.btnLibraryExport->click();
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    };
    // Both rows are still selected from selectAll, and the table shows c0 before b0, hence index 2
    // before 1.
    EXPECT_EQ(exported(QStringLiteral("lib.tsv")), CatalogTsvText({ all[2], all[1] }));
    EXPECT_EQ(exported(QStringLiteral("lib.json")), CatalogJsonText({ all[2], all[1] }));
    EXPECT_EQ(exported(QStringLiteral("lib.csv")), CatalogCsvText({ all[2], all[1] }));
    EXPECT_EQ(dialogs.SaveCaptions.last(), QStringLiteral("Export the 2 selected entries"));
    table->clearSelection();
    // Row 1 is counted in the table as shown (c0, b0), so it is b0.
    table->selectRow(1);
    EXPECT_EQ(exported(QStringLiteral("one.tsv")), CatalogTsvText({ all[1] }));
    EXPECT_EQ(dialogs.SaveCaptions.last(), QStringLiteral("Export the selected entry"));
    table->clearSelection();
    // With nothing selected the shown rows are exported, and turning the sort round must turn the
    // file's order round too.
    table->horizontalHeader()->setSortIndicator(disk, Qt::DescendingOrder);
    EXPECT_EQ(exported(QStringLiteral("shown.tsv")), CatalogTsvText({ all[1], all[2] }));
    EXPECT_EQ(dialogs.SaveCaptions.last(), QStringLiteral("Export the 2 shown entries"));
    w.edtLibraryFilter->clear();
    EXPECT_EQ(table->model()->rowCount(), 3);
    // Descending by disk puts b0 first, yet a0 still precedes c0: the tie on disk 0 is not
    // reversed with the direction.
    EXPECT_EQ(exported(QStringLiteral("all.tsv")), CatalogTsvText({ all[1], all[0], all[2] }));
    EXPECT_EQ(dialogs.SaveCaptions.last(), QStringLiteral("Export all 3 entries"));
    // The dialog opens in the folder chosen last.
    EXPECT_EQ(QFileInfo(dialogs.SaveProposals.last()).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
}

TEST(LibraryWindow, TheNamePatternIsKeptBetweenRuns)
{
    ScopedRegistryDir registry;
    ScriptedDialogs dialogs;
    {
        // The inner scope destroys this window before the next one is made. Only the registry
        // folder, which outlives both, can carry the pattern over.
        TfrmVorloUSBTest w;
        EXPECT_EQ(w.edtNamePattern->text(), QStringLiteral("{title} [{fid}]"));
        w.edtNamePattern->setText(QStringLiteral("{artist}/{album}/{title} [{fid}].{ext}"));
        w.SaveSettings();
    }
    TfrmVorloUSBTest next;
    next.LoadSettings();
    EXPECT_EQ(next.edtNamePattern->text(), QStringLiteral("{artist}/{album}/{title} [{fid}].{ext}"));
}

TEST(LibraryWindow, GetSelectedFetchesIntoArtistAndAlbumFoldersWithTheAudioType)
{
    SavedCatalogue saved;
    vorlo::test::TLinkedWindow linked;
    ASSERT_TRUE(linked.Ok());
    vorlo::test::TTransferPlayer player(linked.Console, *linked.Window.Session, linked.PlayerView);
    TfrmVorloUSBTest& w = linked.Window;
    // Begins as a FLAC file does: the marker, a block header giving the length 0x22 = 34, then 34
    // bytes. The explicit length 4 keeps the zero bytes, which would otherwise end the string. The
    // whole is 904 bytes, cut below to the 900 of the catalogue entry.
    const QByteArray flac = "fLaC" + QByteArray("\0\0\0\x22", 4) + QByteArray(34, '\x01') + QByteArray(862, 'f');
    player.Files["/drive0/fids/a0"] = flac.left(900);
    // The entry's disk number picks the drive in the path: b0 is on disk 1, the others on disk 0.
    // Each file has the size its entry gives.
    player.Files["/drive1/fids/b0"] = QByteArray(80, 'b');
    player.Files["/drive0/fids/c0"] = QByteArray(7000, 'c');
    w.PageControl->setCurrentWidget(w.tabLibrary);
    EXPECT_TRUE(w.btnReadCatalog->isEnabled());
    EXPECT_FALSE(w.btnLibraryGetSelected->isEnabled()) << "nothing selected";

    // A bad pattern is said at once and nothing runs.
    w.ListViewLibrary->selectAll();
    ASSERT_TRUE(w.btnLibraryGetSelected->isEnabled());
    // A name starting with ".." would lead out of the chosen folder. No folder answer is queued,
    // as the run must end before asking for one.
    w.edtNamePattern->setText(QStringLiteral("../{title}"));
    linked.Dialogs.BoxAnswers.push_back(TMsgButton::OK);
    w.btnLibraryGetSelected->click();
    ASSERT_EQ(linked.Dialogs.Boxes.size(), 1);
    EXPECT_TRUE(linked.Dialogs.Boxes.last().Text.startsWith(QStringLiteral("The names cannot be made from \"../{title}\": ")));
    EXPECT_TRUE(player.Lines.isEmpty());

    QTemporaryDir folder;
    w.edtNamePattern->setText(QStringLiteral("{artist}/{album}/{title} [{fid}].{ext}"));
    linked.Dialogs.FolderAnswers.push_back(folder.path());
    linked.Dialogs.BoxAnswers.push_back(TMsgButton::OK);
    w.btnLibraryGetSelected->click();
    // Counts the box about the bad pattern as well, so the run itself adds only one.
    ASSERT_EQ(linked.Dialogs.Boxes.size(), 2);
    EXPECT_TRUE(linked.Dialogs.Boxes.last().Text.startsWith(QStringLiteral("3 downloaded, 0 skipped as complete, 0 failed.")))
        << linked.Dialogs.Boxes.last().Text.toStdString();
    QStringList written;
    QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        written.append(QDir(folder.path()).relativeFilePath(it.next()));
    // The directory iterator promises no order, so the list is sorted before it is compared.
    written.sort();
    // The slash in "Zed/Zee" becomes "_" instead of another folder level, and the missing album
    // becomes "unknown". The extension follows the content: flac for a0, bin for the bytes not
    // recognised.
    EXPECT_EQ(written, (QStringList { "Abba/Gold/song 2 [b0].bin", "Abba/unknown/Third [c0].bin", "Zed_Zee/Live/Song 10 [a0].flac" }));
    QFile first(folder.filePath(QStringLiteral("Zed_Zee/Live/Song 10 [a0].flac")));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), flac.left(900));
    EXPECT_TRUE(w.btnLibraryGetSelected->isEnabled()) << "enabled again after the run";
}

} // namespace

namespace {

TEST(LibraryWindow, TheLineWithoutACatalogueSaysWhatToDoInEachState)
{
    // A catalogue left in the shared cache folder would replace the hint with its counts.
    QFile::remove(CatalogFilePath());
    {
        ScopedRegistryDir registry;
        ScriptedDialogs dialogs;
        dialogs.AllowUnexpectedBoxes = true;
        TfrmVorloUSBTest w;
        w.show();
        EXPECT_EQ(w.lblLibrary->text().toStdString(),
                  "No catalogue yet: connect to the player (Connect under Simple Connect on the Connection page), then "
                  "press Read Catalogue");
    }
    vorlo::test::TLinkedWindow linked;
    ASSERT_TRUE(linked.Ok());
    vorlo::test::TTransferPlayer player(linked.Console, *linked.Window.Session, linked.PlayerView);
    TfrmVorloUSBTest& w = linked.Window;
    w.UpdateControls(true);
    EXPECT_EQ(w.lblLibrary->text(), QStringLiteral("No catalogue yet: press Read Catalogue"));
    QString whileReading;
    // Called for lines typed to the player, so the label is caught in the middle of the read; only
    // the first text is kept. Returning true lets the player answer as usual.
    player.OnLine = [&](const QByteArray&) {
        if (whileReading.isEmpty())
            whileReading = w.lblLibrary->text();
        return true;
    };
    w.PageControl->setCurrentWidget(w.tabLibrary);
    w.btnReadCatalog->click();
    EXPECT_EQ(whileReading, QStringLiteral("Reading the catalogue from the player: the status bar shows how far it has come"));
    // This player lists nothing: an empty catalogue, counted.
    EXPECT_TRUE(w.lblLibrary->text().startsWith(QStringLiteral("0 entries, 0 bytes, read "))) << w.lblLibrary->text().toStdString();
    // Later windows in this program must not start with the empty catalogue of this read.
    QFile::remove(CatalogFilePath());
}

} // namespace
