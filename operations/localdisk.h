#pragma once
// A local disk that stops a download, in a person's words: what happened,
// naming the folder, with the system's own reason where it gave one (never
// "Unknown error"); the short reason of the file it cut; and what to do next.
// Plain functions over the kind of failure the file writer reports (localfile.h).

#include "platform/localfile.h"

#include <QString>

namespace vorlo {

// "The disk holding /backup is full: 0 bytes free.", "The folder /backup is
// read-only (Read-only file system)." FreeBytes: what the disk has free
// now, -1 when it does not say.
QString DiskStopText(const TFileError& Error, const QString& Folder, qint64 FreeBytes);

// The reason of the file that was cut: "the disk is full".
QString CutFileReason(const TFileError& Error);

// Why a file did not arrive, in a few words: a cause of the disk as
// CutFileReason says it, another with what was being done ("cannot create
// the file: Is a directory").
QString FailedFileReason(const QString& Doing, const TFileError& Error);

// What to do about it: "Free some space on that disk or choose another folder".
QString DiskStopRemedy(const TFileError& Error);
// After a run of many: "Free some space on that disk or choose another
// folder, then run it again: files already complete are skipped."
QString DiskStopAdvice(const TFileError& Error);

} // namespace vorlo
