#pragma once
// A person scripted for tests: records every box and Save dialog that was
// asked for and answers from a script. An unexpected box fails the test loudly.

#include "session/sessionview.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

namespace vorlo::test {

struct AskedBox {
    QString Caption;
    QString Text;
    TMsgIcon Icon;
    QList<TMsgButton> Buttons;
    // Enter gives the last button, the refusing one (a cautious question).
    bool RefusesByDefault = false;
};

class TScriptedAnswers {
public:
    // Answers for the next message boxes, in order. With no answer queued a
    // box fails the test (unless AllowUnexpectedBoxes) and is answered with its last button.
    std::deque<TMsgButton> BoxAnswers;
    // Called when a box is shown, before it is answered (may change state).
    std::function<void(const AskedBox&)> OnBox;
    bool AllowUnexpectedBoxes = false;
    // When set, answers every box (BoxAnswers is then not used).
    std::function<TMsgButton(const AskedBox&)> Answer;

    // Answers for Save dialogs: a path, or an empty string for Cancel.
    std::deque<QString> SaveAnswers;
    std::function<void(const QString& proposed)> OnSave;

    // Answers for the "Choose Device" dialog: a device path, or an empty
    // string for Cancel. With none queued the dialog fails the test.
    std::deque<QString> ChooseDeviceAnswers;
    QStringList ChooseDeviceProposals; // the proposed path of every such dialog

    QList<AskedBox> Boxes;     // every box shown
    QStringList SaveProposals; // the proposed file name of every Save dialog

    TMsgButton AnswerBox(const QString& Caption, const QString& Text, TMsgIcon Icon, const QList<TMsgButton>& Buttons,
                         bool RefusesByDefault = false);
    bool AnswerSave(QString& FileName);
    bool AnswerChooseDevice(QString& DevicePath);
};

} // namespace vorlo::test
