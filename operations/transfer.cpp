// The download's and config.ini's logic without a window: markers, counts, names, texts and command lines.

#include "operations/transfer.h"

#include "operations/localdisk.h"
#include "operations/namepattern.h"
#include "operations/playertext.h"
#include "operations/shellwords.h"
#include "platform/bytes.h"
#include "platform/filenames.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <limits>
#include <optional>

namespace {

// The pace of a run: bytes a second, and the seconds left at that rate.
struct TRunPace {
    double PerSecond = 0;
    qint64 SecondsLeft = 0;
};
// Nothing until the run has lasted a second and moved some bytes.
std::optional<TRunPace> RunPace(qint64 BytesDone, qint64 BytesTotal, qint64 ElapsedMs)
{
    if (ElapsedMs < 1000 || BytesDone <= 0)
        return std::nullopt;
    TRunPace pace;
    pace.PerSecond = double(BytesDone) * 1000.0 / double(ElapsedMs);
    // Rounded to the nearest second: 1,000,000 of 3,000,000 bytes in 2000 ms is 500,000 a second,
    // so 4 seconds are left. A run past its total gives 0 rather than a negative time.
    pace.SecondsLeft = qint64(double(qMax<qint64>(0, BytesTotal - BytesDone)) / pace.PerSecond + 0.5);
    return pace;
}

// "2:40 left", "1:02:03 left"
QString TimeLeftText(qint64 Seconds)
{
    const QString time = Seconds >= 3600
        ? QStringLiteral("%1:%2:%3").arg(Seconds / 3600).arg(Seconds / 60 % 60, 2, 10, QLatin1Char('0')).arg(Seconds % 60, 2, 10, QLatin1Char('0'))
        : QStringLiteral("%1:%2").arg(Seconds / 60).arg(Seconds % 60, 2, 10, QLatin1Char('0'));
    return time + QStringLiteral(" left");
}

} // namespace

namespace vorlo {

// Found and HasEnd are set in steps, so a caller can tell a marker whose end has not come from
// data that is no marker. The word must stand at the very start, in capitals or not.
TSizeMarker ParseSizeMarker(const QByteArray& Data)
{
    TSizeMarker marker;
    const qsizetype wordLength = qsizetype(sizeof kSizeMarkerWord - 1);
    if (Data.size() < wordLength || AnsiLower(Data.left(wordLength)) != kSizeMarkerWord)
        return marker;
    marker.Found = true;
    // A "/" is preferred; ";" is looked for only when there is none.
    qsizetype end = Data.indexOf('/');
    if (end < 0)
        end = Data.indexOf(';');
    if (end < 0)
        return marker;
    marker.HasEnd = true;
    // The marker word holds neither "/" nor ";", so the end lies behind it.
    marker.Size = DecimalOrZero(Data.mid(wordLength, end - wordLength));
    return marker;
}

// Takes an optional sign and then digits up to the end of Text. A blank, a lone sign or a value
// outside 32 bits gives 0, so a result of 0 does not prove that the text said 0; ListedSize tells
// the two apart.
qint32 DecimalOrZero(const QByteArray& Text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) {
        negative = Text[i] == '-';
        ++i;
    }
    if (i == Text.size())
        return 0;
    qint64 value = 0;
    for (; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
        // Checked after each digit, so value cannot overflow its 64 bits however long the text is.
        // One more than the largest qint32 passes here because -2147483648 is valid; the range
        // check below refuses it without the minus.
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return 0;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<qint32>::max() || value < std::numeric_limits<qint32>::min())
        return 0;
    return qint32(value);
}

QByteArray SizeMarkerCommand(qint32 Size)
{
    return "echo \"" + QByteArray(kSizeMarkerWord) + QByteArray::number(Size) + ";\" > /dev/usb";
}

QByteArray CatToUsbCommand(const QByteArray& Path)
{
    return "cat " + QuoteShellWord(Path) + " > /dev/usb";
}

