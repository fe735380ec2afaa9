// The window's dialogs answered from a script, for tests.

#include "support/scripteddialogs.h"

#include <gtest/gtest.h>

namespace vorlo::test {

ScriptedDialogs::ScriptedDialogs()
{
    // The script has to be in place before the first dialog and outlive the window that asks.
    // TLinkedWindow gets this by declaring Dialogs ahead of Window, as members are destroyed in
    // reverse order.
    SetDialogs(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    // Does not bring back a script installed earlier, so keep only one of these alive at a time.
    SetDialogs(nullptr);
}

TMsgButton ScriptedDialogs::MessageBox(QWidget*, const QString& caption, const QString& text, TMsgIcon icon,
                                       const QList<TMsgButton>& buttons)
{
    return AnswerBox(caption, text, icon, buttons);
}

TMsgButton ScriptedDialogs::CautiousQuestion(QWidget*, const QString& caption, const QString& text, TMsgIcon icon,
                                             const QList<TMsgButton>& buttons)
{
    // The flag is only recorded in the AskedBox; the answer is chosen just as for a plain box.
    return AnswerBox(caption, text, icon, buttons, true);
}

bool ScriptedDialogs::SaveFile(QWidget*, const QString& caption, const QString&, QString& FileName)
{
    // Recorded here because AnswerSave is given only the file name.
    SaveCaptions.append(caption);
    return AnswerSave(FileName);
}

bool ScriptedDialogs::OpenFile(QWidget*, QString& FileName)
{
    if (OpenAnswers.empty()) {
        ADD_FAILURE() << "unexpected Open dialog";
        return false;
    }
    const QString answer = OpenAnswers.front();
    OpenAnswers.pop_front();
    if (answer.isEmpty())
        return false;
    FileName = answer;
    return true;
}

bool ScriptedDialogs::ComSetup(QWidget*, TComPort& Port)
{
    // Without OnComSetup the dialog counts as cancelled and the test does not fail, unlike an Open
    // or folder dialog with no answer queued.
    ++ComSetupCount;
    return OnComSetup ? OnComSetup(Port) : false;
}

bool ScriptedDialogs::ChooseDevice(QWidget*, QString& DevicePath)
{
    return AnswerChooseDevice(DevicePath);
}

bool ScriptedDialogs::ChooseFolder(QWidget*, QString& Folder)
{
    // Recorded before the queue is looked at, so an unexpected dialog leaves its proposal too.
    FolderProposals.append(Folder);
    if (FolderAnswers.empty()) {
        ADD_FAILURE() << "unexpected folder dialog";
        return false;
    }
    const QString answer = FolderAnswers.front();
    FolderAnswers.pop_front();
    if (answer.isEmpty())
        return false;
    Folder = answer;
    return true;
}

} // namespace vorlo::test
