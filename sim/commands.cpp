/*
 * Carries out the commands of a simulated shell: FindSimCommand turns a command's name into a
 * function, which gets the context and the words typed (the name itself first), writes to the
 * context's Out and Err and returns the exit status. Shell.HostPath turns a typed path into the
 * one given to system calls, while messages keep the path as typed. rm, mv and cp ask
 * Shell.Writable before they change something that is already there. mv and cp share their path
 * from operands to bytes: PlanTransfer pairs sources with targets, CopyTree and CopyRegularFile
 * create the targets, and CopyFileData moves the contents. In rm, mv and cp an operand that fails
 * is reported and makes the status 1, and the remaining ones are still handled.
 */
#include "sim/commands.h"

#include "sim/gnutext.h"
#include "sim/options.h"
#include "sim/simio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlo::sim {

void TSimCommandContext::Error(const char* program, const QByteArray& message) const
{
    Err.Write(QByteArray(program) + ": " + message + "\n");
}

namespace {

// Reports a usage error in two lines, as the GNU tools do. It only writes; the caller still has to
// return its failure status.
void TryHelp(const TSimCommandContext& context, const char* program, const QByteArray& error)
{
    context.Error(program, error);
    context.Err.Write(QByteArray("Try '") + program + " --help' for more information.\n");
}

// Trailing slashes go first, so "/music/jazz/" gives "jazz". A lone "/" is kept by the size check
// and then yields an empty name; a path without a slash comes back whole, since lastIndexOf gives
// -1 and mid starts at 0.
QByteArray BaseName(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path.mid(path.lastIndexOf('/') + 1);
}

// "dir" + "name" the way coreutils joins a target folder and a source's name.
QByteArray JoinPath(const QByteArray& directory, const QByteArray& name)
{
    return directory.endsWith('/') ? directory + name : directory + '/' + name;
}

// Works in three stages: the leading option words are read, the remaining words are joined with
// single spaces into one text, and that text is written and flushed at once. The status is 1 only
// when the write or the flush fails.
int EchoCommand(TSimCommandContext& context, const std::vector<QByteArray>& args)
{
    // bash's builtin: leading words made only of -n, -e and -E are options.
    bool newline = true;
    bool escapes = false;
    size_t i = 1;
    for (; i < args.size(); ++i) {
        const QByteArray& arg = args[i];
        // A lone "-" is text, not an option, and the first word that is no option ends the options
        // for good: in "echo a -n" the "-n" is printed.
        if (arg.size() < 2 || arg[0] != '-')
            break;
        bool allOptions = true;
        // strchr also finds the terminating zero of "neE", so a zero byte in the word has to be
        // ruled out separately. One foreign letter makes the whole word text: "-nx" is printed and
        // does not suppress the newline.
        for (qsizetype k = 1; k < arg.size(); ++k)
            allOptions = allOptions && std::strchr("neE", arg[k]) && arg[k] != '\0';
        if (!allOptions)
            break;
        // Runs only once the whole word has passed the check, so a rejected word changes no
        // setting. Between e and E the last one wins: "-eE" leaves escapes off, "-Ee" turns them
        // on.
        for (qsizetype k = 1; k < arg.size(); ++k) {
            if (arg[k] == 'n')
                newline = false;
            else
                escapes = arg[k] == 'e';
        }
    }
    QByteArray text;
    bool stopped = false;
    // first keeps the index of the first text word, so a space goes before the later words only,
    // also when a word is empty.
    for (size_t first = i; i < args.size() && !stopped; ++i) {
        if (i > first)
            text.append(' ');
        const QByteArray& arg = args[i];
        if (!escapes) {
            text.append(arg);
            continue;
        }
        for (qsizetype k = 0; k < arg.size(); ++k) {
            // A backslash that ends its word has nothing to escape and is printed as it is.
            if (arg[k] != '\\' || k + 1 >= arg.size()) {
                text.append(arg[k]);
                continue;
            }
            const char e = arg[++k];
            switch (e) {
            case 'a': text.append('\a'); break;
            case 'b': text.append('\b'); break;
            // \c ends the output there and then: what was collected before it is still written,
            // while the rest of this word, the later words and the final newline are dropped.
            case 'c': stopped = true; newline = false; break;
            case 'e':
            case 'E': text.append('\x1b'); break;
            case 'f': text.append('\f'); break;
            case 'n': text.append('\n'); break;
            case 'r': text.append('\r'); break;
            case 't': text.append('\t'); break;
            case 'v': text.append('\v'); break;
            case '\\': text.append('\\'); break;
            case '0': {
                int value = 0;
                // Up to three octal digits may follow the zero: "\0101" gives 1, 8 and then 65,
                // the letter A. With no digit the value stays 0 and a zero byte is written. Three
                // digits can reach 511, hence the mask to one byte below.
                for (int digits = 0; digits < 3 && k + 1 < arg.size() && arg[k + 1] >= '0' && arg[k + 1] <= '7'; ++digits)
                    value = value * 8 + (arg[++k] - '0');
                text.append(char(value & 0xff));
                break;
            }
            case 'x': {
                int value = 0;
                int digits = 0;
                auto hex = [](char c) {
                    return (c >= '0' && c <= '9') ? c - '0'
                        : (c >= 'a' && c <= 'f')  ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F')  ? c - 'A' + 10
                                                  : -1;
                };
                // At most two hex digits are taken, so "\x414" gives the letter A (4 * 16 + 1 =
                // 65) followed by a plain 4.
                while (digits < 2 && k + 1 < arg.size() && hex(arg[k + 1]) >= 0) {
                    value = value * 16 + hex(arg[++k]);
                    ++digits;
                }
                // Without a hex digit nothing was consumed after the x, so both characters are put
                // back and the text goes on behind them.
                if (digits == 0)
                    text.append("\\x");
                else
                    text.append(char(value));
                break;
            }
            default:
                // An unknown escape keeps its backslash: "\q" prints both characters.
                text.append('\\');
                text.append(e);
            }
            // The break inside the switch leaves only the switch; this one leaves the word, and
            // the outer loop's condition then ends the rest.
            if (stopped)
                break;
        }
    }
    if (newline)
        text.append('\n');
    int error = context.Out.Write(text);
    // Output may be held back by Out, so the flush is needed for a late write error to show in the
    // exit status. It is skipped when the write has already failed, which keeps the first error.
    if (!error)
        error = context.Out.Flush();
    if (error) {
        context.Err.Write("sh: echo: write error: " + ErrnoText(error) + "\n");
        return 1;
    }
    return 0;
}

// Copies its operands to Out one after the other, in blocks. A file that cannot be opened or read,
// or whose output fails, sets the status to 1, and the loop goes on with the next operand.
int CatCommand(TSimCommandContext& context, const std::vector<QByteArray>& args)
{
    const TSimOptions options = ParseSimOptions(args, { "uAbeEnstTv", "", {} });
    if (!options.Error.isEmpty()) {
        TryHelp(context, "cat", options.Error);
        return 1;
    }
    std::vector<QByteArray> files = options.Operands;
    if (files.empty())
        files.push_back("-");
    int status = 0;
    // Left uninitialised because only the n bytes a read has filled are ever written out.
    QByteArray block(128 * 1024, Qt::Uninitialized);
    for (const QByteArray& file : files) {
        int handle = context.Input;
        // Tells a handle opened here, which must be closed here, from the context's Input, which
        // belongs to the caller and must stay open.
        bool owned = false;
        if (file != "-") {
            handle = context.Shell.OpenForReading(file);
            if (handle < 0) {
                context.Error("cat", QuoteShellIfNeeded(file) + ": " + ErrnoText(errno));
                status = 1;
                continue;
            }
            owned = true;
        }
        if (handle < 0)
            continue; // the console gives no input here
        // A cancel is noticed between blocks, not within one, and leaves the status as it was.
        // Files still to come are opened and closed without being read.
        while (!context.Cancelled()) {
            const ssize_t n = ::read(handle, block.data(), size_t(block.size()));
            // An interrupted read is no error. Going back to the loop's head also asks for a
            // cancel again before the next read.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                context.Error("cat", QuoteShellIfNeeded(file) + ": " + ErrnoText(errno));
                status = 1;
                break;
            }
            if (n == 0)
                break;
            if (const int error = context.Out.Write(block.constData(), n)) {
                context.Error("cat", "write error: " + ErrnoText(error));
                status = 1;
                break;
            }
        }
        if (owned)
            ::close(handle);
    }
    return status;
}

