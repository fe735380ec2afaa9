// config.ini on the Config.ini page: fetched over USB into the editor, and
// written back line by line into a temporary copy on the player, which is read
// back and compared before it may replace the file. config.ini exists at every
// step of the replacement, wherever the sequence stops, and the disks end
// read-only whatever happened.

#include "session/session.h"

#include "operations/transfer.h"
#include "platform/bytes.h"

namespace {

const QString kConfigIni = QStringLiteral("Config ini");

QByteArray ConfigMarkerCommand()
{
    return "echo \"" + QByteArray(vorlo::kConfigDownloadMarker) + "\" > /dev/usb";
}

} // namespace

bool TVorloSession::GetConfigIni()
{
    const TOperationScope operation(*this, ofCancellable | ofNeedsUsb);
    if (operation.Refused())
        return false;
    FView.SetConfigText(QString());
    FConfigBuffer.clear();
    FConfigReadBack = false;
    FMode = tmConfigDownload;

    // The prompt can come before the last USB bytes: the marker is awaited,
    // so the editor is filled when the controls are decided ("Set Config").
    const bool replied = CatStep("cat " + QByteArray(vorlo::kConfigFile) + " > /dev/usb", kConfigIni,
                                 QStringLiteral("Downloading"))
        && Step(ConfigMarkerCommand(), kConfigIni, QStringLiteral("Finishing"), 1)
        && GoOn(WaitForReplies(tmConfigDownload));
    if (!replied) {
        EndStopped(kConfigIni);
        return true;
    }
    if (FMode != tmConfigDownload)
        SetStatus(QStringLiteral("Waiting for Command"), QString()); // also when it came before "Finishing"
    else
        SetStatus(kConfigIni, QStringLiteral("No reply over USB"));
    return true;
}

void TVorloSession::HandleConfigData(const QByteArray& Data)
{
    if (FMode != tmConfigDownload)
        return;
    const qsizetype searched = FConfigBuffer.size();
    FConfigBuffer += Data;
    const qsizetype at = vorlo::FindInNewBytes(FConfigBuffer, searched, vorlo::kConfigDownloadMarker);
    if (at < 0)
        return;
    FConfigBuffer.truncate(at);
    if (FConfigReadBack) {
        // The upload compares these bytes; it goes on in its own mode.
        FConfigReadBack = false;
        FMode = tmConfigUpload;
        return;
    }
    FView.AppendConfigText(vorlo::ConfigEditorText(FConfigBuffer));
    FConfigBuffer.clear();
    FMode = tmIdle;
    SetStatus(QStringLiteral("Waiting for Command"), QString());
}

