#pragma once
// The title search's reply: the grep lines of tag files, up to "File List
// Finished", which fill the file list. The search and the tag file of one
// item (FindFile) collect it.

#include "operations/markerreply.h"

#include <QString>

#include <memory>

class TFileListModel;

namespace vorlo {

// How a search ended, for the status bar's detail: "35 found", "nothing found".
QString SearchOutcome(int Found);

std::shared_ptr<TMarkerCollector> FileListReply(TFileListModel& FileList);

} // namespace vorlo
