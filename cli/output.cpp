// What vorlo-frim-cli prints; see output.h.

#include "cli/output.h"

#include "console/serialtext.h"
#include "operations/playertext.h"
#include "platform/comport.h"

#include <QStringList>

#include <algorithm>
#include <optional>

namespace vorlo::cli {

namespace {

// Builds the result lines and messages of the command line as return values; it prints nothing and
// keeps no state. The three search formats take the title through TitleOf, which prefers the whole
// title and returns a reference into the entry, and they differ in how they encode it. Search
// lines end in a line break, while the messages have none and leave it to the caller. Other
// functions judge a result or a text, such as a finished pull or a configuration file, and
// AwaitedText takes a question apart again.
const QByteArray& TitleOf(const TFileEntry& Entry)
{
    return Entry.WholeTitle.isEmpty() ? Entry.Title : Entry.WholeTitle;
}

// An empty text is no number, and neither is one with a sign, a blank or letters, such as "TBA".
bool IsDecimal(const QByteArray& Text)
{
    if (Text.isEmpty())
        return false;
    for (const char c : Text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

QByteArray SearchLine(const TFileEntry& Entry)
{
    return Entry.Fid + '\t' + Entry.Size + '\t' + TitleOf(Entry) + '\t' + Entry.Path + '\n';
}

// Only the title is converted. The path keeps the player's own bytes, so that it can be given back
// to get unchanged.
QByteArray SearchTextLine(const TFileEntry& Entry)
{
    return Entry.Fid + '\t' + Entry.Size + '\t' + PlayerText(TitleOf(Entry)).toUtf8() + '\t' + Entry.Path + '\n';
}

QByteArray SearchJsonLine(const TFileEntry& Entry)
{
    // Leading zeros would not be a JSON number.
    const bool known = IsDecimal(Entry.Size) && (Entry.Size.size() == 1 || Entry.Size[0] != '0');
    // The size is written without quotes, so it may only be a valid JSON number: "0" and "4096"
    // pass, while "042" and "TBA" become null.
    return "{\"fid\":" + JsonString(Entry.Fid) + ",\"size\":" + (known ? Entry.Size : QByteArray("null"))
        + ",\"title\":" + JsonText(PlayerText(TitleOf(Entry))) + ",\"path\":" + JsonString(Entry.Path) + "}\n";
}


// An empty line in the box separates paragraphs, a single line break only wraps text. "Copy
// failed\n\nDisk full.\nStop" becomes "Copy failed: Disk full. Stop".
QString OneLine(const QString& BoxText)
{
    QStringList paragraphs;
    for (const QString& paragraph : BoxText.split(QStringLiteral("\n\n"))) {
        const QString joined = paragraph.split(QLatin1Char('\n')).join(QLatin1Char(' ')).simplified();
        // Empty paragraphs come from three or more line breaks in a row or from breaks at the
        // ends; kept, they would leave stray separators.
        if (!joined.isEmpty())
            paragraphs.append(joined);
    }
    QString line;
    for (const QString& paragraph : std::as_const(paragraphs)) {
        if (!line.isEmpty()) {
            const QChar last = line.back();
            line += last == QLatin1Char('.') || last == QLatin1Char(':') || last == QLatin1Char('!')
                    || last == QLatin1Char('?')
                ? QStringLiteral(" ")
                : QStringLiteral(": ");
        }
        line += paragraph;
    }
    return line;
}

// Reports the first carriage return or NUL byte between the blanks at both ends; those at the
// ends, such as the last line's "\r\n", are skipped. Without a find the result keeps its default
// values.
TUncarriableLine FindUncarriableLine(const QByteArray& FileText)
{
    qsizetype first = 0;
    qsizetype end = FileText.size();
    // The cast matters where char is signed: bytes from 128 up would be negative there and be
    // skipped as blanks.
    while (first < end && static_cast<unsigned char>(FileText[first]) <= 32)
        ++first;
    while (end > first && static_cast<unsigned char>(FileText[end - 1]) <= 32)
        --end;
    TUncarriableLine found;
    for (qsizetype i = first; i < end; ++i) {
        const char c = FileText[i];
        if (c != '\r' && c != '\0')
            continue;
        // Counted from the start of the file, skipped lines included: in "\n\na\rb" the carriage
        // return is at 3 with two line breaks before it, so the line is 3.
        found.Line = int(FileText.left(i).count('\n')) + 1;
        found.What = c == '\r' ? QStringLiteral("a carriage return") : QStringLiteral("a NUL byte");
        break;
    }
    return found;
}

QString PullSpaceRefusal(const TPullSpace& Space, const QString& Folder)
{
    const vorlo::TSpaceFigures figures = vorlo::PullSpaceFigures(Space);
    const QString files = Space.Files == 1 ? QStringLiteral("1 file still to fetch needs")
                                           : QStringLiteral("%1 files still to fetch need").arg(Space.Files);
    // The texts are filled in by one call of arg, so a folder whose name holds "%4" is not itself
    // taken for a placeholder.
    return QStringLiteral("%1 %2, and the disk of %3 has %4 free: nothing was fetched. Make room or choose another "
                          "folder, or add --force to start anyway")
        .arg(files, figures.Needed, Folder, figures.Free);
}

QString CachedCatalogueProblem(const QString& Reason)
{
    // The sentence as the first part of a line: no final period, and the
    // one that begins with a word (the others begin with the file's path)
    // with a small first letter.
    QString reason = Reason.trimmed();
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    if (reason.startsWith(QLatin1String("No ")))
        reason[0] = QLatin1Char('n');
    return QStringLiteral("%1: run vorlo-frim-cli catalog once with the player connected").arg(reason);
}

bool PullFailed(const TPullSummary& Summary)
{
    // One of these is enough, even when other files arrived.
    return !Summary.Failed.isEmpty() || !Summary.Stopped.isEmpty() || !Summary.SizeUnknown.isEmpty()
        || Summary.NotStarted > 0 || Summary.Cancelled || Summary.LinkLost;
}

QString PortSettingsProblemText(const TPortSettingsProblem& Problem)
{
    using TKind = TPortSettingsProblem::TKind;
    const QString where = Problem.File.isEmpty() ? Problem.Key : Problem.File;
    QString what;
    switch (Problem.Kind) {
    case TKind::NotSetUp:
        return QStringLiteral("no serial port is set up: give --port DEVICE (the player's serial console, for "
                              "example --port /dev/ttyUSB0), or choose it once with Setup Port in vorlo-frim");
    case TKind::MissingValue: what = QStringLiteral("they have no \"%1\" value").arg(Problem.Value); break;
    case TKind::WrongWord:
        what = QStringLiteral("\"%1\" is \"%2\", which is not one of: %3")
                   .arg(Problem.Value, Problem.Stored, SettingWords(Problem.Value).join(QStringLiteral(", ")));
        break;
    case TKind::WrongType: what = QStringLiteral("\"%1\" has the wrong type").arg(Problem.Value); break;
    case TKind::BadRate: what = QStringLiteral("\"%1\" is %2, which is no baud rate").arg(Problem.Value, Problem.Stored); break;
    case TKind::Unreadable: what = Problem.StoreError; break;
    case TKind::NotWritable:
    case TKind::BadKeyText:
    case TKind::None: what = QStringLiteral("the key %1 cannot be read").arg(Problem.Key); break;
    }
    return QStringLiteral("the stored serial port settings cannot be used: %1 (in %2): choose the port again with "
                          "Setup Port in vorlo-frim, or correct the file")
        .arg(what, where);
}

std::optional<QString> AwaitedText(const QString& Question)
{
    // The question's words around an empty text: "...for \"" and "\" on...".
    const QString empty = vorlo::StillWaitingQuestion(QByteArray());
    // The position between the two quotes; when they are not found, -1 + 1 gives 0 and the test
    // below ends the search.
    const qsizetype split = empty.indexOf(QStringLiteral("\"\"")) + 1;
    if (split <= 0)
        return std::nullopt;
    const QString head = empty.left(split);
    const QString tail = empty.mid(split);
    // The length test keeps head and tail from overlapping in a short question.
    if (Question.size() < empty.size() || !Question.startsWith(head) || !Question.endsWith(tail))
        return std::nullopt;
    // If the empty question were 'for "" on' with 9 characters, 'for "abc" on' with 12 would give
    // the 3 characters from position 5, "abc". An empty awaited text gives an empty string, not
    // std::nullopt.
    return Question.mid(head.size(), Question.size() - empty.size());
}

} // namespace vorlo::cli
