// The real dialogs behind the window's dialog seam, and the usual boxes built on it.

#include "app/dialogs.h"

#include "app/choosedevicedialog.h"
#include "app/comsetupdialog.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace {

// Callers reach a dialog through Dialogs(), which hands out the object set by SetDialogs or, while
// none is set, one shared TQtDialogs. Its two message box methods both end in Show, which builds a
// QMessageBox from the caller's button list and turns the click back into an entry of that list.
// The path and folder dialogs take a proposal by reference and overwrite it only when the user has
// chosen something. The vorlo helpers go through Dialogs() too, so a replacement answers them as
// well.
QMessageBox::StandardButton ToStandard(TMsgButton button)
{
    switch (button) {
    case TMsgButton::OK: return QMessageBox::Ok;
    case TMsgButton::Cancel: return QMessageBox::Cancel;
    case TMsgButton::Yes: return QMessageBox::Yes;
    case TMsgButton::No: return QMessageBox::No;
    // No standard button matches this one; AddButton deals with it before calling here.
    case TMsgButton::ChooseDevice: return QMessageBox::NoButton;
    }
    return QMessageBox::Ok;
}

QAbstractButton* AddButton(QMessageBox& box, TMsgButton button)
{
    // A custom button needs its own caption and role, so it must be caught before ToStandard.
    if (button == TMsgButton::ChooseDevice)
        return box.addButton(QStringLiteral("Choose Device..."), QMessageBox::ActionRole);
    return box.addButton(ToStandard(button));
}

QMessageBox::Icon ToIcon(TMsgIcon icon)
{
    switch (icon) {
    case TMsgIcon::None: return QMessageBox::NoIcon;
    case TMsgIcon::Error: return QMessageBox::Critical;
    case TMsgIcon::Warning: return QMessageBox::Warning;
    case TMsgIcon::Information: return QMessageBox::Information;
    case TMsgIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

class TQtDialogs final : public TDialogs {
public:
    TMsgButton MessageBox(QWidget* parent, const QString& caption, const QString& text,
                          TMsgIcon icon, const QList<TMsgButton>& buttons) override
    {
        return Show(parent, caption, text, icon, buttons, false);
    }

    TMsgButton CautiousQuestion(QWidget* parent, const QString& caption, const QString& text,
                                TMsgIcon icon, const QList<TMsgButton>& buttons) override
    {
        return Show(parent, caption, text, icon, buttons, true);
    }

    bool SaveFile(QWidget* parent, const QString& caption, const QString& filter, QString& FileName) override
    {
        const QString chosen = QFileDialog::getSaveFileName(parent, caption, FileName, filter);
        // An empty path means cancelled; the caller's proposal then stays as it was.
        if (chosen.isEmpty())
            return false;
        FileName = chosen;
        return true;
    }

    bool OpenFile(QWidget* parent, QString& FileName) override
    {
        const QString chosen = QFileDialog::getOpenFileName(parent, QString(), FileName);
        if (chosen.isEmpty())
            return false;
        FileName = chosen;
        return true;
    }

    bool ComSetup(QWidget* parent, TComPort& Port) override
    {
        return TComSetupFrm::Execute(Port, parent);
    }

    bool ChooseDevice(QWidget* parent, QString& DevicePath) override
    {
        return TChooseDeviceFrm::Execute(parent, DevicePath);
    }

    bool ChooseFolder(QWidget* parent, QString& Folder) override
    {
        const QString chosen
            = QFileDialog::getExistingDirectory(parent, QStringLiteral("Download the selected files into"), Folder);
        if (chosen.isEmpty())
            return false;
        Folder = chosen;
        return true;
    }

private:
    // Escape gives the last button; so does Enter when DefaultLast.
    static TMsgButton Show(QWidget* parent, const QString& caption, const QString& text, TMsgIcon icon,
                           const QList<TMsgButton>& buttons, bool DefaultLast)
    {
        // The box starts without buttons, so that those added below match the list one for one.
        QMessageBox box(ToIcon(icon), caption, text, QMessageBox::NoButton, parent);
        // Holds the created buttons in the order of the list: added[i] stands for buttons[i].
        QList<QAbstractButton*> added;
        for (TMsgButton b : buttons)
            added.append(AddButton(box, b));
        if (!added.isEmpty())
            box.setEscapeButton(added.last());
        if (DefaultLast && !added.isEmpty())
            box.setDefaultButton(qobject_cast<QPushButton*>(added.last()));
        box.exec();
        // The position carries the answer back, so no reverse of ToStandard is needed. With { Yes,
        // Cancel }, a click on Cancel is found at 1 and buttons.at(1) is Cancel.
        const qsizetype clicked = added.indexOf(box.clickedButton());
        if (clicked >= 0)
            return buttons.at(clicked);
        // With an empty list nothing was added, so the search gives -1 and the answer is OK.
        return buttons.isEmpty() ? TMsgButton::OK : buttons.last();
    }
};

TQtDialogs& RealDialogs()
{
    static TQtDialogs dialogs;
    return dialogs;
}

// Null selects the real dialogs. The pointer is not owned: whoever sets it must keep the object
// alive until it is replaced.
TDialogs* gDialogs = nullptr;

} // namespace

TDialogs& Dialogs()
{
    return gDialogs ? *gDialogs : RealDialogs();
}

void SetDialogs(TDialogs* dialogs)
{
    gDialogs = dialogs;
}

namespace vorlo {

QString DialogStartFolder(const QString& Kept)
{
    // A kept folder may have been deleted or unmounted since, so it is checked on each call.
    if (!Kept.isEmpty() && QFileInfo(Kept).isDir())
        return Kept;
    // Qt may name a music folder that does not exist, or none.
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return music;
    return QDir::homePath();
}

QString FolderOfFile(const QString& FileName)
{
    // For "/home/a/b.mp3" this gives "/home/a"; a relative name is resolved against the working
    // folder.
    return QFileInfo(FileName).absolutePath();
}

void ShowMessage(QWidget* parent, const QString& text)
{
    Dialogs().MessageBox(parent, vorlo::ApplicationTitle(), text, TMsgIcon::None,
                         { TMsgButton::OK });
}

void ShowException(QWidget* parent, const QString& text)
{
    Dialogs().MessageBox(parent, vorlo::ApplicationTitle(), text, TMsgIcon::Error,
                         { TMsgButton::OK });
}

bool Confirm(QWidget* parent, const QString& text)
{
    // Cancel stands last because Show ties Escape to the last button; any answer but Yes counts as
    // a refusal.
    return Dialogs().MessageBox(parent, QStringLiteral("Confirm"), text, TMsgIcon::Question,
                                { TMsgButton::Yes, TMsgButton::Cancel })
        == TMsgButton::Yes;
}

} // namespace vorlo
