#pragma once
// The session's view for vorlo-frim-cli: the settings as they were read, the
// text of the file that config set writes, the status as a progress line on
// a terminal, and no person to ask unless standard input is a terminal. A
// box that reports an error is printed and marks the run as failed; a wait
// that would ask whether to go on, with nobody to answer, ends the running
// operation and names what it waited for.

#include "session/sessionview.h"
#include "session/settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class TCliTerminal;
class TVorloSession;

class TCliView : public TSessionView {
public:
    explicit TCliView(TCliTerminal& Terminal);

    // The stored settings the session reads (exit command, prompt, timeout, starting text).
    TOwnSettings Settings;
    // config set --yes: the replacement is confirmed without a question.
    bool AssumeYes = false;
    // The session to cancel when a wait gives up.
    void SetSession(TVorloSession* Session) { FSession = Session; }

    // A stop signal came: a question still to come or open is answered
    // Cancel, without an error of its own.
    void Stop();

    // An error was reported since the start; each was printed when it came.
    bool Failed() const { return FFailed; }
    void Fail(const QString& Text);
    // The replacement of config.ini was confirmed.
    bool Confirmed() const { return FConfirmed; }

    // The configuration editor's text for SetConfig: the file's bytes read as Latin-1.
    QString Editor;

    QString ExitCommandText() const override;
    QString ShellPromptText() const override { return Settings.ShellPrompt; }
    QString SerialTimeoutText() const override { return Settings.SerialTimeout; }
    QString StartingPlayerText() const override { return Settings.StartingPlayer; }
    TMsgButton MessageBox(const QString& Caption, const QString& Text, TMsgIcon Icon,
                          const QList<TMsgButton>& Buttons) override;
    bool ChooseSaveFile(QString& FileName) override;
    bool ChooseUsbDevice(QString& DevicePath) override;
    QString ConfigText() const override { return Editor; }
    void SetConfigText(const QString& Text) override { Editor = Text; }
    void AppendConfigText(const QString& Text) override;
    int ConfigLineCount() const override;
    QString ConfigLine(int Index) const override;
    void ShowStatus(const QString& Action, const QString& Detail) override;
    // The command line's own words: what to do comes with the run's error.
    void ShowLinkLost(TLostLink Link) override;
    void ShowConsoleText(const QByteArray&) override {}
    void ShowState() override {}
    void ShowProgress(qint64, qint64) override {}
    void ShowFileListPage() override {}

private:
    TMsgButton StillWaiting(const QString& Awaited);

    TCliTerminal& FTerminal;
    TVorloSession* FSession = nullptr;
    bool FFailed = false;
    bool FStopped = false;
    bool FConfirmed = false;
};
