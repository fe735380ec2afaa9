// config.ini on the Config.ini page: fetched over USB into the editor, and
// written back line by line into a temporary copy on the player, which is read
// back and compared before it may replace the file. config.ini exists at every
// step of the replacement, wherever the sequence stops.

#include "app/dialogs.h"
#include "app/frmVorloUSBTestUnit.h"
#include "operations/transfer.h"
#include "platform/bytes.h"
#include "usb/comVorloUSB.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

namespace {

const QString kConfigIni = QStringLiteral("Config ini");

// The editor's text with its lines joined by line feeds. Unlike toPlainText it
// keeps every character as typed (no-break spaces included).
QString EditorText(const QPlainTextEdit* editor)
{
    QStringList lines;
    for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void TfrmVorloUSBTest::btnGetConfigIniClick()
{
    memConfigIni->clear();
    UpdateControls(false);
    FConfigBuffer.clear();
    FConfigReadBack = false;
    FMode = tmConfigDownload;
    const auto prompt = [this] { return vorlo::TextToBytes(edtShellPrompt->text()); };

    SendSerialCommand("cat " + QByteArray(vorlo::kConfigFile) + " > /dev/usb");
    SetStatus(kConfigIni, QStringLiteral("Downloading"));
    WaitForSerialText(prompt(), 1);
    SendSerialCommand("echo \"" + QByteArray(vorlo::kConfigDownloadMarker) + "\" > /dev/usb");
    SetStatus(kConfigIni, QStringLiteral("Finishing"));
    WaitForSerialText(prompt(), 1);
    // The prompt can come before the last USB bytes: wait for the marker, so
    // the editor is filled when the controls are decided ("Set Config").
    if (WaitForReplies(tmConfigDownload))
        SetStatus(QStringLiteral("Waiting for Command"), QString()); // also when it came before "Finishing"
    else if (FMode == tmConfigDownload)
        SetStatus(kConfigIni, QStringLiteral("No reply over USB"));
    UpdateControls(VorloUSB->Connected());
}

void TfrmVorloUSBTest::HandleConfigData(const QByteArray& Data)
{
    if (FMode != tmConfigDownload)
        return;
    const qsizetype searched = FConfigBuffer.size();
    FConfigBuffer += Data;
    const qsizetype at = vorlo::FindMarkerInNewBytes(FConfigBuffer, searched, vorlo::kConfigDownloadMarker);
    if (at < 0)
        return;
    FConfigBuffer.truncate(at);
    if (FConfigReadBack) {
        // The upload compares these bytes; it goes on in its own mode.
        FConfigReadBack = false;
        FMode = tmConfigUpload;
        return;
    }
    memConfigIni->appendPlainText(vorlo::ConfigEditorText(FConfigBuffer));
    FConfigBuffer.clear();
    FMode = tmIdle;
    SetStatus(QStringLiteral("Waiting for Command"), QString());
}

void TfrmVorloUSBTest::btnSetConfigClick()
{
    FMode = tmConfigUpload;
    UpdateControls(false);
    const QString trimmed = vorlo::TrimControl(EditorText(memConfigIni));
    if (trimmed != EditorText(memConfigIni))
        memConfigIni->setPlainText(trimmed);

    const auto prompt = [this] { return vorlo::TextToBytes(edtShellPrompt->text()); };
    const auto send = [this, &prompt](const QByteArray& command, int factor) {
        SendSerialCommand(command);
        WaitForSerialText(prompt(), factor);
    };
    const QByteArray config = vorlo::kConfigFile;
    const QByteArray temp = vorlo::kConfigTempFile;
    const QByteArray backup = vorlo::kConfigBackupFile;

    SetStatus(kConfigIni, QStringLiteral("Mounting disks Read/Write (Could take a while)"));
    send("rw", 1);
    send("rwm", 2);
    SendSerialCommand("rm " + temp);
    SetStatus(kConfigIni, QStringLiteral("Init Write"));
    WaitForSerialText(prompt(), 1);

    // The editor stays editable: the count is fixed now, each line is read
    // when its turn comes, and what was typed is what the read-back must show.
    const int count = trimmed.isEmpty() ? 0 : memConfigIni->document()->blockCount();
    QList<QByteArray> written;
    for (int i = 1; i <= count; ++i) {
        const int now = memConfigIni->document()->blockCount();
        SetStatus(kConfigIni, QStringLiteral("Writing Line %1 / %2 to temp file").arg(i).arg(now));
        if (i > memConfigIni->document()->blockCount())
            break; // the user has shortened the text meanwhile
        const QByteArray line = vorlo::TextToBytes(memConfigIni->document()->findBlockByNumber(i - 1).text());
        send(vorlo::ConfigLineCommand(line), 1);
        written.append(line);
    }

    // Why config.ini stays as it was, for the status bar; empty once replaced
    // or when the user said no.
    QString notReplaced;
    if (written.isEmpty()) {
        notReplaced = QStringLiteral("Editor empty: config.ini not replaced");
    } else {
        // Read the copy back before anything may replace config.ini: a line
        // the player's echo does not write as it stands ("-n", "-e"), a line
        // the console cut, or a lost command shows up here.
        FConfigBuffer.clear();
        FConfigReadBack = true;
        if (!Closing())
            FMode = tmConfigDownload;
        SendSerialCommand(vorlo::CatToUsbCommand(temp));
        SetStatus(kConfigIni, QStringLiteral("Checking temp file"));
        WaitForSerialText(prompt(), 1);
        send("echo \"" + QByteArray(vorlo::kConfigDownloadMarker) + "\" > /dev/usb", 1);
        WaitForReplies(tmConfigDownload);
        const bool arrived = !FConfigReadBack && FMode == tmConfigUpload;
        FConfigReadBack = false;
        if (FMode == tmConfigDownload)
            FMode = tmConfigUpload;
        const QByteArray readBack = FConfigBuffer;
        FConfigBuffer.clear();
        if (Closing())
            throw EOperationAborted("window closed");

        const int differing = arrived ? vorlo::FirstDifferingLine(written, readBack) : 0;
        if (!arrived) {
            notReplaced = QStringLiteral("No read-back: config.ini not replaced");
            Dialogs().MessageBox(this, QStringLiteral("Error"),
                                 QStringLiteral("The temporary copy ") + vorlo::BytesToText(temp)
                                     + QStringLiteral(" did not come back over USB, so it could not be checked.\n\n"
                                                      "config.ini was not replaced."),
                                 TMsgIcon::Error, { TMsgButton::OK });
        } else if (differing > 0) {
            notReplaced = QStringLiteral("Temp file differs: config.ini not replaced");
            Dialogs().MessageBox(this, QStringLiteral("Error"),
                                 QStringLiteral("The temporary copy ") + vorlo::BytesToText(temp)
                                     + QStringLiteral(" does not match the editor at line %1.\n\n"
                                                      "config.ini was not replaced.\n\n"
                                                      "The player's echo does not write some lines as they stand "
                                                      "(a line \"-n\" or \"-e\", for example).")
                                           .arg(differing),
                                 TMsgIcon::Error, { TMsgButton::OK });
        } else if (vorlo::Confirm(this, QStringLiteral("Are you sure you want to replace the config.ini with the new version?"))) {
            SetStatus(kConfigIni, QStringLiteral("Replacing config.ini"));
            send("rm " + backup, 1);
            // Copied, not moved: config.ini exists after every command, so a
            // sequence cut short (the serial port lost, the window closed)
            // never leaves the player without it.
            send("cp " + config + ' ' + backup, 1);
            send("cp " + temp + ' ' + config, 1);
        }
    }

    SetStatus(kConfigIni, QStringLiteral("Mounting disks Read Only"));
    send("ro", 1);
    send("rom", 1);
    if (!Closing())
        FMode = tmIdle;
    if (notReplaced.isEmpty())
        SetStatus(QStringLiteral("Waiting for Command"), QString());
    else
        SetStatus(kConfigIni, notReplaced);
    UpdateControls(VorloUSB->Connected());
}
