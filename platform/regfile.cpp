/*
 * Reads registry text files into sections of entries, lets callers query and edit them, and writes
 * them back with as little change as possible. ParseRegFile decodes the bytes into lines and
 * TParser sorts these into a TRegFile, where an entry holds both its original lines and, for a
 * value, the decoded name and data. Lookups use the decoded part and FormatRegFile writes only the
 * lines, so the two must agree: build new values with MakeRegStringValue or MakeRegIntegerValue
 * rather than changing a field. Paths are relative to the root key, and the empty path is the root
 * itself.
 */
#include "platform/regfile.h"

#include <algorithm>

namespace {

using TValueKind = TRegistryBackend::TValueKind;

const QString HeaderText = QStringLiteral("Windows Registry Editor Version 5.00");

// Regedit folds hex data so that no line passes 80 characters.
constexpr int HexLineWidth = 77;

// Registry key and value names ignore case, so lookups compare with this and not with ==.
bool SameName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// True only strictly below key, never for key itself. The backslash test keeps siblings apart: for
// the key "A\B", "A\B\C" has "\" at index 3 and passes, while "A\Bc" does not. Every path except
// the empty one lies below the root.
bool IsBelow(const QString& path, const QString& key)
{
    if (key.isEmpty())
        return !path.isEmpty();
    return path.size() > key.size() && path.at(key.size()) == QLatin1Char('\\')
        && path.startsWith(key, Qt::CaseInsensitive);
}

bool IsBlankOrComment(const QString& line)
{
    const QString t = line.trimmed();
    return t.isEmpty() || t.startsWith(QLatin1Char(';'));
}

bool IsHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// The digit limit is what keeps the later toUInt in range: 8 digits fill 32 bits, 2 digits one
// byte.
bool IsHexNumber(const QString& s, int maxDigits)
{
    return !s.isEmpty() && s.size() <= maxDigits && std::all_of(s.begin(), s.end(), IsHexDigit);
}

// Escapes exactly the two characters that ParseQuoted accepts after a backslash; escaping any
// other would make the line unreadable to it.
QString QuoteRegString(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

// The default value has an empty name and is written as a bare @, which ParseValue turns back into
// an empty name.
QString NamePart(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("@") : QuoteRegString(name);
}

// Line breaks and other control characters cannot stand between quotes, and
// a lone surrogate cannot be written as UTF-8: such strings are written as hex(1).
bool NeedsHexString(const QString& text)
{
    return !text.isValidUtf16()
        || std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 && c != QLatin1Char('\t'); });
}

// Registry strings end at their first zero character.
QString DecodeUtf16String(const QByteArray& bytes)
{
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        // The low byte comes first: 41 00 is "A". A single byte left at the end is ignored, and
        // data without a closing zero is taken whole.
        const char16_t unit = char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8));
        if (unit == 0)
            break;
        text += QChar(unit);
    }
    return text;
}

struct TDecodeResult {
    QStringList Lines;
    int ErrorLine = 0;
    QString Error;
};

