// The catalogue as JSON lines or a table; see catalogtext.h.

#include "operations/catalogtext.h"

#include "operations/playertext.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace vorlo {

QByteArray JsonString(const QByteArray& Bytes)
{
    return JsonText(QString::fromLatin1(Bytes));
}

// Works on UTF-16 units. The halves of a surrogate pair match no case and pass through one after
// the other, so the conversion at the end sees the pair whole.
QByteArray JsonText(const QString& Text)
{
    static const char Hex[] = "0123456789abcdef";
    QString out;
    out.reserve(Text.size() + 2);
    out.append(QLatin1Char('"'));
    for (const QChar ch : Text) {
        const char16_t c = ch.unicode();
        // Each case goes on with the next character of the loop; a break instead would reach the
        // code below and write the character a second time.
        switch (c) {
        case '"': out.append(QLatin1String("\\\"")); continue;
        case '\\': out.append(QLatin1String("\\\\")); continue;
        case '\b': out.append(QLatin1String("\\b")); continue;
        case '\f': out.append(QLatin1String("\\f")); continue;
        case '\n': out.append(QLatin1String("\\n")); continue;
        case '\r': out.append(QLatin1String("\\r")); continue;
        case '\t': out.append(QLatin1String("\\t")); continue;
        default: break;
        }
        if (c < 0x20 || (c >= 0x7f && c < 0xa0)) {
            out.append(QLatin1String("\\u00"));
            out.append(QLatin1Char(Hex[c >> 4]));
            out.append(QLatin1Char(Hex[c & 15]));
        } else {
            out.append(ch);
        }
    }
    out.append(QLatin1Char('"'));
    return out.toUtf8();
}

// Keys are compared as decoded text, the form they are written in, so the object never holds the
// same name twice. "Title" and "title" are different names and both stay.
QByteArray CatalogJsonLine(const TCatalogEntry& Entry)
{
    QByteArray tags;
    QSet<QString> seen;
    for (const TCatalogTag& tag : Entry.Tags) {
        const QString key = PlayerText(tag.Key);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        // A written member is never empty, so this is false only before the first one, and a
        // skipped duplicate leaves no stray comma.
        if (!tags.isEmpty())
            tags.append(',');
        tags.append(JsonText(key) + ':' + JsonText(PlayerText(tag.Value)));
    }
    // The test is whether a size is known, not its value: a known size of 0 is written as 0, not
    // null.
    return "{\"fid\":" + JsonText(PlayerText(Entry.Fid)) + ",\"disk\":" + QByteArray::number(Entry.Disk)
        + ",\"path\":" + JsonText(PlayerText(Entry.Path))
        + ",\"size\":" + (Entry.Size ? QByteArray::number(*Entry.Size) : QByteArray("null")) + ",\"tags\":{" + tags
        + "}}\n";
}

namespace {

bool IsTitleKey(const QByteArray& Key)
{
    return Key.size() == 5 && Key.toLower() == "title";
}

} // namespace

// Counts in a hash, then copies into a vector, because a hash cannot be sorted. No entries give an
// empty list.
QStringList CatalogTsvKeys(const std::vector<TCatalogEntry>& Entries)
{
    QHash<QString, qsizetype> having; // key -> entries that have it
    for (const TCatalogEntry& entry : Entries) {
        // A set per entry, so a key counts once however often the entry repeats it: two "genre"
        // tags add 1.
        QSet<QString> own;
        for (const TCatalogTag& tag : entry.Tags)
            if (!IsTitleKey(tag.Key))
                own.insert(PlayerText(tag.Key));
        for (const QString& key : std::as_const(own))
            ++having[key];
    }
    struct TColumn {
        QString Key;
        QByteArray Utf8;
        qsizetype Count;
    };
    std::vector<TColumn> columns;
    columns.reserve(size_t(having.size()));
    for (auto it = having.cbegin(); it != having.cend(); ++it)
        columns.push_back({ it.key(), it.key().toUtf8(), it.value() });
    // The hash's own order can change between runs; the tie-break keeps the columns stable. With
    // artist in 3 entries and genre and album in 2 each, the order is artist, album, genre.
    std::sort(columns.begin(), columns.end(), [](const TColumn& a, const TColumn& b) {
        return a.Count != b.Count ? a.Count > b.Count : a.Utf8 < b.Utf8;
    });
    QStringList keys;
    keys.reserve(qsizetype(columns.size()));
    for (const TColumn& column : columns)
        keys.append(column.Key);
    return keys;
}

