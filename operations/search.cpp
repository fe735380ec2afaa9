// Title search: greps the tag files of both disks for a text in their title
// lines; the matches come back over USB and fill the file list, and a search
// that found entries goes on to ask for their sizes.

#include "operations/search.h"

#include "operations/filesizes.h"
#include "operations/listing.h"
#include "operations/shellwords.h"
#include "session/connection.h"
#include "session/filelistmodel.h"
#include "session/gate.h"
#include "session/operation.h"
#include "session/session.h"

namespace {

void RunSearch(const TOperation& Op, const QByteArray& Text)
{
    Op.FileList.Clear();
    const QByteArray S = vorlo::EscapeForDoubleQuotes(Text);
    TMarkerReply search;
    search.Action = QStringLiteral("Searching");
    search.Mode = tmFileList;
    search.Start = vorlo::kFileListStart;
    search.Commands = {
        { "grep -i \"title=" + S + "\" /drive0/fids/*1 > /dev/usb", QStringLiteral("Drive0 (Could take a while)"), 2 },
        { "grep -i \"title=" + S + "\" /drive1/fids/*1 > /dev/usb", QStringLiteral("Drive1 (Could take a while)"), 2 },
    };
    // The size query below needs the filled list: the closing marker is
    // awaited, not only the last prompt.
    if (!vorlo::RunMarkerReply(Op, search, vorlo::FileListReply(Op.FileList))) {
        Op.EndStopped(search.Action);
        return;
    }
    Op.SetStatus(QStringLiteral("Waiting for Command"), QString());
    if (Op.FileList.Count() > 0 && Op.Links.Ready())
        vorlo::QueryFileSizes(Op);
    // Said last, so that the size query's own end does not hide it.
    if (!Op.Gate.StoppedEarly())
        Op.SetStatus(QStringLiteral("Waiting for Command"), vorlo::SearchOutcome(Op.FileList.Count()));
}

} // namespace

namespace vorlo {

QString SearchOutcome(int Found)
{
    return Found > 0 ? QStringLiteral("%1 found").arg(Found) : QStringLiteral("nothing found");
}

std::shared_ptr<TMarkerCollector> FileListReply(TFileListModel& FileList)
{
    return std::make_shared<TMarkerCollector>(
        kFileListFinished, TMarkerCollector::rfLines,
        [&FileList](const QByteArray& Reply) { HandleFileListData(FileList, Reply); });
}

} // namespace vorlo

bool TVorloSession::Search(const QByteArray& Text)
{
    if (Busy())
        return false;
    if (!CommandMode()) {
        FView.ShowMessage(QStringLiteral("Must be in command mode first..."));
        return true;
    }
    return RunOperation(TOperationGate::ofDeviceOperation, [&Text](const TOperation& Op) {
        RunSearch(Op, Text);
    });
}
