// grep as GNU grep 3.8 behaves in the C locale: basic regular expressions by
// default, "FILE:" before each line when more than one file is searched,
// messages and exit status 2 for files that cannot be read, "binary file
// matches" on standard error for files holding NUL bytes.

#include "sim/commands.h"
#include "sim/gnutext.h"
#include "sim/options.h"

#include <QList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vorlo::sim {

namespace {

enum class TSyntax { syBasic, syExtended, syFixed };

// The bytes that make up a word for -w. Bytes from 0x80 up are not among them.
bool IsWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Folds A to Z alone, 'A' (65) to 'a' (97). Other bytes have to match exactly.
char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// The messages GNU grep's own parser gives where the C library's regcomp
// would word them differently or accept the pattern.
QByteArray PrecheckPattern(const QByteArray& p, TSyntax syntax)
{
    // Counts the open \( groups of a basic expression. A \) without its \( is reported here, while
    // a \( left open is passed on to regcomp.
    int depth = 0;
    const qsizetype n = p.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\\') {
            if (i + 1 >= n)
                return "Trailing backslash";
            // Steps over the escaped byte as well, so \[ does not start a bracket expression.
            const char d = p[++i];
            if (syntax == TSyntax::syBasic && d == '(')
                ++depth;
            if (syntax == TSyntax::syBasic && d == ')' && depth-- == 0)
                return "Unmatched ) or \\)";
            continue;
        }
        if (c != '[')
            continue;
        qsizetype j = i + 1;
        if (j < n && p[j] == '^')
            ++j;
        // A pattern that stops right after [ or [^ gets a different message from one like [a,
        // which has a member but no end.
        if (j >= n)
            return "Invalid regular expression";
        const qsizetype contentStart = j;
        // A ] in first place is a member, not the end: []a] holds ] and a.
        if (j < n && p[j] == ']')
            ++j;
        while (j < n && p[j] != ']') {
            // A class such as [:space:] has its own ], which must not end the outer bracket. In
            // [[:space:]] the inner scan starts at s, finds ":]" at index 8 and sets j to 10, the
            // outer ].
            if (p[j] == '[' && j + 1 < n && std::strchr(":.=", p[j + 1])) {
                const char kind = p[j + 1];
                qsizetype k = j + 2;
                while (k + 1 < n && !(p[k] == kind && p[k + 1] == ']'))
                    ++k;
                if (k + 1 >= n)
                    return "Unmatched [, [^, [:, [., or [=";
                j = k + 2;
                continue;
            }
            ++j;
        }
        if (j >= n)
            return "Unmatched [, [^, [:, [., or [=";
        // [:space:] has the content ":space:" and is refused, while [[:space:]] has "[:space:]",
        // which starts with [ and passes. The size test lets [:] through, where one colon is both
        // start and end.
        const QByteArray content = p.mid(contentStart, j - contentStart);
        if (content.size() >= 2 && content.startsWith(':') && content.endsWith(':'))
            return "character class syntax is [[:space:]], not [:space:]";
        // Goes on after the closing ], so that what stands in the brackets, a backslash included,
        // is not read as pattern syntax.
        i = j;
    }
    return {};
}

// GNU grep warns about a repetition operator with nothing before it in an
// extended expression, and then treats it as a plain character.
std::vector<QByteArray> EreWarnings(const QByteArray& p)
{
    std::vector<QByteArray> warnings;
    // True where an operator would have nothing to repeat. The caller runs this before Compile
    // checks the pattern, so broken ones arrive too: an unclosed bracket or a trailing backslash
    // moves i to the end and stops the loop.
    bool atStart = true;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            ++i;
            atStart = false;
            continue;
        }
        if (c == '[') {
            qsizetype j = i + 1;
            if (j < p.size() && p[j] == '^')
                ++j;
            if (j < p.size() && p[j] == ']')
                ++j;
            while (j < p.size() && p[j] != ']')
                ++j;
            i = j;
            atStart = false;
            continue;
        }
        if (atStart && (c == '*' || c == '+' || c == '?'))
            warnings.push_back(QByteArray(1, c) + " at start of expression");
        // A new branch begins after ( or |, so a|*b warns just as *b does. In **b the second star
        // gives no warning, since the first one has cleared atStart.
        atStart = c == '(' || c == '|';
    }
    return warnings;
}

