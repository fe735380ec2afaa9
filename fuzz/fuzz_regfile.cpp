// The .reg file reader and its write-back. Any bytes in a settings file parse
// or fail with a line number, never crash or hang. A parsed file written back
// parses to the same lines and values, and so does a file after the store's
// changes: values set (in place, with the name in another case, on new keys),
// keys created, values and keys deleted. The changes take their names and texts
// from the file itself, so the fuzzer steers them through the values it writes.

#include "fuzz/fuzzcheck.h"
#include "platform/regfile.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace {

using TValueKind = TRegistryBackend::TValueKind;

// A string value holds text up to its first zero character, as the registry reads it.
QString RegistryText(const QString& text)
{
    const qsizetype zero = text.indexOf(QChar(0));
    return zero < 0 ? text : text.left(zero);
}

// Printable ASCII as it is, every other UTF-16 unit as \uXXXX, so a lone
// surrogate or a zero shows.
QByteArray Escaped(const QString& text)
{
    QByteArray out;
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f && c != QLatin1Char('\\'))
            out += char(c.unicode());
        else
            out += "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    }
    return out;
}

QByteArray Describe(const TRegFileEntry& entry)
{
    return "lines [" + Escaped(entry.Lines.join(QLatin1Char('|'))) + "] name [" + Escaped(entry.Name) + "] kind "
        + QByteArray::number(int(entry.Kind)) + " text [" + Escaped(entry.Text) + "] number "
        + QByteArray::number(entry.Number);
}

void CheckSameEntry(const TRegFileEntry& expected, const TRegFileEntry& actual)
{
    const bool same = expected.IsValue == actual.IsValue && expected.Lines == actual.Lines
        && expected.Name == actual.Name && expected.Kind == actual.Kind
        && RegistryText(expected.Text) == RegistryText(actual.Text) && expected.Number == actual.Number;
    FUZZ_CHECK(same, "expected " + Describe(expected) + " / read back " + Describe(actual));
}

// The file read back holds the same lines and values, section by section.
void CheckSameFile(const TRegFile& expected, const TRegFile& actual)
{
    FUZZ_CHECK(expected.Leading == actual.Leading, expected.Leading.join(QLatin1Char('|')));
    FUZZ_CHECK(expected.Preamble == actual.Preamble, expected.Preamble.join(QLatin1Char('|')));
    FUZZ_CHECK(expected.Sections.size() == actual.Sections.size());
    for (size_t s = 0; s < expected.Sections.size(); ++s) {
        const TRegFileSection& a = expected.Sections[s];
        const TRegFileSection& b = actual.Sections[s];
        FUZZ_CHECK(a.Path == b.Path, a.Path + QStringLiteral(" / ") + b.Path);
        FUZZ_CHECK(a.HeaderLine == b.HeaderLine, a.HeaderLine + QStringLiteral(" / ") + b.HeaderLine);
        FUZZ_CHECK(a.Entries.size() == b.Entries.size(), a.HeaderLine);
        for (size_t e = 0; e < a.Entries.size(); ++e)
            CheckSameEntry(a.Entries[e], b.Entries[e]);
    }
}

// Writes the file, reads it back and compares; returns the text written.
QByteArray CheckRoundTrip(const TRegFile& file)
{
    const QByteArray written = FormatRegFile(file);
    const TRegParseResult again = ParseRegFile(written, file.RootName);
    FUZZ_CHECK(again.Ok, "line " + QByteArray::number(again.ErrorLine) + ": " + again.Error.toUtf8() + " in: " + written);
    CheckSameFile(file, again.File);
    FUZZ_CHECK(FormatRegFile(again.File) == written, written);
    return written;
}

void CheckValue(const TRegFile& file, const QString& path, const TRegFileEntry& set)
{
    const TRegFileEntry* found = file.FindValue(path, set.Name);
    FUZZ_CHECK(found, path + QStringLiteral(" : ") + set.Name);
    const bool same = found->Kind == set.Kind && found->Text == set.Text && found->Number == set.Number;
    FUZZ_CHECK(same, "set " + Describe(set) + " / found " + Describe(*found));
}

