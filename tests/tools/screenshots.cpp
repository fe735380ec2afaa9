// Saves a picture of each page of the main window: screenshots FOLDER; the
// Library page shows a made-up catalogue of 20,000 items with a dozen
// selected, also 1,200 pixels wide (page-library-1200.png).
// With --run: screenshots --run FOLDER, against a player whose settings
// folder VORLO_FRIM_REGISTRY_DIR names, the window 1,000 pixels wide during
// a run of every item (run-1000.png) and the box at the run's end after a
// Cancel (run-box.png).
// With --full-disk: screenshots --full-disk FOLDER TARGET, the same player's
// every item fetched into TARGET, a disk too small for them: the free-space
// question before the run (fulldisk-question.png, answered Yes) and the box
// at its end, when the disk is full (fulldisk-box.png).
// With --search: screenshots --search FILE TEXT, against the same player,
// Simple Connect, a search of TEXT, and the File List with what it found
// (FILE).
// Run under Xvfb by scripts/screenshots.sh, and under Wine by
// scripts/windows/screenshots.sh.

#include "app/application.h"
#include "app/dialogs.h"
#include "app/frmVorloUSBTestUnit.h"
#include "operations/catalogstore.h"
#include "session/filelistmodel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <iterator>

namespace {

// Start-up on a machine without stored port settings shows an error box;
// the pictures show the window, so boxes are answered at once.
class SilentDialogs final : public TDialogs {
public:
    TMsgButton MessageBox(QWidget*, const QString&, const QString&, TMsgIcon, const QList<TMsgButton>& b) override
    {
        return b.isEmpty() ? TMsgButton::OK : b.last();
    }
    bool SaveFile(QWidget*, const QString&, const QString&, QString&) override { return false; }
    bool OpenFile(QWidget*, QString&) override { return false; }
    bool ComSetup(QWidget*, TComPort&) override { return false; }
};

// A library of 20,000 items by 400 artists, 12 tracks an album, kept as
// the saved catalogue the window shows at start.
bool SaveLibrary()
{
    const char* words[] = { "Blue", "Night", "River", "Golden", "Silent", "Electric", "Paper", "Summer",
                            "Broken", "Neon", "Velvet", "Distant", "Morning", "Glass", "Wild", "Hollow" };
    const char* genres[] = { "Rock", "Jazz", "Electronic", "Folk", "Classical", "Hip-Hop", "Pop", "Ambient" };
    vorlo::TSavedCatalog catalog;
    catalog.ReadAt = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 20000; ++i) {
        const int artist = i / 50, album = i / 12;
        vorlo::TCatalogEntry entry;
        entry.Disk = i % 2;
        entry.Fid = QByteArray::number(0x1000 + i, 16) + '0';
        entry.Path = "/drive" + QByteArray::number(entry.Disk) + "/fids/" + entry.Fid;
        entry.Size = 2'000'000 + qint64(i * 7919 % 9'000'000);
        entry.Tags = { { "title", QByteArray(words[i % 16]) + ' ' + words[(i / 16) % 16] + ' ' + QByteArray::number(i % 12 + 1) },
                       { "artist", QByteArray("The ") + words[artist % 16] + ' ' + words[(artist / 16) % 16] + 's' },
                       { "album", QByteArray(words[(album * 7) % 16]) + ' ' + words[(album / 3) % 16] },
                       { "genre", genres[artist % 8] },
                       { "year", QByteArray::number(1960 + album % 60) },
                       { "tracknr", QByteArray::number(i % 12 + 1) },
                       { "codec", i % 5 == 0 ? "flac" : "mp3" } };
        catalog.Entries.push_back(entry);
    }
    QString error;
    if (!vorlo::SaveCatalog(catalog, vorlo::CatalogFilePath(), &error)) {
        std::fprintf(stderr, "cannot keep the catalogue: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// Lets the window lay itself out and paint before a picture.
void Settle()
{
    for (int k = 0; k < 10; ++k) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

bool Save(QWidget* widget, const QString& file)
{
    if (!widget->grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// The run's boxes as the user sees them (the real ones), each pictured and
// then answered; its folder is a throwaway one.
class RunDialogs final : public TDialogs {
public:
    RunDialogs(TDialogs& Real, QString Folder, QString BoxFile, QString QuestionFile = QString())
        : FReal(Real)
        , FFolder(std::move(Folder))
        , FBoxFile(std::move(BoxFile))
        , FQuestionFile(std::move(QuestionFile))
    {
    }
    // The free-space question: pictured, then answered Yes.
    TMsgButton CautiousQuestion(QWidget* parent, const QString& caption, const QString& text, TMsgIcon icon,
                                const QList<TMsgButton>& buttons) override
    {
        QTimer::singleShot(500, parent, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (!FQuestionFile.isEmpty())
                Save(box, FQuestionFile);
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                yes->click();
        });
        return FReal.CautiousQuestion(parent, caption, text, icon, buttons);
    }
    TMsgButton MessageBox(QWidget* parent, const QString& caption, const QString& text, TMsgIcon icon,
                          const QList<TMsgButton>& buttons) override
    {
        QTimer::singleShot(500, parent, [this] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box)
                return;
            Saved = Save(box, FBoxFile);
            box->close();
        });
        return FReal.MessageBox(parent, caption, text, icon, buttons);
    }
    bool SaveFile(QWidget*, const QString&, const QString&, QString&) override { return false; }
    bool OpenFile(QWidget*, QString&) override { return false; }
    bool ComSetup(QWidget*, TComPort&) override { return false; }
    bool ChooseFolder(QWidget*, QString& Folder) override
    {
        Folder = FFolder;
        return true;
    }
    bool Saved = false;

private:
    TDialogs& FReal;
    QString FFolder;
    QString FBoxFile;
    QString FQuestionFile;
};

// Connects, lists every item, and fetches them all into a throwaway folder;
// pictures the window while the run goes, then cancels it and pictures the box.
int RunPictures(const QString& folder)
{
    QTemporaryDir target;
    RunDialogs dialogs(Dialogs(), target.path(), folder + QStringLiteral("/run-box.png"));
    SetDialogs(&dialogs);
    TfrmVorloUSBTest w;
    w.show();
    w.resize(1000, w.height());
    w.btnSimpleConnectClick();
    w.PageControl->setCurrentWidget(w.tabFileList);
    w.edtSearchFor->setText(QString());
    w.btnSearchClick();
    bool running = false;
    bool saved = false;
    QTimer::singleShot(4000, &w, [&] {
        running = w.btnCancel->isVisible();
        saved = Save(&w, folder + QStringLiteral("/run-1000.png"));
        w.btnCancelClick();
    });
    // Every entry, as Ctrl+A selects them.
    w.ListViewFiles->setCurrentIndex(w.FileList->index(0, 0));
    w.ListViewFiles->selectAll();
    w.ListViewFilesClick();
    w.btnGetSelectedClick();
    SetDialogs(nullptr);
    if (!running || !saved || !dialogs.Saved) {
        std::fprintf(stderr, "the run did not go as planned: %d items listed, run %s, pictures %s; status \"%s | %s\"\n",
                     int(w.FileList->Count()), running ? "seen" : "not seen", saved && dialogs.Saved ? "saved" : "missing",
                     qPrintable(w.StatusPanel0->text()), qPrintable(w.StatusPanel1->text()));
        return 1;
    }
    return 0;
}

// Connects, lists every item, and fetches them all into Target, whose disk
// is too small: pictures the free-space question and the box at the end.
int FullDiskPictures(const QString& folder, const QString& target)
{
    RunDialogs dialogs(Dialogs(), target, folder + QStringLiteral("/fulldisk-box.png"),
                       folder + QStringLiteral("/fulldisk-question.png"));
    SetDialogs(&dialogs);
    TfrmVorloUSBTest w;
    w.show();
    w.btnSimpleConnectClick();
    w.PageControl->setCurrentWidget(w.tabFileList);
    w.edtSearchFor->setText(QString());
    w.btnSearchClick();
    w.ListViewFiles->setCurrentIndex(w.FileList->index(0, 0));
    w.ListViewFiles->selectAll();
    w.ListViewFilesClick();
    w.btnGetSelectedClick();
    SetDialogs(nullptr);
    if (!dialogs.Saved) {
        std::fprintf(stderr, "the run did not go as planned: %d items listed; status \"%s | %s\"\n",
                     int(w.FileList->Count()), qPrintable(w.StatusPanel0->text()), qPrintable(w.StatusPanel1->text()));
        return 1;
    }
    return 0;
}

// Connects with Simple Connect, searches Text and pictures the File List with
// what the search found.
int SearchPicture(const QString& file, const QString& text)
{
    SilentDialogs dialogs;
    SetDialogs(&dialogs);
    TfrmVorloUSBTest w;
    w.show();
    w.btnSimpleConnectClick();
    w.PageControl->setCurrentWidget(w.tabFileList);
    w.edtSearchFor->setText(text);
    int found = 0;
    if (w.btnSearch->isEnabled()) {
        w.btnSearchClick();
        found = w.FileList->Count();
    }
    Settle();
    const bool saved = found > 0 && Save(&w, file);
    SetDialogs(nullptr);
    if (!saved) {
        std::fprintf(stderr, "the search for \"%s\" found %d items; status \"%s | %s\"\n", qPrintable(text), found,
                     qPrintable(w.StatusPanel0->text()), qPrintable(w.StatusPanel1->text()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--full-disk") {
        TApplication app(argc, argv);
        const QString folder = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(folder);
        return FullDiskPictures(folder, QString::fromLocal8Bit(argv[3]));
    }
    if (argc == 3 && QByteArray(argv[1]) == "--run") {
        TApplication app(argc, argv);
        const QString folder = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(folder);
        return RunPictures(folder);
    }
    if (argc == 4 && QByteArray(argv[1]) == "--search") {
        TApplication app(argc, argv);
        const QString file = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(QFileInfo(file).absolutePath());
        return SearchPicture(file, QString::fromLocal8Bit(argv[3]));
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER | --run FOLDER | --full-disk FOLDER TARGET | --search FILE TEXT\n",
                     argv[0]);
        return 2;
    }
    QTemporaryDir registry;
    qputenv("VORLO_FRIM_REGISTRY_DIR", QFile::encodeName(registry.path()));
    QTemporaryDir cache;
    qputenv("VORLO_FRIM_CACHE_DIR", QFile::encodeName(cache.path()));
    TApplication app(argc, argv);
    if (!SaveLibrary())
        return 1;
    SilentDialogs dialogs;
    SetDialogs(&dialogs);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    TfrmVorloUSBTest w;
    w.show();
    // A dozen entries selected: the line above the table counts them.
    w.ListViewLibrary->selectionModel()->select(
        QItemSelection(w.ListViewLibrary->model()->index(2, 0), w.ListViewLibrary->model()->index(13, 0)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const char* names[] = { "connection", "file-list", "configuration", "config-ini", "serial-debug", "library" };
    for (int i = 0; i < w.PageControl->count() && i < int(std::size(names)); ++i) {
        w.PageControl->setCurrentIndex(i);
        // The selection was made in the table, which keeps the focus.
        if (w.PageControl->currentWidget() == w.tabLibrary)
            w.ListViewLibrary->setFocus();
        Settle();
        if (!Save(&w, folder + QStringLiteral("/page-%1.png").arg(QString::fromLatin1(names[i]))))
            return 1;
    }
    w.PageControl->setCurrentWidget(w.tabLibrary);
    w.resize(1200, 600);
    w.edtNamePattern->setText(QStringLiteral("{artist}/{album}/{title} [{fid}].{ext}"));
    Settle();
    if (!Save(&w, folder + QStringLiteral("/page-library-1200.png")))
        return 1;
    SetDialogs(nullptr);
    return 0;
}
