// The session's view for vorlo-frim-cli; see cliview.h.

#include "cli/cliview.h"

#include "cli/output.h"
#include "cli/terminal.h"
#include "console/serialtext.h"
#include "platform/comport.h"
#include "session/session.h"

#include <optional>

TCliView::TCliView(TCliTerminal& Terminal)
    : FTerminal(Terminal)
{
}

void TCliView::Stop()
{
    FStopped = true;
    FTerminal.Abandon();
}

void TCliView::Fail(const QString& Text)
{
    FFailed = true;
    FTerminal.Error(Text);
}

QString TCliView::ExitCommandText() const
{
    // Stored with CR LF between the lines, which the session splits as the memo would.
    return Settings.ExitCommand;
}

TMsgButton TCliView::MessageBox(const QString& /*Caption*/, const QString& Text, TMsgIcon Icon,
                                const QList<TMsgButton>& Buttons)
{
    if (Icon == TMsgIcon::Question) {
        if (const std::optional<QString> awaited = vorlo::cli::AwaitedText(Text))
            return StillWaiting(*awaited);
        // The one other question: whether config.ini is replaced.
        if (!FStopped && (AssumeYes || FTerminal.Ask(Text))) {
            FConfirmed = true;
            return TMsgButton::Yes;
        }
        return TMsgButton::Cancel;
    }
    // Errors end the run as failed; notices (a line error on the console) are only told.
    if (Icon == TMsgIcon::Error)
        Fail(vorlo::cli::OneLine(Text));
    else
        FTerminal.Error(vorlo::cli::OneLine(Text));
    // The answer that changes nothing: Cancel when it is offered.
    if (Buttons.contains(TMsgButton::Cancel))
        return TMsgButton::Cancel;
    return Buttons.isEmpty() ? TMsgButton::OK : Buttons.last();
}

TMsgButton TCliView::StillWaiting(const QString& Awaited)
{
    if (FStopped)
        return TMsgButton::Cancel;
    if (FTerminal.Ask(QStringLiteral("Still waiting for \"%1\" on the serial console. Go on waiting?").arg(Awaited)))
        return TMsgButton::Yes;
    if (FStopped)
        return TMsgButton::Cancel;
    const QString port = FSession ? FSession->ComPort->Port : QString();
    Fail(QStringLiteral("gave up waiting for \"%1\" on the serial console (serial timeout %2 s): check that the "
                        "player is on and its console is connected to %3, and that the shell prompt, exit command "
                        "and starting text set up in vorlo-frim match what the player prints; a slow player needs "
                        "a longer serial timeout")
             .arg(Awaited)
             .arg(vorlo::SerialTimeoutSeconds(Settings.SerialTimeout))
             .arg(port));
    // The operation stops at this wait and leaves the player sound; a step
    // that has no Cancel (entering command mode) goes on, and the run ends
    // failed once it has returned.
    if (FSession)
        FSession->Cancel();
    return TMsgButton::Cancel;
}

bool TCliView::ChooseSaveFile(QString& /*FileName*/)
{
    // Every download of the command line names its file itself.
    Fail(QStringLiteral("a download asked where to save its file"));
    return false;
}

bool TCliView::ChooseUsbDevice(QString& /*DevicePath*/)
{
    return false;
}

void TCliView::AppendConfigText(const QString& Text)
{
    Editor += Text;
}

int TCliView::ConfigLineCount() const
{
    return int(Editor.count(QLatin1Char('\n'))) + 1;
}

QString TCliView::ConfigLine(int Index) const
{
    return Editor.section(QLatin1Char('\n'), Index, Index);
}

void TCliView::ShowStatus(const QString& Action, const QString& Detail)
{
    FTerminal.Progress(Detail.isEmpty() ? Action : Action + QStringLiteral(": ") + Detail);
}

void TCliView::ShowLinkLost(TLostLink Link)
{
    FTerminal.Progress(Link == TLostLink::llUsb ? QStringLiteral("USB link to the player lost")
                                                : QStringLiteral("serial console lost"));
}
