/*
 * Works out the entries a player image should give by reading its two fids folders directly. Each
 * folder is read once into two maps keyed by stem, the file name without its last digit: one for
 * audio sizes, one for parsed tags. ImageCatalog then joins each disk's maps with the other's,
 * since audio and tags may lie on different disks, and sorts the result. Nothing is kept between
 * calls, and a folder that cannot be opened counts as empty.
 */
#include "support/catalogimage.h"

#include <QFile>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

// Windows (the tests under Wine) has no O_CLOEXEC, and reads a file as text
// unless told O_BINARY.
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace vorlo {

// Lives in the namespace of TCatalogEntry because GoogleTest finds it by argument-dependent
// lookup. An entry without a size prints "none", which keeps it apart from a size of 0.
void PrintTo(const TCatalogEntry& Entry, std::ostream* Out)
{
    *Out << "{" << Entry.Disk << " " << Entry.Path.toStdString() << " size "
         << (Entry.Size ? std::to_string(*Entry.Size) : std::string("none")) << " tags";
    for (const TCatalogTag& tag : Entry.Tags)
        *Out << " [" << tag.Key.toStdString() << "=" << tag.Value.toStdString() << "]";
    *Out << "}";
}

} // namespace vorlo

namespace vorlo::test {

namespace {

struct TDiskFiles {
    std::map<QByteArray, qint64> Audio;                 // stem -> size
    std::map<QByteArray, QList<TCatalogTag>> TagFiles;  // stem -> tags
};

QList<TCatalogTag> TagsOf(const QByteArray& Content)
{
    QList<TCatalogTag> tags;
    QList<QByteArray> lines = Content.split('\n');
    if (Content.endsWith('\n'))
        lines.removeLast();
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        // Only the first "=" divides the line: "title=a=b" gives the key "title" and the value
        // "a=b". A line that starts with "=" is kept, with an empty key.
        const qsizetype equals = line.indexOf('=');
        if (equals >= 0)
            tags.append({ line.left(equals), line.mid(equals + 1) });
    }
    return tags;
}

TDiskFiles ReadDisk(const QByteArray& Folder)
{
    TDiskFiles files;
    DIR* dir = ::opendir(Folder.constData());
    if (!dir)
        return files;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        struct stat st {};
        // stat follows symbolic links, so a link to a regular file counts as a file, while folders
        // are passed over.
        if (name.startsWith('.') || ::stat((Folder + '/' + name).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (name.endsWith('0')) {
            files.Audio[name.chopped(1)] = qint64(st.st_size);
        } else if (name.endsWith('1')) {
            // By its bytes: a name need not be UTF-8.
            const int handle = ::open((Folder + '/' + name).constData(), O_RDONLY | O_BINARY | O_CLOEXEC);
            if (handle < 0)
                continue;
            QByteArray content;
            char buffer[4096];
            for (ssize_t n; (n = ::read(handle, buffer, sizeof buffer)) > 0;)
                content.append(buffer, n);
            ::close(handle);
            files.TagFiles[name.chopped(1)] = TagsOf(content);
        }
    }
    ::closedir(dir);
    return files;
}

} // namespace

TCatalogEntry CatalogEntry(int Disk, const QByteArray& Fid, std::optional<qint64> Size, QList<TCatalogTag> Tags)
{
    TCatalogEntry entry;
    entry.Disk = Disk;
    entry.Fid = Fid;
    entry.Path = "/drive" + QByteArray::number(Disk) + "/fids/" + Fid;
    entry.Size = Size;
    entry.Tags = std::move(Tags);
    return entry;
}

std::vector<TCatalogEntry> ImageCatalog(const QString& Image)
{
    const QByteArray root = QFile::encodeName(Image);
    const TDiskFiles disks[2] = { ReadDisk(root + "/drive0/fids"), ReadDisk(root + "/drive1/fids") };
    std::vector<TCatalogEntry> entries;
    for (int disk = 0; disk < 2; ++disk) {
        const TDiskFiles& own = disks[disk];
        const TDiskFiles& other = disks[1 - disk];
        for (const auto& [stem, size] : own.Audio) {
            // The choice depends on whether the disk has the tag file, not on what it holds: an
            // empty tag file on the audio's own disk still wins over a full one on the other.
            const auto tags = own.TagFiles.count(stem) ? own.TagFiles.find(stem) : other.TagFiles.find(stem);
            const bool tagged = tags != own.TagFiles.end() && tags != other.TagFiles.end();
            entries.push_back(CatalogEntry(disk, stem + '0', size, tagged ? tags->second : QList<TCatalogTag> {}));
        }
        for (const auto& [stem, tags] : own.TagFiles) {
            // The entry is named after the audio that is not there: a lone "1a1" gives the Fid
            // "1a0" with no size. If both disks hold such a tag file, each gives an entry.
            if (!own.Audio.count(stem) && !other.Audio.count(stem))
                entries.push_back(CatalogEntry(disk, stem + '0', std::nullopt, tags));
        }
    }
    // Needed because each disk's tag-only entries were added after its audio entries. No two
    // entries share both disk and Fid, so the order is fully determined.
    std::sort(entries.begin(), entries.end(), [](const TCatalogEntry& a, const TCatalogEntry& b) {
        return a.Disk != b.Disk ? a.Disk < b.Disk : a.Fid < b.Fid;
    });
    return entries;
}

} // namespace vorlo::test
