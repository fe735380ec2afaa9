#pragma once
// The window's dialog seam for tests: every box and Save dialog is answered by
// a TScriptedAnswers script; the Open, folder and port settings dialogs too.

#include "app/dialogs.h"
#include "support/scriptedanswers.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

namespace vorlo::test {

class ScriptedDialogs : public TDialogs, public TScriptedAnswers {
public:
    ScriptedDialogs();   // installs itself with SetDialogs
    ~ScriptedDialogs() override; // restores the real dialogs

    std::deque<QString> OpenAnswers;
    // Answers for the folder dialog: a folder, or an empty string for
    // Cancel. With none queued the dialog fails the test.
    std::deque<QString> FolderAnswers;
    QStringList FolderProposals; // the proposed folder of every folder dialog
    // Answer for the port settings dialog: a function that edits the port and returns OK/Cancel.
    std::function<bool(TComPort&)> OnComSetup;
    int ComSetupCount = 0;

    TMsgButton MessageBox(QWidget* parent, const QString& caption, const QString& text, TMsgIcon icon,
                          const QList<TMsgButton>& buttons) override;
    TMsgButton CautiousQuestion(QWidget* parent, const QString& caption, const QString& text, TMsgIcon icon,
                                const QList<TMsgButton>& buttons) override;
    bool SaveFile(QWidget* parent, const QString& caption, const QString& filter, QString& FileName) override;
    QStringList SaveCaptions; // the caption of every Save dialog
    bool OpenFile(QWidget* parent, QString& FileName) override;
    bool ComSetup(QWidget* parent, TComPort& Port) override;
    bool ChooseDevice(QWidget* parent, QString& DevicePath) override;
    bool ChooseFolder(QWidget* parent, QString& Folder) override;
};

} // namespace vorlo::test
