// What vorlo-frim-cli prints; see output.h.

#include "cli/output.h"

#include "console/serialtext.h"
#include "operations/playertext.h"
#include "platform/comport.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace vorlo::cli {

namespace {

const QByteArray& TitleOf(const TFileEntry& Entry)
{
    return Entry.WholeTitle.isEmpty() ? Entry.Title : Entry.WholeTitle;
}

bool IsDecimal(const QByteArray& Text)
{
    if (Text.isEmpty())
        return false;
    for (const char c : Text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

QByteArray SearchLine(const TFileEntry& Entry)
{
    return Entry.Fid + '\t' + Entry.Size + '\t' + TitleOf(Entry) + '\t' + Entry.Path + '\n';
}

QByteArray SearchTextLine(const TFileEntry& Entry)
{
    return Entry.Fid + '\t' + Entry.Size + '\t' + PlayerText(TitleOf(Entry)).toUtf8() + '\t' + Entry.Path + '\n';
}

QByteArray SearchJsonLine(const TFileEntry& Entry)
{
    // Leading zeros would not be a JSON number.
    const bool known = IsDecimal(Entry.Size) && (Entry.Size.size() == 1 || Entry.Size[0] != '0');
    return "{\"fid\":" + JsonString(Entry.Fid) + ",\"size\":" + (known ? Entry.Size : QByteArray("null"))
        + ",\"title\":" + JsonText(PlayerText(TitleOf(Entry))) + ",\"path\":" + JsonString(Entry.Path) + "}\n";
}

QByteArray JsonString(const QByteArray& Bytes)
{
    return JsonText(QString::fromLatin1(Bytes));
}

QByteArray JsonText(const QString& Text)
{
    static const char Hex[] = "0123456789abcdef";
    QString out;
    out.reserve(Text.size() + 2);
    out.append(QLatin1Char('"'));
    for (const QChar ch : Text) {
        const char16_t c = ch.unicode();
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

QByteArray CatalogJsonLine(const TCatalogEntry& Entry)
{
    QByteArray tags;
    QSet<QString> seen;
    for (const TCatalogTag& tag : Entry.Tags) {
        const QString key = PlayerText(tag.Key);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        if (!tags.isEmpty())
            tags.append(',');
        tags.append(JsonText(key) + ':' + JsonText(PlayerText(tag.Value)));
    }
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

QStringList CatalogTsvKeys(const std::vector<TCatalogEntry>& Entries)
{
    QHash<QString, qsizetype> having; // key -> entries that have it
    for (const TCatalogEntry& entry : Entries) {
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
    std::sort(columns.begin(), columns.end(), [](const TColumn& a, const TColumn& b) {
        return a.Count != b.Count ? a.Count > b.Count : a.Utf8 < b.Utf8;
    });
    QStringList keys;
    keys.reserve(qsizetype(columns.size()));
    for (const TColumn& column : columns)
        keys.append(column.Key);
    return keys;
}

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

QByteArray CatalogTsvHeader(const QStringList& Keys)
{
    QByteArray line = "fid\tdisk\tsize\tpath\ttitle";
    for (const QString& key : Keys)
        line += '\t' + TsvField(key);
    return line + '\n';
}

QByteArray CatalogTsvLine(const TCatalogEntry& Entry, const QStringList& Keys)
{
    QHash<QString, QByteArray> first; // key -> its first value
    for (const TCatalogTag& tag : Entry.Tags) {
        if (IsTitleKey(tag.Key))
            continue;
        const QString key = PlayerText(tag.Key);
        if (!first.contains(key))
            first.insert(key, tag.Value);
    }
    QByteArray line = TsvField(PlayerText(Entry.Fid)) + '\t' + QByteArray::number(Entry.Disk) + '\t'
        + (Entry.Size ? QByteArray::number(*Entry.Size) : QByteArray()) + '\t' + TsvField(PlayerText(Entry.Path))
        + '\t' + TsvField(PlayerText(CatalogTitle(Entry).value_or(QByteArray())));
    for (const QString& key : Keys) {
        line += '\t';
        const auto value = first.constFind(key);
        if (value != first.cend())
            line += TsvField(PlayerText(*value));
    }
    return line + '\n';
}

QString OneLine(const QString& BoxText)
{
    QStringList paragraphs;
    for (const QString& paragraph : BoxText.split(QStringLiteral("\n\n"))) {
        const QString joined = paragraph.split(QLatin1Char('\n')).join(QLatin1Char(' ')).simplified();
        if (!joined.isEmpty())
            paragraphs.append(joined);
    }
    QString line;
    for (const QString& paragraph : std::as_const(paragraphs)) {
        if (!line.isEmpty()) {
            const QChar last = line.back();
            line += last == QLatin1Char('.') || last == QLatin1Char(':') || last == QLatin1Char('!')
                    || last == QLatin1Char('?')
                ? QStringLiteral(" ")
                : QStringLiteral(": ");
        }
        line += paragraph;
    }
    return line;
}

TUncarriableLine FindUncarriableLine(const QByteArray& FileText)
{
    qsizetype first = 0;
    qsizetype end = FileText.size();
    while (first < end && static_cast<unsigned char>(FileText[first]) <= 32)
        ++first;
    while (end > first && static_cast<unsigned char>(FileText[end - 1]) <= 32)
        --end;
    TUncarriableLine found;
    for (qsizetype i = first; i < end; ++i) {
        const char c = FileText[i];
        if (c != '\r' && c != '\0')
            continue;
        found.Line = int(FileText.left(i).count('\n')) + 1;
        found.What = c == '\r' ? QStringLiteral("a carriage return") : QStringLiteral("a NUL byte");
        break;
    }
    return found;
}

QString PullSpaceRefusal(const TPullSpace& Space, const QString& Folder)
{
    const vorlo::TSpaceFigures figures = vorlo::PullSpaceFigures(Space);
    const QString files = Space.Files == 1 ? QStringLiteral("1 file still to fetch needs")
                                           : QStringLiteral("%1 files still to fetch need").arg(Space.Files);
    return QStringLiteral("%1 %2, and the disk of %3 has %4 free: nothing was fetched. Make room or choose another "
                          "folder, or add --force to start anyway")
        .arg(files, figures.Needed, Folder, figures.Free);
}

bool PullFailed(const TPullSummary& Summary)
{
    return !Summary.Failed.isEmpty() || !Summary.Stopped.isEmpty() || !Summary.SizeUnknown.isEmpty()
        || Summary.NotStarted > 0 || Summary.Cancelled || Summary.LinkLost;
}

QString PortSettingsProblemText(const TPortSettingsProblem& Problem)
{
    using TKind = TPortSettingsProblem::TKind;
    const QString where = Problem.File.isEmpty() ? Problem.Key : Problem.File;
    QString what;
    switch (Problem.Kind) {
    case TKind::NotSetUp:
        return QStringLiteral("no serial port is set up: give --port DEVICE (the player's serial console, for "
                              "example --port /dev/ttyUSB0), or choose it once with Setup Port in vorlo-frim");
    case TKind::MissingValue: what = QStringLiteral("they have no \"%1\" value").arg(Problem.Value); break;
    case TKind::WrongWord:
        what = QStringLiteral("\"%1\" is \"%2\", which is not one of: %3")
                   .arg(Problem.Value, Problem.Stored, SettingWords(Problem.Value).join(QStringLiteral(", ")));
        break;
    case TKind::WrongType: what = QStringLiteral("\"%1\" has the wrong type").arg(Problem.Value); break;
    case TKind::BadRate: what = QStringLiteral("\"%1\" is %2, which is no baud rate").arg(Problem.Value, Problem.Stored); break;
    case TKind::Unreadable: what = Problem.StoreError; break;
    case TKind::NotWritable:
    case TKind::BadKeyText:
    case TKind::None: what = QStringLiteral("the key %1 cannot be read").arg(Problem.Key); break;
    }
    return QStringLiteral("the stored serial port settings cannot be used: %1 (in %2): choose the port again with "
                          "Setup Port in vorlo-frim, or correct the file")
        .arg(what, where);
}

std::optional<QString> AwaitedText(const QString& Question)
{
    // The question's words around an empty text: "...for \"" and "\" on...".
    const QString empty = vorlo::StillWaitingQuestion(QByteArray());
    const qsizetype split = empty.indexOf(QStringLiteral("\"\"")) + 1;
    if (split <= 0)
        return std::nullopt;
    const QString head = empty.left(split);
    const QString tail = empty.mid(split);
    if (Question.size() < empty.size() || !Question.startsWith(head) || !Question.endsWith(tail))
        return std::nullopt;
    return Question.mid(head.size(), Question.size() - empty.size());
}

} // namespace vorlo::cli
