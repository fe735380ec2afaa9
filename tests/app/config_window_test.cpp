// Get Config in the window against a scripted player: the fetched file is
// read from its first line, whatever the editor showed before.

#include "session/session.h"
#include "support/linkedwindow.h"
#include "support/transferplayer.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

TEST(ConfigWindow, GetConfigLeavesTheEditorAtItsFirstLine)
{
    vorlo::test::TLinkedWindow f;
    ASSERT_TRUE(f.Ok());
    TfrmVorloUSBTest& w = f.Window;
    vorlo::test::TTransferPlayer player(f.Console, *w.Session, f.PlayerView);
    QByteArray config = "[player]\n";
    for (int i = 1; i <= 200; ++i)
        config += "setting" + QByteArray::number(i) + "=" + QByteArray::number(i * 7) + "\n";
    player.Files["/vorlo/var/config.ini"] = config;
    w.PageControl->setCurrentWidget(w.tabConfigIni);

    // The user had scrolled to the end of an earlier text and left the cursor there.
    QString earlier;
    for (int i = 0; i < 300; ++i)
        earlier += QStringLiteral("old line %1\n").arg(i);
    w.memConfigIni->setPlainText(earlier);
    w.memConfigIni->moveCursor(QTextCursor::End);
    w.memConfigIni->ensureCursorVisible();
    QCoreApplication::processEvents();
    ASSERT_GT(w.memConfigIni->verticalScrollBar()->value(), 0);

    ASSERT_TRUE(w.btnGetConfigIni->isVisible() && w.btnGetConfigIni->isEnabled());
    w.btnGetConfigIni->click();
    QCoreApplication::processEvents();

    ASSERT_EQ(w.memConfigIni->document()->blockCount(), 201);
    EXPECT_EQ(w.memConfigIni->document()->firstBlock().text(), QStringLiteral("[player]"));
    EXPECT_GT(w.memConfigIni->verticalScrollBar()->maximum(), 0) << "more lines than the editor shows";
    EXPECT_EQ(w.memConfigIni->verticalScrollBar()->value(), 0);
    EXPECT_EQ(w.memConfigIni->textCursor().position(), 0);
    EXPECT_EQ(w.memConfigIni->cursorForPosition(QPoint(0, 0)).blockNumber(), 0) << "the first line is the top one";
}

} // namespace