// One pattern, ready to be tried on lines. Call Compile before Matches and go on just when it
// returns an empty text, because Matches uses FRegex without looking at FCompiled.
class TMatcher {
public:
    TMatcher(const QByteArray& pattern, TSyntax syntax, bool ignoreCase, bool wholeLine, bool wholeWord)
        : FPattern(pattern)
        , FSyntax(syntax)
        , FIgnoreCase(ignoreCase)
        , FWholeLine(wholeLine)
        , FWholeWord(wholeWord)
    {
        // A fixed pattern is folded once here, so MatchesFixed folds just the bytes of the line. A
        // regular expression keeps its case and gets REG_ICASE instead.
        if (ignoreCase && syntax == TSyntax::syFixed)
            for (char& c : FPattern)
                c = FoldAscii(c);
    }
    ~TMatcher()
    {
        // Fixed patterns and failed compilations leave nothing for regfree to release.
        if (FCompiled)
            ::regfree(&FRegex);
    }
    // A copy would hold the same regcomp memory, and both destructors would free it.
    TMatcher(const TMatcher&) = delete;
    TMatcher& operator=(const TMatcher&) = delete;

    // Returns the error text, empty when the pattern is usable.
    QByteArray Compile()
    {
        if (FSyntax == TSyntax::syFixed)
            return {};
        if (QByteArray message = PrecheckPattern(FPattern, FSyntax); !message.isEmpty())
            return message;
        QByteArray pattern = FPattern;
        // The group makes the anchors apply to the whole pattern: a|b becomes ^(a|b)$, while ^a|b$
        // would also accept "ax".
        if (FWholeLine)
            pattern = FSyntax == TSyntax::syBasic ? "^\\(" + pattern + "\\)$" : "^(" + pattern + ")$";
        int flags = (FSyntax == TSyntax::syExtended ? REG_EXTENDED : 0) | (FIgnoreCase ? REG_ICASE : 0);
        // A plain test needs just yes or no. The word test needs the match offsets, which
        // REG_NOSUB would withhold.
        if (!FWholeWord)
            flags |= REG_NOSUB;
        const int result = ::regcomp(&FRegex, pattern.constData(), flags);
        if (result != 0) {
            char buffer[256];
            ::regerror(result, &FRegex, buffer, sizeof buffer);
            return buffer;
        }
        FCompiled = true;
        return {};
    }