// Splits a batch at the end of the file. With Size 100, Received 90 and Length 16, 10 bytes are
// missing: Take is 10, and Finished and Surplus are set. A batch of exactly 10 finishes without
// surplus; one of 4 is taken whole and leaves Finished false.
TBatchTake TakeDownloadBytes(qint32 Size, qint32 Received, qsizetype Length)
{
    TBatchTake take;
    const qint64 missing = qint64(Size) - qint64(Received);
    if (qint64(Length) > missing) {
        take.Take = qsizetype(qMax<qint64>(0, missing));
        take.Finished = true;
        take.Surplus = true;
    } else {
        take.Take = Length;
        take.Finished = qint64(Length) == missing;
    }
    return take;
}

// Not moved by changes to the system's time of day. Its zero point has no meaning, so use
// differences between two calls.
qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString DownloadProgressText(qint32 Received, qint32 Size)
{
    return QString::number(Received) + QLatin1Char('/') + QString::number(Size);
}

QString IncompleteDetail(qint32 Received, qint32 Size, const QString& Reason)
{
    return DownloadProgressText(Received, Size) + QStringLiteral(" bytes, ") + Reason;
}

QString SafeFileName(const QString& Title)
{
    QString name;
    name.reserve(Title.size());
    for (const QChar c : Title) {
        if (c == QLatin1Char('/'))
            name.append(QLatin1Char('_'));
        else if (c.unicode() >= 32)
            name.append(c);
    }
    // Comes after control characters are dropped, so one of them in front of a dot cannot keep
    // that dot in the name: "../a" is ".._a" by now and becomes "_a". A title of dots and spaces
    // alone reaches PlatformFileName empty.
    qsizetype first = 0;
    while (first < name.size() && (name[first] == QLatin1Char('.') || name[first] == QLatin1Char(' ')))
        ++first;
    return PlatformFileName(name.mid(first));
}

namespace {

// An item's name under the default pattern, its title already text.
QString NameOfTitle(const QString& Title, const QString& Fid)
{
    // Parsed once, at the first call. The result is dereferenced without a look at error, so
    // kDefaultNamePattern must stay a pattern that ParseNamePattern accepts.
    static const TNamePattern pattern = [] {
        QString error;
        return *ParseNamePattern(QString::fromLatin1(kDefaultNamePattern), error);
    }();
    TNameSource item;
    item.Fid = Fid;
    item.Tags = { { QStringLiteral("title"), Title } };
    return NameFromPattern(pattern, item).Base;
}

} // namespace

QString LocalFileName(const QByteArray& WholeTitle, const QByteArray& Fid)
{
    return NameOfTitle(PlayerText(WholeTitle), PlayerText(Fid));
}

// Reads each byte as one character, so a two-byte UTF-8 letter turns into two. PullItem finds
// files of that name through this reading; with another one they would be fetched again.
QString GarbledLocalFileName(const QByteArray& WholeTitle, const QByteArray& Fid)
{
    return NameOfTitle(QString::fromLatin1(WholeTitle), QString::fromLatin1(Fid));
}

QString PullSummaryLine(const TPullSummary& Summary)
{
    QStringList parts;
    const auto count = [&parts](qsizetype n, const char* what) {
        if (n > 0)
            parts.append(QString::number(n) + QLatin1Char(' ') + QLatin1String(what));
    };
    count(Summary.Downloaded, "downloaded");
    count(Summary.Skipped, "skipped as complete");
    count(Summary.Failed.size(), "failed");
    count(Summary.Stopped.size(), "stopped");
    count(Summary.SizeUnknown.size(), "size unknown");
    QString line = parts.isEmpty() ? QStringLiteral("nothing to do") : parts.join(QStringLiteral(", "));
    // One ending at most is named: a disk stop goes before a cancel, a cancel before a lost link.
    // PullSummaryMessage keeps the same order.
    if (Summary.DiskStop.EndsRun())
        line += QStringLiteral(", stopped: ") + CutFileReason(Summary.DiskStop);
    else if (Summary.Cancelled)
        line += QStringLiteral(", cancelled");
    else if (Summary.LinkLost)
        line += QStringLiteral(", link lost");
    return line;
}

