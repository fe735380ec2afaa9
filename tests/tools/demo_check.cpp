// Drives the real window against the demo's simulated player as a user
// would: Simple Connect, then Search with the text the box holds, and prints
// how many items the search found. Exits 1 when it found none, when an
// entry's size stayed unknown, or when any box came up (a box is a failure
// here: the demo needs none). Run by scripts/run-demo.sh --check, with the
// settings folder the simulator registered itself in.

#include "app/application.h"
#include "app/dialogs.h"
#include "app/frmVorloUSBTestUnit.h"
#include "session/filelistmodel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>

#include <cstdio>

namespace {

// Every box is noted and answered with its last button (the refusing one).
class NotingDialogs final : public TDialogs {
public:
    TMsgButton MessageBox(QWidget*, const QString& caption, const QString& text, TMsgIcon,
                          const QList<TMsgButton>& buttons) override
    {
        Boxes.append(caption + QStringLiteral(": ") + text);
        return buttons.isEmpty() ? TMsgButton::OK : buttons.last();
    }
    bool SaveFile(QWidget*, const QString&, const QString&, QString&) override { return false; }
    bool OpenFile(QWidget*, QString&) override { return false; }
    bool ComSetup(QWidget*, TComPort&) override { return false; }
    QStringList Boxes;
};

} // namespace

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    NotingDialogs dialogs;
    SetDialogs(&dialogs);
    int found = 0;
    int unsized = 0;
    {
        TfrmVorloUSBTest w;
        w.show();
        w.btnSimpleConnectClick();
        w.PageControl->setCurrentWidget(w.tabFileList);
        const QString text = w.edtSearchFor->text();
        if (w.btnSearch->isEnabled()) {
            w.btnSearchClick();
            found = w.FileList->Count();
            for (const TFileEntry& entry : w.FileList->Entries())
                unsized += entry.Size == "TBA" ? 1 : 0;
            std::printf("Search for \"%s\" found %d items.\n", qPrintable(text), found);
        } else {
            std::fprintf(stderr, "Search is not enabled after Simple Connect; status \"%s | %s\".\n",
                         qPrintable(w.StatusPanel0->text()), qPrintable(w.StatusPanel1->text()));
        }
        w.close();
    }
    SetDialogs(nullptr);
    for (const QString& box : dialogs.Boxes)
        std::fprintf(stderr, "A box came up: %s\n", qPrintable(box));
    if (unsized > 0)
        std::fprintf(stderr, "%d of the items found have no size.\n", unsized);
    return found > 0 && unsized == 0 && dialogs.Boxes.isEmpty() ? 0 : 1;
}
