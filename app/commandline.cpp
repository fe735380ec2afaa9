// --help and --version of vorlo-frim; see commandline.h.

#include "app/commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#ifndef VORLO_VERSION
#error "VORLO_VERSION must be defined by the build (the project's version)"
#endif

namespace {

const QString ProgramName = QStringLiteral("vorlo-frim");

const QCommandLineOption HelpOption({ QStringLiteral("h"), QStringLiteral("help") },
                                    QStringLiteral("Show this help and exit."));
const QCommandLineOption VersionOption({ QStringLiteral("v"), QStringLiteral("version") },
                                       QStringLiteral("Show the version and exit."));

void DescribeOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "vorlo USB Frim: a desktop tool for a vorlo music player. It connects to the\n"
        "player over its serial console and its USB link, searches the player's library\n"
        "by title, downloads files, and edits the player's config.ini.\n"
        "\n"
        "Settings are kept in $VORLO_FRIM_REGISTRY_DIR, else $XDG_CONFIG_HOME/vorlo-frim,\n"
        "else ~/.config/vorlo-frim (HKEY_CURRENT_USER.reg and HKEY_LOCAL_MACHINE.reg).\n"
        "Qt's own options, such as -platform offscreen or -style Fusion, are accepted;\n"
        "other arguments are ignored."));
    // One dash with a word is a long option, as Qt's own options are written:
    // "-reverse" must not read as -r -e -v ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(HelpOption);
    parser.addOption(VersionOption);
}

} // namespace

QString VersionText()
{
    return ProgramName + QLatin1Char(' ') + QStringLiteral(VORLO_VERSION);
}

QString HelpText()
{
    // The parser names the program after the running application: a core
    // application, which needs no display, with a fixed name, so the help
    // (and the man page made from it) reads the same wherever the program lies.
    int argc = 1;
    QByteArray name = ProgramName.toLocal8Bit();
    char* argv[] = { name.data(), nullptr };
    const bool own = QCoreApplication::instance() == nullptr;
    std::optional<QCoreApplication> core;
    if (own)
        core.emplace(argc, argv);
    QCommandLineParser parser;
    DescribeOptions(parser);
    return parser.helpText();
}

std::optional<TCommandLineAnswer> InfoOptionAnswer(const QStringList& Arguments)
{
    QCommandLineParser parser;
    DescribeOptions(parser);
    // Qt's options and anything else are unknown to this parser: not an error here.
    (void)parser.parse(Arguments);
    if (parser.isSet(HelpOption))
        return TCommandLineAnswer { HelpText(), 0 };
    if (parser.isSet(VersionOption))
        return TCommandLineAnswer { VersionText() + QLatin1Char('\n'), 0 };
    return std::nullopt;
}
