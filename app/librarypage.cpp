// The Library page: the whole catalogue in a table that a typed text
// narrows and a header click sorts, read from the player or kept from the
// last run; its selection fetched into folders named from the tags, and the
// entries as the table shows them exported in the command line's shapes or
// as CSV for a spreadsheet.

#include "app/columnfit.h"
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
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The shares of the table's width: the title three parts, each tag column
// one; none narrower than its header or its texts up to the least below;
// first each up to its widest text (no more than the want below), then the
// rest by the same shares.
constexpr int kTitleWeight = 3;
constexpr int kKeyWeight = 1;
constexpr int kTitleLeast = 80;
constexpr int kKeyLeast = 60;
constexpr int kTitleWant = 400;
constexpr int kKeyWant = 250;
// How many of a column's longest texts (by characters) are measured.
constexpr int kMeasuredTexts = 24;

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

bool IsCsvFile(const QString& FileName)
{
    return FileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
}

// The widest of Texts in Metrics, measuring only the longest few.
int WidestText(QStringList Texts, const QFontMetrics& Metrics)
{
    const qsizetype measured = std::min<qsizetype>(kMeasuredTexts, Texts.size());
    std::partial_sort(Texts.begin(), Texts.begin() + measured, Texts.end(),
                      [](const QString& a, const QString& b) { return a.size() > b.size(); });
    int widest = 0;
    for (qsizetype i = 0; i < measured; ++i)
        widest = std::max(widest, Metrics.horizontalAdvance(Texts[i]));
    return widest;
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
    lblLibrary = PageLabel(tabLibrary, "lblLibrary", "");
    // A long line wraps at the page's edge rather than widening the window
    // or losing its end (the selection's figures).
    lblLibrary->setWordWrap(true);
    QSizePolicy lineSize(QSizePolicy::Ignored, QSizePolicy::Minimum);
    lineSize.setHeightForWidth(true);
    lblLibrary->setSizePolicy(lineSize);
    top->addWidget(btnReadCatalog, 0, Qt::AlignTop);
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
    // Tab leaves the table, as in the File List; the arrows move in it.
    ListViewLibrary->setTabKeyNavigation(false);
    ListViewLibrary->viewport()->installEventFilter(this);
    ListViewLibrary->installEventFilter(this);
    // A column the user drags keeps its width; the others share the rest.
    connect(ListViewLibrary->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (FFittingWidths || !Library->HasCatalog())
            return;
        FLibraryDragged.insert(Library->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), width);
        FitLibraryColumns();
    });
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
    ShowLibraryEmptyState();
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

    // What each column needs: its header (with room for the sort mark) and
    // its texts, measured once for the catalogue.
    const QFontMetrics metrics = ListViewLibrary->fontMetrics();
    const int padding = 2 * (ListViewLibrary->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ListViewLibrary) + 1) + 4;
    const int columns = Library->columnCount();
    FLibraryLeast.clear();
    FLibraryWant.clear();
    for (int column = 0; column < columns; ++column) {
        const int header = ListViewLibrary->horizontalHeader()->sectionSizeHint(column);
        const int widest = WidestText(Library->ColumnTexts(column), metrics) + padding;
        const bool shared = column < Library->FidColumn();
        const int least = column == 0 ? kTitleLeast : kKeyLeast;
        const int want = column == 0 ? kTitleWant : kKeyWant;
        FLibraryLeast.append(shared ? std::max(header, std::min(widest, least)) : std::max(header, widest));
        FLibraryWant.append(shared ? std::max(FLibraryLeast.last(), std::min(widest, want)) : FLibraryLeast.last());
    }
    FitLibraryColumns();
    btnLibraryExport->setEnabled(true);
    ShowLibrarySummary();
}

void TfrmVorloUSBTest::FitLibraryColumns()
{
    if (!Library->HasCatalog() || FLibraryLeast.size() != Library->columnCount())
        return;
    QList<TColumnRoom> rooms;
    for (int column = 0; column < Library->columnCount(); ++column) {
        const QString name = Library->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        TColumnRoom room;
        room.Least = FLibraryLeast[column];
        room.Want = FLibraryWant[column];
        if (const auto dragged = FLibraryDragged.constFind(name); dragged != FLibraryDragged.cend())
            room.Least = *dragged;
        else if (column < Library->FidColumn())
            room.Weight = column == 0 ? kTitleWeight : kKeyWeight;
        rooms.append(room);
    }
    const QList<int> widths = FitColumnWidths(rooms, ListViewLibrary->viewport()->width());
    FFittingWidths = true;
    for (int column = 0; column < widths.size(); ++column)
        if (ListViewLibrary->columnWidth(column) != widths[column])
            ListViewLibrary->setColumnWidth(column, widths[column]);
    FFittingWidths = false;
}

void TfrmVorloUSBTest::ShowSavedCatalog()
{
    const vorlo::TCatalogLoad load = vorlo::LoadCatalog(vorlo::CatalogFilePath());
    if (load.Catalog)
        ShowCatalog(*load.Catalog, true);
}

