#pragma once
// The catalogue as text for other programs: one JSON object per entry, or a
// table of tab-separated values. vorlo-frim-cli catalog prints these shapes
// and the Library page's Export writes them. Plain functions.

#include "operations/catalog.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace vorlo {

// A JSON string of Bytes read as Latin-1, in UTF-8: the quotes, a backslash
// before " and \, the short escapes \b \f \n \r \t, \u00XX for every other
// control character (C0, DEL and C1), everything else as it is.
QByteArray JsonString(const QByteArray& Bytes);

// A JSON string of Text in UTF-8: the quotes, a backslash before " and \,
// the short escapes \b \f \n \r \t, \u00XX for every other control
// character (C0, DEL and C1), everything else as it is.
QByteArray JsonText(const QString& Text);

// One catalogue entry as one JSON object and a line feed:
// {"fid":"1a0c70","disk":0,"path":"/drive0/fids/1a0c70","size":4194304,"tags":{"title":"Blue",...}}
// Texts are the player's bytes as PlayerText reads them (UTF-8 when they are,
// else Windows-1252); size is null when not known; tags keep the tag file's
// order, and a key that comes again (the same text) keeps its first value.
QByteArray CatalogJsonLine(const TCatalogEntry& Entry);

// The catalogue as a table of tab-separated values: a header line, then one
// line per entry. Columns: fid, disk, size (empty when not known), path,
// title (each entry's title: its first "title" key in any capitals; empty
// when it has none), then one per other key in the order of how many entries
// have it, most first, ties in the order of the keys' UTF-8 bytes (Unicode
// code point order). Keys are texts as PlayerText reads them, so keys that
// differ in capitals are different columns (except the title's). An entry's
// cell holds the first value of its key, empty when it has none.
// The keys of the columns after title, in column order.
QStringList CatalogTsvKeys(const std::vector<TCatalogEntry>& Entries);
QByteArray CatalogTsvHeader(const QStringList& Keys);
QByteArray CatalogTsvLine(const TCatalogEntry& Entry, const QStringList& Keys);
// A text as one field in UTF-8: a backslash becomes \\, a tab \t, a line
// feed \n and a carriage return \r, so neither a value's tab nor its line
// end can shift a column or start a line.
QByteArray TsvField(const QString& Text);

// The whole catalogue in one of the two shapes.
QByteArray CatalogJsonText(const std::vector<TCatalogEntry>& Entries);
QByteArray CatalogTsvText(const std::vector<TCatalogEntry>& Entries);

// The table of CatalogTsvText for a spreadsheet: the same columns and cells,
// as comma-separated values in the form of RFC 4180: a field that holds a
// comma, a double quote, a carriage return or a line feed is put in double
// quotes, a double quote inside doubled; values as they are, without the
// TSV's backslash escapes; lines ended by CR LF. UTF-8, after a byte order
// mark, so a spreadsheet program takes it for UTF-8.
QByteArray CsvField(const QString& Text);
QByteArray CatalogCsvText(const std::vector<TCatalogEntry>& Entries);

} // namespace vorlo
