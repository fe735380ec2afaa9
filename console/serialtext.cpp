/*
 * Turns console settings, error bits and raw bytes into the values and strings the serial console
 * needs. The functions are free-standing and keep no state; the one position that lasts between
 * calls is Seen, which the caller of FindNewText holds. WaitLimit builds on SerialTimeoutSeconds,
 * and ExitCommandLines on MemoLines.
 */
#include "console/serialtext.h"

#include "platform/bytes.h"
#include "platform/comport.h"

#include <array>
#include <limits>

namespace vorlo {

qint32 SerialTimeoutSeconds(const QString& TimeoutText)
{
    constexpr qint32 Default = 30;
    qsizetype i = 0;
    bool negative = false;
    if (i < TimeoutText.size() && (TimeoutText[i] == QLatin1Char('+') || TimeoutText[i] == QLatin1Char('-'))) {
        negative = TimeoutText[i] == QLatin1Char('-');
        ++i;
    }
    // A sign with no digits after it ends here too, like the empty text.
    if (i == TimeoutText.size())
        return Default;
    // Accumulated as a negative number so that the most negative value fits.
    qint64 value = 0;
    for (; i < TimeoutText.size(); ++i) {
        const QChar c = TimeoutText[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Default;
        // Checking the bound after each digit keeps value above -21474836490, so the 64-bit sum
        // cannot overflow however long the text is. "2147483648" passes this loop and is turned
        // down only once its sign is flipped.
        value = value * 10 - (c.unicode() - '0');
        if (value < std::numeric_limits<qint32>::min())
            return Default;
    }
    if (!negative) {
        value = -value;
        if (value > std::numeric_limits<qint32>::max())
            return Default;
    }
    return qint32(value);
}

qint32 WaitLimit(const QString& TimeoutText, int Factor)
{
    const qint32 seconds = SerialTimeoutSeconds(TimeoutText);
    qint32 passes = 0;
    // 30 seconds with Factor 3 give 60, then 180 passes. A negative timeout is not refused and
    // gives a negative limit.
    if (__builtin_mul_overflow(seconds, qint32(2), &passes) || __builtin_mul_overflow(passes, qint32(Factor), &passes))
        throw EIntOverflow();
    return passes;
}

QString StillWaitingQuestion(const QByteArray& LoweredText)
{
    return QStringLiteral("I'm still waiting for \"") + BytesToText(LoweredText)
        + QStringLiteral("\" on the serial console. Shall I continue waiting, or cancel?");
}

QString LineErrorMessage(unsigned Errors)
{
    static constexpr std::array<const char*, 7> Words {
        "Frame", "RX Parity", "Overrun", "Break", "IO", "Mode", "RX Over"
    };
    // A word's index is its bit number, so the order of the table matters; seven words require
    // ceRxOver to be 64.
    static_assert(ceRxOver == 1u << (Words.size() - 1));
    QString message = QStringLiteral("The serial connection reported the following errors:\r\n");
    for (std::size_t bit = 0; bit < Words.size(); ++bit) {
        if (Errors & (1u << bit))
            message += QLatin1String(Words[bit]) + QStringLiteral("\r\n");
    }
    return message;
}

QByteArray LogDisplayLines(const QByteArray& Chunk)
{
    const QByteArray logged = LineFeedsToCrLf(Chunk);
    QByteArray out;
    out.reserve(logged.size());
    qsizetype i = 0;
    while (i < logged.size()) {
        const char c = logged[i];
        if (c != '\r' && c != '\n') {
            out.append(c);
            ++i;
            continue;
        }
        qsizetype lineFeeds = 0;
        // The whole run is consumed at once, so mixed CR and LF bytes are counted together.
        while (i < logged.size() && (logged[i] == '\r' || logged[i] == '\n')) {
            if (logged[i] == '\n')
                ++lineFeeds;
            ++i;
        }
        qsizetype breaks = qMax<qsizetype>(1, lineFeeds);
        // "a\n" gives "a", and "a\n\n" gives "a\n".
        if (i == logged.size())
            --breaks;
        out.append(QByteArray(breaks, '\n'));
    }
    return out;
}

QList<QByteArray> MemoLines(const QString& Text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < Text.size()) {
        const QChar c = Text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            ++i;
            continue;
        }
        lines.append(TextToBytes(Text.mid(start, i - start)));
        ++i;
        // Only CR LF is paired; LF CR ends two lines here, unlike in LogDisplayLines.
        if (c == QLatin1Char('\r') && i < Text.size() && Text[i] == QLatin1Char('\n'))
            ++i;
        start = i;
    }
    if (start < Text.size())
        lines.append(TextToBytes(Text.mid(start)));
    return lines;
}

QList<QByteArray> ExitCommandLines(const QString& MemoText)
{
    QList<QByteArray> lines = MemoLines(MemoText);
    // A memo holding a single line break has one empty line, so "q" is not added.
    if (lines.isEmpty())
        lines.append(QByteArrayLiteral("q"));
    return lines;
}

bool FindNewText(const QByteArray& Buffer, qsizetype& Seen, const QByteArray& LoweredText)
{
    // A buffer shorter than what was seen has been emptied since: all of it is new.
    if (Seen > Buffer.size())
        Seen = 0;
    // Lowered are only the bytes the search looks at.
    const qsizetype start = qMax<qsizetype>(0, Seen - LoweredText.size());
    // The slice begins at start, so the searched count is shifted with it: Seen 10 and a 4-byte
    // text give start 6 and count 4.
    const bool found = FindInNewBytes(AnsiLower(Buffer.mid(start)), Seen - start, LoweredText) >= 0;
    // Moves on after a hit too, so the same match is not reported again.
    Seen = Buffer.size();
    return found;
}

} // namespace vorlo
