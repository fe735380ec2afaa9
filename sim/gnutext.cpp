/*
 * Writes names in the quoted forms used in listings and messages, and errno numbers as text.
 * QuoteShell serves both shell variants: the if-needed one tries the name bare and starts over
 * with quotes at the first byte that asks for them. For some names with a single quote it hands
 * over to QuoteC, the double-quoted form. Both styles share the control letters and the octal
 * escapes.
 */
#include "sim/gnutext.h"

#include <cstring>

namespace vorlo::sim {

namespace {

bool IsPrintableAscii(unsigned char c)
{
    return c >= 0x20 && c < 0x7f;
}

// A result of 0 means there is no letter; the callers then write a control byte such as ESC in
// octal.
char ControlEscapeLetter(char c)
{
    switch (c) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\v': return 'v';
    default: return 0;
    }
}

// Three digits in every case, so a digit that follows in the name is not taken into the escape.
// 0xe9 gives 3, 5 and 1.
void AppendOctal(QByteArray& out, unsigned char c)
{
    out.append(char('0' + (c >> 6)));
    out.append(char('0' + ((c >> 3) & 7)));
    out.append(char('0' + (c & 7)));
}

// The shell quoting styles of gnulib's quotearg. With `elide` set, a name is
// first tried bare and quoted only when some byte asks for it.
QByteArray QuoteShell(const QByteArray& name, bool elide)
{
    // Bare, an empty name would not be visible at all.
    if (elide && name.isEmpty())
        return "''";
    QByteArray out;
    if (!elide)
        out.append('\'');
    bool pendingEnd = false;   // inside a $'...' escape that needs closing
    bool singleQuoteSeen = false;
    bool allCompatible = true; // every byte reads the same inside "..." (C style)

    // Closes the plain quotes and opens $'...' once; further escapes join it. For a, newline, b
    // the result is 'a'$'\n''b', where plain() ends the escape part before the b.
    auto startEscape = [&] {
        if (!pendingEnd) {
            out.append("'$'");
            pendingEnd = true;
        }
        out.append('\\');
    };
    auto plain = [&](char c) {
        if (pendingEnd) {
            out.append("''");
            pendingEnd = false;
        }
        out.append(c);
    };

    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const auto u = static_cast<unsigned char>(c);
        bool compatible = false;
        bool special = false;
        if (const char letter = ControlEscapeLetter(c)) {
            if (elide)
                return QuoteShell(name, false);
            startEscape();
            out.append(letter);
            allCompatible = false;
            continue;
        }
        switch (c) {
        case '{':
        case '}':
            // A brace needs quotes just when it is the whole name, # and ~ just at the start, so
            // a#b stays bare.
            special = name.size() == 1;
            break;
        case '#':
        case '~':
            special = i == 0;
            break;
        case ' ':
            compatible = true;
            special = true;
            break;
        case '!': case '"': case '$': case '&': case '(': case ')': case '*': case ';':
        case '<': case '=': case '>': case '[': case '^': case '`': case '|': case '?':
            special = true;
            break;
        case '\'':
            singleQuoteSeen = true;
            if (elide)
                return QuoteShell(name, false);
            // Ends the open quotes, writes an escaped quote and opens plain ones. This ends a
            // $'...' part too, hence the reset of pendingEnd.
            out.append("'\\''");
            pendingEnd = false;
            continue;
        default:
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || std::strchr("%+,-./:]_", c)) {
                compatible = true;
            } else if (!IsPrintableAscii(u)) {
                if (elide)
                    return QuoteShell(name, false);
                startEscape();
                AppendOctal(out, u);
                allCompatible = false;
                continue;
            }
        }
        if (special && elide)
            return QuoteShell(name, false);
        allCompatible = allCompatible && compatible;
        plain(c);
    }
    // it's becomes "it's", as its other bytes read the same in double quotes. With a $ added, the
    // name keeps the single-quoted form.
    if (!elide && singleQuoteSeen && allCompatible)
        return QuoteC(name);
    // Closes whichever quotes are open, plain or $'...': a lone newline gives ''$'\n'.
    if (!elide)
        out.append('\'');
    return out;
}

} // namespace

QByteArray QuoteC(const QByteArray& name)
{
    QByteArray out("\"");
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (const char letter = ControlEscapeLetter(c)) {
            out.append('\\');
            out.append(letter);
        } else if (c == '\\' || c == '"') {
            out.append('\\');
            out.append(c);
        } else if (!IsPrintableAscii(u)) {
            out.append('\\');
            AppendOctal(out, u);
        } else {
            out.append(c);
        }
    }
    out.append('"');
    return out;
}

QByteArray QuoteShellAlways(const QByteArray& name)
{
    return QuoteShell(name, false);
}

QByteArray QuoteShellIfNeeded(const QByteArray& name)
{
    return QuoteShell(name, true);
}

QByteArray ErrnoText(int error)
{
    // glibc returns null for a number it does not know, which then shows as "Unknown error" and
    // the number.
    const char* text = ::strerrordesc_np(error);
    return text ? QByteArray(text) : QByteArray("Unknown error ") + QByteArray::number(error);
}

} // namespace vorlo::sim
