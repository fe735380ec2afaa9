/*
 * Runs command lines typed at the simulated player inside a folder of the host. RunLine gathers
 * input until the parser calls it complete, then hands the list's commands one by one to
 * RunCommand, which sets up the redirects, expands the words and calls the function that
 * FindSimCommand returns. Player paths go through Absolute, which applies the current folder, and
 * HostPath, which puts the host root in front. The variables, current folder and last exit status
 * live in the shell object, so one line affects the next until Restart resets them.
 */
#include "sim/shell.h"

#include "sim/commands.h"
#include "sim/gnutext.h"

#include <cerrno>
#include <clocale>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlo::sim {

namespace {

// The player runs in the C locale: byte-wise sorting and case folding, ASCII
// printability, English month names. A test program may have set another one.
class TScopedCLocale {
public:
    // Switches the calling thread alone, since uselocale is per thread, and the destructor puts
    // the previous locale back. The static locale object is created once and kept, because a
    // thread may still be using it.
    TScopedCLocale()
    {
        static locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        FPrevious = ::uselocale(c);
    }
    ~TScopedCLocale() { ::uselocale(FPrevious); }

private:
    locale_t FPrevious;
};

// Meant for the raw word, before expansion, so a variable whose value happens to be "A=1" does not
// count as an assignment. "A1=x" passes; "1A=x", "=x" and a quoted name fail.
bool IsAssignment(const QByteArray& raw)
{
    const qsizetype eq = raw.indexOf('=');
    if (eq <= 0)
        return false;
    for (qsizetype i = 0; i < eq; ++i) {
        const char c = raw[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

// Lets ExpandWords tell an empty argument from none: with X unset, $X vanishes from the command,
// while "" stays as an empty word.
bool HasQuoting(const QByteArray& raw)
{
    return raw.contains('\'') || raw.contains('"') || raw.contains('\\');
}

} // namespace

TSimShell::TSimShell(const QByteArray& hostRoot, const QByteArray& startFolder)
    : FRoot(hostRoot)
    , FStartFolder(startFolder)
{
    // HostPath appends a path that begins with '/', so the root must not end with one. A root of
    // "/" alone is kept.
    while (FRoot.size() > 1 && FRoot.endsWith('/'))
        FRoot.chop(1);
    Restart();
}

void TSimShell::Restart()
{
    FPending.clear();
    FStatus = 0;
    FExitRequested = false;
    FVariables = {
        { "HOME", "/" },
        { "PATH", "/vorlo/bin:/usr/sbin:/usr/bin:/sbin:/bin" },
        { "SHELL", "/bin/sh" },
        { "TERM", "vt100" },
        { "USER", "root" },
        { "LOGNAME", "root" },
        { "PS1", "vorlo:\\w# " },
        { "PS2", "> " },
    };
    // Must follow the assignment to FVariables, which replaces the whole map and would drop the
    // PWD that SetCwd stores. The writable flags of the mounts are not reset here.
    SetCwd(FStartFolder);
}

void TSimShell::SetCwd(const QByteArray& playerPath)
{
    FCwd = Absolute(playerPath);
    if (FCwd.size() > 1 && FCwd.endsWith('/'))
        FCwd.chop(1);
    FVariables["PWD"] = FCwd;
}

bool TSimShell::MountWritable(TSimMount mount) const
{
    switch (mount) {
    case TSimMount::mtDrives: return FDrivesWritable;
    case TSimMount::mtDevices: return true;
    case TSimMount::mtMain: return FMainWritable;
    }
    return false;
}

// A request for mtDevices is ignored, as MountWritable reports that mount writable in every case.
void TSimShell::SetMountWritable(TSimMount mount, bool writable)
{
    if (mount == TSimMount::mtDrives)
        FDrivesWritable = writable;
    else if (mount == TSimMount::mtMain)
        FMainWritable = writable;
}

// Works on the text alone and does not look at the disk. ".." at the root is dropped, so the
// result does not climb above "/". A trailing slash is kept because it matters to the host calls:
// from /vorlo, "../drive0/./a/" becomes "/drive0/a/". An empty path stays empty, which callers
// treat as not found.
QByteArray TSimShell::Absolute(const QByteArray& playerPath) const
{
    if (playerPath.isEmpty())
        return {};
    const QByteArray joined = playerPath.startsWith('/') ? playerPath : FCwd + '/' + playerPath;
    std::vector<QByteArray> parts;
    for (const QByteArray& part : joined.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    QByteArray result;
    for (const QByteArray& part : parts)
        result += '/' + part;
    if (result.isEmpty())
        return "/";
    if (playerPath.endsWith('/'))
        result += '/';
    return result;
}

QByteArray TSimShell::HostPath(const QByteArray& playerPath) const
{
    const QByteArray absolute = Absolute(playerPath);
    if (absolute.isEmpty())
        return {};
    return FRoot + absolute;
}

// For "/drive0/a" the second slash is at 7, so mid(1, 6) gives "drive0". "/" and an empty path
// give an empty name and count as mtMain.
TSimMount TSimShell::MountOf(const QByteArray& playerPath) const
{
    const QByteArray absolute = Absolute(playerPath);
    const qsizetype end = absolute.indexOf('/', 1);
    const QByteArray first = absolute.mid(1, end < 0 ? -1 : end - 1);
    if (first == "drive0" || first == "drive1")
        return TSimMount::mtDrives;
    if (first == "dev")
        return TSimMount::mtDevices;
    return TSimMount::mtMain;
}

// The caller owns the returned handle. On failure it is -1 with errno set; the empty path sets it
// by hand because no system call has run.
int TSimShell::OpenForReading(const QByteArray& playerPath) const
{
    const QByteArray host = Absolute(playerPath) == "/dev/null" ? QByteArray("/dev/null") : HostPath(playerPath);
    if (host.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    return ::open(host.constData(), O_RDONLY | O_CLOEXEC);
}

// Returns 0 or the errno that creating the path should report. The host folder may well be
// writable, so the read-only mount has to be imitated here: an existing folder gives EISDIR, an
// existing file EROFS, and a missing name EROFS only if its parent is a folder. With no parent the
// answer is ENOENT.
int TSimShell::CreateError(const QByteArray& playerPath) const
{
    if (Writable(playerPath))
        return 0;
    const QByteArray host = HostPath(playerPath);
    struct stat st {};
    if (::stat(host.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? EISDIR : EROFS;
    const int lookupError = errno;
    if (lookupError != ENOENT)
        return lookupError;
    QByteArray parent = host;
    while (parent.endsWith('/') && parent.size() > 1)
        parent.chop(1);
    parent = parent.left(parent.lastIndexOf('/') + 1);
    if (::stat(parent.constData(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? EROFS : ENOTDIR;
}

QByteArray TSimShell::Variable(const QByteArray& name) const
{
    if (name == "?")
        return QByteArray::number(FStatus);
    if (name == "$")
        return "312";
    if (name == "0")
        return "sh";
    if (name == "#")
        return "0";
    const auto it = FVariables.find(name);
    return it == FVariables.end() ? QByteArray() : it->second;
}

std::vector<QByteArray> TSimShell::ExpandWords(const std::vector<QByteArray>& raw) const
{
    const auto lookup = [this](const QByteArray& name) { return Variable(name); };
    // nullopt means the folder could not be read, as opposed to an empty list. Names come in
    // readdir order, with "." and ".." among them.
    const auto list = [this](const QByteArray& directory) -> std::optional<std::vector<QByteArray>> {
        DIR* dir = ::opendir(HostPath(directory).constData());
        if (!dir)
            return std::nullopt;
        std::vector<QByteArray> names;
        while (const dirent* entry = ::readdir(dir))
            names.emplace_back(entry->d_name);
        ::closedir(dir);
        return names;
    };
    // lstat does not follow links, so a link whose target is missing still matches.
    const auto exists = [this](const QByteArray& path) {
        struct stat st {};
        return ::lstat(HostPath(path).constData(), &st) == 0;
    };

    std::vector<QByteArray> words;
    for (const QByteArray& word : raw) {
        const TSimExpandedWord expanded = ExpandWord(word, lookup);
        if (expanded.HasGlob) {
            std::vector<QByteArray> matches = ExpandPattern(expanded.Pattern, list, exists);
            // A pattern without matches falls through and is passed on as its plain value.
            if (!matches.empty()) {
                words.insert(words.end(), std::make_move_iterator(matches.begin()),
                             std::make_move_iterator(matches.end()));
                continue;
            }
        }
        // An unquoted expansion that comes out empty is no word at all.
        if (expanded.Value.isEmpty() && !HasQuoting(word))
            continue;
        words.push_back(expanded.Value);
    }
    return words;
}

TSimLineResult TSimShell::RunLine(const QByteArray& line, const TSimShellIo& io)
{
    const TScopedCLocale cLocale;
    // A null FPending means no line is waiting, while an empty one that is not null still counts
    // as a first line. The newline is put back between lines, so text quoted across two lines
    // keeps its break.
    FPending = FPending.isNull() ? line : FPending + '\n' + line;
    const TSimParseResult parsed = ParseCommandLine(FPending);
    if (parsed.Status == TSimParseStatus::psIncomplete)
        return TSimLineResult::lrNeedMore;
    FPending = QByteArray();

    if (parsed.Status == TSimParseStatus::psSyntaxError) {
        if (io.Console)
            io.Console->Write("sh: syntax error near unexpected token `" + parsed.UnexpectedToken + "'\n");
        FStatus = 2;
        return TSimLineResult::lrDone;
    }
    for (const TSimListEntry& entry : parsed.Entries) {
        // A skipped command leaves FStatus alone, so in "false && a || b" the 1 from false skips a
        // and still lets b run.
        if (entry.Connector == TSimConnector::cnIfSuccess && FStatus != 0)
            continue;
        if (entry.Connector == TSimConnector::cnIfFailure && FStatus == 0)
            continue;
        FStatus = RunCommand(entry.Command, io);
        if (FExitRequested) {
            FExitRequested = false;
            return TSimLineResult::lrExit;
        }
        // Cancelling drops the rest of the list, not just the command that was running.
        if (io.Cancel && io.Cancel->load())
            break;
    }
    return TSimLineResult::lrDone;
}

int TSimShell::RunCommand(const TSimCommand& command, const TSimShellIo& io)
{
    TSimNullOutput nullOutput;
    TSimOutput* console = io.Console ? io.Console : &nullOutput;
    TSimOutput* out = console;
    TSimOutput* err = console;
    int input = -1;
    std::vector<std::unique_ptr<TSimOutput>> ownedOutputs;
    // The closer below is declared after this vector and so destroyed before it, which closes the
    // handles on every return, including a failed redirect.
    std::vector<int> ownedInputs;
    struct TCloser {
        std::vector<int>& Handles;
        ~TCloser()
        {
            for (const int h : Handles)
                ::close(h);
        }
    } closer { ownedInputs };

    const auto lookup = [this](const QByteArray& name) { return Variable(name); };
    auto redirectError = [&](const QByteArray& target, int error) {
        err->Write("sh: " + target + ": " + ErrnoText(error) + "\n");
        return 1;
    };

    // Redirects apply from left to right: "> f 2>&1" sends both streams to f, while "2>&1 > f"
    // leaves errors on the console. The first failure ends the command with status 1, reported on
    // whatever err is by then.
    for (const TSimRedirect& redirect : command.Redirects) {
        const QByteArray target = ExpandWord(redirect.Target, lookup).Value;
        const QByteArray& op = redirect.Op;
        if (op == ">&" && (target == "1" || target == "2" || target == "-")) {
            TSimOutput* source = target == "1" ? out : target == "2" ? err : &nullOutput;
            if (redirect.Fd == 1)
                out = source;
            else if (redirect.Fd == 2)
                err = source;
            continue;
        }
        if (op == "<&")
            continue;
        if (op == "<") {
            const int handle = OpenForReading(target);
            if (handle < 0)
                return redirectError(target, errno);
            ownedInputs.push_back(handle);
            if (redirect.Fd == 0)
                input = handle;
            continue;
        }

        // Output: ">", ">>", ">|", "&>", "&>>", and ">&" with a file name.
        const bool append = op == ">>" || op == "&>>";
        // -1 stands for both output streams, as the two tests after the stream is chosen show.
        const int fd = (op == ">&") ? -1 : redirect.Fd;
        TSimOutput* stream = nullptr;
        const QByteArray absolute = Absolute(target);
        if (target.isEmpty())
            return redirectError(target, ENOENT);
        if (absolute == "/dev/usb") {
            stream = io.Usb ? io.Usb : &nullOutput;
        } else if (absolute == "/dev/null") {
            stream = &nullOutput;
        } else if (absolute == "/dev/console" || absolute == "/dev/tty") {
            stream = console;
        } else if (absolute == "/dev/stdout" || absolute == "/dev/stderr") {
            stream = absolute == "/dev/stdout" ? out : err;
        } else if (absolute.startsWith("/dev/")) {
            // Other names under /dev fail here, before the open below could create an ordinary
            // file for them.
            return redirectError(target, ENOENT);
        } else {
            if (const int error = CreateError(target))
                return redirectError(target, error);
            const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
            const int handle = ::open(HostPath(target).constData(), flags, 0666);
            if (handle < 0)
                return redirectError(target, errno);
            ownedOutputs.push_back(std::make_unique<TSimFileOutput>(handle));
            stream = ownedOutputs.back().get();
        }
        if (fd == 1 || fd == -1)
            out = stream;
        if (fd == 2 || fd == -1)
            err = stream;
    }

    std::vector<QByteArray> words = ExpandWords(command.Words);
    size_t assignments = 0;
    while (assignments < words.size() && assignments < command.Words.size()
           && IsAssignment(command.Words[assignments]))
        ++assignments;
    // Also true when no words are left, so "> f" just creates or empties f and succeeds.
    if (assignments == words.size()) {
        for (const QByteArray& word : words) {
            const qsizetype eq = word.indexOf('=');
            FVariables[word.left(eq)] = word.mid(eq + 1);
        }
        return 0;
    }
    words.erase(words.begin(), words.begin() + qsizetype(assignments));

    const QByteArray& name = words.front();
    const TSimCommandFunction function = FindSimCommand(name);
    if (!function) {
        if (name.contains('/'))
            err->Write("sh: " + name + ": No such file or directory\n");
        else
            err->Write("sh: " + name + ": command not found\n");
        return 127;
    }

    // A program's output to anything but the terminal leaves in blocks.
    TSimBufferedOutput buffered(*out, 4096);
    // Console output is written straight through so that it appears at once. Errors are not
    // buffered here, so they can arrive ahead of redirected output.
    TSimOutput& stdOut = (out == console) ? *out : static_cast<TSimOutput&>(buffered);
    TSimCommandContext context { *this, stdOut, *err, input, io.Cancel };
    const int status = function(context, words);
    // Sends the last partial block while the output objects still exist.
    stdOut.Flush();
    return status;
}

} // namespace vorlo::sim
