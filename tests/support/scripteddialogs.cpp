#include "support/scripteddialogs.h"

#include <gtest/gtest.h>

namespace vorlo::test {

ScriptedDialogs::ScriptedDialogs()
{
    SetDialogs(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    SetDialogs(nullptr);
}

TMsgButton ScriptedDialogs::MessageBox(QWidget*, const QString& caption, const QString& text, TMsgIcon icon,
                                       const QList<TMsgButton>& buttons)
{
    const AskedBox box { caption, text, icon, buttons };
    Boxes.append(box);
    if (OnBox)
        OnBox(box);
    if (Answer)
        return Answer(box);
    if (BoxAnswers.empty()) {
        if (!AllowUnexpectedBoxes)
            ADD_FAILURE() << "unexpected message box: [" << caption.toStdString() << "] " << text.toStdString();
        return buttons.isEmpty() ? TMsgButton::OK : buttons.last();
    }
    const TMsgButton answer = BoxAnswers.front();
    BoxAnswers.pop_front();
    return answer;
}

bool ScriptedDialogs::SaveFile(QWidget*, const QString&, QString& FileName)
{
    SaveProposals.append(FileName);
    if (OnSave)
        OnSave(FileName);
    if (SaveAnswers.empty()) {
        ADD_FAILURE() << "unexpected Save dialog, proposed " << FileName.toStdString();
        return false;
    }
    const QString answer = SaveAnswers.front();
    SaveAnswers.pop_front();
    if (answer.isEmpty())
        return false;
    FileName = answer;
    return true;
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
    ++ComSetupCount;
    return OnComSetup ? OnComSetup(Port) : false;
}

bool ScriptedDialogs::ChooseDevice(QWidget*, QString& DevicePath)
{
    ChooseDeviceProposals.append(DevicePath);
    if (ChooseDeviceAnswers.empty()) {
        ADD_FAILURE() << "unexpected Choose Device dialog, proposed " << DevicePath.toStdString();
        return false;
    }
    const QString answer = ChooseDeviceAnswers.front();
    ChooseDeviceAnswers.pop_front();
    if (answer.isEmpty())
        return false;
    DevicePath = answer;
    return true;
}

} // namespace vorlo::test
