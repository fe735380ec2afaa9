#pragma once
// A scripted player for the tests of the search and the size query. It sits
// on the master end of the console's pty, reads every line the session types,
// answers with the echo, the command's console output and the prompt, and
// sends the command's /dev/usb output to the session: by a direct call of
// VorloUSBDataReceived, or through the master end of the USB device's pty and
// the real reader thread.

#include "session/session.h"
#include "support/scriptedconsole.h"
#include "support/scriptedview.h"
#include "support/support.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <ostream>

// Byte strings show as text in test failures.
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}

namespace vorlo::test {

// The words of a command line as the player's shell reads them: blanks
// separate words outside double quotes; inside them a backslash before
// \ " $ ` stands for that character.
QList<QByteArray> ShellWords(const QByteArray& line);

class TScriptedPlayer : public TScriptedConsole {
public:
    TScriptedPlayer(PtyPair& console, TVorloSession& session, const TScriptedView& view);

    // Tag files ("/drive0/fids/1231") and their one line ("title=Blue").
    std::map<QByteArray, QByteArray> TagFiles;
    // Audio files ("/drive0/fids/1230") and their sizes.
    std::map<QByteArray, qint64> Files;
    // What "exit" prints: the player application starting again.
    QByteArray StartingText = "starting player\r\n";

    struct TTyped {
        QByteArray Line;
        QString Action; // the status bar when the line came in
        QString Detail;
    };
    QList<TTyped> Typed;
    QList<QByteArray> Lines() const;

private:
    void Run(const QByteArray& typed) override;
    QByteArray Grep(const QList<QByteArray>& words, QByteArray& console) const;
    QByteArray List(const QList<QByteArray>& words, QByteArray& console) const;
};


// A session with both links up on ptys (the USB pty registered in a throwaway
// registry folder) and command mode on; the players of the search and the
// transfer tests sit on top of it. A reply that never comes asks the
// still-waiting question after five seconds, which fails the test.
struct TLinkedSession {
    TLinkedSession();
    ~TLinkedSession();
    // Both links came up.
    bool Ok() const;

    ScopedRegistryDir Registry;
    PtyPair Console;
    PtyPair Usb;
    TScriptedView View;
    TVorloSession Session { View };
};

struct TSearchSession : TLinkedSession {
    TScriptedPlayer Player { Console, Session, View };
};

} // namespace vorlo::test