    bool Matches(const char* line, qsizetype length) const
    {
        if (FSyntax == TSyntax::syFixed)
            return MatchesFixed(line, length);
        regmatch_t match[1];
        if (!FWholeWord) {
            // The line is a slice of the read buffer with no NUL at its end, so REG_STARTEND takes
            // its bounds from match[0].
            match[0].rm_so = 0;
            match[0].rm_eo = regoff_t(length);
            return ::regexec(&FRegex, line, 1, match, REG_STARTEND) == 0;
        }
        // Looks for a match with no word character on either side. For cat in "concat cat" the
        // first match is at 3, after an n, so the search restarts at 4 and finds the one at 7,
        // which ends with the line. The bound includes length, so an empty match at the end is
        // tried too.
        for (qsizetype from = 0; from <= length; ++from) {
            match[0].rm_so = regoff_t(from);
            match[0].rm_eo = regoff_t(length);
            // REG_NOTBOL tells regexec that a restart is not the beginning of the line, so ^ does
            // not match there.
            if (::regexec(&FRegex, line, 1, match, REG_STARTEND | (from > 0 ? REG_NOTBOL : 0)) != 0)
                return false;
            const qsizetype start = match[0].rm_so;
            const qsizetype end = match[0].rm_eo;
            // The ends of the line count as word boundaries. Testing them first also keeps the
            // index inside the line.
            const bool startOk = start == 0 || !IsWordChar(line[start - 1]);
            const bool endOk = end == length || !IsWordChar(line[end]);
            if (startOk && endOk)
                return true;
            from = start;
        }
        return false;
    }

private:
    bool MatchesFixed(const char* line, qsizetype length) const
    {
        const qsizetype m = FPattern.size();
        auto equalAt = [&](qsizetype at) {
            for (qsizetype k = 0; k < m; ++k) {
                const char c = FIgnoreCase ? FoldAscii(line[at + k]) : line[at + k];
                if (c != FPattern[k])
                    return false;
            }
            return true;
        };
        // The lengths are compared first, so equalAt does not read past a shorter line. This
        // returns before the word test, so -x decides when -w is given too.
        if (FWholeLine)
            return length == m && equalAt(0);
        // The bound keeps equalAt within the line, and a line shorter than the pattern is not
        // tried. Without -w an empty pattern is found at 0, even in an empty line.
        for (qsizetype at = 0; at + m <= length; ++at) {
            if (!equalAt(at))
                continue;
            if (!FWholeWord)
                return true;
            const bool startOk = at == 0 || !IsWordChar(line[at - 1]);
            const bool endOk = at + m == length || !IsWordChar(line[at + m]);
            if (startOk && endOk)
                return true;
        }
        return false;
    }

    QByteArray FPattern;
    TSyntax FSyntax;
    bool FIgnoreCase;
    bool FWholeLine;
    bool FWholeWord;
    regex_t FRegex {};
    bool FCompiled = false;
};

void Usage(TSimCommandContext& context)
{
    context.Err.Write("Usage: grep [OPTION]... PATTERNS [FILE]...\n"
                      "Try 'grep --help' for more information.\n");
}

} // namespace

