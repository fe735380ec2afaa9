// The window at the widths people give it: the Library's columns fill the
// table at 408, 800 and 1200 pixels with no figure cut and a column the user
// dragged kept; its line above the table whole however narrow; the sizes in a
// short form, the exact count and a cut title whole where the pointer rests;
// all six tabs at the designed width; and no caption clipped, in any style.

#include "app/frmVorloUSBTestUnit.h"
#include "operations/catalogstore.h"
#include "session/librarymodel.h"
#include "support/catalogimage.h"
#include "support/scripteddialogs.h"
#include "support/support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

using vorlo::test::CatalogEntry;
using vorlo::test::ScopedRegistryDir;
using vorlo::test::ScriptedDialogs;

// 2,000 items with long titles and names, every key most libraries have, and
// one recording of three thousand million bytes.
vorlo::TSavedCatalog WideCatalogue()
{
    const char* words[] = { "Blue", "Midnight", "Electric", "Symphony", "Orchestra", "Variations", "Golden", "Rhapsody" };
    vorlo::TSavedCatalog catalog;
    catalog.ReadAt = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 2000; ++i) {
        const QByteArray title = QByteArray(words[i % 8]) + ' ' + words[(i / 8) % 8] + " in the Key of " + words[(i / 64) % 8]
            + " (Live Recording " + QByteArray::number(i) + ")";
        const qint64 size = i == 7 ? 3000000000LL : 1000 + qint64(i) * 977;
        catalog.Entries.push_back(CatalogEntry(i % 2, QByteArray::number(0x1a0000 + i, 16) + '0', size,
                                               { { "title", title },
                                                 { "artist", QByteArray("The ") + words[i % 5] + " Philharmonic Players" },
                                                 { "album", QByteArray(words[(i / 12) % 8]) + " Sessions" },
                                                 { "genre", i % 3 ? "Classical" : "Jazz" },
                                                 { "year", QByteArray::number(1960 + i % 60) },
                                                 { "codec", i % 5 ? "mp3" : "flac" } }));
    }
    return catalog;
}

struct WideWindow {
    WideWindow()
    {
        QString error;
        EXPECT_TRUE(vorlo::SaveCatalog(WideCatalogue(), vorlo::CatalogFilePath(), &error)) << error.toStdString();
        dialogs.AllowUnexpectedBoxes = true; // no port settings stored
        w.show();
        w.PageControl->setCurrentWidget(w.tabLibrary);
        QCoreApplication::processEvents();
    }
    ~WideWindow() { QFile::remove(vorlo::CatalogFilePath()); }
    void Resize(int width)
    {
        w.resize(width, 600);
        QCoreApplication::processEvents();
    }
    ScopedRegistryDir registry;
    ScriptedDialogs dialogs;
    TfrmVorloUSBTest w;
};

// The room a cell gives its text: the column less the item view's margins.
int TextRoom(const QTableView* table, int column)
{
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    return table->columnWidth(column) - 2 * margin;
}

QString TipAt(QTableView* table, int row, int column)
{
    QToolTip::hideText();
    const QPoint at = table->visualRect(table->model()->index(row, column)).center();
    QHelpEvent event(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(table->viewport(), &event);
    const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
}

} // namespace

TEST(WidthWindow, TheLibrarysColumnsFillTheTableAndNoFigureIsCut)
{
    WideWindow f;
    TfrmVorloUSBTest& w = f.w;
    QTableView* table = w.ListViewLibrary;
    const TLibraryModel* model = w.Library;
    ASSERT_EQ(model->rowCount(), 2000);
    int titleBefore = 0;
    for (const int width : { 408, 800, 1200 }) {
        SCOPED_TRACE(width);
        f.Resize(width);
        const int room = table->viewport()->width();
        const int columns = table->horizontalHeader()->length();
        // Filled to the last pixel when the room is enough for every column's
        // least; wider than the view (it scrolls) only when it is not.
        if (width >= 800)
            EXPECT_EQ(columns, room);
        else
            EXPECT_GE(columns, room);
        // Fid, Size and Disk show every figure whole.
        const QFontMetrics metrics = table->fontMetrics();
        for (const int column : { model->FidColumn(), model->SizeColumn(), model->DiskColumn() }) {
            const QStringList texts = model->ColumnTexts(column);
            for (const QString& text : texts)
                ASSERT_LE(metrics.horizontalAdvance(text), TextRoom(table, column))
                    << model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString() << ": " << text.toStdString();
        }
        // The title grows with the window.
        EXPECT_GT(table->columnWidth(0), titleBefore);
        titleBefore = table->columnWidth(0);
        // The line above the table: whole, whatever the width.
        table->selectRow(7);
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.lblLibrary->text().contains(QStringLiteral("; 1 selected, 2.8 GB"))) << w.lblLibrary->text().toStdString();
        EXPECT_LE(w.lblLibrary->heightForWidth(w.lblLibrary->width()), w.lblLibrary->height()) << w.lblLibrary->text().toStdString();
        EXPECT_GE(w.lblLibrary->geometry().bottom(), w.lblLibrary->geometry().top());
        EXPECT_LE(w.lblLibrary->geometry().right(), w.tabLibrary->width());
    }
    // The size in a short form; the exact figure, and a cut title whole, where the pointer rests.
    table->scrollTo(model->index(7, 0));
    EXPECT_EQ(model->data(model->index(7, model->SizeColumn()), Qt::DisplayRole).toString(), QStringLiteral("2.8 GB"));
    EXPECT_EQ(TipAt(table, 7, model->SizeColumn()).toStdString(),
              QStringLiteral("%1 bytes").arg(QLocale().toString(3000000000LL)).toStdString());
    f.Resize(408);
    const QString title = model->data(model->index(7, 0), Qt::DisplayRole).toString();
    ASSERT_GT(table->fontMetrics().horizontalAdvance(title), TextRoom(table, 0)) << "cut at this width";
    EXPECT_EQ(TipAt(table, 7, 0), title);
    EXPECT_EQ(TipAt(table, 7, model->FidColumn()), QStringLiteral("/drive1/fids/1a00070"));
}

