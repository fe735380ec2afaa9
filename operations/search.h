#pragma once
// The title search's reply: the grep lines of tag files, up to "File List
// Finished", which fill the file list. The search and the tag file of one
// item (FindFile) collect it.

#include "operations/markerreply.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class TFileListModel;

namespace vorlo {

// The bytes a title shown as Text can have in a tag file, in the two forms
// the tool reads (playertext.h): ASCII text has one form, its own bytes;
// other text its Windows-1252 bytes (the tool's own table; left out when a
// character has no byte there) and its UTF-8 bytes.
QList<QByteArray> SearchTextForms(const QString& Text);

// One grep of a search and what the status bar says while it runs.
struct TSearchCommand {
    QByteArray Line;
    QString Detail;
    bool operator==(const TSearchCommand&) const = default;
};

// The greps of a search for Text, in the order they are typed: per disk,
// first drive0, one per form of SearchTextForms, each in the one form
//   grep -i "title=S" /driveN/fids/*1 > /dev/usb
// with the form's bytes escaped for the double quotes (shellwords.h), so
// nothing in the text can change what the command does. ASCII text gives
// one grep per disk, whose status reads "Drive0 (Could take a while)"; with
// two forms the status names the form too.
QList<TSearchCommand> SearchCommands(const QString& Text);

// How a search ended, for the status bar's detail: "35 found", "nothing found".
QString SearchOutcome(int Found);

// The search's reply, which fills FileList once complete. OncePerLine: a
// reply line that came before is left out, for a search that asks for each
// form of its text and could find a line twice.
std::shared_ptr<TMarkerCollector> FileListReply(TFileListModel& FileList, bool OncePerLine = false);

} // namespace vorlo
