// Names from the player's tags and a person's pattern, and the audio type
// from a file's first bytes: whatever the pattern, the values and the bytes,
// a pattern is either refused with a message or gives names that stay inside
// the chosen folder, fit the length limit and are unique within a run; the
// default pattern gives the File List's names; the type is one of the known.
//
// Input: the pattern's text on the first line, the values on the others; the
// whole input is also the file's head and a title.

#include "fuzz/fuzzcheck.h"
#include "operations/audiotype.h"
#include "operations/namepattern.h"
#include "operations/transfer.h"
#include "operations/playertext.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cstdint>

using namespace vorlo;

namespace {

void CheckName(const TLocalName& Name)
{
    const QString path = Name.PartPath();
    for (const QString& level : Name.Folders + QStringList { Name.Base }) {
        FUZZ_CHECK(!level.isEmpty(), path);
        FUZZ_CHECK(level != QLatin1String(".") && level != QLatin1String(".."), path);
        FUZZ_CHECK(!level.contains(QLatin1Char('/')), path);
        FUZZ_CHECK(SafeFileName(level.left(1)) == level.left(1), path);
    }
    for (const QString& folder : Name.Folders)
        FUZZ_CHECK(QFile::encodeName(folder).size() <= 255, path);
    FUZZ_CHECK(QFile::encodeName(Name.Base + QLatin1String(kPartSuffix)).size() <= 255, path);
    const QString root = QStringLiteral("/backup/music");
    FUZZ_CHECK(QDir::cleanPath(root + QLatin1Char('/') + path).startsWith(root + QLatin1Char('/')), path);
}

void CheckPattern(const QList<QByteArray>& Lines)
{
    QString error;
    const std::optional<TNamePattern> pattern = ParseNamePattern(QString::fromUtf8(Lines.first()), error);
    FUZZ_CHECK(pattern.has_value() == error.isEmpty(), error);
    if (!pattern)
        return;
    const QList<QByteArray> values = Lines.mid(1);
    const auto value = [&values](qsizetype i) { return values.isEmpty() ? QString() : QString::fromUtf8(values[i % values.size()]); };
    static const char* const Keys[] = { "title", "artist", "album", "TITLE", "genre" };
    QList<TNameSource> items;
    for (int j = 0; j < 4; ++j) {
        TNameSource item { value(j), j % 2, {} };
        for (int k = 0; k < 5; ++k)
            item.Tags.append({ QLatin1String(Keys[k]), value(j + k + 1) });
        items.append(item);
    }
    const QList<TLocalName> names = NamesForRun(*pattern, items);
    FUZZ_CHECK(names.size() == items.size());
    QSet<QString> seen;
    for (const TLocalName& name : names) {
        CheckName(name);
        FUZZ_CHECK(name.HasExt == pattern->HasExt);
        const QString part = name.PartPath().toCaseFolded();
        const QString final = name.FinalPath(QStringLiteral("flac")).toCaseFolded();
        FUZZ_CHECK(!seen.contains(part) && !seen.contains(final), part);
        seen.insert(part);
        seen.insert(final);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QSet<QString> Extensions = { "mp3", "flac", "wav", "ogg", "wma", "m4a", "mp4", "bin" };
    const QString ext = AudioFileExtension(input);
    FUZZ_CHECK(Extensions.contains(ext), ext);
    FUZZ_CHECK(ext.size() <= kLongestAudioExtension, ext);

    static const std::optional<TNamePattern> Default = [] {
        QString error;
        return ParseNamePattern(QString::fromLatin1(kDefaultNamePattern), error);
    }();
    // LocalFileName shortens a long title one character at a time, each
    // time measuring it whole: past a few hundred bytes it only slows the
    // fuzzer, and the shortening is the same.
    // The title as a catalogue entry gives it (PlayerText: UTF-8 when it
    // is, else Windows-1252), as LocalFileName reads it too.
    if (input.size() <= 600) {
        const TNameSource titled { QStringLiteral("1a0c70"), 1, { { QStringLiteral("title"), PlayerText(input) } } };
        FUZZ_CHECK(NameFromPattern(*Default, titled).Base == LocalFileName(input, "1a0c70"), input.left(64));
    }

    CheckPattern(input.split('\n'));
    return 0;
}
