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
const char* const LastNames[] = {
    "Hart", "Lindqvist", "Moreau", "Baker", "Kowalski", "Reyes", "Novak", "Fischer", "O'Brien", "Silva",
    "Ekstr\xf6m", "M\xfcller", "Nu\xf1" "ez",
};
const char* const BandWords[] = {
    "Foxes", "Satellites", "Lanterns", "Pilots", "Strangers", "Echoes", "Giants", "Sailors", "Ghosts", "Tigers",
};
const char* const Codecs[] = { "mp3", "mp3", "mp3", "wma", "wav", "ogg" };
const char* const Sources[] = { "cd", "cd", "pc", "pc", "radio" };

template <typename T, size_t N>
const T& Pick(std::mt19937& random, const T (&items)[N])
{
    return items[std::uniform_int_distribution<size_t>(0, N - 1)(random)];
}

int Roll(std::mt19937& random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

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

QByteArray MakeArtist(std::mt19937& random)
{
    if (Roll(random, 0, 2) == 0)
        return QByteArray("The ") + Pick(random, Adjectives) + " " + Pick(random, BandWords);
    return QByteArray(Pick(random, FirstNames)) + " " + Pick(random, LastNames);
}

bool WriteWhole(const QByteArray& path, const QByteArray& content, mode_t mode, QString* error)
{
    const int handle = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (handle < 0 || WriteAll(handle, content.constData(), content.size()) != 0) {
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
    QByteArray partial;
    for (const QByteArray& part : path.split('/')) {
        partial += part + '/';
        if (part.isEmpty())
            continue;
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

} // namespace

QByteArray SampleConfigIni()
{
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
           "vendor=0e21\n"
           "product=0750\n"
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
    QByteArray root = imageFolder;
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    for (const char* part : { "/drive0", "/drive1", "/vorlo" }) {
        if (!RemoveHostTree(root + part, error))
            return false;
    }
    for (const char* folder : { "/drive0/fids", "/drive1/fids", "/vorlo/var", "/vorlo/bin" }) {
        if (!MakeFolders(root + folder, error))
            return false;
    }

    std::mt19937 random(20110912u + quint32(items));
    const time_t now = std::time(nullptr);
    const time_t threeYears = 3 * 365 * 24 * 3600;
    const time_t fiveMonths = 150 * 24 * 3600;
    int id = 0x1a000;
    for (int i = 0; i < items; ++i) {
        id += Roll(random, 1, 3);
        const QByteArray fid = QByteArray::number(id, 16);
        const QByteArray folder = root + (Roll(random, 0, 1) ? "/drive1/fids/" : "/drive0/fids/");
        const QByteArray title = MakeTitle(random, i);

        QByteArray tag = "title=" + title + "\n";
        if (i % 41 == 9)
            tag += "subtitle=Live at the " + QByteArray(Pick(random, Nouns)) + " Hall\n";
        tag += "artist=" + MakeArtist(random) + "\n";
        tag += "album=" + QByteArray(Pick(random, Adjectives)) + " " + Pick(random, Nouns) + "\n";
        tag += "track=" + QByteArray::number(Roll(random, 1, 14)) + "\n";
        tag += "codec=" + QByteArray(Pick(random, Codecs)) + "\n";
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
        if (i % 250 == 7) {
            // A few items carry real bytes (every byte value) for download checks.
            QByteArray data(Roll(random, 16, 256) * 1024, Qt::Uninitialized);
            for (char& c : data)
                c = char(random() & 0xff);
            WriteAll(handle, data.constData(), data.size());
            size = data.size();
        } else if (items >= 20 && i == 13) {
            size = 0; // a broken item that cannot be downloaded
        } else if (items >= 100 && i == items / 2) {
            size = 200 * 1024 * 1024; // a full concert recording
        }
        if (::ftruncate(handle, size) != 0) {
            ::close(handle);
            if (error)
                *error = QStringLiteral("cannot size %1").arg(QString::fromLocal8Bit(audio));
            return false;
        }
        ::close(handle);
        const time_t when = (Roll(random, 0, 9) < 3) ? now - Roll(random, 3600, int(fiveMonths))
                                                      : now - threeYears + Roll(random, 0, int(threeYears - fiveMonths - 86400 * 40));
        SetTime(folder + fid + "1", when);
        SetTime(audio, when + Roll(random, 0, 5));
    }

    if (!WriteWhole(root + "/vorlo/var/config.ini", SampleConfigIni(), 0644, error))
        return false;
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

bool CopyHostTree(const QByteArray& from, const QByteArray& to, QString* error)
{
    auto fail = [&](const QByteArray& what) {
        if (error)
            *error = QStringLiteral("cannot copy %1: %2").arg(QString::fromLocal8Bit(what), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0)
        return fail(from);
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(from.constData(), target, sizeof target - 1);
        if (n < 0 || ::symlink(QByteArray(target, n).constData(), to.constData()) != 0)
            return fail(from);
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(to.constData(), st.st_mode & 07777) != 0 && errno != EEXIST)
            return fail(to);
        DIR* dir = ::opendir(from.constData());
        if (!dir)
            return fail(from);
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
    const int copyError = CopyFileData(source, target);
    ::fchmod(target, st.st_mode & 07777);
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
    if (::lstat(path.constData(), &st) != 0)
        return true;
    if (const int failure = RemoveTree(path); failure != 0) {
        if (error)
            *error = QStringLiteral("cannot remove %1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(failure)));
        return false;
    }
    return true;
}

} // namespace vorlo::sim
