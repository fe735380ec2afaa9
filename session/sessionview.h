#pragma once
// What the session needs of whoever shows it: the texts the user set up, a
// person to ask (boxes, the Save dialog), the configuration editor's lines,
// and the places that show status, console text, progress and state. The
// window implements it with its controls and dialogs, the command line with
// its settings, a terminal and standard error.

#include <QByteArray>
#include <QList>
#include <QString>

enum class TMsgIcon { None, Error, Warning, Information, Question };
// ChooseDevice is the "Choose Device..." button of the box that reports a
// player that could not be found.
enum class TMsgButton { OK, Cancel, Yes, No, ChooseDevice };
// A link that went away under the tool.
enum class TLostLink { llUsb, llSerialPort };

namespace vorlo {
// "vorlo USB Frim": the application's title and the caption of plain boxes.
inline QString ApplicationTitle() { return QStringLiteral("vorlo USB Frim"); }
} // namespace vorlo

class TSessionView {
public:
    virtual ~TSessionView() = default;

    // ---- The texts the user set up; read whenever they are needed ----
    // The lines typed to stop the player application (empty: "q").
    virtual QString ExitCommandText() const = 0;
    // The text that marks the shell's prompt.
    virtual QString ShellPromptText() const = 0;
    // Seconds before a wait asks whether to go on waiting, as typed.
    virtual QString SerialTimeoutText() const = 0;
    // The text the player prints when its application starts again.
    virtual QString StartingPlayerText() const = 0;

    // ---- Asking a person ----
    // A modal box; returns the button that closed it (Escape counts as the last one).
    virtual TMsgButton MessageBox(const QString& Caption, const QString& Text, TMsgIcon Icon,
                                  const QList<TMsgButton>& Buttons) = 0;
    // The local file a download is written to: FileName holds the proposed
    // name on entry and the chosen path on return. False when cancelled.
    virtual bool ChooseSaveFile(QString& FileName) = 0;
    // The device node of the player's USB link, among the nodes that may be
    // it or typed: DevicePath holds the proposal on entry and the choice on
    // return. False when cancelled.
    virtual bool ChooseUsbDevice(QString& DevicePath) = 0;

    // ---- The configuration editor ----
    virtual QString ConfigText() const = 0;
    virtual void SetConfigText(const QString& Text) = 0;
    // Adds Text as new lines at the end (the editor was emptied before).
    virtual void AppendConfigText(const QString& Text) = 0;
    // The editor's lines, counted and read when their turn comes: the user
    // may go on editing while they are written.
    virtual int ConfigLineCount() const = 0;
    virtual QString ConfigLine(int Index) const = 0;

    // ---- What the user sees ----
    virtual void ShowStatus(const QString& Action, const QString& Detail) = 0;
    // A status whose detail also comes in a shorter form (a run's progress),
    // for a view whose panel may be too narrow for the whole one. Unless the
    // view chooses, it is shown as ShowStatus shows it.
    virtual void ShowStatusWithShortForm(const QString& Action, const QString& Detail, const QString& /*ShortDetail*/)
    {
        ShowStatus(Action, Detail);
    }
    // The status that tells of a lost link, until the link is back; each
    // front end in its own words (the window names what to press).
    virtual void ShowLinkLost(TLostLink Link)
    {
        if (Link == TLostLink::llUsb)
            ShowStatus(QStringLiteral("USB link lost"), QStringLiteral("Disconnect and connect again"));
        else
            ShowStatus(QStringLiteral("Serial port lost"), QStringLiteral("Connect again"));
    }
    // One arrival of console text, unchanged.
    virtual void ShowConsoleText(const QByteArray& Chunk) = 0;
    // The links, command mode, the Simple Connect state or the busy state changed.
    virtual void ShowState() = 0;
    // A download's progress; Size is 0 when no local file is being written.
    virtual void ShowProgress(qint64 Received, qint64 Size) = 0;
    // A Simple Connect has brought up both links and command mode.
    virtual void ShowFileListPage() = 0;

    // ---- The usual boxes ----
    // A plain notice with OK, captioned with the application's title.
    void ShowMessage(const QString& Text)
    {
        MessageBox(vorlo::ApplicationTitle(), Text, TMsgIcon::None, { TMsgButton::OK });
    }
    // The standard error box for an error that ended an action.
    void ShowError(const QString& Text)
    {
        MessageBox(vorlo::ApplicationTitle(), Text, TMsgIcon::Error, { TMsgButton::OK });
    }
    // A confirmation with Yes and Cancel; true for Yes.
    bool Confirm(const QString& Text)
    {
        return MessageBox(QStringLiteral("Confirm"), Text, TMsgIcon::Question, { TMsgButton::Yes, TMsgButton::Cancel })
            == TMsgButton::Yes;
    }
};
