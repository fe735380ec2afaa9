/*
 * Turns a typed line into a list of commands, and a raw word into text and file names.
 * ParseCommandLine has Lex cut the text into words and operators, then groups them into entries
 * with their redirections and connectors. Quotes, backslashes and $ stay in the words at this
 * stage. ExpandWord resolves them and builds a plain value and a matching pattern side by side,
 * and ExpandPattern follows such a pattern through the folders. Nothing is kept between calls:
 * variables and the file system are reached through the callbacks passed in.
 */
#include "sim/shellparse.h"

#include <QList>

#include <algorithm>
#include <array>
#include <cstring>
#include <fnmatch.h>

namespace vorlo::sim {

namespace {

struct TToken {
    bool IsWord = true;
    QByteArray Text;
    int IoNumber = -1; // for redirection operators written as "2>"
};

// With lsIncomplete the tokens finished before the open quote or trailing backslash are still
// delivered, so the parser can report an earlier syntax error at once.
enum class TLexStatus { lsOk, lsIncomplete, lsRefused };

struct TLexResult {
    TLexStatus Status = TLexStatus::lsOk;
    QByteArray Refused; // the construct that is not run
    std::vector<TToken> Tokens;
};

// Longest first, so ">>" wins over ">".
constexpr std::array<const char*, 25> Operators = {
    ";;&", "&>>", "<<<", "<<-",
    "&&", "||", ";;", ";&", "|&", "&>", ">>", ">&", ">|", "<<", "<&", "<>", "<(", ">(",
    "|", "&", ";", "(", ")", "<", ">",
};

bool IsMeta(char c)
{
    // strchr finds the terminating zero too: a NUL byte is no operator.
    return c == ' ' || c == '\t' || c == '\n' || (c != '\0' && std::strchr("|&;()<>", c) != nullptr);
}

bool AllDigits(const QByteArray& s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Each branch moves i past what it took. Words keep their raw spelling: a"b c"d is one word of
// seven characters, quotes included.
TLexResult Lex(const QByteArray& s)
{
    TLexResult result;
    QByteArray word;
    bool inWord = false;
    // Tells 2>x from "2">x: only an unquoted number right before the operator names a descriptor.
    bool wordQuoted = false;
    const qsizetype n = s.size();

    auto endWord = [&] {
        if (inWord)
            result.Tokens.push_back(TToken { true, word, -1 });
        word.clear();
        inWord = false;
        wordQuoted = false;
    };
    auto refuse = [&](const QByteArray& what) {
        result.Status = TLexStatus::lsRefused;
        result.Refused = what;
        return result;
    };

    qsizetype i = 0;
    while (i < n) {
        const char c = s[i];
        if (c == ' ' || c == '\t') {
            endWord();
            ++i;
        } else if (c == '\n') {
            endWord();
            result.Tokens.push_back(TToken { false, "\n", -1 });
            ++i;
        } else if (c == '#' && !inWord) {
            // Stops before the line break, which must still become a token and end the command. A
            // # inside a word, as in a#b, is ordinary text.
            while (i < n && s[i] != '\n')
                ++i;
        } else if (c == '\\') {
            if (i + 1 >= n) {
                result.Status = TLexStatus::lsIncomplete;
                return result;
            }
            if (s[i + 1] == '\n') { // line continuation
                // Both characters vanish and the word stays open, so ab and cd on two lines become
                // the one word abcd.
                i += 2;
                continue;
            }
            word.append(s.mid(i, 2));
            inWord = true;
            wordQuoted = true;
            i += 2;
        } else if (c == '\'') {
            const qsizetype close = s.indexOf('\'', i + 1);
            if (close < 0) {
                result.Status = TLexStatus::lsIncomplete;
                return result;
            }
            word.append(s.mid(i, close + 1 - i));
            inWord = true;
            wordQuoted = true;
            i = close + 1;
        } else if (c == '"' || (c == '$' && i + 1 < n && s[i + 1] == '"')) {
            qsizetype j = (c == '$') ? i + 2 : i + 1;
            while (j < n && s[j] != '"') {
                if (s[j] == '\\') {
                    // Skips the escaped character too, so \" does not close the quote and \$( is
                    // not refused. A backslash at the very end carries j past n, which the test
                    // after the loop reports as incomplete.
                    j += 2;
                    continue;
                }
                if (s[j] == '`')
                    return refuse("`");
                if (s[j] == '$' && j + 1 < n && s[j + 1] == '(')
                    return refuse("$(");
                ++j;
            }
            if (j >= n) {
                result.Status = TLexStatus::lsIncomplete;
                return result;
            }
            word.append(s.mid(i, j + 1 - i));
            inWord = true;
            wordQuoted = true;
            i = j + 1;
        } else if (c == '$' && i + 1 < n && s[i + 1] == '\'') {
            // $'...' with backslash escapes; a \' inside does not close it.
            qsizetype j = i + 2;
            while (j < n && s[j] != '\'')
                j += (s[j] == '\\') ? 2 : 1;
            if (j >= n) {
                result.Status = TLexStatus::lsIncomplete;
                return result;
            }
            word.append(s.mid(i, j + 1 - i));
            inWord = true;
            wordQuoted = true;
            i = j + 1;
        } else if (c == '`') {
            return refuse("`");
        } else if (c == '$' && i + 1 < n && s[i + 1] == '(') {
            return refuse("$(");
        } else if (IsMeta(c)) {
            QByteArray op;
            // A match is certain: blanks and line breaks were taken above, and each character left
            // in IsMeta is an operator by itself. So op is not empty and i moves on.
            for (const char* candidate : Operators) {
                const qsizetype len = qsizetype(std::strlen(candidate));
                if (s.mid(i, len) == candidate) {
                    op = candidate;
                    break;
                }
            }
            int ioNumber = -1;
            // In echo 2>x the word 2 becomes the operator's descriptor. In echo 2 >x the blank has
            // already ended the word, so 2 stays an argument.
            if ((op[0] == '<' || op[0] == '>') && inWord && !wordQuoted && AllDigits(word)) {
                ioNumber = word.toInt();
                word.clear();
                inWord = false;
            }
            endWord();
            result.Tokens.push_back(TToken { false, op, ioNumber });
            i += op.size();
        } else {
            word.append(c);
            inWord = true;
            ++i;
        }
    }
    endWord();
    return result;
}

// Operators that Lex knows but this list leaves out, such as << and <>, end in the parser's syntax
// error under their full name.
bool IsRedirectOp(const QByteArray& op)
{
    return op == ">" || op == ">>" || op == ">|" || op == "<" || op == ">&" || op == "<&" || op == "&>"
        || op == "&>>";
}

} // namespace

// Fills current until a separator closes it. A connector is stored on the command after it: a && b
// || c gives a with cnAlways, b with cnIfSuccess and c with cnIfFailure. Any status but psComplete
// leaves Entries empty, so no part of such a line runs.
TSimParseResult ParseCommandLine(const QByteArray& text)
{
    TSimParseResult result;
    const TLexResult lexed = Lex(text);
    if (lexed.Status == TLexStatus::lsRefused) {
        result.Status = TSimParseStatus::psSyntaxError;
        result.UnexpectedToken = lexed.Refused;
        return result;
    }

    auto syntaxError = [&](const QByteArray& token) {
        result.Status = TSimParseStatus::psSyntaxError;
        result.UnexpectedToken = token == "\n" ? QByteArray("newline") : token;
        result.Entries.clear();
        return result;
    };

    TSimListEntry current;
    // A redirection sets this as well as a word does, so > x alone is a command without words.
    bool hasCommand = false;
    bool connectorPending = false; // after && or ||, a command must follow
    const auto& tokens = lexed.Tokens;
    for (size_t t = 0; t < tokens.size(); ++t) {
        const TToken& token = tokens[t];
        if (token.IsWord) {
            current.Command.Words.push_back(token.Text);
            hasCommand = true;
            connectorPending = false;
            continue;
        }
        const QByteArray& op = token.Text;
        if (IsRedirectOp(op)) {
            if (t + 1 >= tokens.size()) {
                // A missing target is an error only when the text is finished. After an open
                // quote, as in echo > 'a, the target is still being typed.
                if (lexed.Status != TLexStatus::lsIncomplete)
                    return syntaxError("newline");
                result.Status = TSimParseStatus::psIncomplete;
                result.Entries.clear();
                return result;
            }
            if (!tokens[t + 1].IsWord)
                return syntaxError(tokens[t + 1].Text);
            TSimRedirect redirect;
            redirect.Op = op;
            redirect.Target = tokens[t + 1].Text;
            // So 2>x gives 2, >x gives 1 and <x gives 0. Lex attaches no number to &>, so in 2&>x
            // the 2 is an argument.
            if (op == "&>" || op == "&>>")
                redirect.Fd = -1;
            else if (token.IoNumber >= 0)
                redirect.Fd = token.IoNumber;
            else
                redirect.Fd = (op == "<" || op == "<&") ? 0 : 1;
            current.Command.Redirects.push_back(redirect);
            hasCommand = true;
            connectorPending = false;
            ++t;
            continue;
        }
        if (op == ";" || op == "\n") {
            // A blank line is skipped, but a lone ; is an error. A line break after && leaves
            // current and its connector alone, so the command on the next line still depends on
            // the one before.
            if (!hasCommand) {
                if (op == ";" || connectorPending) {
                    if (op == "\n" && connectorPending)
                        continue; // && at the end of a line goes on in the next one
                    return syntaxError(op);
                }
                continue;
            }
            result.Entries.push_back(current);
            current = TSimListEntry();
            hasCommand = false;
            continue;
        }
        if (op == "&&" || op == "||") {
            if (!hasCommand)
                return syntaxError(op);
            result.Entries.push_back(current);
            current = TSimListEntry();
            current.Connector = (op == "&&") ? TSimConnector::cnIfSuccess : TSimConnector::cnIfFailure;
            hasCommand = false;
            connectorPending = true;
            continue;
        }
        // Pipelines, jobs, subshells, here-documents, case terminators: not run.
        return syntaxError(op);
    }
    // Comes after the loop, so a syntax error in what was already typed wins over asking for more:
    // a | 'b fails at the | without waiting for the quote.
    if (lexed.Status == TLexStatus::lsIncomplete || connectorPending) {
        result.Status = TSimParseStatus::psIncomplete;
        result.Entries.clear();
        return result;
    }
    if (hasCommand)
        result.Entries.push_back(current);
    return result;
}

namespace {

bool IsNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

// Grows both forms of a word in step. A quoted * followed by an unquoted * gives the Value ** and
// the Pattern \**, in which only the second star can match other characters.
struct TWordBuilder {
    TSimExpandedWord Word;