QString PullSummaryText(const TPullSummary& Summary)
{
    QString text = PullSummaryLine(Summary);
    for (const TPullFailure& failure : Summary.Failed + Summary.Stopped)
        text += QStringLiteral("\n") + failure.Name + QStringLiteral(": ") + failure.Reason;
    for (const QString& name : Summary.SizeUnknown)
        text += QStringLiteral("\n") + name + QStringLiteral(": size unknown");
    return text;
}

QString PullSummaryMessage(const TPullSummary& Summary)
{
    QString text = QStringLiteral("%1 downloaded, %2 skipped as complete, %3 failed")
                       .arg(Summary.Downloaded)
                       .arg(Summary.Skipped)
                       .arg(Summary.Failed.size());
    if (!Summary.Stopped.isEmpty())
        text += QStringLiteral(", %1 stopped").arg(Summary.Stopped.size());
    if (!Summary.SizeUnknown.isEmpty())
        text += QStringLiteral(", %1 size unknown").arg(Summary.SizeUnknown.size());
    text += QLatin1Char('.');
    if (Summary.DiskStop.EndsRun())
        text += QLatin1Char('\n') + Summary.DiskStopText
            + QStringLiteral(" The run stopped there; %1 not started.").arg(Summary.NotStarted);
    else if (Summary.Cancelled)
        text += QStringLiteral("\nThe run was cancelled; %1 not started.").arg(Summary.NotStarted);
    else if (Summary.LinkLost)
        text += QStringLiteral("\nThe link to the player was lost; %1 not started.").arg(Summary.NotStarted);
    const QList<TPullFailure> missed = Summary.Failed + Summary.Stopped;
    if (!missed.isEmpty() || !Summary.SizeUnknown.isEmpty())
        text += QLatin1Char('\n');
    for (const TPullFailure& failure : missed)
        text += QLatin1Char('\n') + failure.Name + QStringLiteral(": ") + failure.Reason;
    for (const QString& name : Summary.SizeUnknown)
        text += QLatin1Char('\n') + name + QStringLiteral(": size unknown");
    if (Summary.DiskStop.EndsRun())
        text += QStringLiteral("\n\n") + DiskStopAdvice(Summary.DiskStop);
    else if (!missed.isEmpty() || Summary.NotStarted > 0)
        text += QStringLiteral("\n\nRun it again to fetch the rest: complete files are skipped.");
    if (!Summary.Folder.isEmpty())
        text += QStringLiteral("\n\nFolder: ") + QDir::toNativeSeparators(Summary.Folder);
    return text;
}

qint32 ListedSize(const QByteArray& Size)
{
    if (Size.isEmpty())
        return -1;
    // Refuses signs here because DecimalOrZero would accept them: "+5" is no listed size.
    for (const char c : Size)
        if (c < '0' || c > '9')
            return -1;
    const qint32 size = DecimalOrZero(Size);
    // DecimalOrZero says 0 for a count beyond 32 bits; only zeros are 0.
    if (size == 0 && Size.count('0') != Size.size())
        return -1;
    return size;
}

QString RunProgressText(int FileNumber, int FilesTotal, qint64 BytesDone, qint64 BytesTotal, qint64 ElapsedMs)
{
    const auto mb = [](qint64 bytes) { return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1); };
    QString text = QStringLiteral("File %1 of %2, %3 of %4 MB, ").arg(FileNumber).arg(FilesTotal).arg(mb(BytesDone), mb(BytesTotal));
    const std::optional<TRunPace> pace = RunPace(BytesDone, BytesTotal, ElapsedMs);
    if (!pace)
        return text + QStringLiteral("...");
    const QString rate = pace->PerSecond >= 1024.0 * 1024.0 ? mb(qint64(pace->PerSecond)) + QStringLiteral(" MB/s")
                                                            : QString::number(qint64(pace->PerSecond / 1024.0)) + QStringLiteral(" kB/s");
    return text + rate + QStringLiteral(", ") + TimeLeftText(pace->SecondsLeft);
}

