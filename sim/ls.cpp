// ls as GNU coreutils 9.1 prints it in the C locale when its output is not a
// terminal: one name per line, or with -l the long format whose columns are
// padded to the widest value of the files listed together; the named files
// first, sorted by name, then each named folder's content.

#include "sim/commands.h"
#include "sim/gnutext.h"
#include "sim/options.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vorlo::sim {

namespace {

struct TListed {
    QByteArray Name; // as shown: the argument as given, or the name inside a folder
    QByteArray Host;
    struct stat Stat {};
};

// strcmp compares bytes as unsigned values, which is the C locale's order: "B" sorts before "a",
// and ".x" before both.
bool NameLess(const TListed& a, const TListed& b)
{
    return std::strcmp(a.Name.constData(), b.Name.constData()) < 0;
}

// Builds the ten-character mode column: the type letter first, then three triplets for owner,
// group and others. A regular file with mode 0644 gives "-rw-r--r--".
QByteArray ModeString(mode_t mode)
{
    QByteArray s(10, '-');
    s[0] = S_ISDIR(mode) ? 'd' : S_ISLNK(mode) ? 'l' : S_ISCHR(mode) ? 'c' : S_ISBLK(mode) ? 'b'
        : S_ISFIFO(mode) ? 'p' : S_ISSOCK(mode) ? 's' : '-';
    const char* rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) {
        // Shifting 0400 right walks from owner read down to execute for others. With i = 4 the bit
        // is 020, group write, and it lands in s[5].
        if (mode & (0400 >> i))
            s[1 + i] = rwx[i];
    }
    // The set-id and sticky bits have no column of their own, so they replace the execute letter,
    // and the case keeps the execute bit readable: 04755 shows "rwsr-xr-x", 04644 shows
    // "rwSr--r--". This has to follow the loop, which would otherwise overwrite the letter.
    if (mode & S_ISUID)
        s[3] = (mode & S_IXUSR) ? 's' : 'S';
    if (mode & S_ISGID)
        s[6] = (mode & S_IXGRP) ? 's' : 'S';
    if (mode & S_ISVTX)
        s[9] = (mode & S_IXOTH) ? 't' : 'T';
    return s;
}

// Remembers the names behind numeric ids, since the files of a folder tend to share a few owners
// and each miss costs a lookup in the user or group database.
class TNameCache {
public:
    QByteArray User(uid_t id)
    {
        const auto it = FUsers.find(id);
        if (it != FUsers.end())
            return it->second;
        const passwd* pw = ::getpwuid(id);
        // An id without a name is stored as an empty string, so the failed lookup is not repeated
        // either. RowOf turns the empty string into the number.
        return FUsers[id] = pw ? QByteArray(pw->pw_name) : QByteArray();
    }
    QByteArray Group(gid_t id)
    {
        const auto it = FGroups.find(id);
        if (it != FGroups.end())
            return it->second;
        const group* gr = ::getgrgid(id);
        return FGroups[id] = gr ? QByteArray(gr->gr_name) : QByteArray();
    }

private:
    std::map<uid_t, QByteArray> FUsers;
    std::map<gid_t, QByteArray> FGroups;
};

bool Before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Formats a modification time for the long format. `now` is the caller's clock reading, shared by
// all rows of the listing and moved forward here when a file turns out to be newer.
QByteArray TimeText(const timespec& when, timespec& now)
{
    // A file written after the clock was read would look like one from the future and get a year
    // instead of a time, so the clock is read again before deciding.
    if (Before(now, when))
        ::clock_gettime(CLOCK_REALTIME, &now);
    timespec sixMonthsAgo = now;
    // Half of 31556952 seconds is 15778476, about 182.6 days.
    sixMonthsAgo.tv_sec -= 31556952 / 2;
    // Both comparisons are strict: a time still ahead of the clock, or exactly equal to it, counts
    // as not recent and is shown with its year.
    const bool recent = Before(sixMonthsAgo, when) && Before(when, now);
    tm local {};
    const time_t seconds = when.tv_sec;
    if (!::localtime_r(&seconds, &local))
        return QByteArray::number(qint64(seconds));
    char buffer[64];
    // Both formats give twelve characters for a four-digit year, "Mar  5 14:02" and "Mar  5
    // 2011", so the names after them stay aligned.
    const size_t n = std::strftime(buffer, sizeof buffer, recent ? "%b %e %H:%M" : "%b %e  %Y", &local);
    return QByteArray(buffer, qsizetype(n));
}

