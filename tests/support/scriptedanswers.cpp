/*
 * Answers boxes, Save dialogs and device dialogs from queues. A request is recorded first, then
 * the front answer is taken off its queue, so a script has to be queued in the order the requests
 * come. ADD_FAILURE does not end the test: an unexpected request still gets an answer and the run
 * goes on.
 */
#include "support/scriptedanswers.h"

#include <gtest/gtest.h>

namespace vorlo::test {

TMsgButton TScriptedAnswers::AnswerBox(const QString& Caption, const QString& Text, TMsgIcon Icon,
                                       const QList<TMsgButton>& Buttons, bool RefusesByDefault)
{
    const AskedBox box { Caption, Text, Icon, Buttons, RefusesByDefault };
    Boxes.append(box);
    // Runs before Answer and BoxAnswers are looked at, so the callback can still supply the answer
    // to this very box.
    if (OnBox)
        OnBox(box);
    if (Answer)
        return Answer(box);
    if (BoxAnswers.empty()) {
        if (!AllowUnexpectedBoxes)
            ADD_FAILURE() << "unexpected message box: [" << Caption.toStdString() << "] " << Text.toStdString();
        return Buttons.isEmpty() ? TMsgButton::OK : Buttons.last();
    }
    const TMsgButton answer = BoxAnswers.front();
    BoxAnswers.pop_front();
    return answer;
}

bool TScriptedAnswers::AnswerSave(QString& FileName)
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
    // Cancel leaves FileName as it was proposed; the queued answer is used up all the same.
    if (answer.isEmpty())
        return false;
    FileName = answer;
    return true;
}

bool TScriptedAnswers::AnswerChooseDevice(QString& DevicePath)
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