// Checks the operands one by one in a fixed order: the refused names, existence, directory without
// a fitting option, write protection, and only then the removal. The order decides which message
// the user gets when several apply.
int RmCommand(TSimCommandContext& context, const std::vector<QByteArray>& args)
{
    const TSimOptions options = ParseSimOptions(
        args, { "fiIrRdv", "", { { "force", 'f' }, { "recursive", 'r' }, { "dir", 'd' }, { "verbose", 'v' } } });
    if (!options.Error.isEmpty()) {
        TryHelp(context, "rm", options.Error);
        return 1;
    }
    const bool force = options.Has('f');
    const bool recursive = options.Has('r') || options.Has('R');
    // "rm -f" without operands succeeds silently; without the force option it is a usage error.
    if (options.Operands.empty()) {
        if (force)
            return 0;
        TryHelp(context, "rm", "missing operand");
        return 1;
    }
    int status = 0;
    for (const QByteArray& path : options.Operands) {
        auto fail = [&](int error) {
            context.Error("rm", "cannot remove " + QuoteShellAlways(path) + ": " + ErrnoText(error));
            status = 1;
        };
        // The check looks at the last part of the path, so "jazz/../" is refused like "..".
        // Without the recursive option these names fall through to the directory check below.
        const QByteArray base = BaseName(path);
        if (recursive && (base == "." || base == "..")) {
            context.Error("rm", "refusing to remove '.' or '..' directory: skipping " + QuoteShellAlways(path));
            status = 1;
            continue;
        }
        const QByteArray host = context.Shell.HostPath(path);
        struct stat st {};
        // lstat looks at a symbolic link itself, so a link to a directory counts as a file here
        // and is unlinked, its target untouched. An empty host path is treated as not existing,
        // without a system call.
        if (host.isEmpty() || ::lstat(host.constData(), &st) != 0) {
            // errno means something only if lstat has run; with an empty host path it would be
            // left over from an earlier call.
            const int error = host.isEmpty() ? ENOENT : errno;
            // Force silences only a missing file. Other errors, such as a read-only disk, are
            // still reported and still set the status.
            if (!(force && error == ENOENT))
                fail(error);
            continue;
        }
        const bool directory = S_ISDIR(st.st_mode);
        if (directory && !recursive && !options.Has('d')) {
            fail(EISDIR);
            continue;
        }
        if (!context.Shell.Writable(path)) {
            fail(EROFS);
            continue;
        }
        int error = 0;
        // Only the recursive option removes a directory with its contents. With -d alone rmdir is
        // used, which fails on a directory that is not empty.
        if (directory && recursive)
            error = RemoveTree(host);
        else if ((directory ? ::rmdir(host.constData()) : ::unlink(host.constData())) != 0)
            error = errno;
        if (error != 0)
            fail(error);
    }
    return status;
}

