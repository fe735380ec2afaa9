// The Library page: the whole catalogue in a table that a typed text
// narrows and a header click sorts, read from the player or kept from the
// last run; its selection fetched into folders named from the tags, and the
// shown entries exported as the command line's catalog prints them.

#include "app/dialogs.h"
#include "app/frmVorloUSBTestUnit.h"

#include "operations/catalogstore.h"
#include "operations/catalogtext.h"
#include "operations/libraryrun.h"
#include "operations/namepattern.h"
#include "operations/pullplan.h"
#include "operations/transfer.h"
#include "session/librarymodel.h"
#include "session/session.h"
#include "usb/comVorloUSB.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The table's designed widths; the title takes what is left.
constexpr int kKeyColumnWidth = 90;
constexpr int kTitleColumnWidth = 140;
constexpr int kFidColumnWidth = 60;
constexpr int kSizeColumnWidth = 75;
constexpr int kDiskColumnWidth = 35;

QPushButton* PageButton(QWidget* parent, const char* name, const char* caption, int width = 75)
{
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(width, 25);
    return b;
}

QLabel* PageLabel(QWidget* parent, const char* name, const char* caption)
{
    auto* l = new QLabel(QString::fromLatin1(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QLineEdit* PageEdit(QWidget* parent, const char* name, const QString& text)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setFixedHeight(21);
    return e;
}

// A JSON file by its extension; anything else gets the table.
bool IsJsonFile(const QString& FileName)
{
    return FileName.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)
        || FileName.endsWith(QLatin1String(".jsonl"), Qt::CaseInsensitive);
}

} // namespace

