/*
 * Turns the text the player's shell sends back into file list entries, and builds the commands
 * that ask for it. A search or a tag file's grep yields "path:title=..." lines, which become
 * entries whose size is still "TBA"; the ls commands for their paths on both disks then yield
 * quoted listing lines, which fill in size and path by file name. The list must therefore be
 * filled before the sizes are handled, as a listing adds no entry. Replies are split into views
 * that point into the reply, so it must outlive them, while the parsed entries own their bytes.
 */
#include "operations/listing.h"

#include "operations/shellwords.h"
#include "operations/transfer.h"
#include "platform/bytes.h"

#include <QSet>

#include <algorithm>

namespace vorlo {

namespace {

// The colon is the one grep puts between a file's path and the matching line; the array's size
// includes the closing zero, hence the - 1 where it is skipped.
constexpr char kTitleKey[] = ":title=";

bool IsBlankOrControl(char c)
{
    // Without the cast, a byte from 0x80 up would be negative where char is signed, and accented
    // letters would be trimmed as control characters.
    return static_cast<unsigned char>(c) <= 32;
}

// TrimControl without a copy.
QByteArrayView TrimView(QByteArrayView view)
{
    while (!view.isEmpty() && IsBlankOrControl(view.front()))
        view = view.sliced(1);
    while (!view.isEmpty() && IsBlankOrControl(view.back()))
        view.chop(1);
    return view;
}

// At most the first n bytes.
QByteArray Left(QByteArrayView view, qsizetype n)
{
    // The view's first() requires a length within the view, so a shorter text is taken whole.
    return view.first(std::min(n, view.size())).toByteArray();
}

// The reply's lines that parseLine makes something of, in order.
template <typename Entry, typename Parse>
std::vector<Entry> ParseEachLine(const QByteArray& Buffer, Parse parseLine)
{
    std::vector<Entry> entries;
    const QList<QByteArrayView> lines = SplitReplyLines(Buffer);
    entries.reserve(size_t(lines.size()));
    for (QByteArrayView line : lines)
        if (std::optional<Entry> entry = parseLine(line))
            entries.push_back(std::move(*entry));
    return entries;
}

} // namespace

// An empty result means that the mode has no closing marker here.
QByteArray ClosingMarker(TTransferMode Mode)
{
    switch (Mode) {
    case tmFileList: return QByteArray(kFileListFinished);
    case tmFileSizes: return QByteArray(kFileSizeFinished);
    case tmConfigDownload: return QByteArray(kConfigDownloadMarker);
    default: return {};
    }
}

// CR, LF and the pair CR LF each end one line, and empty lines are kept: "a\r\n\nb" gives "a", ""
// and "b". The views are valid as long as Text is alive and unchanged.
QList<QByteArrayView> SplitReplyLines(const QByteArray& Text)
{
    QList<QByteArrayView> lines;
    const char* data = Text.constData();
    const qsizetype size = Text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < size) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            lines.append(QByteArrayView(data + start, i - start));
            if (c == '\r' && i + 1 < size && data[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // A last line without an ending still counts, while a text that ends in a line break gets no
    // extra empty line.
    if (start < size)
        lines.append(QByteArrayView(data + start, size - start));
    return lines;
}

// For example, "/drive0/ab1:title=Twelve Letters" has a path of 11 bytes, so Title is "Twelve
// Lett" and WholeTitle keeps all 14; Path becomes "/drive0/ab0" and Fid "ab0". A line with no key,
// no path before it, or no file name after the last slash gives nothing.
std::optional<TFileEntry> ParseFileListLine(QByteArrayView Line)
{
    const qsizetype key = Line.indexOf(QByteArrayView(kTitleKey));
    if (key <= 0)
        return std::nullopt;
    QByteArray name = Left(Line, key);
    // The list's title is cut to the length of the path part before it.
    const QByteArrayView wholeTitle = Line.sliced(key + qsizetype(sizeof kTitleKey) - 1);
    const QByteArray title = Left(wholeTitle, name.size());
    // The tag file ends in "1"; the audio data is the file ending in "0".
    if (name.endsWith('1'))
        name[name.size() - 1] = '0';
    const qsizetype slash = name.lastIndexOf('/');
    if (slash < 0 || slash == name.size() - 1)
        return std::nullopt;
    TFileEntry entry;
    // Fid is copied out before name is moved into Path, which leaves name without its text.
    entry.Fid = name.mid(slash + 1);
    entry.Size = QByteArrayLiteral("TBA");
    entry.Title = title;
    entry.Path = std::move(name);
    entry.WholeTitle = wholeTitle.toByteArray();
    return entry;
}

std::vector<TFileEntry> ParseFileList(const QByteArray& Buffer, bool OncePerLine)
{
    if (!OncePerLine)
        return ParseEachLine<TFileEntry>(Buffer, ParseFileListLine);
    // Whole lines are compared, so the same title found on both disks stays as two entries because
    // the paths differ. The set holds views into Buffer, which lives through the call.
    QSet<QByteArrayView> seen;
    return ParseEachLine<TFileEntry>(Buffer, [&seen](QByteArrayView Line) -> std::optional<TFileEntry> {
        if (seen.contains(Line))
            return std::nullopt;
        seen.insert(Line);
        return ParseFileListLine(Line);
    });
}

// Reads a line of ls -lQ: what stands before the first quote holds the size, the quoted part the
// path. A line with no quote, or one that starts with it, gives nothing; a prefix too short for a
// size still gives an entry, with Size empty.
std::optional<TListingLine> ParseListingLine(QByteArrayView Line)
{
    const qsizetype quote = Line.indexOf('"');
    if (quote <= 0)
        return std::nullopt;
    const QByteArray prefix = Left(Line, quote);
    // The quoted part counts from its opening quote and is cut to the
    // length of the prefix; ordinary listing lines have the longer prefix.
    QByteArray path = Left(Line.sliced(quote), prefix.size());
    path.replace('"', QByteArray());
    path = TrimControl(path);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0 || slash == path.size() - 1)
        return std::nullopt;
    TListingLine listing;
    listing.Name = path.mid(slash + 1);
    listing.Path = std::move(path);
    listing.Size = ExtractSizeField(prefix);
    return listing;
}

std::vector<TListingLine> ParseListing(const QByteArray& Buffer)
{
    return ParseEachLine<TListingLine>(Buffer, ParseListingLine);
}

// The fifth field of a long listing: "-rw-r--r-- 1 0 0 12345 Jan 1 00:00 " gives "12345". Trimming
// after each dropped field swallows runs of padding blanks. Something must follow the size, since
// a trailing blank is trimmed away and the result is then empty.
QByteArray ExtractSizeField(const QByteArray& Prefix)
{
    QByteArrayView s(Prefix);
    // Drop permissions, link count, owner and group with the blanks behind each.
    for (int field = 0; field < 4; ++field) {
        const qsizetype blank = s.indexOf(' ');
        if (blank < 0)
            return {};
        s = TrimView(s.sliced(blank));
    }
    const qsizetype blank = s.indexOf(' ');
    if (blank < 0)
        return {};
    return TrimView(s.first(blank)).toByteArray();
}

QByteArray ReplaceIgnoringCase(const QByteArray& Text, const QByteArray& From, const QByteArray& To)
{
    if (From.isEmpty())
        return Text;
    // Hits are found in the lowered copies but cut from Text itself, so the rest keeps its
    // capitals. This relies on AnsiLower keeping every byte at its position.
    const QByteArray lowerText = AnsiLower(Text);
    const QByteArray lowerFrom = AnsiLower(From);
    QByteArray out;
    qsizetype start = 0;
    qsizetype hit = lowerText.indexOf(lowerFrom);
    if (hit < 0)
        return Text;
    out.reserve(Text.size());
    while (hit >= 0) {
        out.append(Text.constData() + start, hit - start);
        out.append(To);
        // The search goes on behind the replaced text, so To is never searched again, even if it
        // contains From.
        start = hit + From.size();
        hit = lowerText.indexOf(lowerFrom, start);
    }
    out.append(Text.constData() + start, Text.size() - start);
    return out;
}

namespace {

QList<QByteArray> PackLsCommands(const QList<QByteArray>& Words, qsizetype MaxLine)
{
    static const QByteArray head = QByteArrayLiteral("ls -lQ");
    static const QByteArray tail = QByteArrayLiteral(" > /dev/usb");
    // Room for the words with their leading blanks: the line and its carriage
    // return stay below MaxLine.
    const qsizetype room = MaxLine - 1 - head.size() - tail.size();
    QList<QByteArray> commands;
    QByteArray words;
    for (const QByteArray& word : Words) {
        // The first word is taken whatever its length. Closing a line that has no words yet would
        // send a bare ls, which lists the current directory.
        if (!words.isEmpty() && words.size() + 1 + word.size() >= room) {
            commands.append(head + words + tail);
            words.clear();
        }
        words.append(' ');
        words.append(word);
    }
    if (!words.isEmpty())
        commands.append(head + words + tail);
    return commands;
}

} // namespace

TSizeCommands BuildSizeCommands(const QList<QByteArray>& Paths, qsizetype MaxLine)
{
    static const QByteArray drive0 = QByteArrayLiteral("drive0");
    static const QByteArray drive1 = QByteArrayLiteral("drive1");
    QList<QByteArray> first;
    QList<QByteArray> second;
    for (const QByteArray& path : Paths) {
        // An empty path is skipped too, as the test holds for no bytes at all; quoted, it would
        // still become a word of the command.
        if (std::all_of(path.begin(), path.end(), IsBlankOrControl))
            continue;
        // The second disk's form is made from the first disk's, as one text
        // changed twice would be.
        const QByteArray onDrive0 = ReplaceIgnoringCase(path, drive1, drive0);
        // "/DRIVE1/ab0" is asked for as "/drive0/ab0" and "/drive1/ab0", whichever disk it named.
        // A path that names neither goes into both lists unchanged.
        const QByteArray onDrive1 = ReplaceIgnoringCase(onDrive0, drive0, drive1);
        first.append(QuoteShellWord(onDrive0));
        second.append(QuoteShellWord(onDrive1));
    }
    TSizeCommands commands;
    commands.Drive0 = PackLsCommands(first, MaxLine);
    commands.Drive1 = PackLsCommands(second, MaxLine);
    return commands;
}

// For "/drive0/ab0" it greps "/drive0/ab1" and "/drive1/ab1". Naming two files makes grep put the
// path before each match, which ParseFileListLine needs. Empty when the path does not end in "0"
// or names neither disk; RunFindFile then goes without a title.
QByteArray TagFileGrepCommand(const QByteArray& Path)
{
    if (!Path.endsWith('0'))
        return {};
    QByteArray tag = Path;
    tag[tag.size() - 1] = '1';
    const QByteArray onDrive0 = ReplaceIgnoringCase(tag, QByteArrayLiteral("drive1"), QByteArrayLiteral("drive0"));
    const QByteArray onDrive1 = ReplaceIgnoringCase(onDrive0, QByteArrayLiteral("drive0"), QByteArrayLiteral("drive1"));
    if (onDrive0 == onDrive1)
        return {};
    return "grep -i \"title=\" " + QuoteShellWord(onDrive0) + ' ' + QuoteShellWord(onDrive1) + " > /dev/usb";
}

// Adds to what the list already holds, so a caller that wants a fresh list clears it first.
void HandleFileListData(TFileListModel& FileList, const QByteArray& Reply, bool OncePerLine)
{
    std::vector<TFileEntry> entries = ParseFileList(Reply, OncePerLine);
    FileList.BeginUpdate();
    for (TFileEntry& entry : entries)
        FileList.Add(std::move(entry));
    FileList.EndUpdate();
}

void HandleFileSizeData(TFileListModel& FileList, const QByteArray& Reply)
{
    const std::vector<TListingLine> listings = ParseListing(Reply);
    FileList.BeginEdit();
    for (const TListingLine& listing : listings) {
        // A name that no row has is passed over. When both disks list the same name, the later
        // line is the one set last.
        const int row = FileList.FindCaption(listing.Name);
        if (row >= 0)
            FileList.SetSizeAndPath(row, listing.Size, listing.Path);
    }
    FileList.EndEdit();
}

} // namespace vorlo
