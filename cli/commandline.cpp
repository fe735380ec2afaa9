// The arguments of vorlo-frim-cli, --help and --version; see commandline.h.

#include "cli/commandline.h"

#include "operations/namepattern.h"
#include "platform/devicefile.h"

#include <QDir>

#include <optional>

#ifndef VORLO_VERSION
#error "VORLO_VERSION must be defined by the build (the project's version)"
#endif

namespace vorlo::cli {

namespace {

// Turns the bytes of a run's arguments into one TCliCommand or one error text, and holds the texts
// for help, version and the usage hint. The parse goes in stages: a scan for help and version, the
// options of the run, the command's name of one or two words, its own options and positional
// arguments, and last the checks on their number and content. After the scan one index moves
// forward through the list and is shared by the stages, while kCommands says which names and
// counts are accepted. The first problem ends the parse, so a caller has to look at Error before
// it uses Command.
const QString kProgram = QStringLiteral("vorlo-frim-cli");

// The words of each command after the program's options: its name, and what
// its options and positional arguments are.
struct TCommandSpec {
    // Compared as a whole with the words typed, which the parser joins with one blank, so a name
    // of two words must be written here with exactly one blank.
    const char* Name; // "config get"
    TCliAction Action;
    // Both bounds are inclusive and count what is left once the options are taken out. The end of
    // ParseCliArguments indexes the positional arguments without a test of its own and relies on a
    // minimum of 1 for get, pull, config set and usb register.
    int MinPositional;
    int MaxPositional;
    // Only shown, behind the program's name, when the number of arguments is wrong; nothing is
    // parsed from it.
    const char* Usage; // "config get [FILE]"
};

// A row makes a name known and bounds its arguments, nothing more. The options of a command are
// matched by its Action in ParseCliArguments, and its arguments reach TCliCommand through the
// switch at the end, so a new command that takes either needs code there too.
constexpr TCommandSpec kCommands[] = {
    { "search", TCliAction::caSearch, 0, 1, "search [--json | --raw] [TEXT]" },
    { "catalog", TCliAction::caCatalog, 0, 0, "catalog [--json | --tsv] [--cached]" },
    { "get", TCliAction::caGet, 1, 1, "get PATH [-o FILE]" },
    { "pull", TCliAction::caPull, 1, 2, "pull [--name PATTERN] [TEXT] DIR" },
    { "config get", TCliAction::caConfigGet, 0, 1, "config get [FILE]" },
    { "config set", TCliAction::caConfigSet, 1, 1, "config set FILE [--yes]" },
    { "usb list", TCliAction::caUsbList, 0, 0, "usb list" },
    { "usb register", TCliAction::caUsbRegister, 1, 1, "usb register DEVICE" },
};

// The arguments come in UTF-8 (arguments.h).
QString Arg(const QByteArray& bytes)
{
    // Bytes that are not valid UTF-8 become replacement characters, which cannot be turned back.
    // For this reason the search text and the path on the player stay byte arrays and do not pass
    // through here, except where a message quotes an argument.
    return QString::fromUtf8(bytes);
}

// Starts from a fresh TCliParse, so nothing parsed before the error leaks out. Its Command still
// has the default action caHelp, which is no request for help: only Error tells the two apart.
TCliParse Failure(const QString& error)
{
    TCliParse parse;
    parse.Error = error;
    return parse;
}

// "--name VALUE" or "--name=VALUE" at i; advances i past it. Nothing when
// the argument is another one.
std::optional<QByteArray> OptionValue(const QList<QByteArray>& args, qsizetype& i, const QByteArray& name,
                                      QString& error)
{
    // The reference is to the element and not to the position, so it stays valid when i moves on
    // below.
    const QByteArray& arg = args[i];
    // The sign is part of the comparison, so "--portable" is not taken for "--port". For
    // "--port=/dev/x" the value starts at 6 + 1 = 7, giving "/dev/x"; "--port=" gives an empty
    // value without an error, and the caller decides whether that is allowed.
    if (arg.startsWith(name + '=')) {
        ++i;
        return arg.mid(name.size() + 1);
    }
    if (arg != name)
        return std::nullopt;
    // The option was recognised but is the last argument. An empty value is returned together with
    // the error, because std::nullopt would tell the caller to try other options and end in
    // "unknown option". Callers must therefore test the error before they use the value.
    if (i + 1 >= args.size()) {
        error = QStringLiteral("%1 needs a value").arg(Arg(name));
        ++i;
        return QByteArray();
    }
    // The argument behind the option is its value whatever it looks like, even with a leading
    // dash. With the option at 2, i becomes 4 and the value is args[3].
    i += 2;
    return args[i - 1];
}

} // namespace

int ExitStatusForSignal(int Signal)
{
    return 128 + Signal;
}

QString CliVersionText()
{
    // QStringLiteral works on a string literal only, so the build has to define VORLO_VERSION with
    // its quotes.
    return kProgram + QLatin1Char(' ') + QStringLiteral(VORLO_VERSION);
}

QString CliUsageHint()
{
    return QStringLiteral("Try '%1 --help' for more information.").arg(kProgram);
}

QString DevicePathArgument(const QString& Argument)
{
    // The parser stores the devices of --port, --usb and usb register as they were typed; making a
    // path of them is this separate step, which the user of the command has to take.
    return DevicePathFromUserText(Argument);
}

// Options belong to a place: --port and --usb count only before the command's name, the others,
// apart from help and version, only behind it. An option with a value may be repeated and the last
// one wins, so "--port A --port B" leaves B.
TCliParse ParseCliArguments(const QList<QByteArray>& Arguments)
{
    // This pass runs before anything is judged, so "frob --help" shows the help instead of
    // complaining about an unknown command.
    for (const QByteArray& arg : Arguments) {
        // What follows is plain text: "search -- --help" looks for titles that begin with
        // "--help".
        if (arg == "--")
            break;
        if (arg == "-h" || arg == "--help") {
            TCliParse parse;
            parse.Command.Action = TCliAction::caHelp;
            return parse;
        }
        if (arg == "-v" || arg == "--version") {
            TCliParse parse;
            parse.Command.Action = TCliAction::caVersion;
            return parse;
        }
    }

    TCliParse parse;
    TCliCommand& command = parse.Command;
    // Shared by the OptionValue calls below. Each place that can set it returns at once when it is
    // filled, so it is empty whenever the next option is read.
    QString error;
    qsizetype i = 0;
    // The options of the run come before the command.
    while (i < Arguments.size() && Arguments[i].startsWith('-') && Arguments[i] != "-") {
        // The optional is true also for an empty value, so a recognised option always enters its
        // branch. When the name does not match, i has not moved and the next branch tests the same
        // argument.
        if (const auto port = OptionValue(Arguments, i, "--port", error)) {
            command.Port = Arg(*port);
            // The test of error keeps the message that OptionValue has already set: "--port" as
            // the last argument says that it needs a value, while "--port=" says that it needs a
            // device.
            if (error.isEmpty() && command.Port.isEmpty())
                error = QStringLiteral("--port needs a device");
        } else if (const auto usb = OptionValue(Arguments, i, "--usb", error)) {
            command.Usb = Arg(*usb);
            if (error.isEmpty() && command.Usb.isEmpty())
                error = QStringLiteral("--usb needs a device");
        } else {
            // Options of a command end here when they stand too early, as in "--json search", and
            // so does a "--", which has a meaning only behind the command's name. A lone "-" has
            // left the loop instead and is looked up as a command.
            return Failure(QStringLiteral("unknown option '%1'").arg(Arg(Arguments[i])));
        }
        if (!error.isEmpty())
            return Failure(error);
    }
    if (i >= Arguments.size())
        return Failure(QStringLiteral("no command given"));

    QByteArray name = Arguments[i++];
    // These two words are no commands by themselves; the next argument completes the name. A new
    // command of two words with another first word has to be added here as well as in kCommands.
    if (name == "config" || name == "usb") {
        // The test for a dash makes "config --yes set" ask for get or set, instead of reporting
        // "config --yes" as an unknown command.
        if (i >= Arguments.size() || Arguments[i].startsWith('-'))
            return Failure(QStringLiteral("%1 needs %2").arg(Arg(name), name == "config" ? QStringLiteral("get or set")
                                                                                          : QStringLiteral("list or register")));
        name += ' ' + Arguments[i++];
    }
    const TCommandSpec* spec = nullptr;
    // The loop does not stop at a match, which makes no difference as long as the names in the
    // table differ.
    for (const TCommandSpec& candidate : kCommands)
        if (name == candidate.Name)
            spec = &candidate;
    if (!spec)
        return Failure(QStringLiteral("unknown command '%1'").arg(Arg(name)));
    // Replaces the default caHelp; from here on only a parse without an error carries this action
    // to the caller.
    command.Action = spec->Action;

    QList<QByteArray> positional;
    // Set by the first "--" and not cleared again, so every argument after it is positional.
    bool optionsEnded = false;
    while (i < Arguments.size()) {
        const QByteArray& arg = Arguments[i];
        // A lone "-" counts as an argument, not as an option. Since optionsEnded is tested here,
        // before the options, a second "--" is text as well: "search -- --" looks for "--".
        if (optionsEnded || !arg.startsWith('-') || arg == "-") {
            positional.append(arg);
            ++i;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            ++i;
            continue;
        }
        // Stands before the options of the commands so that a misplaced option is named as such
        // and not as unknown. The message names the option without its value: "--usb=/dev/x" is
        // reported as "--usb".
        if (arg == "--port" || arg.startsWith("--port=") || arg == "--usb" || arg.startsWith("--usb="))
            return Failure(QStringLiteral("%1 must come before the command").arg(Arg(arg.startsWith("--port") ? "--port" : "--usb")));
        // The action is part of the condition here and in the tests below, so an option given to
        // the wrong command, such as "get --json", falls through to the error at the end of the
        // loop.
        if (spec->Action == TCliAction::caSearch && (arg == "--json" || arg == "--raw")) {
            (arg == "--json" ? command.Json : command.Raw) = true;
            // Tested after the field is set, so the order of the two does not matter, and the same
            // option given twice is accepted.
            if (command.Json && command.Raw)
                return Failure(QStringLiteral("search takes --json or --raw, not both"));
            ++i;
            continue;
        }
        // Only the two output forms exclude each other; --cached goes with either of them.
        if (spec->Action == TCliAction::caCatalog && (arg == "--json" || arg == "--tsv" || arg == "--cached")) {
            (arg == "--json" ? command.Json : arg == "--tsv" ? command.Tsv : command.Cached) = true;
            if (command.Json && command.Tsv)
                return Failure(QStringLiteral("catalog takes --json or --tsv, not both"));
            ++i;
            continue;
        }
        if (spec->Action == TCliAction::caPull && arg == "--force") {
            command.Force = true;
            ++i;
            continue;
        }
        if (spec->Action == TCliAction::caPull) {
            if (const std::optional<QByteArray> pattern = OptionValue(Arguments, i, "--name", error)) {
                if (!error.isEmpty())
                    return Failure(error);
                QString why;
                // The pattern is parsed here only to find its mistakes, so that a bad one is a
                // usage error before the run begins. The result is dropped and the text is kept,
                // so whoever names the files has to parse it again.
                if (!vorlo::ParseNamePattern(Arg(*pattern), why))
                    return Failure(QStringLiteral("--name: %1").arg(why));
                command.NamePattern = Arg(*pattern);
                // No step of i here: OptionValue has already moved it past the option and its
                // value. With --name at 1 and the pattern at 2, i is now 3.
                continue;
            }
        }
        if (spec->Action == TCliAction::caConfigSet && (arg == "--yes" || arg == "-y")) {
            command.Yes = true;
            ++i;
            continue;
        }
        if (spec->Action == TCliAction::caGet) {
            // Both spellings go through OptionValue, so "-o=song.mp3" works as "-o song.mp3" does,
            // while "-osong.mp3" matches neither and is reported as unknown. The first call leaves
            // i and error alone when it does not match, which lets the second one try the same
            // argument.
            std::optional<QByteArray> output = OptionValue(Arguments, i, "-o", error);
            if (!output)
                output = OptionValue(Arguments, i, "--output", error);
            if (output) {
                // An empty name is refused because an empty Local is the same as no -o at all. The
                // message says -o for either spelling.
                if (error.isEmpty() && output->isEmpty())
                    error = QStringLiteral("-o needs a file");
                if (!error.isEmpty())
                    return Failure(error);
                command.Local = Arg(*output);
                continue;
            }
        }
        // Reached only by an argument with a leading dash that no branch above has taken; each of
        // those branches continues the loop or returns.
        return Failure(QStringLiteral("unknown option '%1' for %2").arg(Arg(arg), Arg(name)));
    }

    // "pull blue music extra" has 3 arguments where pull allows 2, and fails with "too many" and
    // the usage. Past this check the accesses to the first and last argument below are within
    // range.
    if (positional.size() < spec->MinPositional || positional.size() > spec->MaxPositional)
        return Failure(QStringLiteral("%1 arguments for %2: usage: %3 %4")
                           .arg(positional.size() < spec->MinPositional ? QStringLiteral("too few")
                                                                         : QStringLiteral("too many"),
                                Arg(name), kProgram, QLatin1String(spec->Usage)));
    switch (spec->Action) {
    case TCliAction::caSearch:
        // value(0) gives an empty array when there is no TEXT, where positional[0] would be out of
        // range. An empty TEXT means the same as none for search.
        command.Text = positional.value(0);
        break;
    case TCliAction::caGet:
        command.PlayerPath = positional[0];
        // A path that ends in a slash names a folder, and get downloads a single file.
        if (command.PlayerPath.isEmpty() || command.PlayerPath.endsWith('/'))
            return Failure(QStringLiteral("get needs the path of a file on the player"));
        break;
    case TCliAction::caPull:
        // The count has to be kept, because an empty text does not show it: with an empty first
        // argument and a DIR, Text is empty but HasText is true, which is not the same request as
        // a DIR alone.
        command.HasText = positional.size() == 2;
        if (command.HasText)
            command.Text = positional[0];
        // The folder is the last argument in both forms: "pull music" gives only Local, "pull blue
        // music" gives Text "blue" and Local "music".
        command.Local = Arg(positional.last());
        if (command.Local.isEmpty())
            return Failure(QStringLiteral("pull needs a folder"));
        break;
    case TCliAction::caConfigGet:
        // An absent FILE leaves Local empty, and so does an empty one; both stand for standard
        // output, so no error is raised here.
        command.Local = Arg(positional.value(0));
        break;
    case TCliAction::caConfigSet:
    case TCliAction::caUsbRegister:
        command.Local = Arg(positional[0]);
        // The count was right, but an argument can still be an empty string, for example from an
        // unset shell variable in quotes.
        if (command.Local.isEmpty())
            return Failure(QStringLiteral("%1 needs a %2").arg(Arg(name), spec->Action == TCliAction::caConfigSet
                                                                               ? QStringLiteral("file")
                                                                               : QStringLiteral("device")));
        break;
    // catalog and usb list take no positional arguments, so nothing is left to copy. Help and
    // version do not come this far, as they return from the first scan.
    default:
        break;
    }
    return parse;
}

// Nothing is filled in at run time: the program's name, the usage of each command and the numbers
// of the exit statuses are written out. A change to kProgram, kCommands, the options in
// ParseCliArguments or the kExit constants has to be made here by hand as well.
QString CliHelpText()
{
    // Laid out for help2man as well: headings end in a colon, each entry is a
    // term and its text indented below it.
    return QStringLiteral(
        "Usage: vorlo-frim-cli [--port DEVICE] [--usb DEVICE] COMMAND [ARGUMENTS]\n"
        "Search, download, back up and restore a vorlo music player from a terminal or\n"
        "a script, over its serial console and its USB link, without a window.\n"
        "\n"
        "Each command that talks to the player puts it into command mode first and\n"
        "leaves command mode at its end, also after an error, Ctrl-C or SIGTERM (the\n"
        "running operation stops at its next wait, a running cat is drained, disks\n"
        "made writable are made read-only again, \"exit\" is typed and the player's\n"
        "starting text awaited).\n"
        "\n"
        "Commands:\n"
        "  search [--json | --raw] [TEXT]\n"
        "                           list the items whose title begins with TEXT (capitals\n"
        "                           and small letters alike; a grep pattern: \".\" is any\n"
        "                           character), none: every item; one line each: Fid, size,\n"
        "                           whole title and path, separated by tabs; \"TBA\" when\n"
        "                           the size is unknown. The title is text in UTF-8 (see\n"
        "                           Text); --raw: the player's own bytes. --json: one object\n"
        "                           per line with the keys fid, size (a number, null when\n"
        "                           unknown), title (as text) and path\n"
        "  catalog [--json | --tsv] [--cached]\n"
        "                           every item of both disks: each audio file with its\n"
        "                           size and every key=value line of its tag file, read in\n"
        "                           a few commands whatever the library's size, and kept\n"
        "                           for --cached (see Files). --json (the default): one\n"
        "                           object per line with the keys fid, disk (0 or 1), path,\n"
        "                           size (null for a tag file without audio) and tags (in\n"
        "                           file order; a repeated key keeps its first value).\n"
        "                           --tsv: a header line, then one line per item, columns\n"
        "                           fid, disk, size, path, title, then every other key, the\n"
        "                           most common first. --cached: the catalogue last read,\n"
        "                           without the player; the time it was read goes to\n"
        "                           standard error; exit status 1 when none is kept\n"
        "  get PATH [-o FILE]       download one file by its path as search prints it,\n"
        "                           into FILE, else into the current folder under the\n"
        "                           item's name (see Names); prints the file written\n"
        "  pull [--name PATTERN] [TEXT] DIR\n"
        "                           download every item whose title begins with TEXT into\n"
        "                           DIR under its name (see Names). Without TEXT: every\n"
        "                           entry of the catalogue (see catalog), by its path, so\n"
        "                           an item on both disks arrives twice: the second disk's\n"
        "                           copy under the name a pull with TEXT gives it, the\n"
        "                           other's name ending in \" [disk 0]\". Files complete in\n"
        "                           DIR (under any extension) are skipped, so a cut run\n"
        "                           goes on where it stopped and a run into an older backup\n"
        "                           fetches only what it lacks; a file that fails does not\n"
        "                           stop the others, but a full or failing disk (or a\n"
        "                           read-only or vanished DIR) stops the run: the file it\n"
        "                           cut is removed, no later one is started, and the exit\n"
        "                           status is 3; prints a summary. When the files still to\n"
        "                           fetch need more room than DIR's disk has free, nothing\n"
        "                           is fetched and both figures are printed, unless --force\n"
        "  config get [FILE]        the player's /vorlo/var/config.ini, byte for byte, into\n"
        "                           FILE, else to standard output\n"
        "  config set FILE [--yes]  write FILE as the player's config.ini; the old one is\n"
        "                           kept as config.ini.old. Blanks and blank lines at the\n"
        "                           start and the end are dropped; a line holding a\n"
        "                           carriage return or a NUL byte is refused before\n"
        "                           anything is typed. Asks first on a terminal; --yes (-y)\n"
        "                           does not ask, and is needed without a terminal\n"
        "  usb list                 the device nodes that may be the player's USB link, one\n"
        "                           a line: the path and what the USB device says of itself\n"
        "  usb register DEVICE      make DEVICE the registered player that every later run\n"
        "                           (and vorlo-frim) connects to; prints it\n"
        "\n"
        "Names:\n"
        "  A downloaded item is named after its whole title, made safe for a file name\n"
        "  (\"/\" becomes \"_\", control characters and leading dots and blanks go), then a\n"
        "  blank and its Fid in square brackets: \"Blue Monday [1a0c70]\", or\n"
        "  \"untitled [1a0c70]\". The same item gets the same name on every run. A file\n"
        "  is written as NAME.part and renamed to NAME once every byte has arrived, so a\n"
        "  NAME is never short.\n"
        "  pull --name PATTERN names each file from its tags instead: {title}, {fid},\n"
        "  {disk} and any tag key in braces ({artist}, {album}, ...; capitals and small\n"
        "  letters alike); a \"/\" in PATTERN makes a folder, one inside a value never\n"
        "  does; a key an item lacks, or an empty value, gives \"unknown\". \".{ext}\" at\n"
        "  the very end adds the audio type read from the file's first bytes (mp3,\n"
        "  flac, wav, ogg, wma, m4a, mp4; bin when unknown). Two items that would get\n"
        "  one name are told apart by \" [Fid]\". The default, \"{title} [{fid}]\", gives\n"
        "  the names above, so a backup made before is found complete. With TEXT and\n"
        "  --name the catalogue is read too, for the tags of the items found.\n"
        "\n"
        "Text:\n"
        "  Titles and tags are printed as text in UTF-8: the player's bytes are read as\n"
        "  UTF-8 when they are valid UTF-8, else as Windows-1252. A TEXT with letters\n"
        "  outside ASCII is looked for in both forms a title can have on the player,\n"
        "  Windows-1252 and UTF-8 (one grep each), so it finds the titles shown with\n"
        "  it; each item is listed once. A PATH is passed on as given.\n"
        "\n"
        "Waiting:\n"
        "  When the player does not answer within the serial timeout, a terminal is\n"
        "  asked whether to go on waiting; without a terminal on standard input the\n"
        "  command ends with an error naming the text it waited for. Progress goes to\n"
        "  standard error when it is a terminal; standard output carries only results.\n"
        "\n"
        "Exit status:\n"
        "  0 success; 1 an operation failed (after pull: any file failed or was not\n"
        "  fetched), or the player could not be reached; 2 bad usage; 3 pull or get\n"
        "  was stopped by the local disk (full, over quota, read-only, failing, or the\n"
        "  folder gone), after leaving the player sound; 130 or 143 stopped by SIGINT or\n"
        "  SIGTERM, after leaving the player sound.\n"
        "\n"
        "Options:\n"
        "  --port DEVICE            the serial console for this run (/dev/ttyUSB0, ttyUSB0,\n"
        "                           COM1), instead of the one set up in vorlo-frim\n"
        "  --usb DEVICE             the USB link's device node for this run, instead of\n"
        "                           the registered one\n"
        "  -o, --output FILE        get: the local file to write\n"
        "  --json                   search, catalog: one JSON object per line\n"
        "  --raw                    search: the titles in the player's own bytes\n"
        "  --tsv                    catalog: a table of tab-separated values\n"
        "  --cached                 catalog: the catalogue last read, without the player\n"
        "  --force                  pull: start even when the files do not fit\n"
        "  --name PATTERN           pull: the local names from the items' tags (see Names)\n"
        "  -y, --yes                config set: replace config.ini without asking\n"
        "  -h, --help               show this help and exit\n"
        "  -v, --version            show the version and exit\n"
        "  --                       end of the options: a TEXT may begin with a dash\n"
        "\n"
        "Files:\n"
        "  The settings of vorlo-frim are read and never written: the serial port, the\n"
        "  registered USB device, the shell prompt, exit command, starting text and\n"
        "  serial timeout. They live in $VORLO_FRIM_REGISTRY_DIR, else\n"
        "  $XDG_CONFIG_HOME/vorlo-frim, else ~/.config/vorlo-frim (HKEY_CURRENT_USER.reg\n"
        "  and HKEY_LOCAL_MACHINE.reg); usb register writes the device entry there.\n"
        "  The last catalogue read is kept in $VORLO_FRIM_CACHE_DIR/catalog.txt, else\n"
        "  $XDG_CACHE_HOME/vorlo-frim/catalog.txt, else ~/.cache/vorlo-frim/catalog.txt;\n"
        "  each catalog replaces it whole; one stopped early leaves it as it was.\n"
        "\n"
        "Examples:\n"
        "  vorlo-frim-cli usb register /dev/vorlo\n"
        "                           once: the player's USB link for every later run\n"
        "  vorlo-frim-cli --port /dev/ttyUSB0 search blue\n"
        "                           the items whose title begins with \"blue\"\n"
        "  vorlo-frim-cli catalog --tsv > library.tsv\n"
        "                           every item with its tags, as a table\n"
        "  vorlo-frim-cli pull ~/vorlo-backup\n"
        "                           every item into ~/vorlo-backup; run it again to fetch\n"
        "                           only what is missing\n"
        "  vorlo-frim-cli pull --name \"{artist}/{album}/{title} [{fid}].{ext}\" ~/Music\n"
        "                           every item into a folder per artist and album, each\n"
        "                           file with the extension its content says\n"
        "  vorlo-frim-cli get /drive0/fids/1a0c70 -o song.mp3\n"
        "                           one file, by the path search prints\n"
        "  vorlo-frim-cli config get > config.ini\n"
        "                           the player's config.ini into a file\n"
        "  vorlo-frim-cli config set config.ini --yes\n"
        "                           write it back, the old one kept as config.ini.old\n");
}

} // namespace vorlo::cli
