#include "operations/filesizes.h"

#include "operations/listing.h"
#include "session/filelistmodel.h"
#include "session/operation.h"
#include "session/session.h"

namespace vorlo {

void QueryFileSizes(const TOperation& Op)
{
    QList<QByteArray> paths;
    paths.reserve(Op.FileList.Count());
    for (const TFileEntry& entry : Op.FileList.Entries())
        paths.append(entry.Path);
    // Quoted paths, and as many lines per disk as keep each typed line within
    // the console's line limit.
    const TSizeCommands commands = BuildSizeCommands(paths);
    if (commands.Empty()) {
        // Nothing to ask for: nothing is typed, and no earlier reply is awaited any more.
        Op.Replies.Drop(tmIdle);
        return;
    }
    TMarkerReply sizes;
    sizes.Action = QStringLiteral("Getting Sizes");
    sizes.Mode = tmFileSizes;
    sizes.Start = kFileSizeStart;
    for (const QByteArray& command : commands.Drive0)
        sizes.Commands.append({ command, QStringLiteral("Drive0") });
    for (const QByteArray& command : commands.Drive1)
        sizes.Commands.append({ command, QStringLiteral("Drive1") });
    if (!RunMarkerReply(Op, sizes, FileSizeReply(Op.FileList))) {
        Op.EndStopped(sizes.Action);
        return;
    }
    Op.SetStatus(QStringLiteral("Waiting for Command"), QString());
}

std::shared_ptr<TMarkerCollector> FileSizeReply(TFileListModel& FileList)
{
    return std::make_shared<TMarkerCollector>(
        kFileSizeFinished, TMarkerCollector::rfLines,
        [&FileList](const QByteArray& Reply) { HandleFileSizeData(FileList, Reply); });
}

} // namespace vorlo

bool TVorloSession::GetFileSizes()
{
    return RunOperation(TOperationGate::ofDeviceOperation, vorlo::QueryFileSizes);
}
