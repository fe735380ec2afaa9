/*
 * Plays the device at the far end of the console's pty, so that the window can be tested without
 * hardware. Bytes from the pty are gathered and cut at carriage returns; a line is then recorded,
 * offered to the test's hook, run against the in-memory files, and answered with echo, messages
 * and prompt. Output redirected to /dev/usb skips the pty and is handed to the window's receive
 * method in pieces. The player is driven by the event loop, so a test must let events run to get
 * an answer.
 */
#include "download_player.h"

#include "search_player.h" // ShellWords

#include "platform/comport.h"
#include "usb/comVorloUSB.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

namespace vorlo::test {

namespace {

// A console in canonical mode keeps this much of a typed line.
constexpr qsizetype kCanonicalLine = 4095;

// Options of the player's echo: "-n" (no line feed), "-e", "-E", and their
// combinations, as a real shell's echo reads them.
bool IsEchoOption(const QByteArray& word)
{
    if (word.size() < 2 || word[0] != '-')
        return false;
    for (qsizetype i = 1; i < word.size(); ++i)
        if (word[i] != 'n' && word[i] != 'e' && word[i] != 'E')
            return false;
    return true;
}

} // namespace

TTransferPlayer::TTransferPlayer(PtyPair& console, TfrmVorloUSBTest& window)
    : FConsole(console)
    , FWindow(window)
{
    FNotifier = new QSocketNotifier(console.master(), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Readable(); });
}

TTransferPlayer::~TTransferPlayer() = default;

void TTransferPlayer::Hangup()
{
    // The notifier goes before the descriptor it watches is closed. The null pointer then makes
    // Readable return at once.
    delete FNotifier;
    FNotifier = nullptr;
    FConsole.closeMaster();
}

void TTransferPlayer::Readable()
{
    if (!FNotifier)
        return;
    char buffer[8192];
    for (;;) {
        // The loop ends when read has nothing more, which needs a non-blocking master end; a
        // blocking one would stop the test here.
        const ssize_t n = ::read(FConsole.master(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        FPending.append(buffer, n);
    }
    // Handing output to the window lets events run; lines that come in
    // meanwhile wait their turn, as they would in the player's shell.
    if (FBusy)
        return;
    FBusy = true;
    qsizetype end;
    while ((end = FPending.indexOf('\r')) >= 0) {
        const QByteArray line = FPending.left(end);
        // The line leaves FPending before it runs, because Run can let Readable append to the same
        // buffer. The search then starts afresh and finds those lines too.
        FPending.remove(0, end + 1);
        Run(line);
    }
    FBusy = false;
}

void TTransferPlayer::Run(const QByteArray& typed)
{
    // Recorded before the hook is asked, so Lines also holds the lines that the hook drops.
    Lines.append(typed);
    if (OnLine && !OnLine(typed))
        return;
    // What runs is cut at the console's limit, while the echo below gives the typed line back
    // whole.
    const QByteArray line = typed.left(kCanonicalLine);
    QList<QByteArray> words = ShellWords(line);
    QByteArray redirect, target;
    if (words.size() >= 3 && (words[words.size() - 2] == ">" || words[words.size() - 2] == ">>")) {
        redirect = words[words.size() - 2];
        target = words.last();
        words.resize(words.size() - 2);
    }
    QByteArray console;
    QByteArray output = Execute(words, console);
    QByteArray usb;
    if (target == "/dev/usb") {
        usb = output;
    } else if (!target.isEmpty()) {
        if (!ReadWrite)
            console += "sh: can't create " + target + ": Read-only file system\r\n";
        else if (redirect == ">>")
            Files[target] += output;
        else
            Files[target] = output;
    } else {
        console += QByteArray(output).replace("\n", "\r\n");
    }

    const QByteArray echo = typed + "\r\n";
    if (!UsbAfterPrompt) {
        // The hook in DeliverUsb is called here even for a command without USB output, with empty
        // bytes.
        DeliverUsb(usb);
        FConsole.write(echo + console + Prompt);
        return;
    }
    FConsole.write(echo + console + Prompt);
    // The player is the timer's context, so output still waiting is dropped when the player is
    // destroyed.
    if (!usb.isEmpty())
        QTimer::singleShot(UsbDelayMs, this, [this, usb] { DeliverUsb(usb); });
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
            // Copied first, since erasing the entry ends the life of what the iterator points at.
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
    Console += "sh: " + command + ": not found\r\n";
    return {};
}

void TTransferPlayer::DeliverUsb(QByteArray bytes)
{
    if (OnUsb)
        OnUsb(bytes);
    // With 5000 bytes and a batch of 4095 the window gets 4095 and then 905. The batch size must
    // be above zero, or the loop would not end.
    for (qsizetype at = 0; at < bytes.size(); at += UsbBatch)
        FWindow.VorloUSBDataReceived(bytes.mid(at, UsbBatch));
}

} // namespace vorlo::test
