#pragma once
// A scripted player for the window tests of the search and the size query.
// It sits on the master end of the console's pty, reads every line the window
// types, answers with the echo, the command's console output and the prompt,
// and sends the command's /dev/usb output to the window: by a direct call of
// VorloUSBDataReceived, or through the master end of the USB device's pty and
// the real reader thread.

#include "app/frmVorloUSBTestUnit.h"
#include "scriptedconsole.h"
#include "support/scripteddialogs.h"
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
    TScriptedPlayer(PtyPair& console, TfrmVorloUSBTest& window);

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

// A window with both links up and command mode on, talking to a scripted
// player: the console on one pty, the USB device on another (registered in a
// fresh registry folder), every box answered by ScriptedDialogs.
// A window with both links up on ptys (the USB pty registered in a throwaway
// registry folder) and command mode ticked; the players of the search and the
// download tests sit on top of it.
struct TLinkedWindow {
    TLinkedWindow();
    ~TLinkedWindow();
    // Both links came up.
    bool Ok() const;

    ScopedRegistryDir Registry;
    PtyPair Console;
    PtyPair Usb;
    ScriptedDialogs Dialogs;
    TfrmVorloUSBTest Window;
};

struct TConnectedWindow : TLinkedWindow {
    TScriptedPlayer Player { Console, Window };
};

} // namespace vorlo::test
