// The download's and the config round trip's handling of what comes back over
// USB: the size marker reads the count a plain decimal reading gives, a
// download never writes more than the announced count nor stops short of it,
// the config reply's closing marker is found however the reply is cut, and
// the config text, the proposed file name and the read-back check keep their
// promises for any bytes.

#include "fuzz/fuzzcheck.h"
#include "operations/transfer.h"
#include "platform/bytes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace vorlo;

namespace {

// An optional sign and decimal digits that fit 32 signed bits; 0 otherwise.
qint32 ReferenceDecimal(const QByteArray& text)
{
    QByteArray digits = text;
    bool negative = false;
    if (!digits.isEmpty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove(0, 1);
    }
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    while (digits.size() > 1 && digits[0] == '0')
        digits.remove(0, 1);
    if (digits.size() > 10)
        return 0;
    qint64 value = digits.toLongLong();
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return 0;
    return qint32(value);
}

void CheckSizeMarker(const QByteArray& batch)
{
    const TSizeMarker marker = ParseSizeMarker(batch);
    const bool found = batch.size() >= 9 && batch.left(9).toLower() == kSizeMarkerWord;
    FUZZ_CHECK(marker.Found == found, batch.left(9));
    if (!found) {
        FUZZ_CHECK(!marker.HasEnd && marker.Size == 0);
        return;
    }
    qsizetype end = batch.indexOf('/');
    if (end < 0)
        end = batch.indexOf(';');
    FUZZ_CHECK(marker.HasEnd == (end >= 0));
    const qint32 expected = end >= 0 ? ReferenceDecimal(batch.mid(9, end - 9)) : 0;
    FUZZ_CHECK(marker.Size == expected,
               batch.left(64) + " -> " + QByteArray::number(marker.Size) + ", expected " + QByteArray::number(expected));
}

void CheckTake(qint32 size, qint32 received, qsizetype length)
{
    const TBatchTake take = TakeDownloadBytes(size, received, length);
    const QByteArray detail = QByteArray::number(size) + " " + QByteArray::number(received) + " " + QByteArray::number(length);
    FUZZ_CHECK(take.Take >= 0 && take.Take <= length, detail);
    FUZZ_CHECK(!take.Surplus || take.Finished, detail);
    FUZZ_CHECK(take.Surplus || take.Take == length, detail);
    FUZZ_CHECK(take.Finished == (qint64(received) + take.Take >= qint64(size)), detail);
    if (received <= size)
        FUZZ_CHECK(qint64(received) + take.Take <= qint64(size), detail);
}

// A download announced by the batch's marker, fed the rest of the bytes in
// batches cut by the bytes themselves: exactly min(count, bytes sent) are written.
void CheckDownload(const QByteArray& data)
{
    const TSizeMarker marker = ParseSizeMarker(data);
    if (!marker.Found || !marker.HasEnd || marker.Size <= 0)
        return;
    const QByteArray stream = data.mid(9);
    qint32 received = 0;
    qsizetype at = 0;
    bool finished = false;
    while (at < stream.size() && !finished) {
        const qsizetype length = std::min(stream.size() - at, qsizetype(1 + static_cast<unsigned char>(stream[at]) % 29));
        CheckTake(marker.Size, received, length);
        const TBatchTake take = TakeDownloadBytes(marker.Size, received, length);
        received += qint32(take.Take);
        finished = take.Finished;
        at += length;
    }
    FUZZ_CHECK(received == std::min<qint64>(marker.Size, stream.size()));
    FUZZ_CHECK(finished == (qint64(marker.Size) <= stream.size()));
    FUZZ_CHECK(DownloadProgressText(received, marker.Size)
               == QString::number(received) + QLatin1Char('/') + QString::number(marker.Size));
}

// The config reply cut into batches: the marker is found with the batch that
// completes it, at its first occurrence.
void CheckMarkerSearch(const QByteArray& buffer, const QByteArray& marker)
{
    qsizetype searched = 0;
    qsizetype end = 0;
    while (end < buffer.size()) {
        end = std::min(buffer.size(), end + 1 + static_cast<unsigned char>(buffer[end]) % 17);
        const QByteArray received = QByteArray::fromRawData(buffer.constData(), end);
        const qsizetype found = FindInNewBytes(received, searched, marker);
        FUZZ_CHECK(found == received.indexOf(marker), marker + " at " + QByteArray::number(found));
        if (found >= 0)
            break;
        searched = end;
    }
    FUZZ_CHECK(FindInNewBytes(buffer, -5, marker) == buffer.indexOf(marker), marker);
    FUZZ_CHECK(FindInNewBytes(buffer, buffer.size() + 50, marker) < 0, marker);
}

void CheckConfigText(const QByteArray& beforeMarker)
{
    const QByteArray text = ConfigReplyText(beforeMarker);
    FUZZ_CHECK(text == TrimControl(beforeMarker).replace("\n", "\r\n"), text);
    if (!text.isEmpty())
        FUZZ_CHECK(static_cast<unsigned char>(text.front()) > 32 && static_cast<unsigned char>(text.back()) > 32, text);
    const QString editor = ConfigEditorText(beforeMarker);
    FUZZ_CHECK(editor.size() <= text.size());
    FUZZ_CHECK(editor == BytesToText(QByteArray(text).replace("\r\r\n", "\r\n")));
}

// What the read-back of the temporary copy reports: 0 for an exact copy, else
// the first line whose bytes differ or are missing, or one past the last line
// for extra bytes.
void CheckReadBack(const QByteArray& data)
{
    QList<QByteArray> lines = data.split('\n');
    lines.removeLast();
    if (lines.size() > 64)
        lines.resize(64);
    const QByteArray expected = ExpectedTempFile(lines);
    FUZZ_CHECK(FirstDifferingLine(lines, expected) == 0);
    FUZZ_CHECK(FirstDifferingLine(lines, expected + 'x') == int(lines.size()) + 1);
    if (expected.isEmpty())
        return;
    // The line (counted from 1) whose bytes, its line feed included, hold position p.
    auto lineAt = [&lines](qsizetype p) {
        qsizetype at = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            at += lines[i].size() + 1;
            if (p < at)
                return int(i + 1);
        }
        return int(lines.size() + 1);
    };
    const qsizetype p = qsizetype(static_cast<unsigned char>(data[0])) * 31 % expected.size();
    QByteArray changed = expected;
    changed[p] = char(changed[p] ^ 0x20);
    FUZZ_CHECK(FirstDifferingLine(lines, changed) == lineAt(p), "changed byte " + QByteArray::number(p));
    FUZZ_CHECK(FirstDifferingLine(lines, expected.left(p)) == lineAt(p), "cut at " + QByteArray::number(p));
}

