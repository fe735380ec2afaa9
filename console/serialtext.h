#pragma once
// The console channel's rules that need no window: how long a wait may run
// before the user is asked, what the question and the line-error box say, how
// console text is shown in the log, which lines stop the player application,
// and finding the waited-for text in a growing buffer.

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

namespace vorlo {

// Raised when the wait limit does not fit a signed 32-bit number.
class EIntOverflow : public std::overflow_error {
public:
    EIntOverflow()
        : std::overflow_error("Integer overflow")
    {
    }
};

// The serial timeout as a whole number of seconds: an optional sign and
// decimal digits that fit a signed 32-bit number; anything else (the empty
// text included) counts as 30.
qint32 SerialTimeoutSeconds(const QString& TimeoutText);

// The number of 500 ms passes a wait runs before the user is asked:
// seconds × 2 × Factor. Throws EIntOverflow when that does not fit 32 bits.
qint32 WaitLimit(const QString& TimeoutText, int Factor);

// The question asked when a wait has run past its limit; LoweredText is the
// waited-for text as it is searched for (lower case).
QString StillWaitingQuestion(const QByteArray& LoweredText);

// The line-error box's text for a set of errors (bit 0 framing ... bit 6
// receive queue overflow; bit 7, transmit queue full, adds no line).
QString LineErrorMessage(unsigned Errors);

// One arrival as the log shows it: its lines, separated by '\n', ready to be
// added as new lines at the end of the log. Each run of line-end bytes in the
// logged text (LineFeedsToCrLf of Chunk) ends as many lines as it holds line
// feeds, and at least one: CR LF, the player's CR CR LF, LF CR and a lone CR
// each end one line, so a line end never shows as a stray character and
// nothing is overwritten. A line end at the very end of the arrival adds no
// empty line: the next arrival starts a new line anyway.
QByteArray LogDisplayLines(const QByteArray& Chunk);

// The lines of a memo's text as the memo counts them: CR LF, LF or a lone CR
// ends a line, a line break at the very end adds no line, the empty text has
// no lines. Each line is converted to bytes.
QList<QByteArray> MemoLines(const QString& Text);

// The command lines that stop the player application: the memo's lines, or
// the single line "q" when it has none.
QList<QByteArray> ExitCommandLines(const QString& MemoText);

// Looks for LoweredText (lower case) in Buffer without regard to case, but
// only where it could not have been found by an earlier call: in the bytes
// from Seen on plus the LoweredText.size() - 1 bytes before them, so a text
// split over two arrivals is still found and a long buffer is never searched
// twice. Seen becomes Buffer.size(); a Seen beyond the end (the buffer was
// emptied since) starts over. An empty LoweredText is never found.
bool FindNewText(const QByteArray& Buffer, qsizetype& Seen, const QByteArray& LoweredText);

} // namespace vorlo
