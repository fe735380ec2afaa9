/*
 * Turns a catalogue into a text file of lines and back. After a header come the time of reading,
 * the number of entries, an "entry" line for each item with its "tag" lines behind it, and "end".
 * SaveCatalog writes what CatalogFileText builds; LoadCatalog hands the file's bytes to
 * ParseCatalogFile, whose steps move one shared line index along, so a message can name the line
 * where reading stopped. Reading is all or nothing: the first problem gives a reason and no
 * catalogue.
 */
#include "operations/catalogstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStandardPaths>

namespace vorlo {

namespace {

// The number stands for the format: a change to how the lines are written needs a new one, or
// files in the earlier form would be read as if they had the new one.
constexpr char kHeader[] = "vorlo-frim catalog 1";
// Has to stay the beginning of kHeader; ParseCatalogFile uses it to tell a file with another
// number from one that is no catalogue.
constexpr char kOwnHeaderStart[] = "vorlo-frim catalog ";
// Far more than 20,000 items with every tag take; a bigger file is not ours.
constexpr qint64 kMaxFileSize = qint64(512) << 20;

// Spaces part the fields and line feeds the lines, so neither may stand bare in a field, and "%"
// begins an escape. The parameter is unsigned so that 0xC3 counts as 195 and is left alone, not as
// a negative number below 0x20.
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
            // The upper four bits, then the lower four: a space, 0x20, becomes "%20", so "My Song"
            // is written "My%20Song".
            Out.append('%');
            Out.append(Hex[c >> 4]);
            Out.append(Hex[c & 15]);
        } else {
            Out.append(byte);
        }
    }
}

// Small letters are accepted too, although AppendEscaped writes capitals.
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
        // Both digits must lie inside the field: in "A%20B" the "%" is at 1 and 3 is below the
        // size 5, while a field ending in "%2" gives -1 and is refused.
        const int high = i + 2 < Field.size() ? HexValue(Field[i + 1]) : -1;
        const int low = i + 2 < Field.size() ? HexValue(Field[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        // Skips the two digits; the loop's own increment skips the "%".
        i += 2;
    }
    return bytes;
}

QList<QByteArrayView> Split(QByteArrayView Text, char Separator)
{
    // There is at least one part, even for an empty text, so lines[0] and fields[0] exist. Empty
    // parts are kept: "tag title " still has three fields, the last being an empty value. The
    // parts are views into Text and must not outlive it.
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

// The time the catalogue was read and its count of entries, on the lines
// from At on: what is wrong with them, At then on the line at fault; empty
// when both are sound, At then on the count's line.
QString ReadCatalogHead(const QList<QByteArrayView>& Lines, qsizetype& At, TSavedCatalog& Catalog, qint64& Count)
{
    if (At >= Lines.size() || !Lines[At].startsWith("read "))
        return QStringLiteral("no time");
    Catalog.ReadAt = QDateTime::fromString(QString::fromLatin1(Lines[At].sliced(5)), Qt::ISODateWithMs);
    if (!Catalog.ReadAt.isValid())
        return QStringLiteral("no valid time");
    Catalog.ReadAt = Catalog.ReadAt.toUTC();
    ++At;
    // The file may end after the time, so At is checked before the line is touched. CatalogSize
    // serves as a plain reader of digits here, which rules out a negative count.
    const std::optional<qint64> count =
        At < Lines.size() && Lines[At].startsWith("entries ") ? CatalogSize(Lines[At].sliced(8)) : std::nullopt;
    if (!count)
        return QStringLiteral("no count of entries");
    // Each entry takes a line: a count beyond the lines is damage, not a reason to reserve.
    if (*count > Lines.size())
        return QStringLiteral("more entries announced than the file holds");
    Count = *count;
    Catalog.Entries.reserve(size_t(Count));
    return {};
}

// One "entry" or "tag" record, added to Catalog: what is wrong with it, or empty.
QString ReadCatalogRecord(const QList<QByteArrayView>& Fields, TSavedCatalog& Catalog)
{
    // Relies on ReadCatalogRecords having checked that there are three fields and that the first
    // is "entry" or "tag"; what is not an entry is therefore a tag.
    if (Fields[0] == "entry") {
        const std::optional<QByteArray> path = Unescaped(Fields[1]);
        // Disk and Fid are not in the file; they are taken from the path again.
        std::optional<TCatalogEntry> entry = path ? CatalogEntryOfPath(*path) : std::nullopt;
        if (!entry)
            return QStringLiteral("not an item's path");
        entry->Size = CatalogSize(Fields[2]);
        // CatalogSize gives none for "-" as well, which is how a tag file without audio is
        // written; any other text without a size is damage.
        if (!entry->Size && Fields[2] != "-")
            return QStringLiteral("not a size");
        Catalog.Entries.push_back(std::move(*entry));
        return {};
    }
    if (Catalog.Entries.empty())
        return QStringLiteral("a tag before the first entry");
    const std::optional<QByteArray> key = Unescaped(Fields[1]);
    const std::optional<QByteArray> value = Unescaped(Fields[2]);
    if (!key || !value)
        return QStringLiteral("a broken escape");
    // A tag line names no item: it belongs to the entry line last read, so the order of the lines
    // carries meaning.
    Catalog.Entries.back().Tags.append({ *key, *value });
    return {};
}

// The records after the count's line at At, up to "end" and the file's end:
// what is wrong with them, At then on the line at fault; or empty.
QString ReadCatalogRecords(const QList<QByteArrayView>& Lines, qsizetype& At, TSavedCatalog& Catalog, qint64 Count)
{
    // At comes in on the count's line, hence the step before the first record.
    for (++At; At < Lines.size(); ++At) {
        const QByteArrayView line = Lines[At];
        if (line == "end")
            break;
        const QList<QByteArrayView> fields = Split(line, ' ');
        if (fields.size() != 3 || (fields[0] != "entry" && fields[0] != "tag"))
            return QStringLiteral("not a record of a catalogue");
        const QString problem = ReadCatalogRecord(fields, Catalog);
        if (!problem.isEmpty())
            return problem;
    }
    // Without "end" the file was cut off, even if each record up to there is whole.
    if (At >= Lines.size())
        return QStringLiteral("the file ends early");
    // Catches entry lines lost or added in the middle, which the "end" line alone would not show.
    if (qint64(Catalog.Entries.size()) != Count)
        return QStringLiteral("%1 entries instead of %2").arg(Catalog.Entries.size()).arg(Count);
    // Only the line feed of "end" may follow it.
    if (At + 1 < Lines.size() && !(At + 2 == Lines.size() && Lines[At + 1].isEmpty())) {
        // Moves to the first surplus line, so the message names that one and not "end".
        ++At;
        return QStringLiteral("more after the end");
    }
    return {};
}

} // namespace

