// One player file by its path, for the command line's get and config get:
// the title from the item's tag file when it has one, then the size query of
// that one path on both disks, which gives its size and the disk it lies on.
// The list then holds that one entry, as after a search that found only it.

#include "operations/filesizes.h"
#include "operations/listing.h"
#include "operations/search.h"
#include "session/filelistmodel.h"
#include "session/operation.h"
#include "session/session.h"

namespace {

void RunFindFile(const TOperation& Op, const QByteArray& Path)
{
    Op.FileList.Clear();
    // The tag file's reply fills the list as a search's does.
    const QByteArray grep = vorlo::TagFileGrepCommand(Path);
    if (!grep.isEmpty()) {
        TMarkerReply title;
        title.Action = QStringLiteral("Finding");
        title.Mode = tmFileList;
        title.Start = vorlo::kFileListStart;
        title.StartDetail = QStringLiteral("Title");
        title.Commands = { { grep, QStringLiteral("Title") } };
        if (!vorlo::RunMarkerReply(Op, title, vorlo::FileListReply(Op.FileList))) {
            Op.EndStopped(title.Action);
            return;
        }
    }

    // A tag file on both disks lists the item twice; a file without one is
    // listed under its name alone.
    TFileEntry entry;
    if (Op.FileList.Count() > 0) {
        entry = Op.FileList.Entry(0);
    } else {
        entry.Fid = Path.mid(Path.lastIndexOf('/') + 1);
        entry.Size = QByteArrayLiteral("TBA");
        entry.Path = Path;
    }
    Op.FileList.Clear();
    Op.FileList.Add(std::move(entry));
    vorlo::QueryFileSizes(Op);
}

} // namespace

bool TVorloSession::FindFile(const QByteArray& Path)
{
    return RunOperation(TOperationGate::ofDeviceOperation, [&Path](const TOperation& Op) {
        RunFindFile(Op, Path);
    });
}
