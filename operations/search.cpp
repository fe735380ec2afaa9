// Title search: greps the tag files of both disks for a text in their title
// lines, in each form the player may hold the text in; the matches come back
// over USB and fill the file list, and a search that found entries goes on to
// ask for their sizes.

#include "operations/search.h"

#include "operations/filesizes.h"
#include "operations/listing.h"
#include "operations/playertext.h"
#include "operations/shellwords.h"
#include "session/connection.h"
#include "session/filelistmodel.h"
#include "session/gate.h"
#include "session/operation.h"
#include "session/session.h"

#include <QStringList>

namespace {

void RunSearch(const TOperation& Op, const QString& Text)
{
    Op.FileList.Clear();
    TMarkerReply search;
    search.Action = QStringLiteral("Searching");
    search.Mode = tmFileList;
    search.Start = vorlo::kFileListStart;
    const QList<vorlo::TSearchCommand> commands = vorlo::SearchCommands(Text);
    for (const vorlo::TSearchCommand& command : commands)
        search.Commands.append({ command.Line, command.Detail, 2 });
    // Two greps a disk could both find a line: each match is listed once.
    const bool severalForms = commands.size() > 2;
    // The size query below needs the filled list: the closing marker is
    // awaited, not only the last prompt.
    if (!vorlo::RunMarkerReply(Op, search, vorlo::FileListReply(Op.FileList, severalForms))) {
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

QList<QByteArray> SearchTextForms(const QString& Text)
{
    const QByteArray utf8 = Text.toUtf8();
    // ASCII: the same bytes in every form.
    if (utf8.size() == Text.size())
        return { utf8 };
    QList<QByteArray> forms;
    if (const std::optional<QByteArray> windows = Windows1252Bytes(Text))
        forms.append(*windows);
    forms.append(utf8);
    return forms;
}

QList<TSearchCommand> SearchCommands(const QString& Text)
{
    const QList<QByteArray> forms = SearchTextForms(Text);
    // The form of each grep when there are two; the one form needs no name.
    QStringList formNames;
    if (forms.size() > 1)
        formNames = { QStringLiteral(", Windows-1252"), QStringLiteral(", UTF-8") };
    else
        formNames = { QString() };
    QList<TSearchCommand> commands;
    for (const int disk : { 0, 1 }) {
        for (qsizetype form = 0; form < forms.size(); ++form) {
            commands.append({ "grep -i \"title=" + EscapeForDoubleQuotes(forms[form]) + "\" /drive"
                                  + QByteArray::number(disk) + "/fids/*1 > /dev/usb",
                              QStringLiteral("Drive%1%2 (Could take a while)").arg(disk).arg(formNames[form]) });
        }
    }
    return commands;
}

QString SearchOutcome(int Found)
{
    return Found > 0 ? QStringLiteral("%1 found").arg(Found) : QStringLiteral("nothing found");
}

std::shared_ptr<TMarkerCollector> FileListReply(TFileListModel& FileList, bool OncePerLine)
{
    return std::make_shared<TMarkerCollector>(
        kFileListFinished, TMarkerCollector::rfLines,
        [&FileList, OncePerLine](const QByteArray& Reply) { HandleFileListData(FileList, Reply, OncePerLine); });
}

} // namespace vorlo

bool TVorloSession::Search(const QString& Text)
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
