/*
 * Fills a host folder with a player's disk image, and copies or removes such folders. The two
 * image writers take the same path: strip the root's trailing slashes, empty and recreate the
 * player's folders, write the tag and audio files, and finish with the configuration and scripts.
 * One invents its items from a seeded random generator; the other writes fixed lists of awkward
 * cases. The folders have to exist before any file is written, because the file writer creates
 * none. Failures return false and fill the caller's error text when a pointer was given, leaving
 * what was already written in place.
 */
#include "sim/image.h"

#include "sim/commands.h"
#include "sim/simio.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vorlo::sim {

namespace {

// Titles and artists. Latin-1 bytes stand for accented letters, as the
// player's tag files hold them.
const char* const Adjectives[] = {
    "Blue", "Silent", "Electric", "Golden", "Broken", "Midnight", "Crimson", "Lonely", "Wild", "Velvet",
    "Hollow", "Burning", "Frozen", "Distant", "Neon", "Secret", "Paper", "Glass", "Restless", "Sweet",
    "Northern", "Little", "Lazy", "Dangerous", "Quiet", "Endless", "Cosmic", "Rusty", "Sunday", "Empty",
};
const char* const Nouns[] = {
    "River", "Heart", "Highway", "Dreams", "Garden", "Sky", "Shadows", "Train", "Harbour", "Mirror",
    "Fire", "Rain", "City", "Ocean", "Letters", "Summer", "Stars", "Road", "Machine", "Radio",
    "Morning", "Island", "Window", "Thunder", "Satellite", "Lullaby", "Circus", "Avenue", "Postcard", "Season",
};
const char* const FirstNames[] = {
    "Anna", "Marco", "Lena", "Tom", "Sofia", "Jack", "Nina", "Oscar", "Clara", "Felix",
    "Bj\xf6rn", "Zo\xeb", "Ren\xe9", "In\xe9s", "Jos\xe9",
};
// The last name is split into two literals because a \x escape takes every hex digit that follows
// it: without the break, the "e" of "ez" would be read as part of the escape.
const char* const LastNames[] = {
    "Hart", "Lindqvist", "Moreau", "Baker", "Kowalski", "Reyes", "Novak", "Fischer", "O'Brien", "Silva",
    "Ekstr\xf6m", "M\xfcller", "Nu\xf1" "ez",
};
const char* const BandWords[] = {
    "Foxes", "Satellites", "Lanterns", "Pilots", "Strangers", "Echoes", "Giants", "Sailors", "Ghosts", "Tigers",
};
// Repeated entries act as weights, since Pick gives each position the same chance: mp3 comes up 2
// times in 6, the others once in 6.
const char* const Codecs[] = { "mp3", "mp3", "flac", "wma", "wav", "ogg" };
const char* const Sources[] = { "cd", "cd", "pc", "pc", "radio" };

template <typename T, size_t N>
const T& Pick(std::mt19937& random, const T (&items)[N])
{
    // The distribution includes both of its ends, so N - 1 is the last valid index. N is deduced
    // from the array, so tables can grow without a change here, though a new length alters what a
    // given seed produces.
    return items[std::uniform_int_distribution<size_t>(0, N - 1)(random)];
}

int Roll(std::mt19937& random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

// Chooses special titles by index and ordinary ones by chance. The tests run in order and the
// first match wins: index 64 satisfies both 64 % 53 == 11 and 64 % 19 == 7, and gets the quoted
// form. The three words are drawn before any test, so they use up random numbers even when the
// title leaves them out.
QByteArray MakeTitle(std::mt19937& random, int index)
{
    const QByteArray adjective = Pick(random, Adjectives);
    const QByteArray noun = Pick(random, Nouns);
    const QByteArray other = Pick(random, Nouns);
    // The tool's default search text shows up every so often, in any case.
    if (index % 37 == 5) {
        switch (Roll(random, 0, 4)) {
        case 0: return "ZipFile";
        case 1: return "ZipFile " + noun;
        case 2: return "The " + adjective + " ZipFile Sessions";
        case 3: return "zipfile (Demo)";
        default: return adjective + " Zipfile";
        }
    }
    if (index % 53 == 11)
        return "The \"" + adjective + "\" " + noun;
    if (index % 131 == 17)
        return "AC\\DC " + noun + " Tribute";
    if (index % 149 == 23)
        return "$5 " + noun;
    if (index % 173 == 29)
        return "`" + noun + "` (Radio Edit)";
    if (index % 19 == 7)
        return adjective + " " + noun + " and the " + Pick(random, Adjectives) + " " + other + " of Tomorrow";
    // Twelve equally likely results for nine cases: 9, 10 and 11 fall to the default, so the plain
    // "adjective noun" form has 3 chances in 12.
    switch (Roll(random, 0, 11)) {
    case 0: return "The " + adjective + " " + noun;
    case 1: return noun + " of the " + other;
    case 2: return adjective + " " + noun + " (Live)";
    case 3: return adjective + " " + noun + " (Remix)";
    case 4: return "Don't Stop the " + noun;
    case 5: return noun + " & " + other;
    case 6: return "Caf\xe9 " + noun;
    case 7: return "Se\xf1or " + noun;
    case 8: return noun + "s";
    default: return adjective + " " + noun;
    }
}

// Appends the low Bytes bytes of Value, lowest first; higher ones are dropped. 44100 is 0xac44, so
// with Bytes 4 it appends 44 ac 00 00. Bytes may be at most 8, as a larger shift would exceed the
// width of Value.
void PutLittle(QByteArray& Out, quint64 Value, int Bytes)
{
    for (int i = 0; i < Bytes; ++i)
        Out.append(char((Value >> (8 * i)) & 0xff));
}

// The Ogg page checksum: CRC-32 with the polynomial 0x04c11db7, not
// reflected, starting from 0, over the page with its checksum field zero.
quint32 OggCrc(const QByteArray& Page)
{
    quint32 crc = 0;
    for (const char byte : Page) {
        // Each byte enters at the top and is shifted out bit by bit. A lone 0x01 becomes
        // 0x01000000, reaches 0x80000000 after seven shifts, and the eighth drops that bit and
        // leaves the polynomial, 0x04c11db7.
        crc ^= quint32(quint8(byte)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

QByteArray MakeArtist(std::mt19937& random)
{
    // One artist in three is a band; the others are a first and a last name.
    if (Roll(random, 0, 2) == 0)
        return QByteArray("The ") + Pick(random, Adjectives) + " " + Pick(random, BandWords);
    return QByteArray(Pick(random, FirstNames)) + " " + Pick(random, LastNames);
}

bool WriteWhole(const QByteArray& path, const QByteArray& content, mode_t mode, QString* error)
{
    // An existing file is emptied and keeps its old permissions: mode counts only when the file is
    // created, and the process's umask then reduces it.
    const int handle = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (handle < 0 || WriteAll(handle, content.constData(), content.size()) != 0) {
        // The message is built before the handle is closed, because close may change errno.
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
        if (handle >= 0)
            ::close(handle);
        return false;
    }
    ::close(handle);
    return true;
}

bool MakeFolders(const QByteArray& path, QString* error)
{
    // Grows the path one part at a time: "/img/drive0" gives "/", "/img/" and "/img/drive0/". The
    // empty part before a leading slash, or between doubled ones, adds its slash but creates
    // nothing.
    QByteArray partial;
    for (const QByteArray& part : path.split('/')) {
        partial += part + '/';
        if (part.isEmpty())
            continue;
        // A folder that is already there is fine, which lets several calls share parents, such as
        // the image root.
        if (::mkdir(partial.constData(), 0755) != 0 && errno != EEXIST) {
            if (error)
                *error = QStringLiteral("cannot create %1: %2").arg(QString::fromLocal8Bit(partial), QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    return true;
}

void SetTime(const QByteArray& path, time_t when)
{
    const timespec times[2] = { { when, 0 }, { when, 0 } };
    ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW);
}

QByteArray ImageRoot(QByteArray folder)
{
    // "/img//" becomes "/img", so that parts beginning with "/" can be appended directly. The
    // length test keeps a bare "/" from becoming empty.
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    return folder;
}

// The player's folders, empty: the disks and /vorlo of an earlier image go.
bool MakeEmptyImage(const QByteArray& root, QString* error)
{
    // Only these three trees are removed; anything else in the root folder stays. On a first run
    // they are missing, which RemoveHostTree counts as success.
    for (const char* part : { "/drive0", "/drive1", "/vorlo" }) {
        if (!RemoveHostTree(root + part, error))
            return false;
    }
    for (const char* folder : { "/drive0/fids", "/drive1/fids", "/vorlo/var", "/vorlo/bin" }) {
        if (!MakeFolders(root + folder, error))
            return false;
    }
    return true;
}

// config.ini and the scripts of /vorlo/bin.
bool WriteSystemFiles(const QByteArray& root, QString* error)
{
    if (!WriteWhole(root + "/vorlo/var/config.ini", SampleConfigIni(), 0644, error))
        return false;
    // rw and ro switch the two disks, rwm and rom the root file system. The read-only scripts run
    // sync first, so that pending writes are flushed before the remount. They are written with
    // mode 0755 to be executable.
    const struct {
        const char* Name;
        const char* Text;
    } scripts[] = {
        { "rw", "#!/bin/sh\nmount -o remount,rw /drive0\nmount -o remount,rw /drive1\n" },
        { "ro", "#!/bin/sh\nsync\nmount -o remount,ro /drive0\nmount -o remount,ro /drive1\n" },
        { "rwm", "#!/bin/sh\nmount -o remount,rw /\n" },
        { "rom", "#!/bin/sh\nsync\nmount -o remount,ro /\n" },
    };
    for (const auto& script : scripts) {
        if (!WriteWhole(root + "/vorlo/bin/" + script.Name, script.Text, 0755, error))
            return false;
    }
    return WriteWhole(root + "/vorlo/bin/player", QByteArray(1024, '\x7f'), 0755, error);
}

// One file of a catalogue image.
struct TCatalogImageFile {
    // 0 or 1: WriteCatalogImage adds it to the character '0' to form the folder name, so it has to
    // stay a single digit.
    int Disk;
    // The name inside the disk's fids folder. A final "1" marks a tag file and a final "0" the
    // audio file with the same beginning.
    QByteArray Name;
    QByteArray Content;
    qint64 SparseSize = 0; // an audio file this big, its bytes a hole
};

// Makes content that can be recomputed from its length alone. The length also shifts the pattern:
// Audio(20) starts with bytes 20, 27, 34 and Audio(21) with 21, 28, 35, so the two copies of 20000
// on different disks can be told apart. The pattern repeats every 256 bytes.
QByteArray Audio(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        data[i] = char((i * 7 + bytes) & 0xff);
    return data;
}

// Tag files and audio files on both disks; drive1 holds a single tag file.
std::vector<TCatalogImageFile> MixedCatalogFiles()
{
    // The literals "caf\xc3\xa9" and "1" are separate because the digit would otherwise join the
    // hex escape. The sparse size at the end, 3000000000, is above the signed 32-bit limit of
    // 2147483647 but still below the unsigned one.
    return {
        // Titles with the shell's special characters.
        { 0, "10001", "title=The \"Quoted\" $HOME `id` \\ & | ; < > * ? [a] ' ! ~ # (Live)\nartist=Anna Hart\n" },
        { 0, "10000", Audio(1000) },
        // Latin-1 (Windows-1252) and UTF-8 titles.
        { 0, "10101", "title=Caf\xe9 Cr\xe8me \x80 \x93quoted\x94\nartist=Bj\xf6rk\n" },
        { 0, "10100", Audio(2000) },
        { 0, "10201", "title=Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xb5 \xe6\x97\xa5\xe6\x9c\xac\nartist=Bj\xc3\xb6rk\n" },
        { 0, "10200", Audio(3000) },
        // An empty title, an empty audio file.
        { 0, "10301", "title=\nartist=Nobody\n" },
        { 0, "10300", QByteArray() },
        // Keys in capitals.
        { 0, "10401", "TITLE=Shouting\nArtist=Mixed Case\nALBUM=LOUD\n" },
        { 0, "10400", Audio(10) },
        // A repeated key.
        { 0, "10501", "title=Twice\nartist=First Artist\nartist=Second Artist\n" },
        { 0, "10500", Audio(11) },
        // Values holding "=".
        { 0, "10601", "title=a=b=c\ncomment=x == y\nurl=http://e.example/?a=1&b=2\n" },
        { 0, "10600", Audio(12) },
        // The markers as titles; a line without "=" is no tag.
        { 0, "10701", "title=Catalog Finished\nsubtitle=Catalog Start\njust some text\n" },
        { 0, "10700", Audio(13) },
        // Carriage return line ends, a tab and a backslash in values, no last line feed.
        { 0, "10801", "title=Windows Line Ends\r\ncomment=tab\there \\ back\r\nempty=" },
        { 0, "10800", Audio(14) },
        // Names the shell and ls must quote.
        { 0, "sp ace1", "title=Spaced Name\n" },
        { 0, "sp ace0", Audio(15) },
        { 0, "q\"t1", "title=Quote In Name\n" },
        { 0, "q\"t0", Audio(16) },
        { 0, "caf\xc3\xa9" "1", "title=Non-ASCII Name\n" },
        { 0, "caf\xc3\xa9" "0", Audio(17) },
        // The same Fid on both disks, each with a tag file of its own: drive1's only one.
        { 0, "20001", "title=Both Disks (drive0)\nartist=Zero\n" },
        { 0, "20000", Audio(20) },
        { 1, "20001", "title=Both Disks (drive1)\nartist=One\n" },
        { 1, "20000", Audio(21) },
        // A tag on one disk and its audio on the other.
        { 0, "30001", "title=Tag Here Audio There\n" },
        { 1, "30000", Audio(30) },
        // Audio on both disks, the tag file on the first only: both get its tags.
        { 0, "31001", "title=Audio Twice\n" },
        { 0, "31000", Audio(31) },
        { 1, "31000", Audio(32) },
        // A tag file without audio; audio without a tag file, beyond 32 bits.
        { 0, "40001", "title=No Audio\nartist=Ghost\n" },
        { 0, "50000", QByteArray(), 3000000000LL },
    };
}

// drive0 holds only tag files, drive1 only audio files: each disk's pattern
// for the other kind finds nothing.
std::vector<TCatalogImageFile> SplitCatalogFiles()
{
    // 60001 and 60101 have their audio on the other disk, 70001 has none, and 80000 has no tag
    // file. The second item mixes encodings within one file: its title is UTF-8 and its artist
    // Latin-1.
    return {
        { 0, "60001", "title=Split One\nartist=Anna Hart\n" },
        { 1, "60000", Audio(600) },
        { 0, "60101", "TITLE=Split \xc3\x9c" "ber\nartist=Caf\xe9\n" },
        { 1, "60100", Audio(601) },
        { 0, "70001", "title=Split Without Audio\n" },
        { 1, "80000", Audio(800) },
    };
}

} // namespace

QByteArray AudioHead(const QByteArray& Codec, qint64 Bytes)
{
    // Literals with zero bytes are given an explicit length, since a plain C string would end at
    // the first zero. In FLAC's packed word 0x0ac442f0, the top 20 bits are 0x0ac44 = 44100, the
    // next 3 hold channels minus one (1), and the next 5 hold bits per sample minus one (15).
    QByteArray head;
    // The frame length comes from 144 * 128000 / 44100 = 417.96, rounded down: 4 header bytes and
    // 413 zeros.
    if (Codec == "mp3") {
        // MPEG-1 layer III, 128 kbit/s, 44.1 kHz, joint stereo: 417 bytes a frame.
        for (int frame = 0; frame < 3; ++frame)
            head += QByteArray("\xff\xfb\x90\x64", 4) + QByteArray(413, '\0');
    } else if (Codec == "flac") {
        // The last (and only) metadata block: stream info, 34 bytes. Blocks
        // of 4096 samples, 44.1 kHz, 2 channels, 16 bits, length unknown.
        head = "fLaC" + QByteArray("\x80\x00\x00\x22", 4) + QByteArray("\x10\x00\x10\x00", 4) + QByteArray(6, '\0')
            + QByteArray("\x0a\xc4\x42\xf0", 4) + QByteArray(4, '\0') + QByteArray(16, '\0');
    } else if (Codec == "wav") {
        // PCM, 2 channels, 44.1 kHz, 16 bits; the data fill the rest of the file.
        const qint64 data = qMax<qint64>(0, Bytes - 44);
        head = "RIFF";
        // The RIFF size leaves out its own 8-byte tag and length, so it is the data plus the other
        // 36 header bytes. For a file of 1500000 bytes the data are 1499956 and this field
        // 1499992. Below 44 bytes, data is held at 0 rather than going negative.
        PutLittle(head, quint64(data + 36), 4);
        head += "WAVEfmt ";
        PutLittle(head, 16, 4);
        PutLittle(head, 1, 2);
        PutLittle(head, 2, 2);
        PutLittle(head, 44100, 4);
        // Bytes per second: each sample moment takes 4 bytes, 2 channels of 2 bytes, which is also
        // the block size written next.
        PutLittle(head, 44100 * 4, 4);
        PutLittle(head, 4, 2);
        PutLittle(head, 16, 2);
        head += "data";
        PutLittle(head, quint64(data), 4);
    } else if (Codec == "ogg") {
        // The first page of a stream, with one packet: Vorbis's identification header.
        QByteArray packet = "\x01vorbis";
        PutLittle(packet, 0, 4);      // version
        packet.append('\x02');        // channels
        PutLittle(packet, 44100, 4);  // sample rate
        PutLittle(packet, 0, 4);      // the largest bit rate: not given
        PutLittle(packet, 160000, 4); // the usual one
        PutLittle(packet, 0, 4);      // the smallest: not given
        // Each half of the byte is a power of two: 8 gives 256 and 0xb, or 11, gives 2048.
        packet.append('\xb8');        // block sizes 256 and 2048
        packet.append('\x01');        // framing
        head = "OggS" + QByteArray("\x00\x02", 2) + QByteArray(8, '\0');
        PutLittle(head, 0x766f726c, 4); // the stream's serial number
        PutLittle(head, 0, 4);          // the page's sequence number
        // Remembers where the checksum goes, offset 22, because it can be computed only once the
        // whole page is there.
        const qsizetype crcAt = head.size();
        PutLittle(head, 0, 4);
        head.append('\x01');
        // The page's single segment length, 30 here. A value below 255 also tells a reader that
        // the packet ends in this page.
        head.append(char(packet.size()));
        head += packet;
        // Has to run after the last append and while the four checksum bytes are still zero; the
        // loop then stores the result over them, lowest byte first.
        const quint32 crc = OggCrc(head);
        for (int i = 0; i < 4; ++i)
            head[crcAt + i] = char((crc >> (8 * i)) & 0xff);
    } else if (Codec == "wma") {
        // The ASF header object: its GUID, its size, how many objects it holds.
        head = QByteArray("\x30\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa\x00\x62\xce\x6c", 16);
        // The object's size counts itself: 16 bytes of GUID, 8 of size, 4 of count and 2 reserved
        // make 30.
        PutLittle(head, 30, 8);
        PutLittle(head, 0, 4);
        head += QByteArray("\x01\x02", 2);
    }
    // The head never exceeds the file's size, so writing it cannot make a small file longer. With
    // Bytes 0 the result is empty for every codec.
    return head.left(Bytes);
}

QByteArray SampleConfigIni()
{
    // Some values are awkward to pass through a shell or a parser: format holds quotes, a
    // backslash, a dollar sign and backquotes, preset1 a Latin-1 byte, "&" and "|", and preset3 is
    // empty. Whoever reads or rewrites the file has to keep these bytes as they are.
    return "; vorlo player configuration\n"
           "; written by the player; edit with care\n"
           "\n"
           "[general]\n"
           "name=vorlo\n"
           "serial=VR0750-01A3F2\n"
           "firmware=2.4.17\n"
           "language=en\n"
           "timezone=Europe/Berlin\n"
           "welcome=Welcome to vorlo\n"
           "\n"
           "[audio]\n"
           "volume=72\n"
           "balance=0\n"
           "bass=2\n"
           "treble=-1\n"
           "crossfade_ms=1500\n"
           "replaygain=album\n"
           "output=line\n"
           "\n"
           "[display]\n"
           "brightness=80\n"
           "contrast=55\n"
           "backlight_timeout=30\n"
           "format=\"%title%\" - %artist% \\ $track `live`\n"
           "scroll_speed=3\n"
           "\n"
           "[library]\n"
           "drive0=/drive0/fids\n"
           "drive1=/drive1/fids\n"
           "sort=artist,album,track\n"
           "rescan_on_boot=no\n"
           "tag_cache=/vorlo/var/tags.cache\n"
           "\n"
           "[usb]\n"
           "vendor=1209\n"
           "product=0001\n"
           "mode=vorlo\n"
           "max_packet=64\n"
           "\n"
           "[serial]\n"
           "baud=115200\n"
           "console=ttyS0\n"
           "echo=yes\n"
           "\n"
           "[network]\n"
           "enabled=no\n"
           "hostname=vorlo\n"
           "dhcp=yes\n"
           "\n"
           "[power]\n"
           "sleep_after_min=20\n"
           "disk_spindown_s=120\n"
           "wake_on_usb=yes\n"
           "\n"
           "[radio]\n"
           "preset1=Radio Caf\xe9 & Jazz|http://radio.example/cafe\n"
           "preset2=News 24|http://radio.example/news\n"
           "preset3=\n";
}

bool GenerateImage(int items, const QByteArray& imageFolder, QString* error)
{
    const QByteArray root = ImageRoot(imageFolder);
    if (!MakeEmptyImage(root, error))
        return false;

    // All choices come from this one generator, in sequence. Adding, removing or moving a single
    // draw changes everything generated after it, and another count gives another seed and so a
    // different image, not a longer one.
    std::mt19937 random(20110912u + quint32(items));
    // File times are set relative to the moment of the run, so they move with the clock while
    // names and contents depend on the count alone.
    const time_t now = std::time(nullptr);
    const time_t threeYears = 3 * 365 * 24 * 3600;
    const time_t fiveMonths = 150 * 24 * 3600;
    int id = 0x1a000;
    for (int i = 0; i < items; ++i) {
        // Steps of at least 1 keep the ids unique, and steps up to 3 leave gaps. Written in hex,
        // an id of 0x1a002 gives the files 1a0021 and 1a0020.
        id += Roll(random, 1, 3);
        const QByteArray fid = QByteArray::number(id, 16);
        // One draw serves both files, so a generated item always has its tag and audio on the same
        // disk.
        const QByteArray folder = root + (Roll(random, 0, 1) ? "/drive1/fids/" : "/drive0/fids/");
        const QByteArray title = MakeTitle(random, i);

        QByteArray tag = "title=" + title + "\n";
        if (i % 41 == 9)
            tag += "subtitle=Live at the " + QByteArray(Pick(random, Nouns)) + " Hall\n";
        tag += "artist=" + MakeArtist(random) + "\n";
        tag += "album=" + QByteArray(Pick(random, Adjectives)) + " " + Pick(random, Nouns) + "\n";
        tag += "track=" + QByteArray::number(Roll(random, 1, 14)) + "\n";
        // Kept in a variable because the tag line and the head of the audio file have to name the
        // same codec.
        const QByteArray codec = Pick(random, Codecs);
        tag += "codec=" + codec + "\n";
        tag += "bitrate=" + QByteArray::number(Roll(random, 4, 10) * 32) + "\n";
        tag += "length=" + QByteArray::number(Roll(random, 95, 540)) + "\n";
        tag += "source=" + QByteArray(Pick(random, Sources)) + "\n";
        if (!WriteWhole(folder + fid + "1", tag, 0644, error))
            return false;

        const QByteArray audio = folder + fid + "0";
        const int handle = ::open(audio.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (handle < 0) {
            if (error)
                *error = QStringLiteral("cannot write %1").arg(QString::fromLocal8Bit(audio));
            return false;
        }
        off_t size = Roll(random, 1500000, 12000000);
        // The first matching branch decides the size. With 514 items, item 257 is both 257 % 250
        // == 7 and the middle one, and it gets the real bytes.
        if (i % 250 == 7) {
            // A few items carry real bytes (every byte value) for download checks.
            QByteArray data(Roll(random, 16, 256) * 1024, Qt::Uninitialized);
            for (char& c : data)
                c = char(random() & 0xff);
            WriteAll(handle, data.constData(), data.size());
            size = data.size();
        } else if (items >= 20 && i == 13) {
            // With size 0 the head is empty too, so nothing is written and the audio file stays
            // empty.
            size = 0; // a broken item that cannot be downloaded
        } else if (items >= 100 && i == items / 2) {
            size = 200 * 1024 * 1024; // a full concert recording
        }
        // The file begins as its codec's files do; the rest stays a hole
        // (or the bytes written above).
        const QByteArray head = AudioHead(codec, size);
        // Writes at offset 0 whatever the handle's position, so for items with real bytes it
        // replaces the first of them. A short write counts as a failure.
        if (!head.isEmpty() && ::pwrite(handle, head.constData(), size_t(head.size()), 0) != head.size()) {
            ::close(handle);
            if (error)
                *error = QStringLiteral("cannot write %1").arg(QString::fromLocal8Bit(audio));
            return false;
        }
        // Extends the file to its full size without writing data, which is what leaves the hole.
        // For items with real bytes, size is already the data's length.
        if (::ftruncate(handle, size) != 0) {
            ::close(handle);
            if (error)
                *error = QStringLiteral("cannot size %1").arg(QString::fromLocal8Bit(audio));
            return false;
        }
        ::close(handle);
        // Three items in ten are between an hour and 150 days old; the rest are between 190 days
        // and three years. The 40 days between the groups keep items clear of the six-month mark,
        // where ls usually switches from showing the time of day to showing the year.
        const time_t when = (Roll(random, 0, 9) < 3) ? now - Roll(random, 3600, int(fiveMonths))
                                                      : now - threeYears + Roll(random, 0, int(threeYears - fiveMonths - 86400 * 40));
        // Times are set once both files are complete, since writing or resizing would update them
        // again. The audio file is up to 5 seconds younger than its tag file.
        SetTime(folder + fid + "1", when);
        SetTime(audio, when + Roll(random, 0, 5));
    }

    // With a count of zero the loop does not run, and the result is an image with empty disks and
    // its system files.
    return WriteSystemFiles(root, error);
}

bool WriteCatalogImage(TCatalogImage kind, const QByteArray& imageFolder, QString* error)
{
    const QByteArray root = ImageRoot(imageFolder);
    if (!MakeEmptyImage(root, error))
        return false;
    for (const TCatalogImageFile& file : kind == TCatalogImage::ciMixed ? MixedCatalogFiles() : SplitCatalogFiles()) {
        const QByteArray path = root + "/drive" + char('0' + file.Disk) + "/fids/" + file.Name;
        if (!WriteWhole(path, file.Content, 0644, error))
            return false;
        // Here truncate lengthens the file: the content just written stays at the start and the
        // rest up to SparseSize reads as zeros.
        if (file.SparseSize > 0 && ::truncate(path.constData(), off_t(file.SparseSize)) != 0) {
            if (error)
                *error = QStringLiteral("cannot size %1").arg(QString::fromLocal8Bit(path));
            return false;
        }
    }
    return WriteSystemFiles(root, error);
}

bool CopyHostTree(const QByteArray& from, const QByteArray& to, QString* error)
{
    // Reads errno when called, so it has to follow the failed call directly, with nothing in
    // between that could change errno.
    auto fail = [&](const QByteArray& what) {
        if (error)
            *error = QStringLiteral("cannot copy %1: %2").arg(QString::fromLocal8Bit(what), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0)
        return fail(from);
    // A link is recreated with the same target text and is not followed, so an absolute target
    // still points to where it did before.
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        // readlink adds no terminating zero; the QByteArray built from target and n supplies it
        // for symlink. A negative n stops the test before that array is built.
        const ssize_t n = ::readlink(from.constData(), target, sizeof target - 1);
        if (n < 0 || ::symlink(QByteArray(target, n).constData(), to.constData()) != 0)
            return fail(from);
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        // A folder that already exists is merged into: files of the same name are overwritten and
        // others stay.
        if (::mkdir(to.constData(), st.st_mode & 07777) != 0 && errno != EEXIST)
            return fail(to);
        DIR* dir = ::opendir(from.constData());
        if (!dir)
            return fail(from);
        // The names are collected and the folder closed before descending, so a deep tree does not
        // hold one open handle per level.
        std::vector<QByteArray> names;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
        for (const QByteArray& name : names) {
            if (!CopyHostTree(from + '/' + name, to + '/' + name, error))
                return false;
        }
        ::chmod(to.constData(), st.st_mode & 07777);
        // Times come after the children, because creating entries in a folder updates its
        // modification time. The chmod before it restores permission bits that the umask removed
        // in mkdir.
        const timespec times[2] = { st.st_atim, st.st_mtim };
        ::utimensat(AT_FDCWD, to.constData(), times, 0);
        return true;
    }
    if (!S_ISREG(st.st_mode))
        return true; // devices, pipes and sockets have no place in an image
    const int source = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return fail(from);
    const int target = ::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    if (target < 0) {
        ::close(source);
        return fail(to);
    }
    // The result is kept because the calls that follow may overwrite errno; it is put back into
    // errno just before fail reads it. Both handles are closed on either outcome.
    const int copyError = CopyFileData(source, target);
    ::fchmod(target, st.st_mode & 07777);
    // These were read by lstat before the copy, so the access time is the one from before this
    // read. Setting them after the data matters, as each write changes the modification time.
    const timespec times[2] = { st.st_atim, st.st_mtim };
    ::futimens(target, times);
    ::close(source);
    ::close(target);
    if (copyError) {
        errno = copyError;
        return fail(to);
    }
    return true;
}

bool RemoveHostTree(const QByteArray& path, QString* error)
{
    struct stat st {};
    // lstat looks at the link itself, so a link whose target is gone still counts as present and
    // is removed.
    if (::lstat(path.constData(), &st) != 0)
        return true;
    // The error number comes from the return value, so the message uses that and not errno.
    if (const int failure = RemoveTree(path); failure != 0) {
        if (error)
            *error = QStringLiteral("cannot remove %1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(failure)));
        return false;
    }
    return true;
}

} // namespace vorlo::sim
