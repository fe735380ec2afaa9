#pragma once
// Every message box, question and file dialog of the window goes through this
// seam, so tests can answer them and see exactly what was asked.

#include "session/sessionview.h"

#include <QList>
#include <QString>

class QWidget;
class TComPort;

class TDialogs {
public:
    virtual ~TDialogs() = default;

    // Shows a modal message box and returns the button that closed it
    // (Escape or the window's close button count as the last button given).
    virtual TMsgButton MessageBox(QWidget* parent, const QString& caption, const QString& text,
                                  TMsgIcon icon, const QList<TMsgButton>& buttons) = 0;
    // The same for a question whose first answer risks something: Enter
    // gives the last button (the refusing one), as Escape does.
    virtual TMsgButton CautiousQuestion(QWidget* parent, const QString& caption, const QString& text,
                                        TMsgIcon icon, const QList<TMsgButton>& buttons)
    {
        return MessageBox(parent, caption, text, icon, buttons);
    }
    // Save dialog with its caption (what is saved): FileName holds the
    // proposed path on entry and the chosen path on return. Returns false
    // when cancelled.
    virtual bool SaveFile(QWidget* parent, const QString& caption, const QString& filter, QString& FileName) = 0;
    // Open dialog; returns false when cancelled.
    virtual bool OpenFile(QWidget* parent, QString& FileName) = 0;
    // The port settings dialog; returns true when the user pressed OK (the
    // choices are then applied to Port).
    virtual bool ComSetup(QWidget* parent, TComPort& Port) = 0;
    // The list of device nodes that may be the player's USB link, with a
    // field to type a path. DevicePath holds the proposal on entry and the
    // choice on return. Returns false when cancelled, which is also what a
    // seam that shows no such dialog answers.
    virtual bool ChooseDevice(QWidget* parent, QString& DevicePath)
    {
        Q_UNUSED(parent);
        Q_UNUSED(DevicePath);
        return false;
    }
    // The folder that several selected files are downloaded into. Folder
    // holds the proposal on entry and the choice on return. Returns false
    // when cancelled, which is also what a seam that shows no such dialog
    // answers.
    virtual bool ChooseFolder(QWidget* parent, QString& Folder)
    {
        Q_UNUSED(parent);
        Q_UNUSED(Folder);
        return false;
    }
};

// The dialogs in use: the real ones unless a test has put others in place.
TDialogs& Dialogs();
// Replaces the dialogs (nullptr restores the real ones). For tests.
void SetDialogs(TDialogs* dialogs);

// The usual boxes, all through Dialogs().
namespace vorlo {
// The folder a file or folder dialog first shows: Kept (the folder chosen
// last) while it is a folder, else the user's Music folder, else the home
// folder; never the program's working folder, which for a program started
// from a menu is its own installation's.
QString DialogStartFolder(const QString& Kept);
// The folder a chosen file lies in.
QString FolderOfFile(const QString& FileName);
// A plain notice with OK, captioned with the application's title.
void ShowMessage(QWidget* parent, const QString& text);
// The application's standard error box for an error that ended a handler.
void ShowException(QWidget* parent, const QString& text);
// A confirmation with Yes and Cancel; true for Yes.
bool Confirm(QWidget* parent, const QString& text);
} // namespace vorlo
