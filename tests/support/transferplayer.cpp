/*
 * Plays the device's shell for the tests. Run takes each typed line, lets OnLine veto it, splits
 * it into words and strips a trailing redirection, then has Execute run the command against Files
 * and ReadWrite. Standard output goes to the USB side, a stored file or the console, while error
 * messages stay on the console. One Answer call then hands over the echo, console text and USB
 * bytes together.
 */
#include "support/transferplayer.h"

#include "support/searchplayer.h" // ShellWords

namespace vorlo::test {

namespace {

// Options of the player's echo: "-n" (no line feed), "-e", "-E", and their
// combinations, as a real shell's echo reads them.
bool IsEchoOption(const QByteArray& word)
{
    // A lone "-" is text to print, not an option.
    if (word.size() < 2 || word[0] != '-')
        return false;
    for (qsizetype i = 1; i < word.size(); ++i)
        if (word[i] != 'n' && word[i] != 'e' && word[i] != 'E')
            return false;
    return true;
}

} // namespace

TTransferPlayer::TTransferPlayer(PtyPair& console, TVorloSession& session, const TScriptedView& view)
    : TScriptedConsole(console, session, view)
{
    UsbBatch = 4095;
}

void TTransferPlayer::Run(const QByteArray& typed)
{
    // Recorded before OnLine is asked, so Lines also holds the lines it drops.
    Lines.append(typed);
    if (OnLine && !OnLine(typed))
        return;
    // Only the first kCanonicalLine bytes are run, but Lines, OnLine and the echo get the whole
    // text.
    const QByteArray line = typed.left(kCanonicalLine);
    QList<QByteArray> words = ShellWords(line);
    QByteArray redirect, target;
    // The operator must be the second-last word with a command before it: "echo a > f" leaves
    // "echo a" to run.
    if (words.size() >= 3 && (words[words.size() - 2] == ">" || words[words.size() - 2] == ">>")) {
        redirect = words[words.size() - 2];
        target = words.last();
        words.resize(words.size() - 2);
    }
    QByteArray console;
    // The command runs before the target is checked, so a refused redirection still has the
    // command's other effects.
    QByteArray output = Execute(words, console);
    QByteArray usb;
    if (target == "/dev/usb") {
        usb = output;
    } else if (!target.isEmpty()) {
        // Writing to /dev/usb, handled above, needs no writable mount.
        if (!ReadWrite)
            console += "sh: can't create " + target + ": Read-only file system\r\n";
        else if (redirect == ">>")
            Files[target] += output;
        else
            Files[target] = output;
    } else {
        console += QByteArray(output).replace("\n", "\r\n");
    }

    Answer(typed + "\r\n" + console, usb);
}

QByteArray TTransferPlayer::Execute(const QList<QByteArray>& words, QByteArray& Console)
{
    if (words.isEmpty())
        return {};
    const QByteArray& command = words[0];
    const auto missing = [&](const QByteArray& path) {
        Console += command + ": " + path + ": No such file or directory\r\n";
    };
    const auto readOnly = [&] {
        Console += command + ": Read-only file system\r\n";
    };
    if (command == "echo") {
        qsizetype first = 1;
        bool lineFeed = true;
        // Options end at the first other word: "echo -n a -n" gives "a -n" without a line feed.
        // "-e" is accepted but no escapes are expanded.
        while (first < words.size() && IsEchoOption(words[first])) {
            if (words[first].contains('n'))
                lineFeed = false;
            ++first;
        }
        return words.mid(first).join(' ') + (lineFeed ? "\n" : "");
    }
    if (command == "cat" && words.size() == 2) {
        const auto file = Files.find(words[1]);
        if (file == Files.end()) {
            missing(words[1]);
            return {};
        }
        return file->second;
    }
    if (command == "rm" && words.size() == 2) {
        if (!ReadWrite)
            readOnly();
        else if (Files.erase(words[1]) == 0)
            missing(words[1]);
        return {};
    }
    if ((command == "cp" || command == "mv") && words.size() == 3) {
        const auto file = Files.find(words[1]);
        if (!ReadWrite) {
            readOnly();
        } else if (file == Files.end()) {
            missing(words[1]);
        } else {
            // Copied first because erase invalidates the iterator. Storing after the erase also
            // lets a file moved onto itself survive.
            const QByteArray content = file->second;
            if (command == "mv")
                Files.erase(file);
            Files[words[2]] = content;
        }
        return {};
    }
    if (command == "exit") {
        Console += "starting player\r\n";
        return {};
    }
    if (command == "rw" || command == "rwm") {
        ReadWrite = true;
        return {};
    }
    if (command == "ro" || command == "rom") {
        ReadWrite = false;
        return {};
    }
    // Known commands with the wrong number of words, such as "cat" alone, end here too.
    Console += "sh: " + command + ": not found\r\n";
    return {};
}

} // namespace vorlo::test
