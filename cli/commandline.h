#pragma once
// The arguments of vorlo-frim-cli, its --help and --version, and its exit
// statuses: plain functions, no terminal and no player needed.

#include <QByteArray>
#include <QList>
#include <QString>

namespace vorlo::cli {

// What the program ended with.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1; // an operation failed, or the player could not be reached
inline constexpr int kExitUsage = 2;  // the arguments ask for nothing the program can do
// pull, get: the local disk or folder stopped the download (full, read-only,
// failing, gone), once the player had been left sound.
inline constexpr int kExitDiskStopped = 3;
// A run stopped by a signal ends as a shell reports one: 128 + its number
// (130 for SIGINT, 143 for SIGTERM), once the player has been left sound.
int ExitStatusForSignal(int Signal);

enum class TCliAction {
    caHelp,
    caVersion,
    caSearch,    // search [--json | --raw] [TEXT]
    caCatalog,   // catalog [--json | --tsv] [--cached]
    caGet,       // get PATH [-o FILE]
    caPull,      // pull [--force] [--name PATTERN] [TEXT] DIR
    caConfigGet, // config get [FILE]
    caConfigSet, // config set FILE [--yes]
    caUsbList,   // usb list
    caUsbRegister, // usb register DEVICE
};

// One run's command. Texts that go to the player are the arguments' bytes
// as given (a search's TEXT is read as a person typed it and looked for in
// each form a title can have, SearchCommands); local paths are read as UTF-8.
struct TCliCommand {
    TCliAction Action = TCliAction::caHelp;
    // --port DEVICE: the serial console for this run instead of the stored one.
    QString Port;
    // --usb DEVICE: the USB link's device node for this run instead of the registered one.
    QString Usb;
    // search and pull: the text the titles begin with (empty: every item).
    QByteArray Text;
    // pull: a TEXT was given; without one a pull fetches every catalogue entry.
    bool HasText = false;
    // pull --name: the name pattern of the local files; empty: the default names.
    QString NamePattern;
    // get: the file on the player, as search prints it.
    QByteArray PlayerPath;
    // get -o FILE, config get FILE, config set FILE, pull's DIR, usb register's DEVICE.
    QString Local;
    bool Json = false; // search --json, catalog --json
    bool Raw = false;  // search --raw: the player's bytes as they are
    bool Tsv = false;  // catalog --tsv
    bool Cached = false; // catalog --cached: the saved catalogue, the player untouched
    bool Yes = false;  // config set --yes
    bool Force = false; // pull --force: also when the files do not fit on the folder's disk
};

// A command, or what is wrong with the arguments (for standard error, with
// the usage hint behind it).
struct TCliParse {
    TCliCommand Command;
    QString Error; // empty: Command holds what to do
};

// Arguments holds argv without the program's name. --help and --version win
// wherever they stand before a "--"; "--" ends the options, so a TEXT may
// begin with a dash.
TCliParse ParseCliArguments(const QList<QByteArray>& Arguments);

// "vorlo-frim-cli 0.1.0"
QString CliVersionText();
// The usage, every command and option, the exit statuses, the settings and
// examples: what --help prints and the man page is made from.
QString CliHelpText();
// The line that follows a usage error: "Try 'vorlo-frim-cli --help' for more information."
QString CliUsageHint();

// A device argument as a path (DevicePathFromUserText): on Linux a bare name
// such as "ttyUSB0" is a node in /dev; a relative path is taken from the
// current folder.
QString DevicePathArgument(const QString& Argument);

} // namespace vorlo::cli
