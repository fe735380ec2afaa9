#pragma once
// A dialog seam for tests: records every box and dialog that was asked for and
// answers from a script. An unexpected dialog fails the test loudly.

#include "app/dialogs.h"

#include <QList>
#include <QString>

#include <deque>
#include <functional>

namespace vorlo::test {

struct AskedBox {
    QString Caption;
    QString Text;
    TMsgIcon Icon;
    QList<TMsgButton> Buttons;
};

class ScriptedDialogs : public TDialogs {
public:
    ScriptedDialogs();   // installs itself with SetDialogs
    ~ScriptedDialogs() override; // restores the real dialogs

    // Answers for the next message boxes, in order. With no answer queued a
    // box fails the test (unless allowUnexpectedBoxes) and is answered with its last button.
    std::deque<TMsgButton> BoxAnswers;
    // Called when a box is shown, before it is answered (may change state).
    std::function<void(const AskedBox&)> OnBox;
    bool AllowUnexpectedBoxes = false;
    // When set, answers every box (BoxAnswers is then not used).
    std::function<TMsgButton(const AskedBox&)> Answer;

    // Answers for Save dialogs: a path, or an empty string for Cancel.
    std::deque<QString> SaveAnswers;
    std::function<void(const QString& proposed)> OnSave;
    std::deque<QString> OpenAnswers;
    // Answer for the port settings dialog: a function that edits the port and returns OK/Cancel.
    std::function<bool(TComPort&)> OnComSetup;
    // Answers for the "Choose Device" dialog: a device path, or an empty
    // string for Cancel. With none queued the dialog fails the test.
    std::deque<QString> ChooseDeviceAnswers;
    QStringList ChooseDeviceProposals; // the proposed path of every such dialog

    QList<AskedBox> Boxes;          // every box shown
    QStringList SaveProposals;      // the proposed file name of every Save dialog
    int ComSetupCount = 0;

    TMsgButton MessageBox(QWidget* parent, const QString& caption, const QString& text, TMsgIcon icon,
                          const QList<TMsgButton>& buttons) override;
    bool SaveFile(QWidget* parent, const QString& filter, QString& FileName) override;
    bool OpenFile(QWidget* parent, QString& FileName) override;
    bool ComSetup(QWidget* parent, TComPort& Port) override;
    bool ChooseDevice(QWidget* parent, QString& DevicePath) override;
};

} // namespace vorlo::test