// Text wider than the column comes back whole; the max keeps the count of spaces from going
// negative.
QByteArray LeftAligned(const QByteArray& text, qsizetype width)
{
    return text + QByteArray(std::max<qsizetype>(0, width - text.size()), ' ');
}

QByteArray RightAligned(const QByteArray& text, qsizetype width)
{
    return QByteArray(std::max<qsizetype>(0, width - text.size()), ' ') + text;
}

struct TLsFormat {
    bool Long = false;
    bool Quote = false;
};

QByteArray ShownName(const QByteArray& name, const TLsFormat& format)
{
    return format.Quote ? QuoteC(name) : name;
}

struct TRow {
    QByteArray Links, User, Group, Size;
};

struct TWidths {
    qsizetype Links = 0, User = 0, Group = 0, Size = 0;
};

// Turns the padded columns into text first, because their widths must be known before the first
// line can be put together.
TRow RowOf(const TListed& entry, TNameCache& names)
{
    TRow row;
    row.Links = QByteArray::number(quint64(entry.Stat.st_nlink));
    row.User = names.User(entry.Stat.st_uid);
    if (row.User.isEmpty())
        row.User = QByteArray::number(quint64(entry.Stat.st_uid));
    row.Group = names.Group(entry.Stat.st_gid);
    if (row.Group.isEmpty())
        row.Group = QByteArray::number(quint64(entry.Stat.st_gid));
    // A device node has no useful size, so the column holds its major and minor numbers instead,
    // as in "8, 1".
    if (S_ISCHR(entry.Stat.st_mode) || S_ISBLK(entry.Stat.st_mode))
        row.Size = QByteArray::number(major(entry.Stat.st_rdev)) + ", " + QByteArray::number(minor(entry.Stat.st_rdev));
    else
        row.Size = QByteArray::number(qint64(entry.Stat.st_size));
    return row;
}

void Widen(TWidths& widths, const TRow& row)
{
    widths.Links = std::max(widths.Links, row.Links.size());
    widths.User = std::max(widths.User, row.User.size());
    widths.Group = std::max(widths.Group, row.Group.size());
    widths.Size = std::max(widths.Size, row.Size.size());
}

// Prints one listing. The columns are as wide as the widest value among the
// entries, or among `widthsOver` when given (GNU ls measures every named
// argument, folders included, before it splits them off).
void PrintBlock(TSimOutput& out, std::vector<TListed>& entries, const TLsFormat& format, TNameCache& names,
                timespec& now, const std::vector<TListed>* widthsOver = nullptr)
{
    // Sorts the caller's vector in place. In the long format this must come before the rows are
    // built, since rows[i] is later paired with entries[i].
    std::sort(entries.begin(), entries.end(), NameLess);
    if (!format.Long) {
        for (const TListed& entry : entries)
            out.Write(ShownName(entry.Name, format) + '\n');
        return;
    }
    TWidths widths;
    std::vector<TRow> rows;
    for (const TListed& entry : entries) {
        rows.push_back(RowOf(entry, names));
        Widen(widths, rows.back());
    }
    // These entries widen the columns without being printed: a file with 1 link listed beside a
    // folder with 12 gets its count padded to " 1".
    if (widthsOver) {
        for (const TListed& entry : *widthsOver)
            Widen(widths, RowOf(entry, names));
    }
    QByteArray text;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TListed& entry = entries[i];
        const TRow& row = rows[i];
        text += ModeString(entry.Stat.st_mode) + ' ' + RightAligned(row.Links, widths.Links) + ' '
            + LeftAligned(row.User, widths.User) + ' ' + LeftAligned(row.Group, widths.Group) + ' '
            + RightAligned(row.Size, widths.Size) + ' ' + TimeText(entry.Stat.st_mtim, now) + ' '
            + ShownName(entry.Name, format);
        if (S_ISLNK(entry.Stat.st_mode)) {
            char target[4096];
            // readlink does not terminate what it writes, so the text is built from the returned
            // length. If it fails, the line simply ends after the name.
            const ssize_t n = ::readlink(entry.Host.constData(), target, sizeof target);
            if (n >= 0)
                text += " -> " + ShownName(QByteArray(target, n), format);
        }
        text += '\n';
        // Long listings go out in chunks of at least 16384 bytes, cut between lines, so a big
        // folder is not held in memory as one text.
        if (text.size() >= 16384) {
            out.Write(text);
            text.clear();
        }
    }
    out.Write(text);
}

} // namespace

