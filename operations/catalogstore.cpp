#include "operations/catalogstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStandardPaths>

namespace vorlo {

namespace {

constexpr char kHeader[] = "vorlo-frim catalog 1";
constexpr char kOwnHeaderStart[] = "vorlo-frim catalog ";
// Far more than 20,000 items with every tag take; a bigger file is not ours.
constexpr qint64 kMaxFileSize = qint64(512) << 20;

bool NeedsEscape(unsigned char c)
{
    return c <= 0x20 || c == '%' || c == 0x7f;
}

void AppendEscaped(QByteArray& Out, const QByteArray& Bytes)
{
    static const char Hex[] = "0123456789ABCDEF";
    for (const char byte : Bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (NeedsEscape(c)) {
            Out.append('%');
            Out.append(Hex[c >> 4]);
            Out.append(Hex[c & 15]);
        } else {
            Out.append(byte);
        }
    }
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A field as written by AppendEscaped; none for a broken escape or a byte
// that should have been escaped.
std::optional<QByteArray> Unescaped(QByteArrayView Field)
{
    QByteArray bytes;
    bytes.reserve(Field.size());
    for (qsizetype i = 0; i < Field.size(); ++i) {
        const auto c = static_cast<unsigned char>(Field[i]);
        if (c != '%') {
            if (NeedsEscape(c))
                return std::nullopt;
            bytes.append(char(c));
            continue;
        }
        const int high = i + 2 < Field.size() ? HexValue(Field[i + 1]) : -1;
        const int low = i + 2 < Field.size() ? HexValue(Field[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    return bytes;
}

QList<QByteArrayView> Split(QByteArrayView Text, char Separator)
{
    QList<QByteArrayView> parts;
    qsizetype start = 0;
    for (qsizetype at = Text.indexOf(Separator); at >= 0; at = Text.indexOf(Separator, start)) {
        parts.append(Text.sliced(start, at - start));
        start = at + 1;
    }
    parts.append(Text.sliced(start));
    return parts;
}

QString Damaged(const QString& Path, qsizetype Line, const QString& What)
{
    const QString file = Path.isEmpty() ? QStringLiteral("The saved catalogue") : Path;
    return QStringLiteral("%1 is damaged (line %2: %3); it is read again at the next catalogue.")
        .arg(file, QString::number(Line), What);
}

} // namespace

QString CatalogFolder()
{
    const QString own = qEnvironmentVariable("VORLO_FRIM_CACHE_DIR");
    if (!own.isEmpty())
        return own;
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/vorlo-frim");
}

QString CatalogFilePath()
{
    return CatalogFolder() + QStringLiteral("/catalog.txt");
}

QByteArray CatalogFileText(const TSavedCatalog& Catalog)
{
    QByteArray text;
    text.append(kHeader);
    text.append("\nread ");
    text.append(Catalog.ReadAt.toUTC().toString(Qt::ISODateWithMs).toLatin1());
    text.append("\nentries ");
    text.append(QByteArray::number(qulonglong(Catalog.Entries.size())));
    text.append('\n');
    for (const TCatalogEntry& entry : Catalog.Entries) {
        text.append("entry ");
        AppendEscaped(text, entry.Path);
        text.append(' ');
        text.append(entry.Size ? QByteArray::number(*entry.Size) : QByteArray("-"));
        text.append('\n');
        for (const TCatalogTag& tag : entry.Tags) {
            text.append("tag ");
            AppendEscaped(text, tag.Key);
            text.append(' ');
            AppendEscaped(text, tag.Value);
            text.append('\n');
        }
    }
    text.append("end\n");
    return text;
}

TCatalogLoad ParseCatalogFile(const QByteArray& Text, const QString& Path)
{
    TCatalogLoad load;
    const QList<QByteArrayView> lines = Split(Text, '\n');
    qsizetype at = 0; // the line being read
    auto fail = [&](const QString& what) {
        load.Reason = Damaged(Path, at + 1, what);
        return load;
    };
    if (lines[0] != QByteArrayView(kHeader)) {
        if (lines[0].startsWith(QByteArrayView(kOwnHeaderStart))
            && CatalogSize(lines[0].sliced(qsizetype(sizeof kOwnHeaderStart) - 1))) {
            load.Reason = QStringLiteral("%1 was written by another version of vorlo-frim; it is read again at the "
                                         "next catalogue.")
                              .arg(Path.isEmpty() ? QStringLiteral("The saved catalogue") : Path);
            return load;
        }
        return fail(QStringLiteral("not a saved catalogue"));
    }
    TSavedCatalog catalog;
    ++at;
    if (at >= lines.size() || !lines[at].startsWith("read "))
        return fail(QStringLiteral("no time"));
    catalog.ReadAt = QDateTime::fromString(QString::fromLatin1(lines[at].sliced(5)), Qt::ISODateWithMs);
    if (!catalog.ReadAt.isValid())
        return fail(QStringLiteral("no valid time"));
    catalog.ReadAt = catalog.ReadAt.toUTC();
    ++at;
    const std::optional<qint64> count =
        at < lines.size() && lines[at].startsWith("entries ") ? CatalogSize(lines[at].sliced(8)) : std::nullopt;
    if (!count)
        return fail(QStringLiteral("no count of entries"));
    // Each entry takes a line: a count beyond the lines is damage, not a reason to reserve.
    if (*count > lines.size())
        return fail(QStringLiteral("more entries announced than the file holds"));
    catalog.Entries.reserve(size_t(*count));
    for (++at; at < lines.size(); ++at) {
        const QByteArrayView line = lines[at];
        const QList<QByteArrayView> fields = Split(line, ' ');
        if (fields[0] == "entry" && fields.size() == 3) {
            const std::optional<QByteArray> path = Unescaped(fields[1]);
            std::optional<TCatalogEntry> entry = path ? CatalogEntryOfPath(*path) : std::nullopt;
            if (!entry)
                return fail(QStringLiteral("not an item's path"));
            entry->Size = CatalogSize(fields[2]);
            if (!entry->Size && fields[2] != "-")
                return fail(QStringLiteral("not a size"));
            catalog.Entries.push_back(std::move(*entry));
        } else if (fields[0] == "tag" && fields.size() == 3) {
            if (catalog.Entries.empty())
                return fail(QStringLiteral("a tag before the first entry"));
            const std::optional<QByteArray> key = Unescaped(fields[1]);
            const std::optional<QByteArray> value = Unescaped(fields[2]);
            if (!key || !value)
                return fail(QStringLiteral("a broken escape"));
            catalog.Entries.back().Tags.append({ *key, *value });
        } else if (line == "end") {
            break;
        } else {
            return fail(QStringLiteral("not a record of a catalogue"));
        }
    }
    if (at >= lines.size())
        return fail(QStringLiteral("the file ends early"));
    if (qint64(catalog.Entries.size()) != *count)
        return fail(QStringLiteral("%1 entries instead of %2").arg(catalog.Entries.size()).arg(*count));
    // Only the line feed of "end" may follow it.
    if (at + 1 < lines.size() && !(at + 2 == lines.size() && lines[at + 1].isEmpty())) {
        ++at;
        return fail(QStringLiteral("more after the end"));
    }
    load.Catalog = std::move(catalog);
    return load;
}

bool SaveCatalog(const TSavedCatalog& Catalog, const QString& Path, QString* Error)
{
    auto fail = [&](const QString& why) {
        if (Error)
            *Error = QStringLiteral("The catalogue could not be saved in %1: %2").arg(Path, why);
        return false;
    };
    const QString folder = QFileInfo(Path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("the folder %1 cannot be made").arg(folder));
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const QByteArray text = CatalogFileText(Catalog);
    if (file.write(text) != text.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

TCatalogLoad LoadCatalog(const QString& Path)
{
    TCatalogLoad load;
    QFile file(Path);
    if (!file.exists()) {
        load.Reason = QStringLiteral("No catalogue has been read yet (there is no %1).").arg(Path);
        return load;
    }
    if (file.size() > kMaxFileSize) {
        load.Reason = QStringLiteral("%1 is too big to be a saved catalogue.").arg(Path);
        return load;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        load.Reason = QStringLiteral("%1 cannot be read: %2.").arg(Path, file.errorString());
        return load;
    }
    const QByteArray text = file.read(kMaxFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        load.Reason = QStringLiteral("%1 cannot be read: %2.").arg(Path, file.errorString());
        return load;
    }
    return ParseCatalogFile(text, Path);
}

} // namespace vorlo
