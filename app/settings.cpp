// The tool's own settings and the port settings, kept in the registry
// store between runs. The controls are the working copy.

#include "app/frmVorloUSBTestUnit.h"

#include "session/session.h"
#include "session/settings.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// The memo keeps "\n" between lines; the stored text separates them with CR LF.
QString MemoToStored(const QPlainTextEdit* memo)
{
    return memo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QString StoredToMemo(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

} // namespace

void TfrmVorloUSBTest::SaveSettings()
{
    TOwnSettings settings;
    settings.ExitCommand = MemoToStored(memExitCommand);
    settings.ShellPrompt = edtShellPrompt->text();
    settings.SerialTimeout = edtSerialTimeout->text();
    settings.SearchFor = edtSearchFor->text();
    settings.StartingPlayer = edtStartingPlayer->text();
    settings.NamePattern = edtNamePattern->text();
    SaveOwnSettings(settings);
    // Beside them, the window's place and the last folder.
    const bool maximized = isMaximized();
    FWindowKept.Maximized = maximized;
    FWindowKept.Place = maximized ? normalGeometry() : geometry();
    SaveWindowSettings(FWindowKept);
}

void TfrmVorloUSBTest::LoadSettings()
{
    // An empty value (missing, or stored empty) keeps the layout's default.
    LoadOwnSettings([this](QString TOwnSettings::*Field, const QString& Value) {
        if (Field == &TOwnSettings::ExitCommand)
            memExitCommand->setPlainText(StoredToMemo(Value));
        else if (Field == &TOwnSettings::ShellPrompt)
            edtShellPrompt->setText(Value);
        else if (Field == &TOwnSettings::SerialTimeout)
            edtSerialTimeout->setText(Value);
        else if (Field == &TOwnSettings::SearchFor)
            edtSearchFor->setText(Value);
        else if (Field == &TOwnSettings::StartingPlayer)
            edtStartingPlayer->setText(Value);
        else if (Field == &TOwnSettings::NamePattern)
            edtNamePattern->setText(Value);
    });
    // The window's place and the last folder once, before the first show;
    // later they are the window's own.
    if (!FShownOnce)
        FWindowKept = LoadWindowSettings();
}

void TfrmVorloUSBTest::LoadPortSettings()
{
    Session->LoadPortSettings();
}

void TfrmVorloUSBTest::StorePortSettings()
{
    Session->StorePortSettings();
}
