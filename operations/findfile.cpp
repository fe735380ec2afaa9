// One player file by its path, for the command line's get and config get:
// the title from the item's tag file when it has one, then the size query of
// that one path on both disks, which gives its size and the disk it lies on.
// The list then holds that one entry, as after a search that found only it.

#include "session/session.h"

#include "operations/listing.h"
#include "platform/bytes.h"
#include "session/filelistmodel.h"

bool TVorloSession::FindFile(const QByteArray& Path)
{
    const TOperationScope operation(*this, ofCancellable | ofNeedsUsb);
    if (operation.Refused())
        return false;
    FileList->Clear();
    const QString finding = QStringLiteral("Finding");

    // The tag file's reply fills the list as a search's does.
    const QByteArray grep = vorlo::TagFileGrepCommand(Path);
    if (!grep.isEmpty()) {
        FMode = tmFileList;
        FFileListBuffer.clear();
        const bool listed = Step("echo \"" + QByteArray(vorlo::kFileListStart) + "\" > /dev/usb", finding,
                                 QStringLiteral("Title"), 1)
            && Step(grep, finding, QStringLiteral("Title"), 1)
            && Step("echo \"" + QByteArray(vorlo::kFileListFinished) + "\" > /dev/usb", finding,
                    QStringLiteral("Finishing"), 1)
            && GoOn(WaitForReplies(tmFileList));
        if (!listed && StoppedEarly()) {
            EndStopped(finding);
            return true;
        }
    }

    // A tag file on both disks lists the item twice; a file without one is
    // listed under its name alone.
    TFileEntry entry;
    if (FileList->Count() > 0) {
        entry = FileList->Entry(0);
    } else {
        entry.Fid = Path.mid(Path.lastIndexOf('/') + 1);
        entry.Size = QByteArrayLiteral("TBA");
        entry.Path = Path;
    }
    FileList->Clear();
    FileList->Add(std::move(entry));
    RunFileSizes();
    return true;
}