bool TVorloSession::SetConfig()
{
    const TOperationScope operation(*this, ofCancellable | ofNeedsUsb);
    if (operation.Refused())
        return false;
    FMode = tmConfigUpload;
    const QString trimmed = vorlo::TrimControl(FView.ConfigText());
    if (trimmed != FView.ConfigText())
        FView.SetConfigText(trimmed);

    const QByteArray config = vorlo::kConfigFile;
    const QByteArray temp = vorlo::kConfigTempFile;
    const QByteArray backup = vorlo::kConfigBackupFile;

    // From "rw" on the disks may be writable: whatever happens after it, they
    // are made read-only again below.
    SetStatus(kConfigIni, QStringLiteral("Mounting disks Read/Write (Could take a while)"));
    bool going = Command("rw", 1) && Command("rwm", 2)
        && Step("rm " + temp, kConfigIni, QStringLiteral("Init Write"), 1);

    // The editor stays editable: the count is fixed now, each line is read
    // when its turn comes, and what was typed is what the read-back must show.
    const int count = trimmed.isEmpty() ? 0 : FView.ConfigLineCount();
    QList<QByteArray> written;
    for (int i = 1; going && i <= count; ++i) {
        const int now = FView.ConfigLineCount();
        SetStatus(kConfigIni, QStringLiteral("Writing Line %1 / %2 to temp file").arg(i).arg(now));
        if (i > now)
            break; // the user has shortened the text meanwhile
        const QByteArray line = vorlo::TextToBytes(FView.ConfigLine(i - 1));
        written.append(line);
        going = Command(vorlo::ConfigLineCommand(line), 1);
    }

    // Why config.ini stays as it was, for the status bar; empty once replaced
    // or when the user said no.
    QString notReplaced;
    if (going && written.isEmpty()) {
        notReplaced = QStringLiteral("Editor empty: config.ini not replaced");
    } else if (going) {
        // Read the copy back before anything may replace config.ini: a line
        // the player's echo does not write as it stands ("-n", "-e"), a line
        // the console cut, or a lost command shows up here.
        QByteArray readBack;
        const bool arrived = ReadBackTempFile(readBack);
        going = !StoppedEarly();
        const int differing = arrived ? vorlo::FirstDifferingLine(written, readBack) : 0;
        if (!going) {
        } else if (!arrived) {
            notReplaced = QStringLiteral("No read-back: config.ini not replaced");
            FView.MessageBox(QStringLiteral("Error"),
                             QStringLiteral("The temporary copy ") + vorlo::BytesToText(temp)
                                 + QStringLiteral(" did not come back over USB, so it could not be checked.\n\n"
                                                  "config.ini was not replaced."),
                             TMsgIcon::Error, { TMsgButton::OK });
        } else if (differing > 0) {
            notReplaced = QStringLiteral("Temp file differs: config.ini not replaced");
            FView.MessageBox(QStringLiteral("Error"),
                             QStringLiteral("The temporary copy ") + vorlo::BytesToText(temp)
                                 + QStringLiteral(" does not match the editor at line %1.\n\n"
                                                  "config.ini was not replaced.\n\n"
                                                  "The player's echo does not write some lines as they stand "
                                                  "(a line \"-n\" or \"-e\", for example).")
                                       .arg(differing),
                             TMsgIcon::Error, { TMsgButton::OK });
        } else if (FView.Confirm(QStringLiteral("Are you sure you want to replace the config.ini with the new version?"))) {
            SetStatus(kConfigIni, QStringLiteral("Replacing config.ini"));
            // Copied, not moved: config.ini exists after every command, so a
            // sequence cut short (the serial port lost, the window closed)
            // never leaves the player without it.
            going = Command("rm " + backup, 1) && Command("cp " + config + ' ' + backup, 1)
                && Command("cp " + temp + ' ' + config, 1);
        }
    }

    if (CanCleanUp()) {
        SetStatus(kConfigIni, QStringLiteral("Mounting disks Read Only"));
        SoundStep("ro", 1);
        SoundStep("rom", 1);
    }
    if (StoppedEarly()) {
        EndStopped(kConfigIni);
        return true;
    }
    FMode = tmIdle;
    if (notReplaced.isEmpty())
        SetStatus(QStringLiteral("Waiting for Command"), QString());
    else
        SetStatus(kConfigIni, notReplaced);
    return true;
}

bool TVorloSession::ReadBackTempFile(QByteArray& ReadBack)
{
    FConfigBuffer.clear();
    FConfigReadBack = true;
    FMode = tmConfigDownload;
    const bool asked = CatStep(vorlo::CatToUsbCommand(vorlo::kConfigTempFile), kConfigIni,
                               QStringLiteral("Checking temp file"))
        && Command(ConfigMarkerCommand(), 1) && GoOn(WaitForReplies(tmConfigDownload));
    const bool arrived = asked && !FConfigReadBack && FMode == tmConfigUpload;
    FConfigReadBack = false;
    if (FMode == tmConfigDownload)
        FMode = tmConfigUpload;
    ReadBack = FConfigBuffer;
    FConfigBuffer.clear();
    return arrived;
}