// The two-operand forms of mv and cp: the sources and where each one goes.
struct TTransferPlan {
    // False means the error has already been reported; the caller only returns its failure status.
    bool Ok = false;
    // Paths as typed, not host paths, in the order of the operands, so that messages and mount
    // checks can use them.
    std::vector<std::pair<QByteArray, QByteArray>> Moves; // source, target
};

// Takes the last operand as the destination and looks at it once, before anything is moved. An
// existing directory receives the sources under their own names; otherwise the destination is
// itself the new name, which works for a single source only.
TTransferPlan PlanTransfer(TSimCommandContext& context, const char* program, const TSimOptions& options)
{
    TTransferPlan plan;
    const auto& operands = options.Operands;
    if (operands.empty()) {
        TryHelp(context, program, "missing file operand");
        return plan;
    }
    if (operands.size() == 1) {
        TryHelp(context, program, "missing destination file operand after " + QuoteShellAlways(operands[0]));
        return plan;
    }
    const QByteArray& destination = operands.back();
    struct stat st {};
    const QByteArray destinationHost = context.Shell.HostPath(destination);
    const int statResult = destinationHost.isEmpty() ? -1 : ::stat(destinationHost.constData(), &st);
    // Saved at once because later calls may overwrite errno; it is used only when the stat did not
    // succeed.
    const int statError = destinationHost.isEmpty() ? ENOENT : errno;
    const bool intoDirectory = statResult == 0 && S_ISDIR(st.st_mode);
    // With "cp a b c" both sources would land on the same name unless c is a directory, so nothing
    // is planned at all.
    if (operands.size() > 2 && !intoDirectory) {
        context.Error(program, "target " + QuoteShellAlways(destination) + ": "
                                   + ErrnoText(statResult == 0 ? ENOTDIR : statError));
        return plan;
    }
    for (size_t i = 0; i + 1 < operands.size(); ++i) {
        const QByteArray& source = operands[i];
        // With /backup an existing directory, "cp /music/a.mp3 /backup" gives the target
        // "/backup/a.mp3"; if /backup does not exist, the target is "/backup" itself.
        plan.Moves.emplace_back(source, intoDirectory ? JoinPath(destination, BaseName(source)) : destination);
    }
    plan.Ok = true;
    return plan;
}