    void Add(char c, bool quoted)
    {
        Word.Value.append(c);
        // A quoted slash gets no backslash, so ExpandPattern can split at every slash.
        if (quoted && std::strchr("*?[]\\", c) && c != '\0')
            Word.Pattern.append('\\');
        Word.Pattern.append(c);
        if (!quoted && (c == '*' || c == '?' || c == '['))
            Word.HasGlob = true;
    }

    void Add(const QByteArray& text, bool quoted)
    {
        for (const char c : text)
            Add(c, quoted);
    }
};

// Reads a parameter after "$" at s[i]; returns its end, or i when "$" stands for itself.
qsizetype ReadParameter(const QByteArray& s, qsizetype i, const TSimVariableLookup& variables, QByteArray& value)
{
    const qsizetype n = s.size();
    if (i >= n)
        return i;
    const char c = s[i];
    if (c == '{') {
        // Without a closing brace the $ stands for itself, and the caller goes on at the brace.
        const qsizetype close = s.indexOf('}', i + 1);
        if (close < 0)
            return i;
        value = variables(s.mid(i + 1, close - i - 1));
        return close + 1;
    }
    if (IsNameStart(c)) {
        qsizetype j = i;
        while (j < n && IsNameChar(s[j]))
            ++j;
        value = variables(s.mid(i, j - i));
        return j;
    }
    // These names are one character long, so $10 is the value of $1 followed by 0.
    if ((c >= '0' && c <= '9') || (c != '\0' && std::strchr("?$#!-@*", c))) {
        value = variables(QByteArray(1, c));
        return i + 1;
    }
    return i;
}

// Adds the value of the parameter whose "$" is at raw[dollar], or the "$"
// itself when no parameter follows; returns the index after what it took.
qsizetype AddParameter(TWordBuilder& b, const QByteArray& raw, qsizetype dollar, const TSimVariableLookup& variables,
                       bool quoted)
{
    QByteArray value;
    const qsizetype end = ReadParameter(raw, dollar + 1, variables, value);
    // A parameter takes at least one character, so an unmoved end means there was none: in a$%
    // both $ and % stay as text.
    if (end == dollar + 1) {
        b.Add('$', quoted);
        return dollar + 1;
    }
    b.Add(value, quoted);
    return end;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The body of $'...' with its backslash escapes resolved.
QByteArray AnsiCQuoted(const QByteArray& body)
{
    QByteArray out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 >= body.size()) {
            out.append(body[i]);
            continue;
        }
        const char e = body[++i];
        switch (e) {
        case 'a': out.append('\a'); break;
        case 'b': out.append('\b'); break;
        case 'e':
        case 'E': out.append('\x1b'); break;
        case 'f': out.append('\f'); break;
        case 'n': out.append('\n'); break;
        case 'r': out.append('\r'); break;
        case 't': out.append('\t'); break;
        case 'v': out.append('\v'); break;
        case '\\':
        case '\'':
        case '"':
        case '?': out.append(e); break;
        case 'x': {
            int value = 0;
            int digits = 0;
            // Takes two digits at most: \x414 gives 4 * 16 + 1 = 65, the letter A, and then a
            // plain 4. With no digit, \x is kept as typed.
            while (digits < 2 && i + 1 < body.size() && HexValue(body[i + 1]) >= 0) {
                value = value * 16 + HexValue(body[++i]);
                ++digits;
            }
            if (digits == 0)
                out.append("\\x");
            else
                out.append(char(value));
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                int value = e - '0';
                int digits = 1;
                // The first digit is already in value, so \101 gives 64 + 0 + 1 = 65, the letter
                // A. Three digits can reach 511, so only the low eight bits are kept.
                while (digits < 3 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7') {
                    value = value * 8 + (body[++i] - '0');
                    ++digits;
                }
                out.append(char(value & 0xff));
            } else {
                out.append('\\');
                out.append(e);
            }
        }
    }
    return out;
}

} // namespace

// Finds the ends of quotes by the same rules as Lex, so the two must change together. At an
// unclosed quote i may pass n, which simply ends the loop.
TSimExpandedWord ExpandWord(const QByteArray& raw, const TSimVariableLookup& variables)
{
    TWordBuilder b;
    const qsizetype n = raw.size();
    qsizetype i = 0;

    // Only an unquoted ~ alone or before a slash counts; ~x stays as typed. The home folder is
    // added as quoted, so a * in its name cannot match other files.
    if (n > 0 && raw[0] == '~' && (n == 1 || raw[1] == '/')) {
        b.Add(variables("HOME"), true);
        i = 1;
    }

    while (i < n) {
        const char c = raw[i];
        if (c == '\\') {
            if (i + 1 < n)
                b.Add(raw[i + 1], true);
            i += 2;
        } else if (c == '\'') {
            const qsizetype close = raw.indexOf('\'', i + 1);
            const qsizetype end = close < 0 ? n : close;
            b.Add(raw.mid(i + 1, end - i - 1), true);
            i = end + 1;
        } else if (c == '$' && i + 1 < n && raw[i + 1] == '\'') {
            qsizetype j = i + 2;
            while (j < n && raw[j] != '\'')
                j += (raw[j] == '\\') ? 2 : 1;
            // Skipping an escape can leave j one past n, so the length is taken from the smaller
            // of the two.
            b.Add(AnsiCQuoted(raw.mid(i + 2, std::min(j, n) - i - 2)), true);
            i = j + 1;
        } else if (c == '"' || (c == '$' && i + 1 < n && raw[i + 1] == '"')) {
            qsizetype j = (c == '$') ? i + 2 : i + 1;
            while (j < n && raw[j] != '"') {
                const char d = raw[j];
                // Before other characters the backslash stays: "\a" gives two characters, while an
                // escaped line break gives none.
                if (d == '\\' && j + 1 < n && raw[j + 1] != '\0' && std::strchr("\\\"$`\n", raw[j + 1])) {
                    if (raw[j + 1] != '\n')
                        b.Add(raw[j + 1], true);
                    j += 2;
                } else if (d == '$') {
                    j = AddParameter(b, raw, j, variables, true);
                } else {
                    b.Add(d, true);
                    ++j;
                }
            }
            i = j + 1;
        } else if (c == '$') {
            // Added as unquoted, so a * in the variable's value still matches file names; inside
            // double quotes it is plain text.
            i = AddParameter(b, raw, i, variables, false);
        } else {
            b.Add(c, false);
            ++i;
        }
    }
    return b.Word;
}

namespace {

bool ComponentHasGlob(const QByteArray& component)
{
    for (qsizetype i = 0; i < component.size(); ++i) {
        const char c = component[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '*' || c == '?' || c == '[')
            return true;
    }
    return false;
}

QByteArray Unescape(const QByteArray& component)
{
    QByteArray out;
    for (qsizetype i = 0; i < component.size(); ++i) {
        if (component[i] == '\\' && i + 1 < component.size())
            ++i;
        out.append(component[i]);
    }
    return out;
}

} // namespace

std::vector<QByteArray> ExpandPattern(const QByteArray& pattern, const TSimDirectoryLister& list,
                                      const TSimPathExists& exists)
{
    const QList<QByteArray> components = pattern.split('/');
    std::vector<QByteArray> prefixes { QByteArray() };
    bool globbed = false;
    // True while the latest component was a literal somewhere behind a pattern. A later pattern
    // clears it, since names found by listing a folder prove that the folder is there.
    bool literalAfterGlob = false;
    for (qsizetype index = 0; index < components.size(); ++index) {
        const QByteArray& component = components[index];
        std::vector<QByteArray> next;
        auto join = [&](const QByteArray& prefix, const QByteArray& name) {
            return index == 0 ? name : prefix + '/' + name;
        };
        if (!ComponentHasGlob(component)) {
            const QByteArray literal = Unescape(component);
            literalAfterGlob = globbed;
            for (const QByteArray& prefix : prefixes)
                next.push_back(join(prefix, literal));
        } else {
            globbed = true;
            literalAfterGlob = false;
            for (const QByteArray& prefix : prefixes) {
                const QByteArray directory = index == 0 ? QByteArray(".") : (prefix.isEmpty() ? QByteArray("/") : prefix);
                const auto names = list(directory);
                if (!names)
                    continue;
                for (const QByteArray& name : *names) {
                    if (name == "." || name == "..")
                        continue;
                    // FNM_PERIOD keeps names with a leading dot out of the matches of *; the
                    // pattern .* finds them.
                    if (::fnmatch(component.constData(), name.constData(), FNM_PERIOD) == 0)
                        next.push_back(join(prefix, name));
                }
            }
        }
        prefixes = std::move(next);
        if (prefixes.empty())
            return {};
    }
    if (!globbed)
        return {};
    std::vector<QByteArray> matches;
    // Names that came out of a listing exist; a literal part after a pattern may not.
    for (const QByteArray& path : prefixes) {
        if (!literalAfterGlob || exists(path))
            matches.push_back(path);
    }
    // The lister's order is not relied on. strcmp compares unsigned bytes, so B (66) sorts before
    // a (97).
    std::sort(matches.begin(), matches.end(), [](const QByteArray& a, const QByteArray& b) {
        return std::strcmp(a.constData(), b.constData()) < 0;
    });
    return matches;
}

} // namespace vorlo::sim