// Collects the patterns, compiles them, then reads the files one after another and hands each line
// to handleLine. Returns 0 when a line was selected, 1 when none was, and 2 for bad options, a bad
// pattern or a file that failed.
int SimGrep(TSimCommandContext& context, const std::vector<QByteArray>& args)
{
    const TSimOptionSpec spec { "ivclLnhHsqEFGxwa", "ef",
                                { { "ignore-case", 'i' }, { "invert-match", 'v' }, { "count", 'c' },
                                  { "files-with-matches", 'l' }, { "files-without-match", 'L' },
                                  { "line-number", 'n' }, { "no-filename", 'h' }, { "with-filename", 'H' },
                                  { "no-messages", 's' }, { "quiet", 'q' }, { "silent", 'q' },
                                  { "extended-regexp", 'E' }, { "fixed-strings", 'F' }, { "basic-regexp", 'G' },
                                  { "line-regexp", 'x' }, { "word-regexp", 'w' }, { "text", 'a' },
                                  { "regexp", 'e' }, { "file", 'f' } } };
    const TSimOptions options = ParseSimOptions(args, spec);
    if (!options.Error.isEmpty()) {
        context.Error("grep", options.Error);
        Usage(context);
        return 2;
    }

    // The last of -E, -F and -G in Given decides, and it applies to all patterns, also to those
    // given before it.
    TSyntax syntax = TSyntax::syBasic;
    std::vector<QByteArray> patterns;
    bool patternGiven = false;
    for (const auto& [letter, value] : options.Given) {
        if (letter == 'E')
            syntax = TSyntax::syExtended;
        else if (letter == 'F')
            syntax = TSyntax::syFixed;
        else if (letter == 'G')
            syntax = TSyntax::syBasic;
        else if (letter == 'e') {
            patternGiven = true;
            // Each line of the value is a pattern of its own. An empty value still gives one
            // pattern, the empty one.
            for (const QByteArray& p : value.split('\n'))
                patterns.push_back(p);
        } else if (letter == 'f') {
            // Set even if the file adds no pattern, so the first operand is still taken as a file
            // to search.
            patternGiven = true;
            const int handle = context.Shell.OpenForReading(value);
            if (handle < 0) {
                context.Error("grep", value + ": " + ErrnoText(errno));
                return 2;
            }
            QByteArray content;
            char buffer[8192];
            for (ssize_t n; (n = ::read(handle, buffer, sizeof buffer)) > 0;)
                content.append(buffer, n);
            ::close(handle);
            // Without this, "a\nb\n" would split into a, b and an empty pattern, and the empty one
            // would match every line in a plain search.
            if (content.endsWith('\n'))
                content.chop(1);
            if (!content.isEmpty())
                for (const QByteArray& p : content.split('\n'))
                    patterns.push_back(p);
        }
    }
    std::vector<QByteArray> files = options.Operands;
    if (!patternGiven) {
        if (files.empty()) {
            Usage(context);
            return 2;
        }
        for (const QByteArray& p : files.front().split('\n'))
            patterns.push_back(p);
        // The pattern has to leave the list, or it would be opened as a file and counted for
        // withName below.
        files.erase(files.begin());
    }
    if (files.empty())
        files.push_back("-");

    const bool invert = options.Has('v');
    const bool count = options.Has('c');
    const bool listMatching = options.Has('l');
    const bool listMissing = options.Has('L');
    const bool lineNumbers = options.Has('n');
    const bool quiet = options.Has('q');
    const bool silent = options.Has('s');
    const bool textMode = options.Has('a');
    // Counts the files once the pattern is gone, so "grep x a" prints no names. After that the
    // last of -H and -h decides.
    bool withName = files.size() > 1;
    for (const auto& [letter, value] : options.Given) {
        if (letter == 'H')
            withName = true;
        else if (letter == 'h')
            withName = false;
    }

    // Every pattern is compiled before the first file is searched, so a bad one ends the command
    // with status 2 and no output lines.
    std::vector<std::unique_ptr<TMatcher>> matchers;
    for (const QByteArray& pattern : patterns) {
        if (syntax == TSyntax::syExtended) {
            for (const QByteArray& warning : EreWarnings(pattern))
                context.Error("grep", "warning: " + warning);
        }
        matchers.push_back(std::make_unique<TMatcher>(pattern, syntax, options.Has('i'), options.Has('x'), options.Has('w')));
        if (const QByteArray error = matchers.back()->Compile(); !error.isEmpty()) {
            context.Error("grep", error);
            return 2;
        }
    }
    // One matching pattern is enough. With no patterns at all any stays false, so nothing is
    // selected, or every line with -v.
    auto lineMatches = [&](const char* line, qsizetype length) {
        bool any = false;
        for (const auto& matcher : matchers) {
            if (matcher->Matches(line, length)) {
                any = true;
                break;
            }
        }
        return any != invert;
    };

    bool anyMatch = false;
    bool anyError = false;
    // Carries an unfinished line from one read to the next, while chunk just receives the bytes of
    // a read.
    QByteArray buffer;
    QByteArray chunk(96 * 1024, Qt::Uninitialized);
    for (const QByteArray& file : files) {
        if (context.Cancelled())
            break;
        const bool standardInput = file == "-";
        const QByteArray name = standardInput ? QByteArray("(standard input)") : file;
        int handle = context.Input;
        if (!standardInput) {
            handle = context.Shell.OpenForReading(file);
            if (handle < 0) {
                if (!silent)
                    context.Error("grep", name + ": " + ErrnoText(errno));
                anyError = true;
                continue;
            }
        }

        const QByteArray prefix = withName ? name + ':' : QByteArray();
        qint64 matchCount = 0;
        qint64 lineNumber = 0;
        bool binary = false;
        bool done = false;
        buffer.clear();
        // Gets each line without its newline. Setting done ends the reading of this file. The line
        // number goes up before the test, so lines that are not selected count too.
        auto handleLine = [&](const char* line, qsizetype length) {
            ++lineNumber;
            if (!lineMatches(line, length))
                return;
            ++matchCount;
            anyMatch = true;
            // One selected line settles the answer for these options, so the rest of the file is
            // not read.
            if (quiet || listMatching || listMissing) {
                done = true;
                return;
            }
            if (count)
                return;
            // The flush puts lines already written ahead of the message. One message stands for
            // the whole file, so reading stops here; -c has returned above and goes on counting.
            if (binary) {
                context.Out.Flush();
                context.Error("grep", name + ": binary file matches");
                done = true;
                return;
            }
            QByteArray out = prefix;
            if (lineNumbers)
                out += QByteArray::number(lineNumber) + ':';
            out.append(line, length);
            out.append('\n');
            context.Out.Write(out);
        };
        // A handle of -1, the console as standard input, is treated as an empty input: there are
        // no lines, and -c prints 0.
        bool atEnd = handle < 0;
        // A folder fails at its first read, as in GNU grep: a message, and the
        // file still counts (-c shows 0 for it).
        struct stat st {};
        if (handle >= 0 && ::fstat(handle, &st) == 0 && S_ISDIR(st.st_mode)) {
            if (!silent)
                context.Error("grep", name + ": " + ErrnoText(EISDIR));
            anyError = true;
            atEnd = true;
        }
        while (!done && !context.Cancelled()) {
            qsizetype scanFrom = 0;
            if (!atEnd) {
                const ssize_t n = ::read(handle, chunk.data(), size_t(chunk.size()));
                // An interrupted read is tried again, after the loop has looked at the cancel
                // flag.
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    if (!silent)
                        context.Error("grep", name + ": " + ErrnoText(errno));
                    anyError = true;
                    break;
                }
                if (n == 0) {
                    atEnd = true;
                } else {
                    // Tested before the lines of this chunk are handled, so a line ahead of the
                    // NUL in the same chunk is not printed either. The flag stays set for the rest
                    // of the file.
                    if (!textMode && std::memchr(chunk.constData(), 0, size_t(n)))
                        binary = true;
                    // Just the new bytes are searched for a newline, as the carried part has none.
                    // With "ab" carried and "c\nd" read, the search starts at 2, finds the newline
                    // at 3 and passes on "abc"; "d" is carried to the next read.
                    scanFrom = buffer.size();
                    buffer.append(chunk.constData(), n);
                }
            }
            qsizetype start = 0;
            for (qsizetype i = scanFrom; i < buffer.size() && !done; ++i) {
                const char* hit = static_cast<const char*>(std::memchr(buffer.constData() + i, '\n', size_t(buffer.size() - i)));
                if (!hit)
                    break;
                const qsizetype end = hit - buffer.constData();
                handleLine(buffer.constData() + start, end - start);
                start = end + 1;
                i = end;
            }
            // Done after the scan, since handleLine is given pointers into buffer and start counts
            // from its old beginning.
            buffer.remove(0, start);
            if (atEnd) {
                // A last line without a newline is handled too, and handleLine prints it with one.
                // Input that ends in a newline leaves the buffer empty, so no extra line appears.
                if (!done && !buffer.isEmpty())
                    handleLine(buffer.constData(), buffer.size());
                break;
            }
        }
        // Standard input came in with the context and stays open for its owner.
        if (!standardInput)
            ::close(handle);

        // With -q the first match settles the status, so the remaining files are not opened.
        if (quiet && matchCount > 0)
            break;
        if (count)
            context.Out.Write(prefix + QByteArray::number(matchCount) + '\n');
        if (listMatching && matchCount > 0)
            context.Out.Write(name + '\n');
        if (listMissing && matchCount == 0)
            context.Out.Write(name + '\n');
    }
    // A match under -q outweighs an earlier error: with one missing file and one that matches the
    // status is 0, and without -q it is 2.
    if (anyError && !(quiet && anyMatch))
        return 2;
    // With -L the status also follows the selected lines, not the names printed: it is 0 if some
    // file had a match.
    return anyMatch ? 0 : 1;
}

} // namespace vorlo::sim
