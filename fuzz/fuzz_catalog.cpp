// The catalogue's handling of what the player sends back and of the file it
// is kept in: any bytes parse into sane entries, the reply's end is found the
// moment its last byte arrives however the reply is cut into batches, the
// saved file gives back every byte it was given and never more than a damaged
// file holds, the player's bytes read as text by the promised rules, and the
// command line's JSON and table stay well-formed for any entry.

#include "cli/output.h"
#include "fuzz/fuzzcheck.h"
#include "operations/catalog.h"
#include "operations/catalogstore.h"
#include "operations/playertext.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cstdint>

using namespace vorlo;
using namespace vorlo::cli;

namespace {

void CheckEntries(const std::vector<TCatalogEntry>& entries)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        const TCatalogEntry& e = entries[i];
        FUZZ_CHECK(e.Disk == 0 || e.Disk == 1, e.Path);
        FUZZ_CHECK(!e.Fid.isEmpty() && e.Fid.endsWith('0') && !e.Fid.contains('/'), e.Fid);
        FUZZ_CHECK(e.Path == "/drive" + QByteArray::number(e.Disk) + "/fids/" + e.Fid, e.Path);
        FUZZ_CHECK(!e.Size || *e.Size >= 0, e.Path);
        // An entry without audio has the tags that made it.
        FUZZ_CHECK(e.Size || !e.Tags.isEmpty(), e.Path);
        for (const TCatalogTag& tag : e.Tags) {
            FUZZ_CHECK(!tag.Key.contains('=') && !tag.Key.contains('\n'), tag.Key);
            FUZZ_CHECK(!tag.Value.contains('\n'), tag.Value);
        }
        if (i > 0) {
            const TCatalogEntry& before = entries[i - 1];
            FUZZ_CHECK(before.Disk < e.Disk || (before.Disk == e.Disk && before.Fid < e.Fid),
                       "not sorted, or twice: " + e.Path);
        }
    }
}

// The end found batch by batch (their lengths taken from the bytes) is the
// one found in the whole reply, with the batch that completes it.
void CheckEnd(const QByteArray& reply)
{
    const qsizetype whole = FindCatalogEnd(reply, 0);
    qsizetype searched = 0;
    qsizetype end = 0;
    while (end < reply.size()) {
        end = std::min(reply.size(), end + 1 + static_cast<unsigned char>(reply[end]) % 17);
        const QByteArray received = QByteArray::fromRawData(reply.constData(), end);
        const qsizetype found = FindCatalogEnd(received, searched);
        FUZZ_CHECK(found == FindCatalogEnd(received, 0), "after " + QByteArray::number(end));
        if (found >= 0) {
            FUZZ_CHECK(found == whole, "found at " + QByteArray::number(found));
            break;
        }
        searched = end;
    }
    if (whole >= 0) {
        FUZZ_CHECK(reply.mid(whole - 1, 17) == "\nCatalog Finished", reply.mid(whole - 1, 20));
        const std::optional<QByteArrayView> body = CatalogReplyBody(reply);
        if (body)
            FUZZ_CHECK(body->data() + body->size() == reply.constData() + whole, "the body does not end at the marker");
    }
    // Between markers of its own the reply is always a body, up to the first closing line.
    const QByteArray framed = "Catalog Start\n" + reply + "\nCatalog Finished\n";
    FUZZ_CHECK(CatalogReplyBody(framed).has_value(), "no body between markers");
}

void CheckSavedFile(const QByteArray& input, const std::vector<TCatalogEntry>& entries)
{
    TSavedCatalog catalog;
    catalog.ReadAt = QDateTime::fromMSecsSinceEpoch(qint64(input.size()) * 1000003, Qt::UTC);
    catalog.Entries = entries;
    const TCatalogLoad back = ParseCatalogFile(CatalogFileText(catalog));
    FUZZ_CHECK(back.Catalog && *back.Catalog == catalog, back.Reason);

    const TCatalogLoad loaded = ParseCatalogFile(input);
    FUZZ_CHECK(loaded.Catalog.has_value() == loaded.Reason.isEmpty(), loaded.Reason);
    if (!loaded.Catalog)
        return;
    for (const TCatalogEntry& e : loaded.Catalog->Entries)
        FUZZ_CHECK(e.Path == "/drive" + QByteArray::number(e.Disk) + "/fids/" + e.Fid && e.Fid.endsWith('0'), e.Path);
    const TCatalogLoad again = ParseCatalogFile(CatalogFileText(*loaded.Catalog));
    FUZZ_CHECK(again.Catalog && *again.Catalog == *loaded.Catalog, again.Reason);
}

void CheckText(const QByteArray& bytes)
{
    const QString text = PlayerText(bytes);
    if (IsValidUtf8(bytes)) {
        FUZZ_CHECK(text.toUtf8() == bytes, bytes);
    } else {
        FUZZ_CHECK(text == Windows1252Text(bytes), bytes);
        FUZZ_CHECK(text.size() == bytes.size(), bytes);
    }
    FUZZ_CHECK(!text.contains(QChar::ReplacementCharacter) || bytes.contains("\xef\xbf\xbd"), bytes);
    // Every cut of a valid title reads as the beginning of the whole one.
    for (qsizetype cut = 0; cut <= bytes.size() && cut <= 48; ++cut) {
        const QString part = CutPlayerText(bytes.first(cut), bytes);
        FUZZ_CHECK(text.startsWith(part), bytes.first(cut));
        FUZZ_CHECK(IncompleteUtf8Tail(bytes.first(cut)) <= 3, bytes.first(cut));
    }
}

void CheckOutput(const std::vector<TCatalogEntry>& entries)
{
    for (const TCatalogEntry& entry : entries) {
        const QByteArray line = CatalogJsonLine(entry);
        FUZZ_CHECK(line.endsWith('\n') && line.count('\n') == 1, line);
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(line, &error);
        FUZZ_CHECK(error.error == QJsonParseError::NoError && json.isObject(), line);
        FUZZ_CHECK(json.object().value(QStringLiteral("path")).toString() == PlayerText(entry.Path), line);
    }
    const QStringList keys = CatalogTsvKeys(entries);
    const QByteArray header = CatalogTsvHeader(keys);
    FUZZ_CHECK(header.count('\t') == 4 + keys.size() && header.count('\n') == 1, header);
    for (const TCatalogEntry& entry : entries) {
        const QByteArray line = CatalogTsvLine(entry, keys);
        FUZZ_CHECK(line.count('\t') == 4 + keys.size() && line.count('\n') == 1 && line.endsWith('\n'), line);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<TCatalogEntry> entries = ParseCatalog(input);
    CheckEntries(entries);
    if (const std::optional<QByteArrayView> body = CatalogReplyBody(input))
        CheckEntries(ParseCatalog(*body));
    CheckEnd(input);
    CheckSavedFile(input, entries);
    CheckText(input.left(256));
    CheckOutput(entries);
    return 0;
}