void CheckFileName(const QString& title)
{
    const QString name = SafeFileName(title);
    FUZZ_CHECK(!name.contains(QLatin1Char('/')), name);
    FUZZ_CHECK(std::none_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 32; }), name);
    FUZZ_CHECK(!name.startsWith(QLatin1Char('.')) && !name.startsWith(QLatin1Char(' ')), name);
    FUZZ_CHECK(name.size() <= title.size());
}

void CheckCommands(const QByteArray& line)
{
    // The middle of a double-quoted word reads back as the text: a backslash
    // stands before \ " $ ` and nothing else.
    auto unquote = [](const QByteArray& escaped) {
        QByteArray out;
        for (qsizetype i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '\\') {
                FUZZ_CHECK(i + 1 < escaped.size() && std::strchr("\\\"$`", escaped[i + 1]) && escaped[i + 1] != '\0',
                           escaped);
                ++i;
            } else {
                FUZZ_CHECK(std::strchr("\"$`", escaped[i]) == nullptr || escaped[i] == '\0', escaped);
            }
            out += escaped[i];
        }
        return out;
    };
    const QByteArray config = ConfigLineCommand(line);
    const QByteArray configHead = "echo \"";
    const QByteArray configTail = QByteArray("\" >> ") + kConfigTempFile;
    FUZZ_CHECK(config.startsWith(configHead) && config.endsWith(configTail), config);
    FUZZ_CHECK(unquote(config.mid(configHead.size(), config.size() - configHead.size() - configTail.size())) == line, config);
    const QByteArray cat = CatToUsbCommand(line);
    FUZZ_CHECK(cat.startsWith("cat \"") && cat.endsWith("\" > /dev/usb"), cat);
    FUZZ_CHECK(unquote(cat.mid(5, cat.size() - 5 - 12)) == line, cat);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray batch(reinterpret_cast<const char*>(data), qsizetype(size));
    CheckSizeMarker(batch);
    CheckDownload(batch);
    for (const QByteArray& line : batch.split('\n').mid(0, 32)) {
        FUZZ_CHECK(DecimalOrZero(line) == ReferenceDecimal(line), line);
        CheckCommands(line);
    }
    if (size >= 12) {
        qint32 numbers[3];
        std::memcpy(numbers, data, sizeof numbers);
        CheckTake(numbers[0], numbers[1], qsizetype(quint32(numbers[2])));
        CheckTake(numbers[0], numbers[1], qsizetype(quint32(numbers[2]) % 64));
    }

    const QByteArray marker(kConfigDownloadMarker);
    CheckMarkerSearch(batch, marker);
    const qsizetype at = batch.indexOf(marker);
    CheckConfigText(at < 0 ? batch : batch.left(at));
    if (size > 0) {
        // A marker made of the reply's first bytes, to try other shapes of overlap.
        CheckMarkerSearch(batch.mid(1), batch.left(1 + data[0] % 8));
        CheckReadBack(batch);
    }

    CheckFileName(QString::fromUtf8(batch));
    CheckFileName(BytesToText(batch));
    return 0;
}