QString CatalogFolder()
{
    // When the variable is set and not empty, its value is the whole folder; no subfolder is
    // added.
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
    // Each entry's Path must have the form CatalogEntryOfPath accepts: reading refuses the whole
    // file over a single one that has not.
    QByteArray text;
    text.append(kHeader);
    text.append("\nread ");
    // Written in UTC with milliseconds, the form ReadCatalogHead parses.
    text.append(Catalog.ReadAt.toUTC().toString(Qt::ISODateWithMs).toLatin1());
    text.append("\nentries ");
    text.append(QByteArray::number(qulonglong(Catalog.Entries.size())));
    text.append('\n');
    for (const TCatalogEntry& entry : Catalog.Entries) {
        text.append("entry ");
        AppendEscaped(text, entry.Path);
        text.append(' ');
        // "-" keeps an unknown size apart from "0", an empty file.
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
    if (lines[0] != QByteArrayView(kHeader)) {
        // The part is 19 characters long, as sizeof also counts the closing null. "vorlo-frim
        // catalog 2" leaves "2", a number, and is reported as another version; a rest that is not
        // a number falls through to damage.
        if (lines[0].startsWith(QByteArrayView(kOwnHeaderStart))
            && CatalogSize(lines[0].sliced(qsizetype(sizeof kOwnHeaderStart) - 1))) {
            load.Reason = QStringLiteral("%1 was written by another version of vorlo-frim; it is read again at the "
                                         "next catalogue.")
                              .arg(Path.isEmpty() ? QStringLiteral("The saved catalogue") : Path);
            return load;
        }
        load.Reason = Damaged(Path, 1, QStringLiteral("not a saved catalogue"));
        return load;
    }
    TSavedCatalog catalog;
    qsizetype at = 1; // the line being read
    qint64 count = 0;
    // From here on at moves with the reading; when a step reports a problem it stands on the line
    // at fault, counted from 0, which is why 1 is added for the message.
    QString problem = ReadCatalogHead(lines, at, catalog, count);
    if (problem.isEmpty())
        problem = ReadCatalogRecords(lines, at, catalog, count);
    if (!problem.isEmpty()) {
        load.Reason = Damaged(Path, at + 1, problem);
        return load;
    }
    // Reached only without a problem, so a half-read catalogue is never handed out.
    load.Catalog = std::move(catalog);
    return load;
}

bool SaveCatalog(const TSavedCatalog& Catalog, const QString& Path, QString* Error)
{
    // Error may be null; the caller then learns only that saving failed.
    auto fail = [&](const QString& why) {
        if (Error)
            *Error = QStringLiteral("The catalogue could not be saved in %1: %2").arg(Path, why);
        return false;
    };
    const QString folder = QFileInfo(Path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("the folder %1 cannot be made").arg(folder));
    // QSaveFile writes to a temporary file and puts it in place of the old one at commit, so a
    // failure before that leaves the catalogue saved earlier as it was.
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const QByteArray text = CatalogFileText(Catalog);
    if (file.write(text) != text.size()) {
        // The text is fetched before cancelWriting, so that call cannot change the reason
        // reported.
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    // Success is known only here: data still buffered is written and the file renamed in this
    // step.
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
    // Refused before opening, so that no file beyond 512 MiB is loaded into memory.
    if (file.size() > kMaxFileSize) {
        load.Reason = QStringLiteral("%1 is too big to be a saved catalogue.").arg(Path);
        return load;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        load.Reason = QStringLiteral("%1 cannot be read: %2.").arg(Path, file.errorString());
        return load;
    }
    // The limit on the read holds even if the file has grown since its size was asked.
    const QByteArray text = file.read(kMaxFileSize + 1);
    // read returns just the bytes it got, so a failure shows only in error(); without this check a
    // partial text would be reported as damage.
    if (file.error() != QFileDevice::NoError) {
        load.Reason = QStringLiteral("%1 cannot be read: %2.").arg(Path, file.errorString());
        return load;
    }
    return ParseCatalogFile(text, Path);
}

} // namespace vorlo
