#pragma once
// Building command lines for the player's shell.

#include <QByteArray>

namespace vorlo {

// Escapes text for the inside of a double-quoted shell word: a backslash goes
// in front of every backslash, double quote, dollar sign and backquote;
// nothing else changes.
inline QByteArray EscapeForDoubleQuotes(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 8 + 2);
    for (char c : text) {
        if (c == '\\' || c == '"' || c == '$' || c == '`')
            out.append('\\');
        out.append(c);
    }
    return out;
}

// The whole double-quoted word: "text", escaped.
inline QByteArray QuoteShellWord(const QByteArray& text)
{
    return '"' + EscapeForDoubleQuotes(text) + '"';
}

} // namespace vorlo