// Returns 0, or 2 when the options are wrong, an operand cannot be accessed or a folder cannot be
// opened. The latter two do not stop the rest from being listed.
int SimLs(TSimCommandContext& context, const std::vector<QByteArray>& args)
{
    // "1" is accepted but not asked for below, because one name per line is already the short
    // format.
    const TSimOptions options = ParseSimOptions(
        args, { "lQaAd1", "",
                { { "quote-name", 'Q' }, { "all", 'a' }, { "almost-all", 'A' }, { "directory", 'd' } } });
    if (!options.Error.isEmpty()) {
        context.Error("ls", options.Error);
        context.Err.Write("Try 'ls --help' for more information.\n");
        return 2;
    }
    TLsFormat format;
    format.Long = options.Has('l');
    format.Quote = options.Has('Q');
    const bool directoriesAsFiles = options.Has('d');
    const bool all = options.Has('a');
    const bool almostAll = options.Has('A');

    std::vector<QByteArray> operands = options.Operands;
    if (operands.empty())
        operands.push_back(".");

    int status = 0;
    std::vector<TListed> files;
    std::vector<TListed> folders;
    for (const QByteArray& operand : operands) {
        TListed entry;
        entry.Name = operand;
        entry.Host = context.Shell.HostPath(operand);
        int result = -1;
        if (!entry.Host.isEmpty()) {
            // With -l or -d a link is described itself. Otherwise it is followed, so a link to a
            // folder lists that folder, and a dangling link falls back to lstat and still shows
            // its name.
            if (format.Long || directoriesAsFiles)
                result = ::lstat(entry.Host.constData(), &entry.Stat);
            else if ((result = ::stat(entry.Host.constData(), &entry.Stat)) != 0)
                result = ::lstat(entry.Host.constData(), &entry.Stat);
        }
        if (result != 0) {
            context.Error("ls", "cannot access " + QuoteShellAlways(operand) + ": "
                                    + ErrnoText(entry.Host.isEmpty() ? ENOENT : errno));
            status = 2;
            continue;
        }
        if (S_ISDIR(entry.Stat.st_mode) && !directoriesAsFiles)
            folders.push_back(entry);
        else
            files.push_back(entry);
    }

    TNameCache names;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (!files.empty())
        PrintBlock(context.Out, files, format, names, now, &folders);

    std::sort(folders.begin(), folders.end(), NameLess);
    // Only a single folder named alone goes without a heading. "ls a missing" still prints "a:",
    // because two operands were given although one of them failed.
    const bool headings = !(files.empty() && operands.size() <= 1 && folders.size() == 1);
    bool first = files.empty();
    for (const TListed& folder : folders) {
        if (context.Cancelled())
            break;
        if (!first)
            context.Out.Write("\n");
        first = false;
        if (headings)
            context.Out.Write((format.Quote ? QuoteC(folder.Name) : folder.Name) + ":\n");
        DIR* dir = ::opendir(folder.Host.constData());
        if (!dir) {
            context.Error("ls", "cannot open directory " + QuoteShellAlways(folder.Name) + ": " + ErrnoText(errno));
            status = 2;
            continue;
        }
        std::vector<TListed> entries;
        quint64 blocks = 0;
        while (const dirent* d = ::readdir(dir)) {
            const QByteArray name(d->d_name);
            const bool dotEntry = name == "." || name == "..";
            // Hidden names need -a, or -A, which still leaves out "." and "..".
            if (name.startsWith('.') && !all && !(almostAll && !dotEntry))
                continue;
            TListed entry;
            entry.Name = name;
            entry.Host = folder.Host + (folder.Host.endsWith('/') ? "" : "/") + name;
            // An entry that cannot be examined, for instance because it was deleted since readdir
            // returned it, is left out without a message or a change of status.
            if (::lstat(entry.Host.constData(), &entry.Stat) != 0)
                continue;
            blocks += quint64(entry.Stat.st_blocks);
            entries.push_back(entry);
        }
        ::closedir(dir);
        // st_blocks counts units of 512 bytes and the total is in units of 1024, rounded up: 9
        // blocks print as 5. Entries filtered out above do not count.
        if (format.Long)
            context.Out.Write("total " + QByteArray::number((blocks + 1) / 2) + '\n');
        PrintBlock(context.Out, entries, format, names, now);
    }
    return status;
}

} // namespace vorlo::sim