// "a\n" splits into "a" and an empty part, and just that one part is removed: further blank lines
// at the end stay, and FormatRegFile adds the last line end again. Empty text gives no lines at
// all.
QStringList SplitLines(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the file's last line end
    // "\r\r\n" too: a "\r" left at a line's end would become a line end of its own once written.
    for (QString& line : lines) {
        while (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

TDecodeResult DecodeUtf16(const QByteArray& bytes, qsizetype offset, bool bigEndian)
{
    TDecodeResult result;
    QString text;
    text.reserve((bytes.size() - offset) / 2);
    for (qsizetype i = offset; i + 1 < bytes.size(); i += 2) {
        const quint8 a = quint8(bytes[i]);
        const quint8 b = quint8(bytes[i + 1]);
        text += QChar(char16_t(bigEndian ? (a << 8) | b : (b << 8) | a));
    }
    // The line of a position is one more than the number of line breaks before it. This scans the
    // text from the start, so it is called only once an error is found.
    const auto lineOf = [&text](qsizetype index) { return int(text.left(index).count(QLatin1Char('\n'))) + 1; };
    // Tested after the whole pairs are decoded, so that the error can name the last line.
    if ((bytes.size() - offset) % 2 != 0) {
        result.ErrorLine = lineOf(text.size());
        result.Error = QStringLiteral("the file ends in the middle of a UTF-16 character");
        return result;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A high and a low surrogate together form one character and are stepped over as a pair.
        // Either half alone is an error, since FormatRegFile could not write it as UTF-8.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            result.ErrorLine = lineOf(i);
            result.Error = QStringLiteral("text is not valid UTF-16");
            return result;
        }
    }
    result.Lines = SplitLines(text);
    return result;
}

TDecodeResult DecodeUtf8(const QByteArray& bytes, qsizetype offset)
{
    TDecodeResult result;
    const QByteArray body = bytes.mid(offset);
    // Decoding line by line gives an error its line number. Cutting the bytes at "\n" splits no
    // character, because UTF-8 uses that byte value for nothing else.
    const QList<QByteArray> raw = body.split('\n');
    QString text;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QString line = QString::fromUtf8(raw[i]);
        // Invalid sequences decode to U+FFFD and no longer encode to the same bytes.
        if (line.toUtf8() != raw[i]) {
            result.ErrorLine = int(i) + 1;
            result.Error = QStringLiteral("text is not valid UTF-8");
            return result;
        }
        if (i > 0)
            text += QLatin1Char('\n');
        text += line;
    }
    result.Lines = SplitLines(text);
    return result;
}

// A byte-order mark decides the encoding and is skipped. Without one, the bytes count as UTF-16
// only when the header stands at the very start in little-endian form; with a comment or blank
// line before it they are read as UTF-8.
TDecodeResult DecodeFile(const QByteArray& bytes)
{
    const auto startsWith = [&bytes](const char* bom, int n) { return bytes.size() >= n && bytes.left(n) == QByteArray(bom, n); };
    if (startsWith("\xFF\xFE", 2))
        return DecodeUtf16(bytes, 2, false);
    if (startsWith("\xFE\xFF", 2))
        return DecodeUtf16(bytes, 2, true);
    if (startsWith("\xEF\xBB\xBF", 3))
        return DecodeUtf8(bytes, 3);
    // The header in UTF-16 that lost its byte-order mark.
    static const QByteArray utf16Header = [] {
        QByteArray le;
        for (const QChar c : HeaderText) {
            le += char(c.unicode() & 0xFF);
            le += char(c.unicode() >> 8);
        }
        return le;
    }();
    if (bytes.startsWith(utf16Header))
        return DecodeUtf16(bytes, 0, false);
    return DecodeUtf8(bytes, 0);
}

// Works through the lines once, with FIndex as the current line for all methods. ParseHex moves
// FIndex over the continuation lines it consumes, so the loop in Run goes on behind the whole
// value. The parsing methods report an error by calling Fail and returning false, after which Run
// must return FResult at once. Results pile up in FResult, so a parser serves for a single Run.
class TParser {
public:
    TParser(const QStringList& lines, const QString& rootName)
        : FLines(lines), FRoot(rootName), FResult { false, TRegFile(rootName), 0, {} } {}

    TRegParseResult Run()
    {
        TRegFile& file = FResult.File;
        bool haveHeader = false;
        for (FIndex = 0; FIndex < FLines.size(); ++FIndex) {
            const QString& line = FLines[FIndex];
            const QString t = line.trimmed();
            // Where a blank or comment line goes depends on what came before: Leading until the
            // header, Preamble until the first key, then the entries of the latest section.
            // FormatRegFile writes these in the same order, which keeps comments in their places.
            if (!haveHeader) {
                if (IsBlankOrComment(line))
                    file.Leading += line;
                else if (t == HeaderText)
                    haveHeader = true;
                else
                    return Fail(QStringLiteral("expected \"%1\"").arg(HeaderText));
            } else if (IsBlankOrComment(line)) {
                if (file.Sections.empty())
                    file.Preamble += line;
                else
                    file.Sections.back().Entries.push_back(TextEntry(line));
            } else if (t.startsWith(QLatin1Char('['))) {
                if (!ParseSection(t))
                    return FResult;
            } else {
                if (file.Sections.empty())
                    return Fail(QStringLiteral("expected a [key] line before the first value"));
                TRegFileEntry entry;
                if (!ParseValue(entry))
                    return FResult;
                file.Sections.back().Entries.push_back(entry);
            }
        }
        if (!haveHeader) {
            // Only blank lines so far is an empty file; a comment alone is not a registry file.
            if (std::any_of(file.Leading.begin(), file.Leading.end(), [](const QString& l) { return !l.trimmed().isEmpty(); })) {
                FIndex = 0;
                return Fail(QStringLiteral("expected \"%1\"").arg(HeaderText));
            }
            // An empty file is accepted as one without keys. Its blank lines are dropped so that
            // the header comes first once the file is written.
            file.Leading.clear();
        }
        FResult.Ok = true;
        return FResult;
    }

private:
    // ErrorLine counts from 1 and, in a folded hex value, names the continuation line with the
    // fault. FResult.File keeps what was read before the error, so a caller must look at Ok before
    // using it.
    TRegParseResult Fail(const QString& error)
    {
        FResult.Ok = false;
        FResult.ErrorLine = int(FIndex) + 1;
        FResult.Error = error;
        return FResult;
    }

    // Keeps a blank or comment line verbatim among the values of its section, so that it is
    // written back at the same place.
    TRegFileEntry TextEntry(const QString& line) const
    {
        TRegFileEntry entry;
        entry.Lines = QStringList { line };
        entry.LineNumber = int(FIndex) + 1;
        return entry;
    }

    // Adds a section for each key line, also when the key has come before. Repeated sections are
    // not merged, so code that looks up or deletes has to go through all of them.
    bool ParseSection(const QString& t)
    {
        // Tested before the root comparison, which would otherwise report such a line as a key
        // outside the root.
        if (t.startsWith(QStringLiteral("[-"))) {
            Fail(QStringLiteral("deleting keys (\"[-...]\") is not supported"));
            return false;
        }
        if (!t.endsWith(QLatin1Char(']'))) {
            Fail(QStringLiteral("expected ']' at the end of the key line"));
            return false;
        }
        // With the root "Root", the line "[Root\A\B]" gives the path "A\B" and "[Root]" the empty
        // path.
        const QString inner = t.mid(1, t.size() - 2);
        QString path;
        if (SameName(inner, FRoot)) {
            path.clear();
        } else if (inner.size() > FRoot.size() && inner.at(FRoot.size()) == QLatin1Char('\\')
                   && inner.startsWith(FRoot, Qt::CaseInsensitive)) {
            path = inner.mid(FRoot.size() + 1);
            // A doubled or trailing backslash leaves an empty part: "A\\B" splits into "A", "" and
            // "B". Let through, it would make SubKeyNames list a child without a name.
            if (path.split(QLatin1Char('\\')).contains(QString())) {
                Fail(QStringLiteral("empty key name in the key line"));
                return false;
            }
        } else {
            Fail(QStringLiteral("key is not below %1").arg(FRoot));
            return false;
        }
        TRegFileSection section;
        section.Path = path;
        // The line is kept as written, with its own case and blanks, since this is what
        // FormatRegFile puts out.
        section.HeaderLine = FLines[FIndex];
        section.Entries.clear();
        FResult.File.Sections.push_back(section);
        return true;
    }

    // Reads a "..." string starting at text[pos] == '"'; pos ends after the closing quote.
    bool ParseQuoted(const QString& text, qsizetype& pos, QString& out)
    {
        out.clear();
        ++pos;
        while (pos < text.size()) {
            const QChar c = text.at(pos++);
            if (c == QLatin1Char('"'))
                return true;
            if (c == QLatin1Char('\\')) {
                // A backslash as the last character has nothing to escape and ends in the error
                // for the missing quote below.
                if (pos >= text.size())
                    break;
                const QChar next = text.at(pos++);
                if (next != QLatin1Char('\\') && next != QLatin1Char('"')) {
                    Fail(QStringLiteral("unknown escape \"\\%1\" (only \\\\ and \\\" are allowed)").arg(next));
                    return false;
                }
                out += next;
            } else {
                out += c;
            }
        }
        Fail(QStringLiteral("missing closing '\"'"));
        return false;
    }

    static void SkipSpaces(const QString& text, qsizetype& pos)
    {
        while (pos < text.size() && (text.at(pos) == QLatin1Char(' ') || text.at(pos) == QLatin1Char('\t')))
            ++pos;
    }

    bool ParseValue(TRegFileEntry& entry)
    {
        const QString& line = FLines[FIndex];
        entry.IsValue = true;
        entry.LineNumber = int(FIndex) + 1;
        entry.Lines = QStringList { line };
        qsizetype pos = 0;
        SkipSpaces(line, pos);
        const QString expected = QStringLiteral("expected \"name\"=value");
        // Run hands over no blank line, so there is a character at pos after the blanks are
        // skipped.
        if (line.at(pos) == QLatin1Char('@')) {
            entry.Name.clear();
            ++pos;
        } else if (line.at(pos) == QLatin1Char('"')) {
            // "" names the default value too.
            if (!ParseQuoted(line, pos, entry.Name))
                return false;
        } else {
            Fail(expected);
            return false;
        }
        SkipSpaces(line, pos);
        if (pos >= line.size() || line.at(pos) != QLatin1Char('=')) {
            Fail(expected);
            return false;
        }
        ++pos;
        SkipSpaces(line, pos);
        const QString data = line.mid(pos);
        if (data.isEmpty()) {
            Fail(QStringLiteral("expected a value after '='"));
            return false;
        }
        if (data.startsWith(QLatin1Char('"'))) {
            qsizetype at = pos;
            if (!ParseQuoted(line, at, entry.Text))
                return false;
            // Only blanks may follow the closing quote; a comment behind the value is refused too.
            if (!line.mid(at).trimmed().isEmpty()) {
                Fail(QStringLiteral("unexpected text after the closing '\"'"));
                return false;
            }
            entry.Kind = TValueKind::vkString;
            return true;
        }
        if (data.startsWith(QLatin1Char('-'))) {
            Fail(QStringLiteral("deleting values (\"name\"=-) is not supported"));
            return false;
        }
        if (data.startsWith(QStringLiteral("dword:"), Qt::CaseInsensitive)) {
            const QString digits = data.mid(6).trimmed();
            if (!IsHexNumber(digits, 8)) {
                Fail(QStringLiteral("expected dword: followed by 1 to 8 hex digits"));
                return false;
            }
            entry.Kind = TValueKind::vkInteger;
            // Eight hex digits at most, so the number fits: "dword:1f" gives 31.
            entry.Number = digits.toUInt(nullptr, 16);
            return true;
        }
        if (data.startsWith(QStringLiteral("hex"), Qt::CaseInsensitive))
            return ParseHex(entry, data);
        Fail(QStringLiteral("unknown value type (expected \"text\", dword: or hex:)"));
        return false;
    }

    // Takes data from "hex" to the end of the first line and collects bytes across all folded
    // lines. Each further line also joins entry.Lines, so an unedited value is written back folded
    // as it was. The type matters only at the end, where it decides whether the bytes become text,
    // a number or an undecoded vkOther.
    bool ParseHex(TRegFileEntry& entry, const QString& data)
    {
        quint32 type = 3; // REG_BINARY, written "hex:"
        qsizetype colon = 3;
        if (data.size() > 3 && data.at(3) == QLatin1Char('(')) {
            const qsizetype close = data.indexOf(QLatin1Char(')'));
            // In "hex(2):" the ")" is at index 5, so one digit is taken and the colon must be at
            // index 6. Both "hex():" and a missing ")" give an empty number, which the check below
            // refuses.
            const QString number = close > 4 ? data.mid(4, close - 4) : QString();
            if (!IsHexNumber(number, 8)) {
                Fail(QStringLiteral("expected hex(N): with N a hex number"));
                return false;
            }
            type = number.toUInt(nullptr, 16);
            colon = close + 1;
        }
        if (colon >= data.size() || data.at(colon) != QLatin1Char(':')) {
            Fail(QStringLiteral("unknown value type (expected \"text\", dword: or hex:)"));
            return false;
        }
        QByteArray bytes;
        QString part = data.mid(colon + 1);
        for (;;) {
            part = part.trimmed();
            const bool continues = part.endsWith(QLatin1Char('\\'));
            if (continues)
                part.chop(1);
            const QStringList tokens = part.split(QLatin1Char(','));
            for (qsizetype i = 0; i < tokens.size(); ++i) {
                const QString token = tokens[i].trimmed();
                if (token.isEmpty() && i == tokens.size() - 1)
                    break; // "01,02," before a continuation, or no bytes at all
                // An empty token that is not the last, as in "01,,02", fails here as well.
                if (!IsHexNumber(token, 2)) {
                    Fail(QStringLiteral("expected a hex byte such as 0a, found \"%1\"").arg(token));
                    return false;
                }
                bytes += char(token.toUInt(nullptr, 16));
            }
            if (!continues)
                break;
            if (FIndex + 1 >= FLines.size()) {
                Fail(QStringLiteral("the value continues ('\\') past the end of the file"));
                return false;
            }
            // The next line counts as data whatever it holds: a comment there fails as a hex byte,
            // and a blank line ends the value.
            ++FIndex;
            part = FLines[FIndex];
            entry.Lines += part;
        }
        switch (type) {
        case 1: // REG_SZ
        case 2: // REG_EXPAND_SZ, read without expanding
            entry.Kind = TValueKind::vkString;
            entry.Text = DecodeUtf16String(bytes);
            break;
        case 4: // REG_DWORD as bytes
            if (bytes.size() == 4) {
                entry.Kind = TValueKind::vkInteger;
                // Lowest byte first: 0a 00 00 00 is 10. Each byte is widened to quint32 before its
                // shift, as a top byte of 80 or more would not fit a signed int.
                entry.Number = quint32(quint8(bytes[0])) | quint32(quint8(bytes[1])) << 8
                    | quint32(quint8(bytes[2])) << 16 | quint32(quint8(bytes[3])) << 24;
            } else {
                // With any other length there is no number to give, but the value is still found
                // by name and written back from its lines.
                entry.Kind = TValueKind::vkOther;
            }
            break;
        default:
            entry.Kind = TValueKind::vkOther;
            break;
        }
        return true;
    }

    const QStringList& FLines;
    const QString FRoot;
    TRegParseResult FResult;
    qsizetype FIndex = 0;
};

} // namespace

