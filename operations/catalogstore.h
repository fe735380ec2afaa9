#pragma once
// The last catalogue kept between runs, so a front end can show it at once,
// before any connection: one file in the user's cache folder, replaced whole
// by each save.
//
// The file is text, one record a line:
//
//   vorlo-frim catalog 1
//   read 2026-12-03T10:15:00.123Z
//   entries 2
//   entry /drive0/fids/1a0c70 4194304
//   tag title Blue%20Monday
//   tag artist New%20Order
//   entry /drive1/fids/77aa0 -
//   end
//
// Each entry's path and size ("-" when it has none), then its tags in file
// order. In the path, keys and values every byte of code 32 or less, "%" and
// DEL are written as %XX (two hex digits); all other bytes are the player's
// own, so every byte value makes the round trip. The disk and the Fid are read
// from the path. "entries" and "end" tell a whole file from a cut one.

#include "operations/catalog.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace vorlo {

struct TSavedCatalog {
    QDateTime ReadAt; // when the player was asked, in UTC to the millisecond
    std::vector<TCatalogEntry> Entries;
    bool operator==(const TSavedCatalog&) const = default;
};

// A load: the catalogue, or why there is none.
struct TCatalogLoad {
    std::optional<TSavedCatalog> Catalog;
    QString Reason;
};

// $VORLO_FRIM_CACHE_DIR when set, else "vorlo-frim" in the user's cache
// folder ($XDG_CACHE_HOME or ~/.cache; %LOCALAPPDATA%\cache on Windows).
QString CatalogFolder();
// The saved catalogue in CatalogFolder().
QString CatalogFilePath();

QByteArray CatalogFileText(const TSavedCatalog& Catalog);
// Reason names the first line that is not as written (Path names the file).
TCatalogLoad ParseCatalogFile(const QByteArray& Text, const QString& Path = QString());

// Writes the whole file under another name and renames it into place, so a
// crash or a full disk leaves the catalogue saved before as it was. The
// folder is made when missing. False with a reason when it could not be saved.
bool SaveCatalog(const TSavedCatalog& Catalog, const QString& Path, QString* Error);
// A file that is missing, unreadable or damaged loads as no catalogue, with a reason.
TCatalogLoad LoadCatalog(const QString& Path);

} // namespace vorlo
