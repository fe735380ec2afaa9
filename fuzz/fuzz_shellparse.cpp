// The simulator's reading of what is typed on its console: the line
// discipline, the shell's command-line grammar, word expansion, pathname
// patterns and the commands' options. Any typed bytes give lines within the
// console's limit and a parse that is complete, incomplete or a syntax error
// with its token, never a crash or a hang. The command lines the session types
// (cat, echo >> config, ls -lQ) parse back to exactly the words it meant.

#include "fuzz/fuzzcheck.h"
#include "operations/listing.h"
#include "operations/transfer.h"
#include "sim/console.h"
#include "sim/options.h"
#include "sim/shellparse.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

using namespace vorlo;
using namespace vorlo::sim;

namespace {

// Turns arbitrary bytes into console lines and checks properties of each stage that handles them.
// The entry point joins lines while a command is incomplete and passes the text to CheckParse,
// which hands words and redirect targets to CheckWord and each command's expanded words to
// CheckOptions. CheckWindowCommand works the other way round: it parses a command built from a
// line and compares the result with the words that went in. Variables, directories and option
// tables are fixed, so expansion never reads the real environment or disk.
QByteArray Lookup(const QByteArray& name)
{
    static const std::map<QByteArray, QByteArray> variables {
        { "HOME", "/" }, { "PWD", "/vorlo/bin" }, { "?", "0" }, { "EMPTY", "" },
        { "STAR", "*" }, { "SPACED", " a  b " }, { "SLASHED", "/drive0/fids/../fids" },
        { "LONG", QByteArray(300, 'x') },
    };
    const auto it = variables.find(name);
    // An unset name gives a null array and EMPTY an empty, non-null one. The two compare equal, so
    // only isNull() tells them apart.
    return it == variables.end() ? QByteArray() : it->second;
}

// A small player tree for the patterns: "." is /vorlo/bin.
std::optional<std::vector<QByteArray>> ListDirectory(const QByteArray& directory)
{
    // Some names hold pattern characters, a space or a backslash, so a name can be mistaken for a
    // pattern. Keys match exactly: "/drive0/" with a trailing slash is not found.
    static const std::map<QByteArray, std::vector<QByteArray>> tree {
        { "/", { "drive0", "drive1", "vorlo", "dev", ".hidden" } },
        { "/drive0", { "fids" } },
        { "/drive1", { "fids" } },
        { "/drive0/fids", { "1a0", "1a1", "2b0", "2b1", "a*b", "[x]", "sp ace", "\\back" } },
        { "/drive1/fids", { "3c0", "3c1" } },
        { "/vorlo", { "bin", "var" } },
        { "/vorlo/var", { "config.ini", "config.ini.old" } },
        { ".", { "sh", "ls", "grep", ".profile" } },
    };
    const auto it = tree.find(directory);
    // No listing is different from an empty one. "/dev" ends here too, although "/" lists it.
    if (it == tree.end())
        return std::nullopt;
    return it->second;
}

bool PathExists(const QByteArray& path)
{
    // Goes by prefix and length alone, so "/drive9/x" exists here though ListDirectory knows
    // nothing of it.
    return path.size() < 64 && (path.startsWith("/drive") || path.startsWith("/vorlo"));
}

const std::vector<TSimOptionSpec>& OptionSpecs()
{
    static const std::vector<TSimOptionSpec> specs {
        { "lQaAd1", "", { { "quote-name", 'Q' }, { "all", 'a' }, { "almost-all", 'A' }, { "directory", 'd' } } },
        { "ivclLnhHsqEFGxwa", "ef",
          { { "ignore-case", 'i' }, { "invert-match", 'v' }, { "count", 'c' }, { "files-with-matches", 'l' },
            { "quiet", 'q' }, { "silent", 'q' }, { "regexp", 'e' }, { "file", 'f' } } },
        { "afinprRdvLPH", "", { { "force", 'f' }, { "recursive", 'r' }, { "archive", 'a' }, { "verbose", 'v' } } },
    };
    return specs;
}

void CheckOptions(const std::vector<QByteArray>& args)
{
    // Every command's words are read against each table, whatever the command's name is.
    for (const TSimOptionSpec& spec : OptionSpecs()) {
        const TSimOptions options = ParseSimOptions(args, spec);
        if (!options.Error.isEmpty())
            continue;
        for (const auto& [letter, value] : options.Given) {
            // strchr also finds a string's terminating NUL, so without the first test a '\0'
            // letter would pass as a known option.
            FUZZ_CHECK(letter != '\0' && (std::strchr(spec.Flags, letter) || std::strchr(spec.WithValue, letter)),
                       QByteArray(1, letter));
            FUZZ_CHECK(std::strchr(spec.WithValue, letter) || value.isEmpty(), value);
        }
        // The first argument is the command's name and never an operand: three arguments allow at
        // most two. A command of redirects alone has no arguments, and the check then demands no
        // operands, which keeps begin() + 1 below from being reached.
        FUZZ_CHECK(options.Operands.size() + 1 <= std::max<size_t>(args.size(), 1));
        for (const QByteArray& operand : options.Operands)
            FUZZ_CHECK(std::find(args.begin() + 1, args.end(), operand) != args.end(), operand);
    }
}

void CheckWord(const QByteArray& raw)
{
    const TSimExpandedWord word = ExpandWord(raw, Lookup);
    if (!word.HasGlob)
        return;
    const std::vector<QByteArray> matches = ExpandPattern(word.Pattern, ListDirectory, PathExists);
    // The order is by byte value, not by locale. Equal neighbours and an empty result pass.
    FUZZ_CHECK(std::is_sorted(matches.begin(), matches.end(),
                              [](const QByteArray& a, const QByteArray& b) { return std::strcmp(a.constData(), b.constData()) < 0; }),
               word.Pattern);
}

void CheckParse(const QByteArray& text)
{
    const TSimParseResult parsed = ParseCommandLine(text);
    switch (parsed.Status) {
    case TSimParseStatus::psSyntaxError:
        // A text that is not complete must leave no entries, so no part of it can be taken for a
        // command.
        FUZZ_CHECK(!parsed.UnexpectedToken.isEmpty() && parsed.Entries.empty(), text);
        return;
    case TSimParseStatus::psIncomplete:
        FUZZ_CHECK(parsed.Entries.empty(), text);
        return;
    case TSimParseStatus::psComplete:
        break;
    }
    for (size_t e = 0; e < parsed.Entries.size(); ++e) {
        const TSimListEntry& entry = parsed.Entries[e];
        const TSimCommand& command = entry.Command;
        FUZZ_CHECK(!command.Words.empty() || !command.Redirects.empty(), text);
        // The first entry has no command before it whose result a connector could depend on.
        FUZZ_CHECK(e > 0 || entry.Connector == TSimConnector::cnAlways, text);
        for (const TSimRedirect& redirect : command.Redirects) {
            static const QList<QByteArray> ops { ">", ">>", ">|", "<", ">&", "<&", "&>", "&>>" };
            FUZZ_CHECK(ops.contains(redirect.Op), redirect.Op);
            FUZZ_CHECK(!redirect.Target.isEmpty(), text);
            // "&>" and "&>>" redirect both output streams, so they carry -1 instead of one
            // descriptor. ">&" and "<&" begin with another character and must name one.
            FUZZ_CHECK((redirect.Fd == -1) == redirect.Op.startsWith('&'), redirect.Op);
            CheckWord(redirect.Target);
        }
        std::vector<QByteArray> args;
        for (const QByteArray& raw : command.Words) {
            // Words are still raw here, quotes included, so even a quoted empty word has its two
            // quote characters.
            FUZZ_CHECK(!raw.isEmpty(), text);
            CheckWord(raw);
            // Each raw word gives exactly one argument: spaces from a variable do not split it,
            // and pattern matches are not put in its place.
            args.push_back(ExpandWord(raw, Lookup).Value);
        }
        CheckOptions(args);
    }
}

// The simulator's shell reads a command line the session built into the words it meant.
void CheckWindowCommand(const QByteArray& command, const std::vector<QByteArray>& words, const QByteArray& op,
                        const QByteArray& target)
{
    const TSimParseResult parsed = ParseCommandLine(command);
    // Exactly one entry is required before front() is used; a line holding ; or & must not have
    // split the command.
    FUZZ_CHECK(parsed.Status == TSimParseStatus::psComplete && parsed.Entries.size() == 1, command);
    const TSimCommand& c = parsed.Entries.front().Command;
    FUZZ_CHECK(c.Words.size() == words.size(), command);
    // For the line a $HOME the word must come back as those same characters; a dollar left
    // unescaped would give "a /".
    for (size_t i = 0; i < words.size(); ++i)
        FUZZ_CHECK(ExpandWord(c.Words[i], Lookup).Value == words[i], command + " word " + QByteArray::number(int(i)));
    // The target is compared raw, without expansion, so the command has to spell it exactly as
    // given, with no quotes.
    FUZZ_CHECK(c.Redirects.size() == 1 && c.Redirects[0].Op == op && c.Redirects[0].Fd == 1
                   && c.Redirects[0].Target == target,
               command);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray typed(reinterpret_cast<const char*>(data), qsizetype(size));

    // The console's lines, typed all at once and typed in two parts.
    TSimLineDiscipline whole;
    std::vector<QByteArray> lines;
    whole.Feed(typed, lines);
    TSimLineDiscipline parts;
    std::vector<QByteArray> partLines;
    // Both halves go to the same object, which must carry an unfinished line over the cut. "cat x"
    // and its line end, six bytes, arrive as "cat" and then the rest.
    parts.Feed(typed.left(qsizetype(size / 2)), partLines);
    parts.Feed(typed.mid(qsizetype(size / 2)), partLines);
    FUZZ_CHECK(lines == partLines, "the lines depend on how the bytes arrived");
    for (const QByteArray& line : lines)
        FUZZ_CHECK(line.size() <= TSimLineDiscipline::MaxLine && !line.contains('\r') && !line.contains('\n'), line);

    // Each line as the shell gets it: an incomplete command goes on in the next line.
    QByteArray pending;
    for (const QByteArray& line : lines) {
        // Null means that no command is waiting. The lines echo "a and b" are checked first as the
        // opening line alone, then as one text with a line feed inside the quotes.
        pending = pending.isNull() ? line : pending + '\n' + line;
        CheckParse(pending);
        // A syntax error clears the text just as a complete command does; otherwise one bad line
        // would stand in front of all later ones.
        if (ParseCommandLine(pending).Status != TSimParseStatus::psIncomplete)
            pending = QByteArray();
    }
    // The raw bytes can hold carriage returns and runs longer than MaxLine, which the lines above
    // cannot.
    CheckParse(typed);

    // The session's commands for any path or config line (a shell line holds no NUL).
    for (const QByteArray& line : lines) {
        if (line.contains('\0'))
            continue;
        CheckWindowCommand(CatToUsbCommand(line), { "cat", line }, ">", "/dev/usb");
        CheckWindowCommand(ConfigLineCommand(line), { "echo", line }, ">>", kConfigTempFile);
        // Only the parse is checked for these commands: each must be one complete command, but its
        // words are not compared with the folders.
        const TSizeCommands sizes = BuildSizeCommands({ line, line + "/drive1" });
        for (const QByteArray& ls : sizes.Drive0 + sizes.Drive1) {
            const TSimParseResult parsed = ParseCommandLine(ls);
            FUZZ_CHECK(parsed.Status == TSimParseStatus::psComplete && parsed.Entries.size() == 1, ls);
        }
    }
    return 0;
}