void TfrmVorloUSBTest::BuildLibraryPage()
{
    tabLibrary = new QWidget;
    tabLibrary->setObjectName(QStringLiteral("tabLibrary"));
    PageControl->addTab(tabLibrary, QStringLiteral("Library"));
    Library = new TLibraryModel(this);

    // From the top: read button and the counts, the filter, the table, then
    // the names of a run with its two buttons. Only the table grows.
    auto* page = new QVBoxLayout(tabLibrary);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(4);

    auto* top = new QHBoxLayout;
    btnReadCatalog = PageButton(tabLibrary, "btnReadCatalog", "Read Catalogue", 95);
    lblLibrary = PageLabel(tabLibrary, "lblLibrary", "No catalogue yet: connect, then press Read Catalogue");
    // A long line is cut at the page's edge rather than widening the window.
    lblLibrary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(btnReadCatalog);
    top->addWidget(lblLibrary, 1);
    page->addLayout(top);

    auto* filter = new QHBoxLayout;
    lblLibraryFilter = PageLabel(tabLibrary, "lblLibraryFilter", "Filter");
    edtLibraryFilter = PageEdit(tabLibrary, "edtLibraryFilter", QString());
    edtLibraryFilter->setPlaceholderText(QStringLiteral("any tag or Fid holding this text"));
    edtLibraryFilter->setClearButtonEnabled(true);
    lblLibraryFilter->setBuddy(edtLibraryFilter);
    filter->addWidget(lblLibraryFilter);
    filter->addWidget(edtLibraryFilter, 1);
    page->addLayout(filter);

    // A table rather than a tree: a keystroke that brings back 20,000 rows
    // costs a tree a walk over all of them, a table only its visible rows.
    ListViewLibrary = new QTableView(tabLibrary);
    ListViewLibrary->setObjectName(QStringLiteral("ListViewLibrary"));
    ListViewLibrary->setModel(Library);
    ListViewLibrary->verticalHeader()->hide();
    ListViewLibrary->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ListViewLibrary->verticalHeader()->setDefaultSectionSize(ListViewLibrary->fontMetrics().height() + 4);
    ListViewLibrary->setShowGrid(false);
    ListViewLibrary->setWordWrap(false);
    ListViewLibrary->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewLibrary->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListViewLibrary->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The catalogue's own order until a header is clicked.
    ListViewLibrary->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    ListViewLibrary->setSortingEnabled(true);
    ListViewLibrary->horizontalHeader()->setSortIndicatorShown(true);
    ListViewLibrary->horizontalHeader()->setStretchLastSection(false);
    page->addWidget(ListViewLibrary, 1);

    auto* bottom = new QHBoxLayout;
    lblNamePattern = PageLabel(tabLibrary, "lblNamePattern", "Names");
    edtNamePattern = PageEdit(tabLibrary, "edtNamePattern", QString::fromLatin1(vorlo::kDefaultNamePattern));
    edtNamePattern->setToolTip(QStringLiteral(
        "The names of the files Get Selected writes: {title}, {fid}, {disk} and any tag key in braces "
        "({artist}, {album}, ...); \"/\" makes a folder; \".{ext}\" at the end adds the audio type.\n"
        "Example: {artist}/{album}/{title} [{fid}].{ext}"));
    lblNamePattern->setBuddy(edtNamePattern);
    btnLibraryGetSelected = PageButton(tabLibrary, "btnLibraryGetSelected", "Get Selected");
    btnLibraryExport = PageButton(tabLibrary, "btnLibraryExport", "Export...");
    btnLibraryExport->setEnabled(false);
    bottom->addWidget(lblNamePattern);
    bottom->addWidget(edtNamePattern, 1);
    bottom->addWidget(btnLibraryGetSelected);
    bottom->addWidget(btnLibraryExport);
    page->addLayout(bottom);

    setTabOrder(btnDebugClear, btnReadCatalog);
    setTabOrder(btnReadCatalog, edtLibraryFilter);
    setTabOrder(edtLibraryFilter, ListViewLibrary);
    setTabOrder(ListViewLibrary, edtNamePattern);
    setTabOrder(edtNamePattern, btnLibraryGetSelected);
    setTabOrder(btnLibraryGetSelected, btnLibraryExport);

    connect(edtLibraryFilter, &QLineEdit::textChanged, this, [this] { edtLibraryFilterChange(); });
    connect(ListViewLibrary->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        ShowLibrarySummary();
        UpdateControls(VorloUSB->Connected());
    });
    connect(btnReadCatalog, &QPushButton::clicked, this, [this] { RunHandler([this] { btnReadCatalogClick(); }); });
    connect(btnLibraryGetSelected, &QPushButton::clicked, this,
            [this] { RunHandler([this] { btnLibraryGetSelectedClick(); }); });
    connect(btnLibraryExport, &QPushButton::clicked, this, [this] { RunHandler([this] { btnLibraryExportClick(); }); });
}

void TfrmVorloUSBTest::ShowCatalog(const vorlo::TSavedCatalog& Catalog, bool Saved)
{
    Library->SetCatalog(Catalog, Saved);
    ListViewLibrary->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    Library->SetFilter(edtLibraryFilter->text());
    ListViewLibrary->setColumnWidth(0, kTitleColumnWidth);
    for (int column = 1; column < Library->FidColumn(); ++column)
        ListViewLibrary->setColumnWidth(column, kKeyColumnWidth);
    ListViewLibrary->setColumnWidth(Library->FidColumn(), kFidColumnWidth);
    ListViewLibrary->setColumnWidth(Library->SizeColumn(), kSizeColumnWidth);
    ListViewLibrary->setColumnWidth(Library->DiskColumn(), kDiskColumnWidth);
    btnLibraryExport->setEnabled(true);
    ShowLibrarySummary();
}

void TfrmVorloUSBTest::ShowSavedCatalog()
{
    const vorlo::TCatalogLoad load = vorlo::LoadCatalog(vorlo::CatalogFilePath());
    if (load.Catalog)
        ShowCatalog(*load.Catalog, true);
}