// Every key named as a subkey exists, and every section's key exists.
void CheckKeys(const TRegFile& file)
{
    QStringList paths { QString() };
    for (size_t s = 0; s < file.Sections.size() && s < 4; ++s)
        paths += file.Sections[s].Path;
    for (const QString& path : paths) {
        FUZZ_CHECK(file.KeyExists(path), path);
        const QStringList children = file.SubKeyNames(path);
        for (const QString& child : children) {
            FUZZ_CHECK(!child.isEmpty() && !child.contains(QLatin1Char('\\')), path + QStringLiteral(" : ") + child);
            FUZZ_CHECK(file.KeyExists(path.isEmpty() ? child : path + QLatin1Char('\\') + child), child);
        }
    }
}

struct TValueRef {
    QString Path;
    TRegFileEntry Entry;
};

// The store's changes, each one checked in memory at once; the caller then
// checks that the changed file writes and reads back the same.
void ApplyChanges(TRegFile& file)
{
    std::vector<TValueRef> values;
    for (const TRegFileSection& section : file.Sections) {
        for (const TRegFileEntry& entry : section.Entries) {
            if (entry.IsValue && values.size() < 8)
                values.push_back({ section.Path, entry });
        }
    }
    if (values.empty()) {
        const QString path = QStringLiteral("Software\\Marvolen\\vorloFrim");
        const TRegFileEntry set = MakeRegStringValue(QStringLiteral("ComPort"), QStringLiteral("/dev/ttyUSB0"));
        file.SetValue(path, set);
        CheckValue(file, path, set);
        return;
    }
    for (size_t i = 0; i < values.size(); ++i) {
        const TValueRef& own = values[i];
        const TValueRef& other = values[(i + 1) % values.size()];
        const QString& path = own.Path;
        const QString& name = own.Entry.Name;
        if (!IsValidRegValueName(name) || !IsValidRegValueName(other.Entry.Name))
            continue; // the store refuses such names
        switch (i % 4) {
        case 0: {
            // In place, the name given in other case: the file keeps its own spelling.
            const QString spelled = i % 8 == 0 ? name.toUpper() : name.toLower();
            TRegFileEntry set = own.Entry.Kind == TValueKind::vkInteger
                ? MakeRegIntegerValue(spelled, ~own.Entry.Number)
                : MakeRegStringValue(spelled, other.Entry.Text);
            file.SetValue(path, set);
            set.Name = name;
            const TRegFileEntry* found = file.FindValue(path, spelled);
            FUZZ_CHECK(found && (found->Name.compare(spelled, Qt::CaseInsensitive) == 0));
            FUZZ_CHECK(found->Kind == set.Kind && found->Text == set.Text && found->Number == set.Number,
                       Describe(*found));
            break;
        }
        case 1: {
            // Texts with line breaks, quotes and backslashes take the hex(1) form.
            const TRegFileEntry set = MakeRegStringValue(name, other.Entry.Text + QStringLiteral("\r\n\"\\") + own.Entry.Text);
            file.SetValue(path, set);
            CheckValue(file, path, set);
            break;
        }
        case 2: {
            bool ok = false;
            const QString key = NormalizeRegPath(path + QLatin1Char('\\') + own.Entry.Text, &ok);
            if (!ok)
                break;
            file.CreateKey(key);
            FUZZ_CHECK(file.KeyExists(key), key);
            const TRegFileEntry set = MakeRegIntegerValue(other.Entry.Name, own.Entry.Number + 1);
            file.SetValue(key, set);
            CheckValue(file, key, set);
            break;
        }
        case 3:
            if (own.Entry.Kind == TValueKind::vkInteger && !path.isEmpty()) {
                file.DeleteKey(path);
                FUZZ_CHECK(!file.KeyExists(path), path);
            } else {
                file.DeleteValue(path, name);
                FUZZ_CHECK(!file.FindValue(path, name), path + QStringLiteral(" : ") + name);
            }
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString root = content.contains("HKEY_LOCAL_MACHINE") ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                                                 : QStringLiteral("HKEY_CURRENT_USER");
    TRegParseResult parsed = ParseRegFile(content, root);
    if (!parsed.Ok) {
        FUZZ_CHECK(parsed.ErrorLine >= 1 && !parsed.Error.isEmpty(), parsed.Error);
        return 0;
    }
    CheckRoundTrip(parsed.File);
    CheckKeys(parsed.File);
    ApplyChanges(parsed.File);
    CheckRoundTrip(parsed.File);
    return 0;
}
