#pragma once
// Shared set-up of the end-to-end tests: a throwaway registry folder, scripted
// dialogs, a player started from an image, and the real window shown offscreen.

#include "app/frmVorloUSBTestUnit.h"
#include "player.h"
#include "support/scripteddialogs.h"
#include "support/support.h"

#include "platform/comport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

namespace vorlo::test {

// A file's bytes: every byte value, then bytes from a seeded generator, so
// no two files and no two stretches of one look alike.
inline QByteArray BinaryContent(qsizetype size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(i < 256 ? i : int(random.bounded(256)));
    return out;
}

// Clicks a control as a user would: it must be visible and enabled.
inline void UserClick(QAbstractButton* button)
{
    ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString() << " is not visible";
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString() << " is not enabled";
    button->click();
}

inline QString ConsoleLog(const TfrmVorloUSBTest& w)
{
    QCoreApplication::processEvents();
    return w.memSerialDebug->toPlainText();
}

// The player as a run of the tool left it, asked on its console: whether
// its application runs again (a typed command is not run), and whether its
// disks take a write.
struct PlayerState {
    bool ApplicationRuns = false;
    bool MainDiskWritable = true;
    bool DrivesWritable = true;
    QByteArray Console;
};

inline PlayerState ProbePlayer(const Player& player)
{
    PlayerState state;
    ConsoleProbe console(player.consolePath());
    if (!console.ok())
        return state;
    const QByteArray prompt = "vorlo:/vorlo/bin#";
    // The word comes out joined only where a shell runs the line.
    console.Type("echo \"shell\"\"-runs\"");
    state.Console = console.ReadUntil("shell-runs", 1500);
    state.ApplicationRuns = !state.Console.contains("shell-runs");
    if (state.ApplicationRuns) {
        console.Type("q");
        state.Console += console.ReadUntil(prompt, 10000);
    }
    console.Type("echo probe > /vorlo/var/frim-probe");
    state.Console += console.ReadUntil(prompt, 10000);
    console.Type("echo probe > /drive0/fids/frim-probe");
    state.Console += console.ReadUntil(prompt, 10000);
    state.MainDiskWritable = QFileInfo::exists(player.root() + QStringLiteral("/vorlo/var/frim-probe"));
    state.DrivesWritable = QFileInfo::exists(player.root() + QStringLiteral("/drive0/fids/frim-probe"));
    console.Type("exit");
    state.Console += console.ReadUntil("starting player", 10000);
    return state;
}

class EndToEnd : public ::testing::Test {
protected:
    ScopedRegistryDir registry;
    ScriptedDialogs dialogs;
    PlayerImage image;
    std::unique_ptr<Player> player;
    std::unique_ptr<TfrmVorloUSBTest> window;

    // Starts the player on the image and opens the window, pointed at the
    // player's console.
    void StartPlayerAndWindow(const QStringList& playerArgs = {})
    {
        player = std::make_unique<Player>(image, registry.path(), playerArgs);
        ASSERT_TRUE(player->started()) << player->error().toStdString();
        // No port settings stored yet: the start-up says so once.
        dialogs.AllowUnexpectedBoxes = true;
        window = std::make_unique<TfrmVorloUSBTest>();
        window->show();
        dialogs.AllowUnexpectedBoxes = false;
        dialogs.Boxes.clear();
        window->ComPort->Port = player->consolePath();
        window->edtSerialTimeout->setText(QStringLiteral("20"));
    }

    void TearDown() override
    {
        if (window) {
            dialogs.AllowUnexpectedBoxes = true;
            window->close();
            window.reset();
        }
        if (player)
            player->stop();
    }

    void SimpleConnect()
    {
        UserClick(window->btnSimpleConnect);
        ASSERT_TRUE(window->chkCommandMode->isChecked());
        ASSERT_EQ(window->PageControl->currentWidget(), window->tabFileList);
    }
};

} // namespace vorlo::test
