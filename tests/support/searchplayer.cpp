// The scripted player of the search and size tests, and the linked session it sits on.

#include "support/searchplayer.h"

#include "platform/bytes.h"
#include "platform/comport.h"
#include "support/sessionaccess.h"
#include "usb/comVorloUSB.h"

#include <algorithm>

namespace vorlo::test {

// Splits at spaces as a shell would, but knows only double quotes: a single quote, or a backslash
// outside quotes, is an ordinary character. The line ls -lQ "/a b/1" gives three words, the last
// one /a b/1.
QList<QByteArray> ShellWords(const QByteArray& line)
{
    QList<QByteArray> words;
    QByteArray word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes a backslash is dropped only before a backslash, a double quote, a
            // dollar sign or a backquote: \$ becomes $, while \n stays as two characters.
            if (c == '\\' && i + 1 < line.size() && QByteArray("\\\"$`").contains(line[i + 1]))
                word.append(line[++i]);
            else if (c == '"')
                quoted = false;
            else
                word.append(c);
        } else if (c == '"') {
            quoted = true;
            // Marks the word as begun even if nothing stands between the quotes, so "" yields an
            // empty word instead of vanishing.
            inWord = true;
        } else if (c == ' ') {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else {
            word.append(c);
            inWord = true;
        }
    }
    // The last word has no space after it to end it; a quote left open ends here too.
    if (inWord)
        words.append(word);
    return words;
}

TScriptedPlayer::TScriptedPlayer(PtyPair& console, TVorloSession& session, const TScriptedView& view)
    : TScriptedConsole(console, session, view)
{
}

QList<QByteArray> TScriptedPlayer::Lines() const
{
    QList<QByteArray> lines;
    for (const TTyped& typed : Typed)
        lines.append(typed.Line);
    return lines;
}

void TScriptedPlayer::Run(const QByteArray& typed)
{
    // Keeps the line uncut, with the status bar as it stood when the line arrived, so a test can
    // see what was really typed even beyond kCanonicalLine.
    Typed.append({ typed, FView.Action, FView.Detail });
    // What a real console would pass on to the shell.
    const QByteArray line = typed.left(kCanonicalLine);
    QList<QByteArray> words = ShellWords(line);
    bool toUsb = false;
    // The redirection counts only as the last two words, with spaces around the ">". From echo hi
    // > /dev/usb the words echo and hi remain. A line whose end was cut off loses its redirection,
    // and its output then goes to the console.
    if (words.size() >= 2 && words[words.size() - 2] == ">" && words.last() == "/dev/usb") {
        toUsb = true;
        words.resize(words.size() - 2);
    }
    QByteArray console;
    QByteArray output;
    if (words.isEmpty()) {
    } else if (words[0] == "exit") {
        // The shell is gone after exit, so no prompt follows; Answer, which would add one, is
        // passed over.
        FConsole.write(line + "\r\n" + StartingText);
        return;
    } else if (words[0] == "echo") {
        output = words.mid(1).join(' ') + '\n';
    } else if (words[0] == "grep" && words.size() >= 4 && words[1] == "-i") {
        output = Grep(words, console);
    } else if (words[0] == "ls" && words.size() >= 3 && words[1] == "-lQ") {
        output = List(words, console);
    } else {
        console += "sh: " + words[0] + ": not found\r\n";
    }
    if (!toUsb) {
        // On the console each line feed becomes CR LF, as a terminal shows it; output sent to USB
        // keeps its bare line feeds. Error messages go to the console in either case.
        console += QByteArray(output).replace("\n", "\r\n");
        output.clear();
    }

    // The echo of the line comes first, and it is the cut line, not the one recorded in Typed.
    Answer(line + "\r\n" + console, output);
}

QByteArray TScriptedPlayer::Grep(const QList<QByteArray>& words, QByteArray& console) const
{
    // Each operand a "<dir>/*1" pattern or one file; the pattern is matched
    // as plain text, case ignored.
    const QByteArray pattern = AnsiLower(words[2]);
    QByteArray output;
    for (const QByteArray& operand : words.mid(3)) {
        const bool glob = operand.endsWith("/*1");
        const QByteArray dir = operand.left(operand.lastIndexOf('/') + 1);
        bool any = false;
        for (const auto& [path, content] : TagFiles) {
            const bool named = glob ? path.startsWith(dir) && path.endsWith('1') && path.indexOf('/', dir.size()) < 0
                                    : path == operand;
            if (!named)
                continue;
            any = true;
            if (AnsiLower(content).contains(pattern))
                output += path + ':' + content + '\n';
        }
        // Said only when no file has the name. A file that exists but lacks the pattern adds
        // nothing to either output.
        if (!any)
            console += "grep: " + operand + ": No such file or directory\r\n";
    }
    return output;
}

QByteArray TScriptedPlayer::List(const QList<QByteArray>& words, QByteArray& console) const
{
    QList<QByteArray> paths = words.mid(2);
    // ls lists its operands sorted by name, so the order of the output need not be the order
    // typed.
    std::sort(paths.begin(), paths.end());
    QByteArray output;
    for (const QByteArray& path : paths) {
        const auto file = Files.find(path);
        if (file == Files.end()) {
            console += "ls: " + path + ": No such file or directory\r\n";
            // A missing file costs only its own line; the rest are still listed.
            continue;
        }
        // The size is padded to eight places, so 1234 gets four spaces before it; a longer number
        // is not cut. The path is put in quotes without escaping anything inside it.
        output += "-rw-r--r--    1 root     root     " + QByteArray::number(file->second).rightJustified(8, ' ')
            + " Jan  1  1970 \"" + path + "\"\n";
    }
    return output;
}

TLinkedSession::TLinkedSession()
{
    // Has to come before ConnectUSB, which is given no path of its own.
    Registry.writePlayerUsb(Usb.slavePath());
    Session.ComPort->Port = Console.slavePath();
    Session.ComPort->SetConnected(true);
    Session.ConnectUSB();
    // Command mode as the player's shell has it; nothing is typed for it.
    TVorloSessionAccess::commandMode(Session) = true;
    // Down from the view's default of 30, so a test whose reply never comes finds out sooner.
    View.SerialTimeout = QStringLiteral("5");
}

TLinkedSession::~TLinkedSession()
{
    // Either link may be down already, because it never came up or the test dropped it, so each is
    // closed only if connected.
    if (Session.VorloUSB->Connected())
        Session.VorloUSB->Disconnect();
    if (Session.ComPort->Connected())
        Session.ComPort->SetConnected(false);
}

bool TLinkedSession::Ok() const
{
    // The constructor reports no failure itself, so a test should ask this before it relies on the
    // links.
    return Session.VorloUSB->Connected() && Session.ComPort->Connected();
}

} // namespace vorlo::test
