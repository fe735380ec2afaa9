#pragma once
// The size query: an "ls -lQ" line of every listed path on both disks, which
// gives each entry its size and the disk it really lies on. The Get File
// Sizes button runs it, and so do a search that found entries and FindFile.

#include "operations/markerreply.h"

#include <memory>

class TFileListModel;
struct TOperation;

namespace vorlo {

// Asks for the sizes of every listed entry, inside a running operation.
void QueryFileSizes(const TOperation& Op);

// The size query's reply, up to "File Size Finished": it fills in the sizes and paths.
std::shared_ptr<TMarkerCollector> FileSizeReply(TFileListModel& FileList);

} // namespace vorlo
