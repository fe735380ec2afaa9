// The arguments of vorlo-frim-cli: each command and option read into its
// command, bad usage named, device arguments made paths, exit statuses.

#include "cli/commandline.h"

#include <QDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace vorlo::cli;

// Feeds lists of words to ParseCliArguments and compares the command or the error it gives back.
// Most tests are tables: a row holds the words, built by this helper, and what must come of them,
// and an empty Error means that the words were accepted. The helper keeps empty words as arguments
// of their own, which matters because an empty TEXT, file or device is treated differently from a
// missing one. The last tests fix the exit statuses and the help text.
QList<QByteArray> Args(std::initializer_list<const char*> words)
{
    QList<QByteArray> out;
    for (const char* word : words)
        out.append(QByteArray(word));
    return out;
}

TEST(CliArguments, EachCommandAndItsOptionsAreRead)
{
    // Inside the struct, Args is the field; the rows of the table stand outside it, so there the
    // name still means the helper function.
    struct TCase {
        QList<QByteArray> Args;
        TCliAction Action;
        // Bytes, not a QString: the search text \xe9t\xe9 is not valid UTF-8 and has to come
        // through unchanged.
        QByteArray Text;
        QByteArray PlayerPath;
        // One field with a meaning for each command: the output file of get, the folder of pull,
        // the file of config get and set, the device of usb register.
        QString Local;
        // Kept as typed: "COM3" stays "COM3" here, so turning it into a device path is not the
        // parser's work.
        QString Port;
        QString Usb;
        bool Json;
        bool Yes;
    };
    using A = TCliAction;
    // Options may stand before or after the words of their command. With a single word pull takes
    // it as the folder; with two, the first is the text. Help wins even over an unknown option, so
    // "--frobnicate -h" is no error, but after "--" the word --help is only a text to search for.
    const TCase cases[] = {
        { Args({ "search" }), A::caSearch, "", "", "", "", "", false, false },
        { Args({ "search", "Blue \"x\" $y" }), A::caSearch, "Blue \"x\" $y", "", "", "", "", false, false },
        { Args({ "search", "--json", "zip" }), A::caSearch, "zip", "", "", "", "", true, false },
        { Args({ "search", "zip", "--json" }), A::caSearch, "zip", "", "", "", "", true, false },
        // "--" lets a text begin with a dash.
        { Args({ "search", "--", "-n" }), A::caSearch, "-n", "", "", "", "", false, false },
        { Args({ "search", "\xe9t\xe9" }), A::caSearch, "\xe9t\xe9", "", "", "", "", false, false },
        { Args({ "--port", "/dev/ttyUSB1", "--usb=/dev/vorlo", "search" }), A::caSearch, "", "", "", "/dev/ttyUSB1",
          "/dev/vorlo", false, false },
        { Args({ "--port=COM3", "search" }), A::caSearch, "", "", "", "COM3", "", false, false },
        { Args({ "get", "/drive0/fids/1230" }), A::caGet, "", "/drive0/fids/1230", "", "", "", false, false },
        { Args({ "get", "/drive0/fids/1230", "-o", "song.mp3" }), A::caGet, "", "/drive0/fids/1230", "song.mp3", "",
          "", false, false },
        { Args({ "get", "--output=a b.mp3", "/drive1/fids/1230" }), A::caGet, "", "/drive1/fids/1230", "a b.mp3", "",
          "", false, false },
        { Args({ "pull", "backup" }), A::caPull, "", "", "backup", "", "", false, false },
        { Args({ "pull", "blue", "backup" }), A::caPull, "blue", "", "backup", "", "", false, false },
        { Args({ "pull", "", "backup" }), A::caPull, "", "", "backup", "", "", false, false },
        { Args({ "config", "get" }), A::caConfigGet, "", "", "", "", "", false, false },
        { Args({ "config", "get", "c.ini" }), A::caConfigGet, "", "", "c.ini", "", "", false, false },
        { Args({ "config", "set", "c.ini" }), A::caConfigSet, "", "", "c.ini", "", "", false, false },
        { Args({ "config", "set", "--yes", "c.ini" }), A::caConfigSet, "", "", "c.ini", "", "", false, true },
        { Args({ "config", "set", "c.ini", "-y" }), A::caConfigSet, "", "", "c.ini", "", "", false, true },
        { Args({ "usb", "list" }), A::caUsbList, "", "", "", "", "", false, false },
        { Args({ "usb", "register", "/dev/ttyUSB0" }), A::caUsbRegister, "", "", "/dev/ttyUSB0", "", "", false, false },
        // --help and --version win wherever they stand before "--".
        { Args({ "search", "--help" }), A::caHelp, "", "", "", "", "", false, false },
        { Args({ "--frobnicate", "-h" }), A::caHelp, "", "", "", "", "", false, false },
        { Args({ "pull", "x", "--version" }), A::caVersion, "", "", "", "", "", false, false },
        { Args({ "-v" }), A::caVersion, "", "", "", "", "", false, false },
        { Args({ "search", "--", "--help" }), A::caSearch, "--help", "", "", "", "", false, false },
    };
    for (const TCase& c : cases) {
        // The rows share the checks below, so a failure needs the words of its row to be told from
        // the others.
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TCliParse parse = ParseCliArguments(c.Args);
        // Ends the test at the first refused row, as the fields of its command would mean nothing.
        ASSERT_EQ(parse.Error, QString());
        const TCliCommand& got = parse.Command;
        EXPECT_EQ(got.Action, c.Action);
        EXPECT_EQ(got.Text, c.Text);
        EXPECT_EQ(got.PlayerPath, c.PlayerPath);
        EXPECT_EQ(got.Local, c.Local);
        EXPECT_EQ(got.Port, c.Port);
        EXPECT_EQ(got.Usb, c.Usb);
        EXPECT_EQ(got.Json, c.Json);
        EXPECT_EQ(got.Yes, c.Yes);
    }
}

