// config.ini on the Config.ini page: fetched over USB into the editor, and
// written back line by line into a temporary copy on the player, which is read
// back and compared before it may replace the file. config.ini exists at every
// step of the replacement, wherever the sequence stops, and the disks end
// read-only whatever happened.

#include "operations/markerreply.h"
#include "operations/transfer.h"
#include "platform/bytes.h"
#include "session/operation.h"
#include "session/session.h"
#include "session/steps.h"

namespace {

const QString kConfigIni = QStringLiteral("Config ini");

// config.ini's reply, complete: the file's text becomes the editor's.
void HandleConfigData(TSessionView& View, const QByteArray& Data)
{
    View.AppendConfigText(vorlo::ConfigEditorText(Data));
    View.ShowStatus(QStringLiteral("Waiting for Command"), QString());
}

// config.ini, or its temporary copy, sent over USB by CatLine and closed by the marker.
TMarkerReply ConfigCat(const QByteArray& CatLine, const QString& Detail)
{
    TMarkerReply cat;
    cat.Action = kConfigIni;
    cat.Mode = tmConfigDownload;
    cat.Commands = { { CatLine, Detail, 1, true } };
    return cat;
}

void RunGetConfigIni(const TOperation& Op)
{
    Op.View.SetConfigText(QString());
    const TMarkerReply config
        = ConfigCat("cat " + QByteArray(vorlo::kConfigFile) + " > /dev/usb", QStringLiteral("Downloading"));
    // A reply that comes after the operation stopped waiting for it still fills the editor.
    const auto reply = std::make_shared<TMarkerCollector>(
        vorlo::kConfigDownloadMarker, TMarkerCollector::rfBytes,
        [&View = Op.View](const QByteArray& Data) { HandleConfigData(View, Data); });
    // The prompt can come before the last USB bytes: the marker is awaited,
    // so the editor is filled when the controls are decided ("Set Config").
    if (!vorlo::RunMarkerReply(Op, config, reply)) {
        Op.EndStopped(kConfigIni);
        return;
    }
    if (reply->Complete())
        Op.SetStatus(QStringLiteral("Waiting for Command"), QString()); // also when it came before "Finishing"
    else
        Op.SetStatus(kConfigIni, QStringLiteral("No reply over USB"));
}

// Mounts the disks writable and writes the editor's lines into the temporary
// copy; Written gets each line as it was typed. False once the operation stopped.
bool WriteTempCopy(const TOperation& Op, const QString& Trimmed, QList<QByteArray>& Written)
{
    // From "rw" on the disks may be writable: whatever happens after it, they
    // are made read-only again.
    Op.SetStatus(kConfigIni, QStringLiteral("Mounting disks Read/Write (Could take a while)"));
    TConsoleSteps& steps = Op.Steps;
    bool going = steps.Command("rw", 1) && steps.Command("rwm", 2)
        && steps.Step("rm " + QByteArray(vorlo::kConfigTempFile), kConfigIni, QStringLiteral("Init Write"), 1);
    // The editor stays editable: the count is fixed now, each line is read
    // when its turn comes, and what was typed is what the read-back must show.
    const int count = Trimmed.isEmpty() ? 0 : Op.View.ConfigLineCount();
    for (int i = 1; going && i <= count; ++i) {
        const int now = Op.View.ConfigLineCount();
        Op.SetStatus(kConfigIni, QStringLiteral("Writing Line %1 / %2 to temp file").arg(i).arg(now));
        if (i > now)
            break; // the user has shortened the text meanwhile
        const QByteArray line = vorlo::TextToBytes(Op.View.ConfigLine(i - 1));
        Written.append(line);
        going = steps.Command(vorlo::ConfigLineCommand(line), 1);
    }
    return going;
}

// Reads the temporary copy back over USB; false when it did not arrive.
bool ReadBackTempFile(const TOperation& Op, QByteArray& ReadBack)
{
    TMarkerReply readBack
        = ConfigCat(vorlo::CatToUsbCommand(vorlo::kConfigTempFile), QStringLiteral("Checking temp file"));
    // The upload goes on in its own mode once the copy is in.
    readBack.Then = tmConfigUpload;
    readBack.FinishDetail = QString();
    const auto reply = std::make_shared<TMarkerCollector>(vorlo::kConfigDownloadMarker, TMarkerCollector::rfBytes);
    const bool asked = vorlo::RunMarkerReply(Op, readBack, reply);
    if (!reply->Complete())
        Op.Replies.Drop(tmConfigUpload);
    ReadBack = reply->Reply();
    return asked && reply->Complete();
}

// The error box of a copy that may not replace config.ini: what is wrong with it, and a hint.
void ShowNotReplaced(const TOperation& Op, const QString& Why, const QString& Hint = QString())
{
    Op.View.MessageBox(QStringLiteral("Error"),
                       QStringLiteral("The temporary copy ") + vorlo::BytesToText(vorlo::kConfigTempFile) + Why
                           + QStringLiteral("\n\nconfig.ini was not replaced.") + Hint,
                       TMsgIcon::Error, { TMsgButton::OK });
}

// How an upload ended when nothing stopped it: the status bar's two panels.
struct TUploadEnd {
    QString Action = QStringLiteral("Waiting for Command");
    QString Detail; // empty when the user kept config.ini as it was
};

TUploadEnd NotReplaced(const QString& Why)
{
    return { kConfigIni, Why };
}

// Reads the copy back before anything may replace config.ini: a line the
// player's echo does not write as it stands ("-n", "-e"), a line the console
// cut, or a lost command shows up here. Then asks, and replaces.
TUploadEnd CheckAndReplace(const TOperation& Op, const QList<QByteArray>& Written)
{
    QByteArray readBack;
    const bool arrived = ReadBackTempFile(Op, readBack);
    if (Op.Gate.StoppedEarly())
        return {};
    if (!arrived) {
        ShowNotReplaced(Op, QStringLiteral(" did not come back over USB, so it could not be checked."));
        return NotReplaced(QStringLiteral("No read-back: config.ini not replaced"));
    }
    const int differing = vorlo::FirstDifferingLine(Written, readBack);
    if (differing > 0) {
        ShowNotReplaced(Op, QStringLiteral(" does not match the editor at line %1.").arg(differing),
                        QStringLiteral("\n\nThe player's echo does not write some lines as they stand "
                                       "(a line \"-n\" or \"-e\", for example)."));
        return NotReplaced(QStringLiteral("Temp file differs: config.ini not replaced"));
    }
    if (!Op.View.Confirm(QStringLiteral("Are you sure you want to replace the config.ini with the new version?")))
        return {};
    Op.SetStatus(kConfigIni, QStringLiteral("Replacing config.ini"));
    // Copied, not moved: config.ini exists after every command, so a sequence
    // cut short (the serial port lost, the window closed) never leaves the
    // player without it.
    const QByteArray config = vorlo::kConfigFile;
    const QByteArray temp = vorlo::kConfigTempFile;
    const QByteArray backup = vorlo::kConfigBackupFile;
    if (Op.Steps.Command("rm " + backup, 1) && Op.Steps.Command("cp " + config + ' ' + backup, 1)
        && Op.Steps.Command("cp " + temp + ' ' + config, 1))
        return { QStringLiteral("Waiting for Command"), QStringLiteral("config.ini replaced, old kept as config.ini.old") };
    return {};
}

void RunSetConfig(const TOperation& Op)
{
    Op.Replies.Drop(tmConfigUpload);
    const QString trimmed = vorlo::TrimControl(Op.View.ConfigText());
    if (trimmed != Op.View.ConfigText())
        Op.View.SetConfigText(trimmed);

    QList<QByteArray> written;
    TUploadEnd end;
    if (WriteTempCopy(Op, trimmed, written))
        end = written.isEmpty() ? NotReplaced(QStringLiteral("Editor empty: config.ini not replaced"))
                                : CheckAndReplace(Op, written);

    if (Op.Steps.CanCleanUp()) {
        Op.SetStatus(kConfigIni, QStringLiteral("Mounting disks Read Only"));
        Op.Steps.SoundStep("ro", 1);
        Op.Steps.SoundStep("rom", 1);
    }
    if (Op.Gate.StoppedEarly()) {
        Op.EndStopped(kConfigIni);
        return;
    }
    Op.Replies.Drop(tmIdle);
    Op.SetStatus(end.Action, end.Detail);
}

} // namespace

bool TVorloSession::GetConfigIni()
{
    return RunOperation(TOperationGate::ofDeviceOperation, RunGetConfigIni);
}

bool TVorloSession::SetConfig()
{
    return RunOperation(TOperationGate::ofDeviceOperation, RunSetConfig);
}