void TfrmVorloUSBTest::ShowLibrarySummary()
{
    if (!Library->HasCatalog())
        return;
    vorlo::TLibraryCounts counts;
    counts.Entries = int(Library->Catalog().Entries.size());
    counts.Bytes = Library->TotalSize();
    counts.Shown = Library->rowCount();
    const QList<int> selected = LibrarySelection();
    counts.Selected = int(selected.size());
    for (const int index : selected)
        counts.SelectedBytes += Library->SizeOf(index);
    const QString text = vorlo::LibrarySummaryText(counts, Library->Catalog().ReadAt, Library->Saved());
    lblLibrary->setText(text);
    lblLibrary->setToolTip(text);
}

QList<int> TfrmVorloUSBTest::LibrarySelection() const
{
    QList<int> indices;
    const QItemSelectionModel* selection = ListViewLibrary->selectionModel();
    if (!selection)
        return indices;
    // Ranges, not rows: a whole table of 20,000 selected entries is one range.
    QList<int> rows;
    for (const QItemSelectionRange& range : selection->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    indices.reserve(rows.size());
    for (const int row : rows)
        indices.append(Library->EntryIndex(row));
    return indices;
}

void TfrmVorloUSBTest::btnReadCatalogClick()
{
    std::optional<vorlo::TSavedCatalog> catalog;
    if (!Session->ReadCatalog(catalog) || !catalog || Session->Closing())
        return;
    ShowCatalog(*catalog, false);
}

void TfrmVorloUSBTest::edtLibraryFilterChange()
{
    if (!Library->HasCatalog())
        return;
    Library->SetFilter(edtLibraryFilter->text());
    ShowLibrarySummary();
}

void TfrmVorloUSBTest::btnLibraryGetSelectedClick()
{
    const QList<int> selected = LibrarySelection();
    if (!btnLibraryGetSelected->isEnabled() || selected.isEmpty())
        return;
    QString why;
    const std::optional<vorlo::TNamePattern> pattern = vorlo::ParseNamePattern(edtNamePattern->text(), why);
    if (!pattern) {
        MessageBox(QStringLiteral("Names"),
                   QStringLiteral("The names cannot be made from \"%1\": %2").arg(edtNamePattern->text(), why),
                   TMsgIcon::Error, { TMsgButton::OK });
        return;
    }
    QString folder = FPullFolder;
    if (!Dialogs().ChooseFolder(this, folder))
        return;
    FPullFolder = folder;
    // A copy: a run must not depend on the table while it runs.
    const std::vector<TLibraryRunFile> files
        = vorlo::PlanLibraryRun(*pattern, Library->Catalog().Entries, selected, folder);
    if (!MayRunInto(vorlo::LibraryRunSpace(files, folder), folder))
        return;
    TPullSummary summary;
    if (!Session->PullLibrary(files, folder, summary) || Session->Closing())
        return;
    TSessionView::ShowMessage(vorlo::PullSummaryMessage(summary));
}

void TfrmVorloUSBTest::btnLibraryExportClick()
{
    if (!Library->HasCatalog())
        return;
    QString fileName = QStringLiteral("library.tsv");
    if (!Dialogs().SaveFile(this, QStringLiteral("Tab-separated values (*.tsv);;JSON lines (*.json);;All Files (*)"),
                            fileName))
        return;
    // The entries the filter shows, in the catalogue's order: with no filter
    // the file equals what vorlo-frim-cli catalog prints.
    std::vector<vorlo::TCatalogEntry> entries;
    const QList<int> shown = Library->ShownInCatalogOrder();
    entries.reserve(size_t(shown.size()));
    for (const int index : shown)
        entries.push_back(Library->Catalog().Entries[size_t(index)]);
    const QByteArray text = IsJsonFile(fileName) ? vorlo::CatalogJsonText(entries) : vorlo::CatalogTsvText(entries);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        MessageBox(QStringLiteral("Error"),
                   QStringLiteral("The catalogue could not be written to %1: %2")
                       .arg(QDir::toNativeSeparators(fileName), file.errorString()),
                   TMsgIcon::Error, { TMsgButton::OK });
        return;
    }
    SetStatus(QStringLiteral("Exported"),
              QStringLiteral("%1 entries to %2").arg(entries.size()).arg(QDir::toNativeSeparators(fileName)));
}
