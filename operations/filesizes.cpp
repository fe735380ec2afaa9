// Size query: asks the player for an "ls -lQ" line of every listed path on
// both disks; the lines come back over USB and give each entry its size and
// the disk it really lies on.

#include "session/session.h"

#include "operations/listing.h"
#include "platform/bytes.h"
#include "session/filelistmodel.h"

bool TVorloSession::GetFileSizes()
{
    const TOperationScope operation(*this, ofCancellable | ofNeedsUsb);
    if (operation.Refused())
        return false;
    RunFileSizes();
    return true;
}

void TVorloSession::RunFileSizes()
{
    QList<QByteArray> paths;
    paths.reserve(FileList->Count());
    for (const TFileEntry& entry : FileList->Entries())
        paths.append(entry.Path);
    // Quoted paths, and as many lines per disk as keep each typed line within
    // the console's line limit.
    const vorlo::TSizeCommands commands = vorlo::BuildSizeCommands(paths);
    FFileSizeBuffer.clear();
    FMode = tmFileSizes;
    if (commands.Empty()) {
        FMode = tmIdle;
        return;
    }
    const QString sizes = QStringLiteral("Getting Sizes");

    bool sized = Step("echo \"" + QByteArray(vorlo::kFileSizeStart) + "\" > /dev/usb", sizes, QStringLiteral("Init"), 1);
    for (const QByteArray& command : commands.Drive0)
        sized = sized && Step(command, sizes, QStringLiteral("Drive0"), 1);
    for (const QByteArray& command : commands.Drive1)
        sized = sized && Step(command, sizes, QStringLiteral("Drive1"), 1);
    sized = sized
        && Step("echo \"" + QByteArray(vorlo::kFileSizeFinished) + "\" > /dev/usb", sizes, QStringLiteral("Finishing"), 1)
        && GoOn(WaitForReplies(tmFileSizes));
    if (!sized && StoppedEarly()) {
        EndStopped(sizes);
        return;
    }
    SetStatus(QStringLiteral("Waiting for Command"), QString());
}

void TVorloSession::HandleFileSizeData(const QByteArray& Data)
{
    if (FMode != tmFileSizes)
        return;
    const qsizetype searched = FFileSizeBuffer.size();
    FFileSizeBuffer.append(vorlo::LineFeedsToCrLf(Data));
    if (vorlo::FindInNewBytes(FFileSizeBuffer, searched, vorlo::kFileSizeFinished) < 0)
        return;
    FMode = tmIdle;
    const std::vector<vorlo::TListingLine> listings = vorlo::ParseListing(FFileSizeBuffer);
    FileList->BeginEdit();
    // A file on both disks is updated twice, the second disk's line last.
    for (const vorlo::TListingLine& listing : listings) {
        const int row = FileList->FindCaption(listing.Name);
        if (row >= 0)
            FileList->SetSizeAndPath(row, listing.Size, listing.Path);
    }
    FileList->EndEdit();
}