TEST(CliArguments, ForceIsAnOptionOfPullAlone)
{
    // After "--" the word --force is the TEXT of the pull and the option stays off. Before the
    // command it is unknown, and that message names no command, since none has been read yet.
    const struct {
        QList<QByteArray> Args;
        bool Force;
        const char* Error;
    } cases[] = {
        { Args({ "pull", "backup" }), false, "" },
        { Args({ "pull", "--force", "backup" }), true, "" },
        { Args({ "pull", "blue", "backup", "--force" }), true, "" },
        { Args({ "pull", "--", "--force", "backup" }), false, "" },
        { Args({ "search", "--force" }), false, "unknown option '--force' for search" },
        { Args({ "--force", "pull", "backup" }), false, "unknown option '--force'" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TCliParse parse = ParseCliArguments(c.Args);
        // Every string starts with the empty one, so startsWith would accept any error in the rows
        // that expect none; these need a check of their own.
        if (*c.Error == 0) {
            EXPECT_TRUE(parse.Error.isEmpty()) << parse.Error.toStdString();
        } else {
            EXPECT_TRUE(parse.Error.startsWith(QString::fromUtf8(c.Error))) << parse.Error.toStdString();
        }
        // Checked for the refused rows too: an option that is turned down must not have set the
        // flag.
        EXPECT_EQ(parse.Command.Force, c.Force);
    }
    // The row above shows only that the flag stays off; this shows where the word went.
    EXPECT_EQ(ParseCliArguments(Args({ "pull", "--", "--force", "backup" })).Command.Text, QByteArray("--force"));

    // --name, and whether a TEXT was given at all: without one the pull goes by the catalogue.
    const struct {
        QList<QByteArray> args;
        // Text alone cannot tell "pull backup" from a pull with an empty TEXT, as it is empty in
        // both. Only this flag keeps them apart.
        bool hasText;
        const char* text;
        // The pattern is expected back as written, with its placeholders not yet filled in.
        const char* pattern;
    } named[] = {
        { Args({ "pull", "backup" }), false, "", "" },
        { Args({ "pull", "", "backup" }), true, "", "" },
        { Args({ "pull", "--name", "{artist}/{title}.{ext}", "backup" }), false, "", "{artist}/{title}.{ext}" },
        { Args({ "pull", "blue", "backup", "--name={album}/{title}" }), true, "blue", "{album}/{title}" },
    };
    for (const auto& c : named) {
        const TCliParse parse = ParseCliArguments(c.args);
        // Not inside a trace, so a failure here shows the parser's message but not the words of
        // the row.
        ASSERT_TRUE(parse.Error.isEmpty()) << parse.Error.toStdString();
        EXPECT_EQ(parse.Command.HasText, c.hasText) << c.args.join(' ').toStdString();
        EXPECT_EQ(parse.Command.Text, QByteArray(c.text));
        EXPECT_EQ(parse.Command.NamePattern, QString::fromUtf8(c.pattern));
    }
    // The spaces are part of the check: they hold the description in its column of the help.
    EXPECT_TRUE(CliHelpText().contains(QStringLiteral("--force                  pull: start even when the files do not fit")));
}

TEST(CliArguments, CatalogShapesAndSearchsRawBytesAreOptionsOfTheirOwnCommands)
{
    // --json and --tsv, or --json and --raw, ask for two forms of the same output, so the pair is
    // refused rather than one of them winning. --cached goes with either form of the catalogue.
    const struct {
        QList<QByteArray> Args;
        TCliAction Action;
        // Compared only in rows without an error; in the others, such as the one with both --json
        // and --tsv, the values merely fill their places.
        bool Json, Tsv, Cached, Raw;
        const char* Error;
    } cases[] = {
        { Args({ "catalog" }), TCliAction::caCatalog, false, false, false, false, "" },
        { Args({ "catalog", "--json" }), TCliAction::caCatalog, true, false, false, false, "" },
        { Args({ "catalog", "--tsv", "--cached" }), TCliAction::caCatalog, false, true, true, false, "" },
        { Args({ "catalog", "--cached", "--json" }), TCliAction::caCatalog, true, false, true, false, "" },
        { Args({ "search", "--raw", "blue" }), TCliAction::caSearch, false, false, false, true, "" },
        { Args({ "catalog", "--json", "--tsv" }), TCliAction::caCatalog, true, true, false, false,
          "catalog takes --json or --tsv, not both" },
        { Args({ "search", "--json", "--raw" }), TCliAction::caSearch, true, false, false, true,
          "search takes --json or --raw, not both" },
        { Args({ "catalog", "blue" }), TCliAction::caCatalog, false, false, false, false,
          "too many arguments for catalog: usage: vorlo-frim-cli catalog [--json | --tsv] [--cached]" },
        { Args({ "catalog", "--raw" }), TCliAction::caCatalog, false, false, false, false,
          "unknown option '--raw' for catalog" },
        { Args({ "search", "--tsv" }), TCliAction::caSearch, false, false, false, false,
          "unknown option '--tsv' for search" },
        { Args({ "pull", "--cached", "d" }), TCliAction::caPull, false, false, false, false,
          "unknown option '--cached' for pull" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TCliParse parse = ParseCliArguments(c.Args);
        if (*c.Error != 0) {
            // The whole message must agree here, including the usage line for too many arguments,
            // where the tables for --force and for bad usage compare only the beginning.
            EXPECT_EQ(parse.Error, QString::fromUtf8(c.Error));
            continue;
        }
        ASSERT_EQ(parse.Error, QString());
        EXPECT_EQ(parse.Command.Action, c.Action);
        EXPECT_EQ(parse.Command.Json, c.Json);
        EXPECT_EQ(parse.Command.Tsv, c.Tsv);
        EXPECT_EQ(parse.Command.Cached, c.Cached);
        EXPECT_EQ(parse.Command.Raw, c.Raw);
    }
}

TEST(CliArguments, BadUsageIsNamed)
{
    // A missing value and an empty one have different messages: "-o" at the end needs a value,
    // while "-o" with an empty word needs a file, and --port does the same with a device. A player
    // path that ends in a slash names no file and is refused like an empty one. In "pull x" with
    // an empty second word, x is the text and the folder is what is missing.
    const struct {
        QList<QByteArray> Args;
        // Only the beginning of the message, so most rows can leave out the usage text that may
        // follow. For the two bad name patterns just the "--name: " is fixed, and the reason after
        // it is free.
        const char* Error;
    } cases[] = {
        { {}, "no command given" },
        { Args({ "--port", "/dev/ttyS0" }), "no command given" },
        { Args({ "frobnicate" }), "unknown command 'frobnicate'" },
        { Args({ "--verbose", "search" }), "unknown option '--verbose'" },
        { Args({ "search", "--yes" }), "unknown option '--yes' for search" },
        { Args({ "pull", "--json", "x" }), "unknown option '--json' for pull" },
        { Args({ "search", "a", "b" }), "too many arguments for search: usage: vorlo-frim-cli search [--json | --raw] [TEXT]" },
        { Args({ "pull" }), "too few arguments for pull: usage: vorlo-frim-cli pull [--name PATTERN] [TEXT] DIR" },
        { Args({ "pull", "--name" }), "--name needs a value" },
        { Args({ "pull", "--name", "../{title}", "d" }), "--name: " },
        { Args({ "pull", "--name", "{title}.{ext}/x", "d" }), "--name: " },
        { Args({ "pull", "a", "b", "c" }), "too many arguments for pull" },
        { Args({ "get" }), "too few arguments for get" },
        { Args({ "get", "" }), "get needs the path of a file on the player" },
        { Args({ "get", "/drive0/fids/" }), "get needs the path of a file on the player" },
        { Args({ "get", "/p", "-o" }), "-o needs a value" },
        { Args({ "get", "/p", "-o", "" }), "-o needs a file" },
        { Args({ "pull", "x", "" }), "pull needs a folder" },
        { Args({ "config" }), "config needs get or set" },
        { Args({ "config", "put", "x" }), "unknown command 'config put'" },
        { Args({ "config", "set" }), "too few arguments for config set" },
        { Args({ "config", "get", "a", "b" }), "too many arguments for config get" },
        { Args({ "usb" }), "usb needs list or register" },
        { Args({ "usb", "list", "x" }), "too many arguments for usb list" },
        { Args({ "usb", "register" }), "too few arguments for usb register" },
        { Args({ "--port" }), "--port needs a value" },
        { Args({ "--port=", "search" }), "--port needs a device" },
        { Args({ "--usb", "", "search" }), "--usb needs a device" },
        { Args({ "search", "--port", "/dev/ttyS0" }), "--port must come before the command" },
        { Args({ "pull", "--usb=/dev/vorlo", "d" }), "--usb must come before the command" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TCliParse parse = ParseCliArguments(c.Args);
        // A row that is wrongly accepted fails here too, as an empty error does not start with the
        // expected words.
        EXPECT_TRUE(parse.Error.startsWith(QString::fromUtf8(c.Error))) << parse.Error.toStdString();
    }
}

TEST(CliExitStatus, SignalsEndAsAShellReportsThem)
{
    // Shells report a program ended by a signal as 128 plus its number: 128 + 2 is 130 for SIGINT,
    // 128 + 15 is 143 for SIGTERM.
    EXPECT_EQ(ExitStatusForSignal(SIGINT), 130);
    EXPECT_EQ(ExitStatusForSignal(SIGTERM), 143);
    // The numbers are written out because scripts test for them; changing a constant has to fail
    // here.
    EXPECT_EQ(kExitOk, 0);
    EXPECT_EQ(kExitFailed, 1);
    EXPECT_EQ(kExitUsage, 2);
    EXPECT_EQ(kExitDiskStopped, 3);
}

TEST(CliHelp, NamesEveryCommandOptionAndExitStatus)
{
    const QString help = CliHelpText();
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: vorlo-frim-cli ")));
    // Parts are looked for anywhere in the text, so their order is free. The one for status 3
    // holds a line break and two spaces, so wrapping that sentence elsewhere in the help breaks
    // the test.
    for (const char* part : { "search [--json | --raw] [TEXT]", "catalog [--json | --tsv] [--cached]", "get PATH [-o FILE]", "pull [--name PATTERN] [TEXT] DIR", "config get [FILE]",
                              "config set FILE [--yes]", "usb list", "usb register DEVICE", "--port DEVICE",
                              "--usb DEVICE", "-h, --help", "-v, --version", "Exit status:", "130 or 143",
                              "3 pull or get\n  was stopped by the local disk",
                              "VORLO_FRIM_REGISTRY_DIR", "Examples:" })
        EXPECT_TRUE(help.contains(QLatin1String(part))) << part;
    // The version is joined to the name at compile time, so VORLO_VERSION has to be a string
    // literal.
    EXPECT_EQ(CliVersionText(), QStringLiteral("vorlo-frim-cli " VORLO_VERSION));
}

} // namespace