QString RunProgressShortText(int FileNumber, int FilesTotal, qint64 BytesDone, qint64 BytesTotal, qint64 ElapsedMs)
{
    // Rounded down, so 999 of 1000 bytes reads 99% and 100% waits for the last byte. A total of 0
    // counts as 100, which also avoids dividing by it.
    const qint64 percent = BytesTotal > 0 ? qBound(qint64(0), BytesDone * 100 / BytesTotal, qint64(100)) : 100;
    const QString text = QStringLiteral("File %1 of %2, %3%").arg(FileNumber).arg(FilesTotal).arg(percent);
    const std::optional<TRunPace> pace = RunPace(BytesDone, BytesTotal, ElapsedMs);
    return pace ? text + QStringLiteral(", ") + TimeLeftText(pace->SecondsLeft) : text;
}

QByteArray ConfigReplyText(const QByteArray& BeforeMarker)
{
    QByteArray text = BeforeMarker;
    text.replace("\n", "\r\n");
    return TrimControl(text);
}

QString ConfigEditorText(const QByteArray& BeforeMarker)
{
    // ConfigReplyText puts a "\r" before every "\n", so a line that came with "\r\n" now ends in
    // "\r\r\n"; the replace below folds that back to one "\r\n".
    QByteArray text = ConfigReplyText(BeforeMarker);
    text.replace("\r\r\n", "\r\n");
    return BytesToText(text);
}

// The ">>" appends, so the lines must be sent in file order to a temp file that starts out empty.
// The echo adds the "\n" that ExpectedTempFile and FirstDifferingLine count on.
QByteArray ConfigLineCommand(const QByteArray& Line)
{
    return "echo \"" + EscapeForDoubleQuotes(Line) + "\" >> " + QByteArray(kConfigTempFile);
}

QByteArray ExpectedTempFile(const QList<QByteArray>& Lines)
{
    QByteArray out;
    for (const QByteArray& line : Lines)
        out += line + '\n';
    return out;
}

// Returns 0 when ReadBack is exactly Lines with a "\n" after each, otherwise the 1-based number of
// the first line that differs. For "a" and "b", the reply "a\nc\n" gives 2; "a\nb\nx" gives 3, one
// past the last line, for the bytes left over.
int FirstDifferingLine(const QList<QByteArray>& Lines, const QByteArray& ReadBack)
{
    qsizetype at = 0;
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        const QByteArray& line = Lines[i];
        // The length test comes first: it keeps the index of the "\n" inside ReadBack when the
        // text was cut short.
        const bool same = ReadBack.size() - at >= line.size() + 1
            && ReadBack.mid(at, line.size()) == line && ReadBack[at + line.size()] == '\n';
        if (!same)
            return int(i + 1);
        at += line.size() + 1;
    }
    return at == ReadBack.size() ? 0 : int(Lines.size() + 1);
}

} // namespace vorlo

QByteArray vorlo::GatherSizeMarker(QByteArray& Pending, const QByteArray& Data)
{
    static const QByteArray word(kSizeMarkerWord);
    Pending += Data;
    // Compares just as much of the word as has arrived, so a marker split over several batches
    // stays in Pending until more comes. The first byte that does not fit discards everything
    // gathered.
    const qsizetype head = qMin(Pending.size(), word.size());
    if (AnsiLower(Pending.left(head)) != word.left(head)) {
        Pending.clear();
        return {};
    }
    // The end is searched for behind the word. A "\n" counts too, so a marker line without ";" or
    // "/" is still handed on; ParseSizeMarker then reports it as Found without HasEnd.
    const bool ended = Pending.size() > word.size()
        && (Pending.indexOf(';', word.size()) >= 0 || Pending.indexOf('/', word.size()) >= 0
            || Pending.indexOf('\n', word.size()) >= 0);
    // An empty return means no marker yet. From 64 bytes on, the text is handed over without an
    // end, so Pending cannot grow without limit.
    if (!ended && Pending.size() < 64)
        return {};
    QByteArray marker;
    // Hands over the gathered bytes, with those behind the end mark, and leaves Pending empty for
    // the next marker.
    marker.swap(Pending);
    return marker;
}