TEST(WidthWindow, AColumnTheUserDraggedKeepsItsWidthAndTheOthersShareTheRest)
{
    WideWindow f;
    QTableView* table = f.w.ListViewLibrary;
    f.Resize(1000);
    const int artist = int(f.w.Library->Keys().indexOf(QStringLiteral("artist")));
    ASSERT_GT(artist, 0);
    table->horizontalHeader()->resizeSection(artist, 260); // as a drag of its edge does
    QCoreApplication::processEvents();
    EXPECT_EQ(table->columnWidth(artist), 260);
    EXPECT_EQ(table->horizontalHeader()->length(), table->viewport()->width()) << "the others give way";
    for (const int width : { 1200, 800 }) {
        f.Resize(width);
        EXPECT_EQ(table->columnWidth(artist), 260) << width;
        EXPECT_EQ(table->horizontalHeader()->length(), table->viewport()->width()) << width;
    }
}

TEST(WidthWindow, EveryTabShowsAtTheDesignedWidth)
{
    ScopedRegistryDir registry;
    ScriptedDialogs dialogs;
    dialogs.AllowUnexpectedBoxes = true;
    TfrmVorloUSBTest w;
    w.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(w.size(), QSize(408, 388));
    QTabBar* bar = w.PageControl->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        EXPECT_LE(bar->tabRect(i).right(), bar->width() - 1) << bar->tabText(i).toStdString();
        EXPECT_GE(bar->tabRect(i).width(), bar->fontMetrics().horizontalAdvance(bar->tabText(i))) << bar->tabText(i).toStdString();
    }
    for (const QToolButton* arrow : bar->findChildren<QToolButton*>())
        EXPECT_FALSE(arrow->isVisible()) << "no scroll arrows";
}

TEST(WidthWindow, NoCaptionIsClippedAtTheDesignedSizeInAnyStyle)
{
    ScopedRegistryDir registry;
    ScriptedDialogs dialogs;
    dialogs.AllowUnexpectedBoxes = true;
    const QString before = QApplication::style()->name();
    for (const QString& key : QStyleFactory::keys()) {
        SCOPED_TRACE(key.toStdString());
        QApplication::setStyle(key);
        TfrmVorloUSBTest w;
        w.show();
        w.btnCancel->show(); // shown while an operation runs
        for (int page = 0; page < w.PageControl->count(); ++page) {
            w.PageControl->setCurrentIndex(page);
            QCoreApplication::processEvents();
            for (QAbstractButton* button : w.findChildren<QAbstractButton*>()) {
                if (!button->isVisible() || button->text().isEmpty())
                    continue;
                SCOPED_TRACE(button->objectName().toStdString());
                QRect room;
                if (auto* push = qobject_cast<QPushButton*>(button)) {
                    QStyleOptionButton option;
                    option.initFrom(push);
                    option.text = push->text();
                    room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
                } else if (auto* check = qobject_cast<QCheckBox*>(button)) {
                    QStyleOptionButton option;
                    option.initFrom(check);
                    option.text = check->text();
                    room = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
                } else {
                    continue;
                }
                const QFontMetrics metrics = button->fontMetrics();
                EXPECT_LE(metrics.horizontalAdvance(button->text()), room.width())
                    << button->text().toStdString() << " in " << room.width() << " pixels";
                EXPECT_LE(metrics.height(), room.height() + 2) << button->text().toStdString();
            }
        }
    }
    QApplication::setStyle(before);
}
