#pragma once
// The player shell's command-line grammar: words, quotes, redirections and
// lists, then word expansion and pathname patterns.
//
// It follows bash (started as "sh", history expansion off) as far as the
// player's users need: blanks split words; '...' and "..." quote (inside
// double quotes a backslash stands for itself except before \ " $ ` and a line
// break); $NAME, ${NAME}, $? and ~ expand; unquoted * ? [...] match file names;
// ; && || and line breaks separate commands; > >> >| < >& <& &> &>> redirect.
// Pipelines, background jobs, subshells, here-documents and command
// substitution are refused with a syntax error and run nothing.

#include <QByteArray>

#include <functional>
#include <optional>
#include <vector>

namespace vorlo::sim {

struct TSimRedirect {
    int Fd = 1;        // the descriptor redirected; -1 for &> and &>> (output and error)
    QByteArray Op;     // ">", ">>", ">|", "<", ">&", "<&", "&>", "&>>"
    QByteArray Target; // the raw word, expanded when the command runs
};

struct TSimCommand {
    std::vector<QByteArray> Words; // raw words, as typed
    std::vector<TSimRedirect> Redirects;
};

// How a command of a list depends on the status of the one before it.
enum class TSimConnector { cnAlways, cnIfSuccess, cnIfFailure };

struct TSimListEntry {
    TSimConnector Connector = TSimConnector::cnAlways;
    TSimCommand Command;
};

enum class TSimParseStatus {
    psComplete,    // run Entries
    psIncomplete,  // an open quote, a trailing backslash, && or ||: the shell asks for more ("> ")
    psSyntaxError, // print "syntax error near unexpected token `UnexpectedToken'"
};

struct TSimParseResult {
    TSimParseStatus Status = TSimParseStatus::psComplete;
    QByteArray UnexpectedToken;
    std::vector<TSimListEntry> Entries;
};

// Parses what was typed since the last prompt (continuation lines joined by "\n").
TSimParseResult ParseCommandLine(const QByteArray& text);

struct TSimExpandedWord {
    QByteArray Value;     // after expansion and quote removal
    QByteArray Pattern;   // the same as an fnmatch() pattern: quoted characters escaped
    bool HasGlob = false; // an unquoted *, ? or [ is present
};

using TSimVariableLookup = std::function<QByteArray(const QByteArray& name)>;

// Expands one raw word (variables, tilde, quote removal); no field splitting.
TSimExpandedWord ExpandWord(const QByteArray& raw, const TSimVariableLookup& variables);

// Lists a directory's entry names (without "." and ".."); nullopt when it
// cannot be read. `directory` is a player path ("." for the current one).
using TSimDirectoryLister = std::function<std::optional<std::vector<QByteArray>>(const QByteArray& directory)>;
using TSimPathExists = std::function<bool(const QByteArray& path)>;

// The player paths a pattern matches, sorted bytewise as the C locale sorts;
// empty when nothing matches (the shell then keeps the word as it is).
std::vector<QByteArray> ExpandPattern(const QByteArray& pattern, const TSimDirectoryLister& list,
                                      const TSimPathExists& exists);

} // namespace vorlo::sim
