/*
 * Builds the six commands that make the player print its library, cuts their output out of the
 * received bytes and turns it into sorted entries. CatalogReplyBody has FindCatalogEnd locate the
 * closing marker and then looks backwards for the opening one; ParseCatalog takes the body between
 * them line by line. Tag lines and listing lines are gathered apart in one TCollected, under keys
 * made of the disk digit and the file name without its last byte. They are joined only when the
 * whole body has been read, so either kind may come first.
 */
#include "operations/catalog.h"

#include "operations/listing.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace vorlo {

namespace {

// The index is the disk number: DiskOfPath returns it and ItemKey writes it as a digit.
constexpr QByteArrayView kDiskFolders[2] = { "/drive0/fids/", "/drive1/fids/" };
// Every disk folder has the same length.
constexpr qsizetype kDiskFolderLength = 13;

// Only the ASCII capitals change, 'T' (84) to 't' (116) for instance; bytes from 0x80 on pass as
// they are, so neither encoding nor locale plays a part.
char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

bool EqualIgnoringAsciiCase(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// The disk whose fids folder Line begins with; -1 for none.
int DiskOfPath(QByteArrayView Line)
{
    for (int disk = 0; disk < 2; ++disk)
        if (Line.startsWith(kDiskFolders[disk]))
            return disk;
    return -1;
}

// A disk and a name without its last byte: the item both of its files belong to.
QByteArray ItemKey(int Disk, QByteArrayView Stem)
{
    // Disk 0 and the stem "1a0c7" give "01a0c7", for the audio file 1a0c70 and the tag file 1a0c71
    // alike. The disk has to be a single digit: ParseCatalog reads it back from the first byte and
    // takes the rest as the stem.
    QByteArray key;
    key.reserve(Stem.size() + 1);
    key.append(char('0' + Disk));
    key.append(Stem);
    return key;
}

// The tag lines of each tag file, and the audio files, as the reply lists them.
struct TCollected {
    QHash<QByteArray, QList<TCatalogTag>> Tags; // item key -> tag lines in file order
    QList<QByteArray> TagFileOrder;             // item keys of the tag files, first line first
    // Filled together with Entries: it keeps a repeated listing line out and later tells which tag
    // files have audio.
    QSet<QByteArray> Audio;                     // item keys of the audio files
    std::vector<TCatalogEntry> Entries;         // the audio files
    // The tag file of the line before: grep gives each file's lines together,
    // so most lines need no look-up. Good until the next insert into Tags.
    QByteArray LastKey;
    QList<TCatalogTag>* LastTags = nullptr;
};

// "/driveN/fids/NAME1:key=value"
void CollectTagLine(QByteArrayView Line, int Disk, TCollected& Into)
{
    // Needs a line for which DiskOfPath found a folder; otherwise the 13 bytes cut off here might
    // not be there.
    QByteArrayView rest = Line.sliced(kDiskFolderLength);
    const qsizetype nameEnd = rest.indexOf(QByteArrayView("1:"));
    if (nameEnd < 0)
        return;
    const QByteArrayView stem = rest.first(nameEnd);
    if (stem.contains('/'))
        return;
    QByteArrayView tag = rest.sliced(nameEnd + 2);
    if (tag.endsWith('\r'))
        tag.chop(1);
    const qsizetype equals = tag.indexOf('=');
    if (equals < 0)
        return;
    // LastTags is tested first because LastKey is empty until the first tag line, and at(0) needs
    // a byte. Digit and stem are compared separately, so a further line of the same file builds no
    // key.
    if (!Into.LastTags || Into.LastKey.at(0) != char('0' + Disk) || QByteArrayView(Into.LastKey).sliced(1) != stem) {
        Into.LastKey = ItemKey(Disk, stem);
        auto found = Into.Tags.find(Into.LastKey);
        if (found == Into.Tags.end()) {
            found = Into.Tags.insert(Into.LastKey, {});
            // Appended only with a new key, so a tag file stands here once even if its lines are
            // scattered.
            Into.TagFileOrder.append(Into.LastKey);
        }
        Into.LastTags = &found.value();
    }
    // Cut at the first "=": "comment=a=b" gives the key "comment" and the value "a=b". Either side
    // may be empty.
    Into.LastTags->append({ tag.first(equals).toByteArray(), tag.sliced(equals + 1).toByteArray() });
}

// `-rw-r--r-- 1 root root 4194304 Jan  1  1970 "/driveN/fids/NAME0"`
void CollectListingLine(QByteArrayView Line, TCollected& Into)
{
    // Text is required in front of the quote, since the size is read from there.
    const qsizetype quote = Line.indexOf('"');
    if (quote <= 0)
        return;
    const std::optional<QByteArray> path = UnquoteListedName(Line.sliced(quote));
    std::optional<TCatalogEntry> entry = path ? CatalogEntryOfPath(*path) : std::nullopt;
    if (!entry)
        return;
    // Every listing line has its size; a line without one is something else
    // (a message that quotes a path).
    entry->Size = CatalogSize(ExtractSizeField(Line.first(quote).toByteArray()));
    if (!entry->Size)
        return;
    const QByteArray key = ItemKey(entry->Disk, QByteArrayView(entry->Fid).chopped(1));
    if (Into.Audio.contains(key))
        return;
    Into.Audio.insert(key);
    Into.Entries.push_back(std::move(*entry));
}

int OctalDigit(char c)
{
    return (c >= '0' && c <= '7') ? c - '0' : -1;
}

} // namespace

std::optional<TCatalogEntry> CatalogEntryOfPath(QByteArrayView Path)
{
    const int disk = DiskOfPath(Path);
    if (disk < 0)
        return std::nullopt;
    const QByteArrayView name = Path.sliced(kDiskFolderLength);
    // The last byte tells audio ("0") from tags ("1"). Refusing an empty name also lets callers
    // chop that byte off to get the stem.
    if (name.isEmpty() || !name.endsWith('0') || name.contains('/'))
        return std::nullopt;
    TCatalogEntry entry;
    entry.Fid = name.toByteArray();
    entry.Disk = disk;
    entry.Path = Path.toByteArray();
    return entry;
}

std::optional<qint64> CatalogSize(QByteArrayView Digits)
{
    // The length is checked before any arithmetic, so the loop needs no overflow test: eighteen
    // nines stay below 10^18. Leading zeros count towards the 18.
    if (Digits.isEmpty() || Digits.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : Digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<QByteArray> FindCatalogTag(const TCatalogEntry& Entry, QByteArrayView Key)
{
    for (const TCatalogTag& tag : Entry.Tags)
        if (EqualIgnoringAsciiCase(tag.Key, Key))
            return tag.Value;
    return std::nullopt;
}

std::optional<QByteArray> CatalogTitle(const TCatalogEntry& Entry)
{
    return FindCatalogTag(Entry, "title");
}

QList<TCatalogStep> CatalogSteps()
{
    const QByteArray toUsb = " > /dev/usb";
    // The markers have to be first and last, as CatalogReplyBody keeps only what lies between
    // them. ParseCatalog does not depend on the order of the four commands in the middle.
    return {
        { "echo \"" + QByteArray(kCatalogStart) + '"' + toUsb, QStringLiteral("Init"), 1 },
        { "grep -i \"=\" /drive0/fids/*1 /dev/null" + toUsb, QStringLiteral("Drive0 tags (Could take a while)"), 2 },
        { "grep -i \"=\" /drive1/fids/*1 /dev/null" + toUsb, QStringLiteral("Drive1 tags (Could take a while)"), 2 },
        { "ls -lQ /drive0/fids/*0" + toUsb, QStringLiteral("Drive0 sizes (Could take a while)"), 2 },
        { "ls -lQ /drive1/fids/*0" + toUsb, QStringLiteral("Drive1 sizes (Could take a while)"), 2 },
        { "echo \"" + QByteArray(kCatalogFinished) + '"' + toUsb, QStringLiteral("Finishing"), 1 },
    };
}

qsizetype FindCatalogEnd(const QByteArray& Buffer, qsizetype SearchedUpTo)
{
    static const QByteArray endLf = '\n' + QByteArray(kCatalogFinished) + '\n';
    static const QByteArray endCrLf = '\n' + QByteArray(kCatalogFinished) + "\r\n";
    // A count below zero or beyond the buffer is pulled into range.
    const qsizetype searched = std::clamp<qsizetype>(SearchedUpTo, 0, Buffer.size());
    // Both forms share their first bytes: start where the longer could have begun.
    const qsizetype from = std::max<qsizetype>(0, searched - (endCrLf.size() - 1));
    // The longer form has 19 bytes, so after 1000 searched bytes the search begins at 982: a
    // marker that had arrived except for its last byte is still found.
    const qsizetype lf = Buffer.indexOf(endLf, from);
    const qsizetype crlf = Buffer.indexOf(endCrLf, from);
    const qsizetype at = (lf < 0) ? crlf : (crlf < 0 ? lf : std::min(lf, crlf));
    // The match starts at the line feed in front of the marker, so one further is the marker line
    // itself.
    return at < 0 ? -1 : at + 1;
}

std::optional<QByteArrayView> CatalogReplyBody(const QByteArray& Buffer)
{
    // The view returned points into Buffer, which must stay alive and unchanged while it is used.
    // Two marker lines directly after each other give an empty body, not none.
    const qsizetype end = FindCatalogEnd(Buffer, 0);
    if (end < 0)
        return std::nullopt;
    const QByteArrayView before = QByteArrayView(Buffer).first(end);
    const QByteArray start = QByteArray(kCatalogStart);
    // The opening marker's line: at the very beginning or after a line feed,
    // ended by LF or CR LF.
    for (qsizetype at = before.lastIndexOf(QByteArrayView(start)); at >= 0;
         at = at == 0 ? -1 : before.lastIndexOf(QByteArrayView(start), at - 1)) {
        // Marker text in the middle of a line is passed over and the search goes on further back.
        // At 0 the loop has to stop by itself: a search from -1 would start again at the end.
        if (at > 0 && before[at - 1] != '\n')
            continue;
        qsizetype next = at + start.size();
        if (next < before.size() && before[next] == '\r')
            ++next;
        if (next < before.size() && before[next] == '\n')
            return before.sliced(next + 1);
    }
    return std::nullopt;
}

std::vector<TCatalogEntry> ParseCatalog(QByteArrayView Body)
{
    TCollected collected;
    qsizetype start = 0;
    while (start < Body.size()) {
        qsizetype end = Body.indexOf('\n', start);
        if (end < 0)
            end = Body.size();
        const QByteArrayView line = Body.sliced(start, end - start);
        // After a last line without a line feed this lies beyond the body, which ends the loop.
        start = end + 1;
        // Listing lines begin with the file's permissions, so a disk folder at the front marks one
        // of grep's lines.
        const int disk = DiskOfPath(line);
        if (disk >= 0)
            CollectTagLine(line, disk, collected);
        else
            CollectListingLine(line, collected);
    }

    std::vector<TCatalogEntry> entries = std::move(collected.Entries);
    for (TCatalogEntry& entry : entries) {
        const QByteArrayView stem = QByteArrayView(entry.Fid).chopped(1);
        // The entry's own disk comes first. For /drive1/fids/1a0c70 the key "11a0c7" is tried, and
        // only when that is missing "01a0c7", the tag file on the other disk.
        auto tags = collected.Tags.constFind(ItemKey(entry.Disk, stem));
        if (tags == collected.Tags.cend())
            tags = collected.Tags.constFind(ItemKey(1 - entry.Disk, stem));
        if (tags != collected.Tags.cend())
            entry.Tags = *tags;
    }
    // Adds the tag files without audio on either disk. If both disks hold such a file with the
    // same stem, each gives an entry of its own.
    for (const QByteArray& key : std::as_const(collected.TagFileOrder)) {
        const int disk = key[0] - '0';
        const QByteArrayView stem = QByteArrayView(key).sliced(1);
        if (collected.Audio.contains(key) || collected.Audio.contains(ItemKey(1 - disk, stem)))
            continue;
        TCatalogEntry entry;
        entry.Fid = stem.toByteArray() + '0';
        entry.Disk = disk;
        entry.Path = kDiskFolders[disk].toByteArray() + entry.Fid;
        entry.Tags = collected.Tags.value(key);
        entries.push_back(std::move(entry));
    }
    // std::sort may reorder equal elements, but no two entries share disk and Fid: Audio stops
    // repeated paths, and the entries from tag files are added only where no audio has the stem.
    // The result is therefore the same for any order of the files in the reply.
    std::sort(entries.begin(), entries.end(), [](const TCatalogEntry& a, const TCatalogEntry& b) {
        return a.Disk != b.Disk ? a.Disk < b.Disk : a.Fid < b.Fid;
    });
    return entries;
}

std::optional<QByteArray> UnquoteListedName(QByteArrayView FromQuote)
{
    if (!FromQuote.startsWith('"'))
        return std::nullopt;
    QByteArray name;
    for (qsizetype i = 1; i < FromQuote.size(); ++i) {
        const char c = FromQuote[i];
        if (c == '"')
            return name;
        // A backslash as the very last byte has nothing to escape and is kept, though the result
        // is then none for want of a closing quote.
        if (c != '\\' || i + 1 >= FromQuote.size()) {
            name.append(c);
            continue;
        }
        const char e = FromQuote[++i];
        if (OctalDigit(e) >= 0) {
            int value = 0;
            int digits = 0;
            // Takes the digit already read and up to two more: "\303" gives 3*64 + 0*8 + 3 = 195,
            // the byte 0xC3.
            for (; digits < 3 && i < FromQuote.size() && OctalDigit(FromQuote[i]) >= 0; ++digits, ++i)
                value = value * 8 + OctalDigit(FromQuote[i]);
            // The loop stopped one past the last digit; stepping back lets the outer loop's
            // increment land on the next unread byte.
            --i;
            name.append(char(value & 0xff));
            continue;
        }
        switch (e) {
        case 'a': name.append('\a'); break;
        case 'b': name.append('\b'); break;
        case 'f': name.append('\f'); break;
        case 'n': name.append('\n'); break;
        case 'r': name.append('\r'); break;
        case 't': name.append('\t'); break;
        case 'v': name.append('\v'); break;
        default: name.append(e); break; // \" \\ \' \? stand for themselves
        }
    }
    return std::nullopt;
}

} // namespace vorlo