void TfrmVorloUSBTest::ShowLibraryEmptyState()
{
    if (Library->HasCatalog())
        return;
    QString text;
    if (FReadingCatalogue)
        text = QStringLiteral("Reading the catalogue from the player: the status bar shows how far it has come");
    else if (btnReadCatalog->isEnabled())
        text = QStringLiteral("No catalogue yet: press Read Catalogue");
    else if (Session->Busy())
        text = QStringLiteral("No catalogue yet: press Read Catalogue once the running operation has ended");
    else {
        // What enables Read Catalogue, as its tooltip says it: "Connect to the player first (...)".
        QString step = btnReadCatalog->toolTip().replace(QStringLiteral(" first"), QString());
        if (!step.isEmpty())
            step[0] = step[0].toLower();
        text = QStringLiteral("No catalogue yet: %1, then press Read Catalogue").arg(step);
    }
    lblLibrary->setText(text);
    lblLibrary->setToolTip(QString());
}

void TfrmVorloUSBTest::ShowLibrarySummary()
{
    if (!Library->HasCatalog()) {
        ShowLibraryEmptyState();
        return;
    }
    vorlo::TLibraryCounts counts;
    counts.Entries = int(Library->Catalog().Entries.size());
    counts.Bytes = Library->TotalSize();
    counts.Shown = Library->rowCount();
    const QList<int> selected = LibrarySelection();
    counts.Selected = int(selected.size());
    for (const int index : selected)
        counts.SelectedBytes += Library->SizeOf(index);
    lblLibrary->setText(vorlo::LibrarySummaryText(counts, Library->Catalog().ReadAt, Library->Saved()));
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
    FReadingCatalogue = true;
    ShowLibraryEmptyState();
    const bool ran = Session->ReadCatalog(catalog);
    FReadingCatalogue = false;
    ShowLibraryEmptyState();
    if (!ran || !catalog || Session->Closing())
        return;
    ShowCatalog(*catalog, false);
}

void TfrmVorloUSBTest::edtLibraryFilterChange()
{
    if (!Library->HasCatalog())
        return;
    Library->SetFilter(edtLibraryFilter->text());
    ShowLibrarySummary();
    // Get Selected follows what the filter shows of the selection.
    UpdateControls(VorloUSB->Connected());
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
    // A tag no entry of the run has would name every file "unknown".
    if (const QString missing = vorlo::MissingPatternKeys(*pattern, Library->Catalog().Entries, selected);
        !missing.isEmpty()) {
        MessageBox(QStringLiteral("Names"),
                   QStringLiteral("The names cannot be made from \"%1\": %2").arg(edtNamePattern->text(), missing),
                   TMsgIcon::Error, { TMsgButton::OK });
        return;
    }
    QString folder = DialogFolder();
    if (!Dialogs().ChooseFolder(this, folder))
        return;
    KeepFolder(folder);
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
    // The entries as the table shows them: in its order, the selection
    // alone when there is one.
    const QList<int> selected = LibrarySelection();
    const QList<int> chosen = selected.isEmpty() ? Library->ShownInTableOrder() : selected;
    const QLocale locale;
    const int all = int(Library->Catalog().Entries.size());
    QString caption;
    if (!selected.isEmpty())
        caption = selected.size() == 1 ? QStringLiteral("Export the selected entry")
                                       : QStringLiteral("Export the %1 selected entries").arg(locale.toString(selected.size()));
    else if (chosen.size() == all)
        caption = all == 1 ? QStringLiteral("Export the entry") : QStringLiteral("Export all %1 entries").arg(locale.toString(all));
    else
        caption = chosen.size() == 1 ? QStringLiteral("Export the shown entry")
                                     : QStringLiteral("Export the %1 shown entries").arg(locale.toString(chosen.size()));
    QString fileName = QDir(DialogFolder()).filePath(QStringLiteral("library.tsv"));
    if (!Dialogs().SaveFile(this, caption,
                            QStringLiteral("Tab-separated values (*.tsv);;Comma-separated values, for spreadsheets "
                                           "(*.csv);;JSON lines (*.json);;All Files (*)"),
                            fileName))
        return;
    KeepFolder(vorlo::FolderOfFile(fileName));
    std::vector<vorlo::TCatalogEntry> entries;
    entries.reserve(size_t(chosen.size()));
    for (const int index : chosen)
        entries.push_back(Library->Catalog().Entries[size_t(index)]);
    const QByteArray text = IsJsonFile(fileName) ? vorlo::CatalogJsonText(entries)
        : IsCsvFile(fileName)                    ? vorlo::CatalogCsvText(entries)
                                                 : vorlo::CatalogTsvText(entries);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        MessageBox(QStringLiteral("Error"),
                   QStringLiteral("The catalogue could not be written to %1: %2")
                       .arg(QDir::toNativeSeparators(fileName), file.errorString()),
                   TMsgIcon::Error, { TMsgButton::OK });
        return;
    }
    SetStatus(QStringLiteral("Exported"),
              QStringLiteral("%1 entries to %2").arg(locale.toString(qsizetype(entries.size())), QDir::toNativeSeparators(fileName)));
}
