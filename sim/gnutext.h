#pragma once
// How GNU coreutils write names and errors in the C locale: the quoting
// styles of ls -Q and of the error messages, and the errno texts.

#include <QByteArray>

namespace vorlo::sim {

// ls -Q: "name" with C escapes (\" \\ \n \t ... and \ooo for other bytes that
// are not printable ASCII).
QByteArray QuoteC(const QByteArray& name);

// The quoting of names in most error messages ("cannot remove 'x'"): always
// quoted, 'it'\''s$' or "it's", control bytes as 'a'$'\n''b'.
QByteArray QuoteShellAlways(const QByteArray& name);

// The same, but a name that needs no quoting stays bare ("cat: x: No such ...").
QByteArray QuoteShellIfNeeded(const QByteArray& name);

// strerror() in English, whatever the locale.
QByteArray ErrnoText(int error);

} // namespace vorlo::sim
