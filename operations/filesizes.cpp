// Size query: asks the player for an "ls -lQ" line of every listed path on
// both disks; the lines come back over USB and give each entry its size and
// the disk it really lies on.

#include "app/filelistmodel.h"
#include "app/frmVorloUSBTestUnit.h"
#include "operations/listing.h"
#include "platform/bytes.h"
#include "usb/comVorloUSB.h"

#include <QLineEdit>
#include <QPushButton>

void TfrmVorloUSBTest::btnGetFileSizesClick()
{
    if (!btnGetFileSizes->isEnabled())
        return;
    UpdateControls(false);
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
        UpdateControls(VorloUSB->Connected());
        return;
    }
    const auto prompt = [this] { return vorlo::TextToBytes(edtShellPrompt->text()); };

    SendSerialCommand(QByteArrayLiteral("echo \"File Size Start\" > /dev/usb"));
    SetStatus(QStringLiteral("Getting Sizes"), QStringLiteral("Init"));
    WaitForSerialText(prompt(), 1);

    for (const QByteArray& command : commands.Drive0) {
        SendSerialCommand(command);
        SetStatus(QStringLiteral("Getting Sizes"), QStringLiteral("Drive0"));
        WaitForSerialText(prompt(), 1);
    }
    for (const QByteArray& command : commands.Drive1) {
        SendSerialCommand(command);
        SetStatus(QStringLiteral("Getting Sizes"), QStringLiteral("Drive1"));
        WaitForSerialText(prompt(), 1);
    }

    SendSerialCommand(QByteArrayLiteral("echo \"File Size Finished\" > /dev/usb"));
    SetStatus(QStringLiteral("Getting Sizes"), QStringLiteral("Finishing"));
    WaitForSerialText(prompt(), 1);
    WaitForReplies(tmFileSizes);

    UpdateControls(VorloUSB->Connected());
    SetStatus(QStringLiteral("Waiting for Command"), QString());
}

void TfrmVorloUSBTest::HandleFileSizeData(const QByteArray& Data)
{
    if (FMode != tmFileSizes)
        return;
    const qsizetype searched = FFileSizeBuffer.size();
    FFileSizeBuffer.append(vorlo::LineFeedsToCrLf(Data));
    if (!vorlo::MarkerArrived(FFileSizeBuffer, searched, QByteArray(vorlo::kFileSizeFinished)))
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