// Device and inode together identify a file, so two spellings of a path or two hard links compare
// as equal. A target that does not exist is never the same file. Both callers need this check
// before copying, because opening an existing target truncates it.
bool SameFile(const struct stat& a, const QByteArray& hostB)
{
    struct stat b {};
    return ::stat(hostB.constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Copies one regular file; reports like cp. Returns whether it worked.
bool CopyRegularFile(TSimCommandContext& context, const char* program, const QByteArray& source,
                     const QByteArray& target, const struct stat& sourceStat)
{
    TSimShell& shell = context.Shell;
    const QByteArray targetHost = shell.HostPath(target);
    struct stat targetStat {};
    // Decides between two ways to open the target: an existing file needs only a writable place
    // and is emptied, while a new one must pass the shell's CreateError and gets the source's
    // permission bits, less the process's umask.
    const bool exists = ::stat(targetHost.constData(), &targetStat) == 0;
    if (exists && S_ISDIR(targetStat.st_mode)) {
        context.Error(program, "cannot overwrite directory " + QuoteShellAlways(target) + " with non-directory");
        return false;
    }
    int handle = -1;
    if (exists) {
        if (!shell.Writable(target)) {
            context.Error(program, "cannot open " + QuoteShellAlways(target) + " for writing: " + ErrnoText(EROFS));
            return false;
        }
        handle = ::open(targetHost.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (handle < 0) {
            context.Error(program, "cannot open " + QuoteShellAlways(target) + " for writing: " + ErrnoText(errno));
            return false;
        }
    } else {
        int error = shell.CreateError(target);
        if (!error) {
            // O_EXCL makes the open fail if the name has appeared since the stat above, instead of
            // writing into a file that was not checked.
            handle = ::open(targetHost.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, sourceStat.st_mode & 07777);
            error = handle < 0 ? errno : 0;
        }
        if (error) {
            context.Error(program, "cannot create regular file " + QuoteShellAlways(target) + ": " + ErrnoText(error));
            return false;
        }
    }
    const int from = ::open(shell.HostPath(source).constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        context.Error(program, "cannot open " + QuoteShellAlways(source) + " for reading: " + ErrnoText(errno));
        ::close(handle);
        return false;
    }
    const int error = CopyFileData(from, handle);
    ::close(from);
    // Closing can be the first call to report a failed write, so its result counts. If the copy
    // has failed already, that earlier error is the one reported below.
    if (::close(handle) != 0 && !error) {
        context.Error(program, "failed to close " + QuoteShellAlways(target) + ": " + ErrnoText(errno));
        return false;
    }
    if (error) {
        context.Error(program, "error writing " + QuoteShellAlways(target) + ": " + ErrnoText(error));
        return false;
    }
    return true;
}

// Copies a directory by calling itself for its entries, and hands anything else to
// CopyRegularFile. A target directory that exists already is kept and filled, so its other entries
// survive. Its messages say "cp" also when mv calls it.
bool CopyTree(TSimCommandContext& context, const QByteArray& source, const QByteArray& target)
{
    TSimShell& shell = context.Shell;
    struct stat st {};
    if (::lstat(shell.HostPath(source).constData(), &st) != 0) {
        context.Error("cp", "cannot stat " + QuoteShellAlways(source) + ": " + ErrnoText(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode))
        return CopyRegularFile(context, "cp", source, target, st);
    const QByteArray targetHost = shell.HostPath(target);
    struct stat targetStat {};
    if (::stat(targetHost.constData(), &targetStat) != 0) {
        int error = shell.CreateError(target);
        if (!error && ::mkdir(targetHost.constData(), st.st_mode & 07777) != 0)
            error = errno;
        if (error) {
            context.Error("cp", "cannot create directory " + QuoteShellAlways(target) + ": " + ErrnoText(error));
            return false;
        }
    }
    DIR* dir = ::opendir(shell.HostPath(source).constData());
    if (!dir) {
        context.Error("cp", "cannot access " + QuoteShellAlways(source) + ": " + ErrnoText(errno));
        return false;
    }
    // The names are collected and the directory closed before descending, so a deep tree does not
    // hold one open handle per level.
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    bool ok = true;
    // The call stands before "&& ok" on purpose: the other way round, the first failure would keep
    // the remaining entries from being copied.
    for (const QByteArray& name : names)
        ok = CopyTree(context, JoinPath(source, name), JoinPath(target, name)) && ok;
    return ok;
}

// Changes the folder only after stat has shown that the target is a directory; on an error the old
// one stays. Without an argument the target is the HOME variable.
int CdCommand(TSimCommandContext& context, const std::vector<QByteArray>& args)
{
    if (args.size() > 2) {
        context.Err.Write("sh: cd: too many arguments\n");
        return 1;
    }
    const QByteArray target = args.size() > 1 ? args[1] : context.Shell.Variable("HOME");
    struct stat st {};
    const QByteArray host = context.Shell.HostPath(target);
    // An empty target, from an empty argument or an empty HOME, succeeds without moving.
    if (target.isEmpty())
        return 0;
    int error = 0;
    if (::stat(host.constData(), &st) != 0)
        error = errno;
    else if (!S_ISDIR(st.st_mode))
        error = ENOTDIR;
    if (error) {
        context.Err.Write("sh: cd: " + target + ": " + ErrnoText(error) + "\n");
        return 1;
    }
    // The shell is given the path as typed, not the host path that was used for the check.
    context.Shell.SetCwd(target);
    return 0;
}

int PwdCommand(TSimCommandContext& context, const std::vector<QByteArray>&)
{
    context.Out.Write(context.Shell.Cwd() + '\n');
    return 0;
}

// The exit is requested before the argument is looked at, so a non-numeric argument still ends the
// shell, with status 2. Without an argument the status of the last command is passed on.
int ExitCommand(TSimCommandContext& context, const std::vector<QByteArray>& args)
{
    context.Err.Write("exit\n");
    context.Shell.RequestExit();
    if (args.size() > 1) {
        bool ok = false;
        const int status = args[1].toInt(&ok);
        if (!ok) {
            context.Err.Write("sh: exit: " + args[1] + ": numeric argument required\n");
            return 2;
        }
        // A status has one byte: 256 becomes 0 and -1 becomes 255.
        return status & 0xff;
    }
    return context.Shell.LastStatus();
}

int TrueCommand(TSimCommandContext&, const std::vector<QByteArray>&)
{
    return 0;
}

int FalseCommand(TSimCommandContext&, const std::vector<QByteArray>&)
{
    return 1;
}

// The player's remount scripts: rw/ro for the music disks, rwm/rom for the main disk.
int RwCommand(TSimCommandContext& context, const std::vector<QByteArray>&)
{
    context.Shell.SetMountWritable(TSimMount::mtDrives, true);
    return 0;
}

int RoCommand(TSimCommandContext& context, const std::vector<QByteArray>&)
{
    context.Shell.SetMountWritable(TSimMount::mtDrives, false);
    return 0;
}

int RwmCommand(TSimCommandContext& context, const std::vector<QByteArray>&)
{
    context.Shell.SetMountWritable(TSimMount::mtMain, true);
    return 0;
}

int RomCommand(TSimCommandContext& context, const std::vector<QByteArray>&)
{
    context.Shell.SetMountWritable(TSimMount::mtMain, false);
    return 0;
}

} // namespace

// This and the next two functions make commands from the unnamed namespace, which are local to
// this file, callable from elsewhere.
int SimEcho(TSimCommandContext& context, const std::vector<QByteArray>& args)
{
    return EchoCommand(context, args);
}

int SimCat(TSimCommandContext& context, const std::vector<QByteArray>& args)
{
    return CatCommand(context, args);
}

int SimRm(TSimCommandContext& context, const std::vector<QByteArray>& args)
{
    return RmCommand(context, args);
}

// Renames within a mount and copies, then removes, between mounts. The source is removed only
// after its copy has succeeded, so a failed copy leaves it in place.
int SimMv(TSimCommandContext& context, const std::vector<QByteArray>& args)
{
    const TSimOptions options = ParseSimOptions(args, { "finvuT", "", { { "force", 'f' }, { "verbose", 'v' } } });
    if (!options.Error.isEmpty()) {
        TryHelp(context, "mv", options.Error);
        return 1;
    }
    const TTransferPlan plan = PlanTransfer(context, "mv", options);
    if (!plan.Ok)
        return 1;
    TSimShell& shell = context.Shell;
    int status = 0;
    for (const auto& move : plan.Moves) {
        // Plain references: lambdas below capture them (clang before 16 cannot capture bindings).
        const auto& source = move.first;
        const auto& target = move.second;
        const QByteArray sourceHost = shell.HostPath(source);
        struct stat st {};
        if (sourceHost.isEmpty() || ::lstat(sourceHost.constData(), &st) != 0) {
            context.Error("mv", "cannot stat " + QuoteShellAlways(source) + ": "
                                    + ErrnoText(sourceHost.isEmpty() ? ENOENT : errno));
            status = 1;
            continue;
        }
        if (SameFile(st, shell.HostPath(target))) {
            context.Error("mv", QuoteShellAlways(source) + " and " + QuoteShellAlways(target) + " are the same file");
            status = 1;
            continue;
        }
        auto cannotMove = [&](int error) {
            context.Error("mv", "cannot move " + QuoteShellAlways(source) + " to " + QuoteShellAlways(target) + ": "
                                    + ErrnoText(error));
            status = 1;
        };
        // Both paths lie on the same mount here, so asking whether the source is writable covers
        // the target too.
        if (shell.MountOf(source) == shell.MountOf(target)) {
            if (!shell.Writable(source))
                cannotMove(EROFS);
            else if (::rename(sourceHost.constData(), shell.HostPath(target).constData()) != 0)
                cannotMove(errno);
            continue;
        }
        // Another disk: a real mv copies and then removes the source.
        if (S_ISDIR(st.st_mode) ? !CopyTree(context, source, target)
                                : !CopyRegularFile(context, "mv", source, target, st)) {
            status = 1;
            continue;
        }
        // Checked after the copy: moving from a read-only disk leaves the finished copy at the
        // target and the source where it was, and reports status 1.
        if (!shell.Writable(source)) {
            context.Error("mv", "cannot remove " + QuoteShellAlways(source) + ": " + ErrnoText(EROFS));
            status = 1;
            continue;
        }
        if (S_ISDIR(st.st_mode))
            RemoveTree(sourceHost);
        else
            ::unlink(sourceHost.constData());
    }
    return status;
}

int SimCp(TSimCommandContext& context, const std::vector<QByteArray>& args)
{
    const TSimOptions options = ParseSimOptions(
        args, { "afinprRdvLPH", "", { { "force", 'f' }, { "recursive", 'r' }, { "archive", 'a' }, { "verbose", 'v' } } });
    if (!options.Error.isEmpty()) {
        TryHelp(context, "cp", options.Error);
        return 1;
    }
    const TTransferPlan plan = PlanTransfer(context, "cp", options);
    if (!plan.Ok)
        return 1;
    // The archive option implies a recursive copy.
    const bool recursive = options.Has('r') || options.Has('R') || options.Has('a');
    TSimShell& shell = context.Shell;
    int status = 0;
    for (const auto& move : plan.Moves) {
        // Plain references: lambdas below capture them (clang before 16 cannot capture bindings).
        const auto& source = move.first;
        const auto& target = move.second;
        const QByteArray sourceHost = shell.HostPath(source);
        struct stat st {};
        if (sourceHost.isEmpty() || ::stat(sourceHost.constData(), &st) != 0) {
            context.Error("cp", "cannot stat " + QuoteShellAlways(source) + ": "
                                    + ErrnoText(sourceHost.isEmpty() ? ENOENT : errno));
            status = 1;
            continue;
        }
        // Only this source is skipped; the files named beside it are still copied.
        if (S_ISDIR(st.st_mode) && !recursive) {
            context.Error("cp", "-r not specified; omitting directory " + QuoteShellAlways(source));
            status = 1;
            continue;
        }
        if (SameFile(st, shell.HostPath(target))) {
            context.Error("cp", QuoteShellAlways(source) + " and " + QuoteShellAlways(target) + " are the same file");
            status = 1;
            continue;
        }
        const bool ok = S_ISDIR(st.st_mode) ? CopyTree(context, source, target)
                                            : CopyRegularFile(context, "cp", source, target, st);
        if (!ok)
            status = 1;
    }
    return status;
}

// Copies only the stretches that hold data and leaves holes as holes, so a sparse file does not
// grow on disk. The target has to be empty on entry, since skipped ranges are not written and must
// read as zeros. Returns 0 or an errno value; after an error the target keeps what was written so
// far.
int CopyFileData(int from, int to)
{
    struct stat st {};
    if (::fstat(from, &st) != 0)
        return errno;
    QByteArray block(128 * 1024, Qt::Uninitialized);
    off_t position = 0;
    const off_t size = st.st_size;
    while (position < size) {
        // Finds the next data at or after position. In a file of 1048576 bytes with data only in
        // the first 65536, the first round copies 0 to 65536, the second gets ENXIO and the loop
        // ends.
        off_t dataStart = ::lseek(from, position, SEEK_DATA);
        if (dataStart < 0) {
            if (errno == ENXIO)
                break; // only a hole is left
            dataStart = position; // no hole support: copy everything
        }
        off_t dataEnd = ::lseek(from, dataStart, SEEK_HOLE);
        // Without an answer about the next hole, the data is taken to run to the end of the file.
        if (dataEnd < 0)
            dataEnd = size;
        for (off_t at = dataStart; at < dataEnd;) {
            // pread and pwrite take their offsets explicitly, so the lseek calls above, which move
            // the source handle's position, do not disturb the copy.
            const ssize_t n = ::pread(from, block.data(), size_t(std::min<off_t>(block.size(), dataEnd - at)), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0)
                break;
            for (ssize_t done = 0; done < n;) {
                // A write may take fewer bytes than asked, so the loop goes on from done until the
                // block is out. A write of 0 bytes sets no errno and becomes EIO, which also keeps
                // the loop from spinning.
                const ssize_t w = ::pwrite(to, block.constData() + done, size_t(n - done), at + done);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return w < 0 ? errno : EIO;
                done += w;
            }
            at += n;
        }
        position = dataEnd;
    }
    // Gives the target its full length when the source ends in a hole, which no write has covered:
    // in the example above, from 65536 to 1048576 bytes. It also cuts off anything copied beyond
    // the size taken at the start.
    if (::ftruncate(to, size) != 0)
        return errno;
    return 0;
}

// Returns null for an unknown name, so the caller must check before calling. Names match exactly,
// case included. The table is built once, on the first call; a new command has to be entered here
// to be found.
TSimCommandFunction FindSimCommand(const QByteArray& name)
{
    static const std::map<QByteArray, TSimCommandFunction> commands = {
        { "echo", SimEcho }, { "grep", SimGrep }, { "ls", SimLs },     { "cat", SimCat },
        { "rm", SimRm },     { "mv", SimMv },     { "cp", SimCp },     { "cd", CdCommand },
        { "pwd", PwdCommand }, { "exit", ExitCommand }, { "true", TrueCommand }, { ":", TrueCommand },
        { "false", FalseCommand }, { "rw", RwCommand }, { "ro", RoCommand }, { "rwm", RwmCommand },
        { "rom", RomCommand },
    };
    const auto it = commands.find(name);
    return it == commands.end() ? nullptr : it->second;
}

} // namespace vorlo::sim
