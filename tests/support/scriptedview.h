#pragma once
// The session's view for tests that run the session without a window: the
// settings as fields, the configuration editor as a string, every status and
// console arrival recorded, boxes and Save dialogs answered by a script.

#include "session/sessionview.h"
#include "support/scriptedanswers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace vorlo::test {

class TScriptedView : public TSessionView, public TScriptedAnswers {
public:
    QString ExitCommand;
    QString ShellPrompt = QStringLiteral("vorlo:/vorlo/bin#");
    QString SerialTimeout = QStringLiteral("30");
    QString StartingPlayer = QStringLiteral("starting player");

    // The configuration editor: its lines separated by '\n'.
    QString Editor;

    QString Action = QStringLiteral("Waiting"); // the status bar's two panels
    QString Detail;
    QStringList Statuses;  // every status shown, as "Action | Detail"
    QStringList ShortDetails; // the short form of each status that came with one
    QByteArray Console;    // every console arrival, in order
    qint64 ProgressReceived = 0;
    qint64 ProgressSize = 0;
    int FileListPageShown = 0;
    std::function<void()> OnState;
    std::function<void(const QString& Action, const QString& Detail)> OnStatus;

    QString ExitCommandText() const override { return ExitCommand; }
    QString ShellPromptText() const override { return ShellPrompt; }
    QString SerialTimeoutText() const override { return SerialTimeout; }
    QString StartingPlayerText() const override { return StartingPlayer; }
    TMsgButton MessageBox(const QString& Caption, const QString& Text, TMsgIcon Icon,
                          const QList<TMsgButton>& Buttons) override;
    bool ChooseSaveFile(QString& FileName) override;
    bool ChooseUsbDevice(QString& DevicePath) override { return AnswerChooseDevice(DevicePath); }
    QString ConfigText() const override { return Editor; }
    void SetConfigText(const QString& Text) override;
    void AppendConfigText(const QString& Text) override;
    int ConfigLineCount() const override;
    QString ConfigLine(int Index) const override;
    void ShowStatus(const QString& Action, const QString& Detail) override;
    void ShowStatusWithShortForm(const QString& Action, const QString& Detail, const QString& ShortDetail) override;
    void ShowConsoleText(const QByteArray& Chunk) override;
    void ShowState() override;
    void ShowProgress(qint64 Received, qint64 Size) override;
    void ShowFileListPage() override;
};

} // namespace vorlo::test
