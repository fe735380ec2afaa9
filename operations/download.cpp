// The file download: one list entry into a local file the user chooses in
// the Save dialog, proposed under the entry's title, with its progress in the
// status bar and a bar of its own.

#include "operations/filetransfer.h"
#include "operations/transfer.h"
#include "session/filelistmodel.h"
#include "session/operation.h"
#include "session/session.h"

bool TVorloSession::GetSelected(const TFileEntry& Entry)
{
    return RunOperation(TOperationGate::ofDeviceOperation, [&Entry](const TOperation& Op) {
        const QString proposal = vorlo::SafeFileName(TFileListModel::ShownTitle(Entry));
        vorlo::DownloadFile(Op, Entry.Path, vorlo::DecimalOrZero(Entry.Size),
                            std::make_shared<TFileTransfer>(Op.View, SingleFileReporter(Op.View), proposal, false));
    });
}
