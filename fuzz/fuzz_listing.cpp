// The title search's and the size query's reply parsing: any bytes the player
// sends back split into lines, parse into file list entries and listing lines
// with sane fields, and a closing marker is found the moment its last byte
// arrives, however the reply is cut into batches. The size query's command
// lines built from whatever paths came back stay within the typed-line limit.

#include "fuzz/fuzzcheck.h"
#include "operations/listing.h"
#include "operations/shellwords.h"
#include "operations/transfer.h"
#include "platform/bytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <algorithm>
#include <cstdint>

using namespace vorlo;

namespace {

bool IsBlankOrControl(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

bool HasLineEnd(QByteArrayView text)
{
    return text.contains('\r') || text.contains('\n');
}

// The lines are views into the buffer, in order, separated by exactly one
// CR, LF or CR LF each, and together with those cover the whole buffer.
void CheckLines(const QByteArray& buffer, const QList<QByteArrayView>& lines)
{
    const char* base = buffer.constData();
    qsizetype at = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        FUZZ_CHECK(line.data() - base == at, "line " + QByteArray::number(i) + " starts at the wrong place");
        FUZZ_CHECK(!HasLineEnd(line), line.toByteArray());
        at += line.size();
        if (at == buffer.size()) {
            FUZZ_CHECK(i == lines.size() - 1, "lines past the end of the buffer");
            return;
        }
        if (buffer[at] == '\r' && at + 1 < buffer.size() && buffer[at + 1] == '\n')
            at += 2;
        else {
            FUZZ_CHECK(buffer[at] == '\r' || buffer[at] == '\n', "a line does not end at a line end");
            ++at;
        }
    }
    FUZZ_CHECK(at == buffer.size(), "the lines do not cover the buffer");
}

void CheckFileList(const QByteArray& buffer, const QList<QByteArrayView>& lines)
{
    const std::vector<TFileEntry> entries = ParseFileList(buffer);
    size_t next = 0;
    for (const QByteArrayView line : lines) {
        const std::optional<TFileEntry> entry = ParseFileListLine(line);
        if (!entry)
            continue;
        FUZZ_CHECK(next < entries.size(), "ParseFileList lost an entry");
        const TFileEntry& e = entries[next++];
        FUZZ_CHECK(e.Fid == entry->Fid && e.Path == entry->Path && e.Title == entry->Title && e.Size == entry->Size);
        FUZZ_CHECK(line.contains(QByteArrayView(":title=")), line.toByteArray());
        FUZZ_CHECK(!e.Fid.isEmpty() && !e.Fid.contains('/'), e.Fid);
        FUZZ_CHECK(e.Path.endsWith('/' + e.Fid), e.Path);
        FUZZ_CHECK(e.Size == "TBA", e.Size);
        FUZZ_CHECK(e.Title.size() <= e.Path.size(), e.Title);
        FUZZ_CHECK(line.startsWith(e.Path.left(e.Path.size() - 1)), e.Path);
    }
    FUZZ_CHECK(next == entries.size(), "ParseFileList made up an entry");
}

void CheckSizeField(const QByteArray& prefix, const QByteArray& size)
{
    FUZZ_CHECK(!size.contains(' '), size);
    if (size.isEmpty())
        return;
    FUZZ_CHECK(!IsBlankOrControl(size.front()) && !IsBlankOrControl(size.back()), size);
    FUZZ_CHECK(prefix.contains(size), prefix + " -> " + size);
}

void CheckListing(const QByteArray& buffer, const QList<QByteArrayView>& lines)
{
    const std::vector<TListingLine> listings = ParseListing(buffer);
    size_t next = 0;
    for (const QByteArrayView line : lines) {
        const std::optional<TListingLine> listing = ParseListingLine(line);
        const qsizetype quote = line.indexOf('"');
        if (quote > 0)
            CheckSizeField(line.first(quote).toByteArray(), ExtractSizeField(line.first(quote).toByteArray()));
        if (!listing)
            continue;
        FUZZ_CHECK(next < listings.size(), "ParseListing lost a line");
        const TListingLine& l = listings[next++];
        FUZZ_CHECK(l.Name == listing->Name && l.Path == listing->Path && l.Size == listing->Size);
        FUZZ_CHECK(quote > 0, line.toByteArray());
        FUZZ_CHECK(!l.Name.isEmpty() && !l.Name.contains('/'), l.Name);
        FUZZ_CHECK(l.Path.endsWith('/' + l.Name), l.Path);
        FUZZ_CHECK(!l.Path.contains('"'), l.Path);
        FUZZ_CHECK(!IsBlankOrControl(l.Path.front()) && !IsBlankOrControl(l.Path.back()), l.Path);
        CheckSizeField(line.first(quote).toByteArray(), l.Size);
    }
    FUZZ_CHECK(next == listings.size(), "ParseListing made up a line");
}

// Feeds the buffer in batches (their lengths taken from the bytes themselves)
// and checks that FindInNewBytes finds the marker with the batch that
// completes its first occurrence, not before and not later, and where it is.
void CheckMarkerSearch(const QByteArray& buffer, const QByteArray& marker)
{
    qsizetype searched = 0;
    qsizetype end = 0;
    while (end < buffer.size()) {
        end = std::min(buffer.size(), end + 1 + static_cast<unsigned char>(buffer[end]) % 13);
        const QByteArray received = QByteArray::fromRawData(buffer.constData(), end);
        const qsizetype found = FindInNewBytes(received, searched, marker);
        FUZZ_CHECK(found == received.indexOf(marker),
                   marker + " after " + QByteArray::number(searched) + " of " + QByteArray::number(end));
        if (found >= 0)
            break;
        searched = end;
    }
    FUZZ_CHECK(FindInNewBytes(buffer, -7, marker) == buffer.indexOf(marker), marker);
    FUZZ_CHECK(FindInNewBytes(buffer, buffer.size(), marker) < 0, marker);
    FUZZ_CHECK(FindInNewBytes(buffer, buffer.size() + 100, marker) < 0, marker);
}

QByteArray NaiveReplaceIgnoringCase(const QByteArray& text, const QByteArray& from, const QByteArray& to)
{
    if (from.isEmpty())
        return text;
    auto matchesAt = [&](qsizetype i) {
        for (qsizetype k = 0; k < from.size(); ++k) {
            if (AnsiLowerChar(text[i + k]) != AnsiLowerChar(from[k]))
                return false;
        }
        return true;
    };
    QByteArray out;
    qsizetype i = 0;
    while (i < text.size()) {
        if (i + from.size() <= text.size() && matchesAt(i)) {
            out += to;
            i += from.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The words the size query asks for, in order, each in the form one disk holds.
void CheckCommands(const QList<QByteArray>& commands, const QList<QByteArray>& words, qsizetype maxLine)
{
    static const QByteArray head = "ls -lQ";
    static const QByteArray tail = " > /dev/usb";
    qsizetype next = 0;
    for (qsizetype c = 0; c < commands.size(); ++c) {
        const QByteArray& command = commands[c];
        FUZZ_CHECK(command.startsWith(head + ' ') && command.endsWith(tail), command);
        const QByteArray middle = command.mid(head.size(), command.size() - head.size() - tail.size());
        qsizetype at = 0;
        qsizetype count = 0;
        while (at < middle.size()) {
            FUZZ_CHECK(next < words.size(), "a command asks for more paths than were given");
            const QByteArray piece = ' ' + words[next];
            FUZZ_CHECK(middle.mid(at, piece.size()) == piece, command);
            at += piece.size();
            ++next;
            ++count;
        }
        FUZZ_CHECK(count >= 1, command);
        // Under the limit with its carriage return, unless a single path is too long.
        FUZZ_CHECK(command.size() + 1 < maxLine || count == 1,
                   "line of " + QByteArray::number(command.size()) + " bytes with " + QByteArray::number(count) + " paths");
        // As few lines as possible: the next path would not have fitted.
        if (c + 1 < commands.size())
            FUZZ_CHECK(command.size() + 1 + words[next].size() + 1 >= maxLine, command);
    }
    FUZZ_CHECK(next == words.size(), "a path is missing from the commands");
}

void CheckSizeCommands(const QList<QByteArray>& paths, qsizetype maxLine)
{
    const TSizeCommands commands = BuildSizeCommands(paths, maxLine);
    QList<QByteArray> drive0;
    QList<QByteArray> drive1;
    for (const QByteArray& path : paths) {
        if (std::all_of(path.begin(), path.end(), IsBlankOrControl))
            continue;
        const QByteArray onDrive0 = NaiveReplaceIgnoringCase(path, "drive1", "drive0");
        drive0 += QuoteShellWord(onDrive0);
        drive1 += QuoteShellWord(NaiveReplaceIgnoringCase(onDrive0, "drive0", "drive1"));
    }
    CheckCommands(commands.Drive0, drive0, maxLine);
    CheckCommands(commands.Drive1, drive1, maxLine);
    FUZZ_CHECK(commands.Empty() == drive0.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray buffer(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArrayView> lines = SplitReplyLines(buffer);
    CheckLines(buffer, lines);
    CheckFileList(buffer, lines);
    CheckListing(buffer, lines);

    // One carriage return goes in before each line feed, and that is all.
    const QByteArray crlf = LineFeedsToCrLf(buffer);
    FUZZ_CHECK(crlf.size() == buffer.size() + buffer.count('\n'));
    QByteArray back;
    for (qsizetype i = 0; i < crlf.size(); ++i) {
        if (crlf[i] == '\n')
            FUZZ_CHECK(!back.isEmpty() && back.back() == '\r', crlf);
        if (crlf[i] == '\n')
            back.chop(1);
        back += crlf[i];
    }
    FUZZ_CHECK(back == buffer, crlf);

    for (const char* marker : { kFileListStart, kFileListFinished, kFileSizeStart, kFileSizeFinished, kConfigDownloadMarker })
        CheckMarkerSearch(buffer, marker);
    if (!lines.isEmpty() && !lines.last().isEmpty())
        CheckMarkerSearch(buffer, lines.last().first(std::min<qsizetype>(lines.last().size(), 64)).toByteArray());
    FUZZ_CHECK(FindInNewBytes(buffer, 0, QByteArray()) < 0);

    // The case-blind replacement against a plain one, on neighbouring lines.
    for (qsizetype i = 0; i + 2 < lines.size() && i < 24; ++i) {
        const QByteArray text = lines[i].toByteArray();
        const QByteArray from = lines[i + 1].first(std::min<qsizetype>(lines[i + 1].size(), 16)).toByteArray();
        const QByteArray to = lines[i + 2].toByteArray();
        FUZZ_CHECK(ReplaceIgnoringCase(text, from, to) == NaiveReplaceIgnoringCase(text, from, to),
                   text + " / " + from + " / " + to);
    }

    // The size query asks for whatever paths the search found, and for raw lines.
    QList<QByteArray> paths;
    for (const TFileEntry& entry : ParseFileList(buffer))
        paths += entry.Path;
    for (const TListingLine& listing : ParseListing(buffer))
        paths += listing.Path;
    for (qsizetype i = 0; i < lines.size() && i < 64; ++i)
        paths += lines[i].toByteArray();
    CheckSizeCommands(paths, kMaxTypedLine);
    CheckSizeCommands(paths, 24 + qsizetype(size % 97));
    return 0;
}