TRegFile::TRegFile(const QString& rootName)
    : RootName(rootName)
{
}

// A key needs no section of its own: the root is always there, and a section "A\B" makes "A" exist
// too.
bool TRegFile::KeyExists(const QString& path) const
{
    if (path.isEmpty())
        return true;
    return std::any_of(Sections.begin(), Sections.end(), [&path](const TRegFileSection& s) {
        return SameName(s.Path, path) || IsBelow(s.Path, path);
    });
}

QStringList TRegFile::SubKeyNames(const QString& path) const
{
    QStringList names;
    for (const TRegFileSection& s : Sections) {
        if (!IsBelow(s.Path, path))
            continue;
        const QString rest = path.isEmpty() ? s.Path : s.Path.mid(path.size() + 1);
        // Only the first level below path counts. For the path "A", the sections "A\B\C" and "A\b"
        // give one child, "B", in the spelling met first.
        const QString child = rest.section(QLatin1Char('\\'), 0, 0);
        if (!names.contains(child, Qt::CaseInsensitive))
            names += child;
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

// The cast only shares the search, as FindEntry changes nothing itself. The pointer leads into the
// section's vector, so it must not be kept across an edit of the file.
const TRegFileEntry* TRegFile::FindValue(const QString& path, const QString& name) const
{
    return const_cast<TRegFile*>(this)->FindEntry(path, name);
}

// Searches to the end instead of stopping at the first match: when a value is given more than
// once, the last one counts, as it would after an import from top to bottom.
TRegFileEntry* TRegFile::FindEntry(const QString& path, const QString& name)
{
    TRegFileEntry* found = nullptr;
    for (TRegFileSection& s : Sections) {
        if (!SameName(s.Path, path))
            continue;
        for (TRegFileEntry& e : s.Entries) {
            if (e.IsValue && SameName(e.Name, name))
                found = &e;
        }
    }
    return found;
}

void TRegFile::AppendSection(const QString& path)
{
    // Regedit separates sections by a blank line.
    QString lastLine = Preamble.isEmpty() ? QString() : Preamble.last();
    bool haveLines = !Preamble.isEmpty();
    if (!Sections.empty()) {
        const TRegFileSection& last = Sections.back();
        lastLine = last.Entries.empty() ? last.HeaderLine : last.Entries.back().Lines.last();
        haveLines = true;
    }
    // Without any lines yet, the header would stand right above the new key, so a blank line is
    // needed there too. It goes into Preamble, because there is no section to hold it.
    if (!haveLines || !lastLine.trimmed().isEmpty()) {
        if (Sections.empty()) {
            Preamble += QString();
        } else {
            TRegFileEntry blank;
            blank.Lines = QStringList { QString() };
            Sections.back().Entries.push_back(blank);
        }
    }
    TRegFileSection section;
    section.Path = path;
    section.HeaderLine = QLatin1Char('[') + RootName + (path.isEmpty() ? QString() : QLatin1Char('\\') + path)
        + QLatin1Char(']');
    // The blank line that ends the section. SetValue inserts new values before it, so the distance
    // to the next section remains.
    TRegFileEntry blank;
    blank.Lines = QStringList { QString() };
    section.Entries.push_back(blank);
    Sections.push_back(section);
}

// False means that the key was there and nothing changed. Parents get no section, since KeyExists
// finds them through the keys below.
bool TRegFile::CreateKey(const QString& path)
{
    if (KeyExists(path))
        return false;
    AppendSection(path);
    return true;
}

// Changes the same entry that FindValue reports, so the new data is what a later lookup gives,
// even when earlier repeats of the value stay in the file. Returns whether the file's lines
// changed.
bool TRegFile::SetValue(const QString& path, const TRegFileEntry& value)
{
    if (TRegFileEntry* current = FindEntry(path, value.Name)) {
        TRegFileEntry& target = *current;
        // When the names differ only in case, the file's spelling wins: setting "path" over "Path"
        // builds the line anew with "Path".
        TRegFileEntry replacement = value.Name == target.Name
            ? value
            : (value.Kind == TValueKind::vkInteger ? MakeRegIntegerValue(target.Name, value.Number)
                                                   : MakeRegStringValue(target.Name, value.Text));
        // Lines are compared, not meanings: a stored "dword:1" set to 1 again becomes
        // "dword:00000001" and counts as a change.
        if (replacement.Lines == target.Lines)
            return false;
        target = replacement;
        return true;
    }
    auto last = std::find_if(Sections.rbegin(), Sections.rend(),
                             [&path](const TRegFileSection& s) { return SameName(s.Path, path); });
    // Also reached for a key that exists only through its subkeys. AppendSection can move the
    // vector's contents, so the iterator has to be taken again afterwards.
    if (last == Sections.rend()) {
        AppendSection(path);
        last = Sections.rbegin();
    }
    std::vector<TRegFileEntry>& entries = last->Entries;
    // After the section's last value or comment, before the blank lines that end it.
    auto at = entries.end();
    // With the entries value, comment, blank, the new value goes in at index 2.
    while (at != entries.begin() && !(at - 1)->IsValue && (at - 1)->Lines.join(QString()).trimmed().isEmpty())
        --at;
    entries.insert(at, value);
    return true;
}

// Removes every repeat in every section of the key; one left behind would become the value that
// FindValue reports.
bool TRegFile::DeleteValue(const QString& path, const QString& name)
{
    bool changed = false;
    for (TRegFileSection& s : Sections) {
        if (!SameName(s.Path, path))
            continue;
        const auto removed = std::remove_if(s.Entries.begin(), s.Entries.end(), [&name](const TRegFileEntry& e) {
            return e.IsValue && SameName(e.Name, name);
        });
        changed = changed || removed != s.Entries.end();
        s.Entries.erase(removed, s.Entries.end());
    }
    return changed;
}

// Takes the key with everything below it; the root is refused. Comments in the removed sections go
// too, including one just above the next key line, because the parser files it under the section
// before.
bool TRegFile::DeleteKey(const QString& path)
{
    if (path.isEmpty())
        return false;
    const auto removed = std::remove_if(Sections.begin(), Sections.end(), [&path](const TRegFileSection& s) {
        return SameName(s.Path, path) || IsBelow(s.Path, path);
    });
    const bool changed = removed != Sections.end();
    Sections.erase(removed, Sections.end());
    return changed;
}

// Empty levels vanish, so "\A\\B\" becomes "A\B", the form the other methods compare with. A line
// break would tear the key line apart in the written file; it only sets ok to false, and the path
// is returned all the same.
QString NormalizeRegPath(const QString& path, bool* ok)
{
    QStringList levels = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (ok) {
        *ok = std::none_of(levels.begin(), levels.end(), [](const QString& level) {
            return level.contains(QLatin1Char('\n')) || level.contains(QLatin1Char('\r'));
        });
    }
    return levels.join(QLatin1Char('\\'));
}

// Text with a line break can go out as hex, but a name has only the quoted form on one line.
bool IsValidRegValueName(const QString& name)
{
    return !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r'));
}

TRegFileEntry MakeRegStringValue(const QString& name, const QString& text)
{
    TRegFileEntry entry;
    entry.IsValue = true;
    entry.Name = name;
    entry.Kind = TValueKind::vkString;
    entry.Text = text;
    const QString head = NamePart(name) + QLatin1Char('=');
    if (!NeedsHexString(text)) {
        entry.Lines = QStringList { head + QuoteRegString(text) };
        return entry;
    }
    // The text "A" with a line feed becomes 41,00,0a,00,00,00: low byte first, closed by the zero
    // character that registry strings end with.
    QByteArray bytes;
    for (const QChar c : text) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    bytes += QByteArray(2, '\0');
    QString line = head + QStringLiteral("hex(1):");
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        QString piece = QString::number(quint8(bytes[i]), 16).rightJustified(2, QLatin1Char('0'));
        if (i + 1 < bytes.size())
            piece += QLatin1Char(',');
        // The width leaves room for the "\" of a folded line: a full continuation line has 2
        // blanks and 25 pieces of 3 characters, 77 in all, and 78 with the "\". If the name alone
        // fills the first line, that line folds before any byte, which ParseHex accepts as no
        // bytes yet.
        if (line.size() + piece.size() > HexLineWidth) {
            entry.Lines += line + QLatin1Char('\\');
            line = QStringLiteral("  ");
        }
        line += piece;
    }
    entry.Lines += line;
    return entry;
}

TRegFileEntry MakeRegIntegerValue(const QString& name, quint32 number)
{
    TRegFileEntry entry;
    entry.IsValue = true;
    entry.Name = name;
    entry.Kind = TValueKind::vkInteger;
    entry.Number = number;
    // Padded to eight digits as regedit writes them: 31 becomes "dword:0000001f".
    entry.Lines = QStringList { NamePart(name) + QStringLiteral("=dword:")
                                + QString::number(number, 16).rightJustified(8, QLatin1Char('0')) };
    return entry;
}

TRegParseResult ParseRegFile(const QByteArray& content, const QString& rootName)
{
    TDecodeResult decoded = DecodeFile(content);
    if (!decoded.Error.isEmpty()) {
        // After a decoding error the returned file has a root name but no content, so it must not
        // be written over the original.
        TRegParseResult result { false, TRegFile(rootName), decoded.ErrorLine, decoded.Error };
        return result;
    }
    // The parser keeps only a reference to the lines, so decoded has to live until Run returns.
    return TParser(decoded.Lines, rootName).Run();
}

// The output is UTF-8 without a byte-order mark and with "\n" line ends, whatever was read: a
// UTF-16 file changes its encoding when saved. The header is written even for a file that was
// empty.
QByteArray FormatRegFile(const TRegFile& file)
{
    QStringList lines = file.Leading;
    lines += HeaderText;
    lines += file.Preamble;
    for (const TRegFileSection& s : file.Sections) {
        lines += s.HeaderLine;
        for (const TRegFileEntry& e : s.Entries)
            lines += e.Lines;
    }
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}