// Escaping the backslash too keeps the result reversible: a real tab becomes \t, while a typed
// backslash and t become \\t.
QByteArray TsvField(const QString& Text)
{
    QString out;
    out.reserve(Text.size());
    for (const QChar ch : Text) {
        switch (ch.unicode()) {
        case '\\': out.append(QLatin1String("\\\\")); break;
        case '\t': out.append(QLatin1String("\\t")); break;
        case '\n': out.append(QLatin1String("\\n")); break;
        case '\r': out.append(QLatin1String("\\r")); break;
        default: out.append(ch); break;
        }
    }
    return out.toUtf8();
}

namespace {

// The table's header cells and one entry's cells, as text.
QStringList TableHeader(const QStringList& Keys)
{
    // These five cells must stay in the order in which TableCells fills them.
    return QStringList { QStringLiteral("fid"), QStringLiteral("disk"), QStringLiteral("size"), QStringLiteral("path"),
                         QStringLiteral("title") }
    + Keys;
}

// Keys must be the list the header was made from, or the values land under the wrong columns.
QStringList TableCells(const TCatalogEntry& Entry, const QStringList& Keys)
{
    QHash<QString, QByteArray> first; // key -> its first value
    for (const TCatalogTag& tag : Entry.Tags) {
        if (IsTitleKey(tag.Key))
            continue;
        const QString key = PlayerText(tag.Key);
        // QHash's insert replaces an existing value, so without this check the last value would
        // win.
        if (!first.contains(key))
            first.insert(key, tag.Value);
    }
    QStringList cells { PlayerText(Entry.Fid), QString::number(Entry.Disk),
                        Entry.Size ? QString::number(*Entry.Size) : QString(), PlayerText(Entry.Path),
                        PlayerText(CatalogTitle(Entry).value_or(QByteArray())) };
    // A key the entry lacks still adds an empty cell, so every line has five cells plus one per
    // key.
    for (const QString& key : Keys) {
        const auto value = first.constFind(key);
        cells.append(value != first.cend() ? PlayerText(*value) : QString());
    }
    return cells;
}

QByteArray JoinFields(const QStringList& Cells, QByteArray (*Field)(const QString&), char Separator)
{
    QByteArray line;
    for (qsizetype i = 0; i < Cells.size(); ++i) {
        // Goes by position, not by whether the line is still empty: an empty first cell needs its
        // separator too.
        if (i > 0)
            line += Separator;
        line += Field(Cells[i]);
    }
    return line;
}

} // namespace

QByteArray CatalogTsvHeader(const QStringList& Keys)
{
    return JoinFields(TableHeader(Keys), TsvField, '\t') + '\n';
}

QByteArray CatalogTsvLine(const TCatalogEntry& Entry, const QStringList& Keys)
{
    return JoinFields(TableCells(Entry, Keys), TsvField, '\t') + '\n';
}

QByteArray CsvField(const QString& Text)
{
    const QByteArray utf8 = Text.toUtf8();
    // Searching the UTF-8 bytes is sound, as these four ASCII characters never occur inside a
    // multi-byte sequence.
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\r') && !utf8.contains('\n'))
        return utf8;
    // For example, 12" mix becomes "12"" mix".
    return '"' + QByteArray(utf8).replace('"', "\"\"") + '"';
}

QByteArray CatalogCsvText(const std::vector<TCatalogEntry>& Entries)
{
    // The columns depend on all entries, so they are settled before the first line is written.
    const QStringList keys = CatalogTsvKeys(Entries);
    QByteArray out = "\xef\xbb\xbf" + JoinFields(TableHeader(keys), CsvField, ',') + "\r\n";
    for (const TCatalogEntry& entry : Entries)
        out += JoinFields(TableCells(entry, keys), CsvField, ',') + "\r\n";
    return out;
}

// No entries give an empty text, while the two tables still have their header line.
QByteArray CatalogJsonText(const std::vector<TCatalogEntry>& Entries)
{
    QByteArray out;
    for (const TCatalogEntry& entry : Entries)
        out += CatalogJsonLine(entry);
    return out;
}

QByteArray CatalogTsvText(const std::vector<TCatalogEntry>& Entries)
{
    const QStringList keys = CatalogTsvKeys(Entries);
    QByteArray out = CatalogTsvHeader(keys);
    for (const TCatalogEntry& entry : Entries)
        out += CatalogTsvLine(entry, keys);
    return out;
}

} // namespace vorlo
