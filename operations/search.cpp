// Title search: greps the tag files of both disks for a text in their title
// lines; the matches come back over USB and fill the file list, and a search
// that found entries goes on to ask for their sizes.

#include "session/session.h"

#include "operations/listing.h"
#include "operations/shellwords.h"
#include "platform/bytes.h"
#include "platform/comport.h"
#include "session/filelistmodel.h"
#include "usb/comVorloUSB.h"

bool TVorloSession::Search(const QByteArray& Text)
{
    if (Busy())
        return false;
    if (!FCommandMode) {
        FView.ShowMessage(QStringLiteral("Must be in command mode first..."));
        return true;
    }
    const TOperationScope operation(*this, ofCancellable | ofNeedsUsb);
    if (operation.Refused())
        return false;
    FileList->Clear();
    FMode = tmFileList;
    FFileListBuffer.clear();
    const QByteArray S = vorlo::EscapeForDoubleQuotes(Text);
    const QString searching = QStringLiteral("Searching");

    // The prompt travels on the console, the marker over USB: the prompt can
    // come first, and the size query below needs the filled list.
    const bool listed = Step("echo \"" + QByteArray(vorlo::kFileListStart) + "\" > /dev/usb", searching,
                             QStringLiteral("Init"), 1)
        && Step("grep -i \"title=" + S + "\" /drive0/fids/*1 > /dev/usb", searching,
                QStringLiteral("Drive0 (Could take a while)"), 2)
        && Step("grep -i \"title=" + S + "\" /drive1/fids/*1 > /dev/usb", searching,
                QStringLiteral("Drive1 (Could take a while)"), 2)
        && Step("echo \"" + QByteArray(vorlo::kFileListFinished) + "\" > /dev/usb", searching,
                QStringLiteral("Finishing"), 1)
        && GoOn(WaitForReplies(tmFileList));
    if (!listed && StoppedEarly()) {
        EndStopped(searching);
        return true;
    }
    SetStatus(QStringLiteral("Waiting for Command"), QString());

    if (FileList->Count() > 0 && VorloUSB->Connected() && ComPort->Connected() && FCommandMode)
        RunFileSizes();
    return true;
}

void TVorloSession::HandleFileListData(const QByteArray& Data)
{
    if (FMode != tmFileList)
        return;
    const qsizetype searched = FFileListBuffer.size();
    FFileListBuffer.append(vorlo::LineFeedsToCrLf(Data));
    if (vorlo::FindInNewBytes(FFileListBuffer, searched, vorlo::kFileListFinished) < 0)
        return;
    FMode = tmIdle;
    std::vector<TFileEntry> entries = vorlo::ParseFileList(FFileListBuffer);
    FileList->BeginUpdate();
    for (TFileEntry& entry : entries)
        FileList->Add(std::move(entry));
    FileList->EndUpdate();
}
