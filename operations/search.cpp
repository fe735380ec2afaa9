// Title search: greps the tag files of both disks for a text in their title
// lines; the matches come back over USB and fill the file list.

#include "app/dialogs.h"
#include "app/filelistmodel.h"
#include "app/frmVorloUSBTestUnit.h"
#include "operations/listing.h"
#include "operations/shellwords.h"
#include "platform/bytes.h"
#include "usb/comVorloUSB.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

void TfrmVorloUSBTest::btnSearchClick()
{
    if (!chkCommandMode->isChecked()) {
        vorlo::ShowMessage(this, QStringLiteral("Must be in command mode first..."));
        return;
    }
    UpdateControls(false);
    FileList->Clear();
    FMode = tmFileList;
    FFileListBuffer.clear();
    const QByteArray S = vorlo::EscapeForDoubleQuotes(vorlo::TextToBytes(edtSearchFor->text()));
    const auto prompt = [this] { return vorlo::TextToBytes(edtShellPrompt->text()); };

    SendSerialCommand(QByteArrayLiteral("echo \"File List Start\" > /dev/usb"));
    SetStatus(QStringLiteral("Searching"), QStringLiteral("Init"));
    WaitForSerialText(prompt(), 1);

    SendSerialCommand("grep -i \"title=" + S + "\" /drive0/fids/*1 > /dev/usb");
    SetStatus(QStringLiteral("Searching"), QStringLiteral("Drive0 (Could take a while)"));
    WaitForSerialText(prompt(), 2);

    SendSerialCommand("grep -i \"title=" + S + "\" /drive1/fids/*1 > /dev/usb");
    SetStatus(QStringLiteral("Searching"), QStringLiteral("Drive1 (Could take a while)"));
    WaitForSerialText(prompt(), 2);

    SendSerialCommand(QByteArrayLiteral("echo \"File List Finished\" > /dev/usb"));
    SetStatus(QStringLiteral("Searching"), QStringLiteral("Finishing"));
    WaitForSerialText(prompt(), 1);
    // The prompt travels on the console, the marker over USB: the prompt can
    // come first, and the size query below needs the filled list.
    WaitForReplies(tmFileList);

    UpdateControls(VorloUSB->Connected());
    SetStatus(QStringLiteral("Waiting for Command"), QString());

    if (FileList->Count() > 0 && btnGetFileSizes->isEnabled())
        btnGetFileSizesClick();
}

void TfrmVorloUSBTest::HandleFileListData(const QByteArray& Data)
{
    if (FMode != tmFileList)
        return;
    const qsizetype searched = FFileListBuffer.size();
    FFileListBuffer.append(vorlo::LineFeedsToCrLf(Data));
    if (!vorlo::MarkerArrived(FFileListBuffer, searched, QByteArray(vorlo::kFileListFinished)))
        return;
    FMode = tmIdle;
    std::vector<TFileEntry> entries = vorlo::ParseFileList(FFileListBuffer);
    FileList->BeginUpdate();
    for (TFileEntry& entry : entries)
        FileList->Add(std::move(entry));
    FileList->EndUpdate();
}
