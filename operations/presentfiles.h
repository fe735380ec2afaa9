#pragma once
// Which files of a run stand complete in the chosen folder already, under
// whatever extension: a run into an older backup skips them, whether it was
// made with the audio type at the end of each name or without.

#include "operations/namepattern.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vorlo {

// The name of a complete copy of Base among the files of Folder: a regular
// file of Size bytes named Base itself or Base, "." and an extension (one
// word without a dot that is not "part"). Base itself first, then the others
// in sorted order; empty when there is none, or when Size is below 0. A name
// in Others (the Bases of the run's other items in that folder: an item
// titled "Song.flac" saved without {ext}) is never taken for it.
QString FindCompleteFile(const QString& Folder, const QString& Base, qint64 Size, const QSet<QString>& Others = {});

// For each item of a run, the path (relative to Root, as TLocalName's paths)
// of its complete copy, or an empty text. Names and Sizes are the run's, in
// the same order; each folder is read once.
QStringList CompleteFiles(const QString& Root, const QList<TLocalName>& Names, const QList<qint64>& Sizes);

} // namespace vorlo
