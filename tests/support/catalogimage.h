#pragma once
// What a catalogue of a player image must hold, read from the image's files
// themselves rather than through any command or reply, so a test can hold the
// catalogue the tool builds against it.

#include "operations/catalog.h"

#include <QString>

#include <ostream>
#include <vector>

namespace vorlo {

// Failure messages show entries as text.
void PrintTo(const TCatalogEntry& Entry, std::ostream* Out);

} // namespace vorlo

namespace vorlo::test {

// An entry of the catalogue with the path its disk and Fid give.
TCatalogEntry CatalogEntry(int Disk, const QByteArray& Fid, std::optional<qint64> Size, QList<TCatalogTag> Tags = {});

// Every audio file ("...0") of IMAGE/drive0/fids and IMAGE/drive1/fids with
// its size and the key=value lines of its tag file ("...1", its own disk's or
// else the other disk's), and every tag file whose audio is on neither disk;
// sorted as ParseCatalog sorts. A tag file's lines end at line feeds; a
// carriage return before one is no part of the value, and a line without
// "=" is no tag. Names beginning with "." are left out, as the shell's
// patterns leave them out.
std::vector<TCatalogEntry> ImageCatalog(const QString& Image);

} // namespace vorlo::test
