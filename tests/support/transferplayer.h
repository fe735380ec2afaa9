#pragma once
// A scripted player for the tests of the download and of config.ini. It
// reads every line the session types on the console's pty, runs it against a
// small file store (echo with > and >>, cat, rm, cp, mv, the mount commands),
// answers with the echo and the prompt, and hands the /dev/usb output to the
// session in batches, as the USB reader would.

#include "support/searchplayer.h"
#include "support/support.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>
#include <ostream>
#include <map>

// Readable texts in the failures of the download and config tests.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace vorlo::test {

class TTransferPlayer : public TScriptedConsole {
public:
    TTransferPlayer(PtyPair& console, TVorloSession& session, const TScriptedView& view);

    std::map<QByteArray, QByteArray> Files;
    bool ReadWrite = false; // rw/rwm ... ro/rom

    // Called with every typed line before it runs; returning false drops it
    // (no echo, no prompt, no output), as a player that has gone quiet would.
    std::function<bool(const QByteArray& line)> OnLine;

    QList<QByteArray> Lines; // every line typed, in order

private:
    void Run(const QByteArray& typed) override;
    // Runs one command; returns its standard output, console messages in Console.
    QByteArray Execute(const QList<QByteArray>& words, QByteArray& Console);
};

// A session with both links up and command mode on, and the player above on
// the console.
struct TTransferSession : TLinkedSession {
    TTransferPlayer Player { Console, Session, View };
};

} // namespace vorlo::test
