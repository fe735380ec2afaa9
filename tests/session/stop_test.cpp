// Every way an operation can end early, in every wait of every operation:
// the user's Cancel, the console cut, the USB link lost, the window closing.
// Each ends with the player sound (a running cat drained, the disks read-only
// again when they had been made writable), nothing else typed, and a status
// that says what happened instead of a running operation's text.

#include "operations/transfer.h"
#include "platform/comport.h"
#include "session/filelistmodel.h"
#include "support/sessionaccess.h"
#include "support/transferplayer.h"
#include "usb/comVorloUSB.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using A = TVorloSessionAccess;
using vorlo::test::TLinkedSession;
using vorlo::test::TScriptedConsole;
using vorlo::test::TScriptedPlayer;
using vorlo::test::TTransferPlayer;
using vorlo::test::waitUntil;

// One session with both links up and a player that answers every command of
// one operation: the search player for the search and the size query, the
// transfer player for the download and config.ini.
struct TStopFixture {
    explicit TStopFixture(bool transfer)
    {
        if (transfer) {
            auto player = std::make_unique<TTransferPlayer>(Link.Console, Link.Session, Link.View);
            player->Files = { { "/drive0/fids/1230", QByteArray(5000, 'a') },
                              { "/vorlo/var/config.ini", "[player]\nvolume=5\n" } };
            Transfer = player.get();
            Player = std::move(player);
        } else {
            auto player = std::make_unique<TScriptedPlayer>(Link.Console, Link.Session, Link.View);
            player->TagFiles = { { "/drive0/fids/1231", "title=Blue Song" }, { "/drive1/fids/4561", "title=Blue Deep" } };
            player->Files = { { "/drive0/fids/1230", 4000 }, { "/drive1/fids/4560", 1000 } };
            Player = std::move(player);
        }
        Player->OnTyped = [this](int count, const QByteArray& line) {
            Typed.append(line);
            if (OnTyped)
                OnTyped(count, line);
        };
        Link.View.SaveAnswers = { Local.filePath(QStringLiteral("song.bin")) };
        Link.View.Editor = QStringLiteral("a=1\nb=2");
        Link.View.Answer = [](const vorlo::test::AskedBox& box) {
            return box.Text.startsWith(QStringLiteral("Are you sure")) ? TMsgButton::Yes : TMsgButton::Cancel;
        };
    }

    TLinkedSession Link;
    std::unique_ptr<TScriptedConsole> Player;
    TTransferPlayer* Transfer = nullptr;
    QTemporaryDir Local;
    QList<QByteArray> Typed;
    std::function<void(int, const QByteArray&)> OnTyped;
    TVorloSession& Session() { return Link.Session; }
    QString Status() const { return Link.View.Action + QStringLiteral(" | ") + Link.View.Detail; }
};

TFileEntry Listed(const QByteArray& path, const QByteArray& size)
{
    TFileEntry e;
    e.Fid = path.mid(path.lastIndexOf('/') + 1);
    e.Size = size;
    e.Title = e.WholeTitle = "Blue Song";
    e.Path = path;
    return e;
}

struct TOperation {
    const char* Name;
    bool Transfer;
    std::function<bool(TStopFixture&)> Start;
    // The status action of the step at each typed line (counted from 1).
    std::function<QString(int Line)> Action;
};

const TOperation kOperations[] = {
    { "search", false, [](TStopFixture& f) { return f.Session().Search("blue"); },
      [](int line) { return line <= 4 ? QStringLiteral("Searching") : QStringLiteral("Getting Sizes"); } },
    { "file sizes", false,
      [](TStopFixture& f) {
          f.Session().FileList->Add(Listed("/drive0/fids/1230", "TBA"));
          f.Session().FileList->Add(Listed("/drive0/fids/4560", "TBA"));
          return f.Session().GetFileSizes();
      },
      [](int) { return QStringLiteral("Getting Sizes"); } },
    { "download", true, [](TStopFixture& f) { return f.Session().GetSelected(Listed("/drive0/fids/1230", "5000")); },
      [](int) { return QStringLiteral("Downloading"); } },
    { "get config", true, [](TStopFixture& f) { return f.Session().GetConfigIni(); },
      [](int) { return QStringLiteral("Config ini"); } },
    { "set config", true, [](TStopFixture& f) { return f.Session().SetConfig(); },
      [](int) { return QStringLiteral("Config ini"); } },
};

// The lines an operation types when nothing stops it.
QList<QByteArray> WholeRun(const TOperation& op)
{
    TStopFixture f(op.Transfer);
    EXPECT_TRUE(f.Link.Ok());
    EXPECT_TRUE(op.Start(f));
    return f.Typed;
}

bool MadeWritable(const QList<QByteArray>& lines)
{
    return lines.contains("rw") || lines.contains("rwm");
}

// What must follow the lines typed up to a stop: "ro" and "rom" once the
// disks may have been made writable; nothing else.
QList<QByteArray> SoundEnd(const QList<QByteArray>& before)
{
    QList<QByteArray> lines = before;
    if (MadeWritable(before) && !before.endsWith("rom"))
        lines << "ro" << "rom";
    return lines;
}

class EveryOperation : public ::testing::TestWithParam<TOperation> {};

TEST_P(EveryOperation, CancelInEachPromptWaitStopsThereAndLeavesThePlayerSound)
{
    const TOperation& op = GetParam();
    const QList<QByteArray> whole = WholeRun(op);
    ASSERT_GE(whole.size(), 2);
    for (int k = 1; k <= whole.size(); ++k) {
        const QByteArray line = whole[k - 1];
        // The download's cat brings all of its bytes before its prompt: its
        // wait is the transfer's, cancelled in its own test below.
        if (line.startsWith("cat \"/drive0"))
            continue;
        SCOPED_TRACE(QStringLiteral("cancel after line %1: %2").arg(k).arg(QString::fromLatin1(line)).toStdString());
        TStopFixture f(op.Transfer);
        ASSERT_TRUE(f.Link.Ok());
        f.OnTyped = [&f, k](int count, const QByteArray&) {
            if (count == k)
                f.Session().Cancel();
        };
        ASSERT_TRUE(op.Start(f));
        EXPECT_FALSE(f.Session().Busy());
        EXPECT_EQ(A::mode(f.Session()), tmIdle);
        if (line == "ro" || line == "rom") {
            // The steps that leave the player sound are not cut short, and
            // config.ini was replaced before them.
            EXPECT_EQ(f.Typed, whole);
            EXPECT_EQ(f.Status(), QStringLiteral("Waiting for Command | config.ini replaced, old kept as config.ini.old"));
            continue;
        }
        EXPECT_EQ(f.Typed, SoundEnd(whole.mid(0, k)));
        EXPECT_EQ(f.Status(), op.Action(k) + QStringLiteral(" | Cancelled"));
        if (f.Transfer && MadeWritable(f.Typed)) {
            EXPECT_FALSE(f.Transfer->ReadWrite) << "the disks are read-only again";
        }
        // config.ini is whole, and new only when its replacement was typed.
        if (QString::fromLatin1(op.Name) == QStringLiteral("set config")) {
            const bool replaced = f.Typed.contains("cp /vorlo/var/config.ini.frim /vorlo/var/config.ini");
            EXPECT_EQ(f.Transfer->Files["/vorlo/var/config.ini"],
                      replaced ? QByteArray("a=1\nb=2\n") : QByteArray("[player]\nvolume=5\n"));
        }
    }
}

TEST(CancelledCommand, ItsLatePromptIsAwaitedBeforeThePlayerIsLeftSound)
{
    // Cancel comes while "rwm" runs, and its prompt comes late: taken for the
    // prompt of "ro", it would let "rom" be typed while "ro" still runs, and
    // the operation end before "rom" has.
    TStopFixture f(true);
    ASSERT_TRUE(f.Link.Ok());
    bool latePromptSent = false;
    bool latePromptBeforeRo = false;
    f.Transfer->OnLine = [&](const QByteArray& line) {
        if (line == "rwm") {
            f.Session().Cancel();
            QTimer::singleShot(300, &f.Link.Session, [&] {
                latePromptSent = true;
                f.Link.Console.write(f.Transfer->Prompt);
            });
            return false;
        }
        if (line == "ro")
            latePromptBeforeRo = latePromptSent;
        return true;
    };
    ASSERT_TRUE(f.Session().SetConfig());
    EXPECT_TRUE(latePromptBeforeRo) << "\"ro\" was typed while \"rwm\" still ran";
    EXPECT_EQ(f.Typed, (QList<QByteArray> { "rw", "rwm", "ro", "rom" })) << "the operation ends after \"rom\"";
    EXPECT_EQ(f.Status(), QStringLiteral("Config ini | Cancelled"));
}

TEST_P(EveryOperation, CancelWhileAReplysCommandRunsAwaitsItsPromptBeforeTypingOn)
{
    // Cancel comes while a command that sends a reply over USB still runs,
    // and its prompt comes late: the operation must not type on, nor end,
    // before that prompt, or it would pass for the next command's. The
    // replies' markers are echoed: every echo is such a command.
    const TOperation& op = GetParam();
    const QList<QByteArray> whole = WholeRun(op);
    ASSERT_TRUE(std::any_of(whole.begin(), whole.end(), [](const QByteArray& l) { return l.startsWith("echo \""); }));
    for (int k = 1; k <= whole.size(); ++k) {
        if (!whole[k - 1].startsWith("echo \""))
            continue;
        SCOPED_TRACE(QStringLiteral("cancel at line %1: %2").arg(k).arg(QString::fromLatin1(whole[k - 1])).toStdString());
        TStopFixture f(op.Transfer);
        ASSERT_TRUE(f.Link.Ok());
        QList<QByteArray> typedTooEarly;
        f.OnTyped = [&f, k, &typedTooEarly](int count, const QByteArray& line) {
            if (count == k) {
                f.Player->NextAnswerLateMs = 300;
                f.Session().Cancel();
            } else if (f.Player->LateAnswerPending()) {
                typedTooEarly.append(line);
            }
        };
        ASSERT_TRUE(op.Start(f));
        EXPECT_FALSE(f.Player->LateAnswerPending()) << "the operation ended while its command still ran";
        EXPECT_TRUE(typedTooEarly.isEmpty()) << "typed before the prompt: " << typedTooEarly.join(", ").toStdString();
        EXPECT_EQ(f.Typed, SoundEnd(whole.mid(0, k)));
        EXPECT_FALSE(f.Session().Busy());
        EXPECT_EQ(A::mode(f.Session()), tmIdle);
    }
}

TEST_P(EveryOperation, CancelWhileAReplyOverUsbIsAwaitedStopsThere)
{
    const TOperation& op = GetParam();
    const QList<QByteArray> whole = WholeRun(op);
    // The replies the operation waits for come after the prompt of the line
    // that asks for them: the size marker's echo, or a closing marker's echo.
    const int asks = int(std::find_if(whole.begin(), whole.end(),
                                      [](const QByteArray& l) {
                                          return l.startsWith("echo \"vorlofrim") || l.contains("Finished");
                                      })
                         - whole.begin())
        + 1;
    ASSERT_LE(asks, whole.size());
    TStopFixture f(op.Transfer);
    ASSERT_TRUE(f.Link.Ok());
    f.Player->UsbAfterPrompt = true;
    f.Player->UsbDelayMs = 20000;
    QElapsedTimer clock;
    f.OnTyped = [&f, asks, &clock](int count, const QByteArray&) {
        if (count == asks) {
            clock.start();
            QTimer::singleShot(300, &f.Link.Session, [&f] { f.Session().Cancel(); });
        }
    };
    ASSERT_TRUE(op.Start(f));
    EXPECT_LT(clock.elapsed(), 5000) << "Cancel ended the wait for the reply";
    EXPECT_EQ(f.Typed, SoundEnd(whole.mid(0, asks)));
    EXPECT_EQ(f.Status(), op.Action(asks) + QStringLiteral(" | Cancelled"));
    EXPECT_EQ(A::mode(f.Session()), tmIdle);
}

TEST_P(EveryOperation, ConsoleCutEndsItAtOnceWithoutARunningStatus)
{
    const TOperation& op = GetParam();
    TStopFixture f(op.Transfer);
    ASSERT_TRUE(f.Link.Ok());
    f.OnTyped = [&f](int count, const QByteArray&) {
        if (count == 1)
            f.Player->Hangup();
    };
    ASSERT_TRUE(op.Start(f));
    EXPECT_EQ(f.Typed.size(), 1);
    EXPECT_FALSE(f.Session().Busy());
    EXPECT_FALSE(f.Session().CommandMode()) << "the player's state is unknown: command mode is dropped";
    EXPECT_FALSE(f.Session().ComPort->Connected());
    const QString expected = op.Transfer && QString::fromLatin1(op.Name) == QStringLiteral("download")
        ? QStringLiteral("Downloading | Cancelled: serial port lost")
        : QStringLiteral("Serial port lost | Connect again");
    EXPECT_EQ(f.Status(), expected);
}

TEST_P(EveryOperation, UsbLostEndsItAfterThePromptWithoutARunningStatus)
{
    const TOperation& op = GetParam();
    TStopFixture f(op.Transfer);
    ASSERT_TRUE(f.Link.Ok());
    f.Player->UsbPty = &f.Link.Usb;
    // The link is lost while the first command runs, and the session has
    // heard of it before that command's prompt comes back.
    f.OnTyped = [&f](int count, const QByteArray&) {
        if (count != 1)
            return;
        f.Link.Usb.closeMaster();
        ASSERT_TRUE(waitUntil([&f] { return f.Session().UsbLinkLost(); }));
    };
    ASSERT_TRUE(op.Start(f));
    EXPECT_FALSE(f.Session().Busy());
    EXPECT_TRUE(f.Session().UsbLinkLost());
    // The operation stops after the prompt of the command that saw the loss:
    // only the steps that leave the player sound follow.
    ASSERT_FALSE(f.Typed.isEmpty());
    EXPECT_EQ(f.Typed, SoundEnd(f.Typed.mid(0, 1)));
    if (f.Transfer) {
        EXPECT_FALSE(f.Transfer->ReadWrite);
    }
    const QString status = f.Status();
    EXPECT_TRUE(status == QStringLiteral("USB link lost | Disconnect and connect again")
                || status == QStringLiteral("Downloading | Cancelled: USB link lost"))
        << status.toStdString();
}

TEST_P(EveryOperation, ClosingEndsItAtItsWaitThenTheCloseLeavesCommandMode)
{
    const TOperation& op = GetParam();
    TStopFixture f(op.Transfer);
    ASSERT_TRUE(f.Link.Ok());
    f.OnTyped = [&f](int count, const QByteArray&) {
        if (count == 2)
            f.Session().BeginClose();
    };
    ASSERT_TRUE(op.Start(f));
    EXPECT_EQ(f.Typed.size(), 2) << "the operation typed nothing after the close began";
    EXPECT_FALSE(f.Session().Busy());
    EXPECT_EQ(A::mode(f.Session()), tmClosing);
    f.Session().FinishClose();
    EXPECT_EQ(f.Typed.value(2), QByteArray("exit"));
    EXPECT_EQ(f.Typed.size(), 3) << "nothing is drained or remounted when the window closes";
    EXPECT_TRUE(f.Session().Closed());
    EXPECT_FALSE(f.Session().ComPort->Connected());
    EXPECT_FALSE(f.Session().VorloUSB->Connected());
}

TEST_P(EveryOperation, NoOtherOperationStartsWhileItRuns)
{
    const TOperation& op = GetParam();
    TStopFixture f(op.Transfer);
    ASSERT_TRUE(f.Link.Ok());
    QList<bool> started;
    f.OnTyped = [&f, &started](int count, const QByteArray&) {
        if (count != 1)
            return;
        TVorloSession& s = f.Session();
        TPullSummary summary;
        started = { s.Search("x"), s.GetFileSizes(), s.GetSelected(Listed("/drive0/fids/1230", "5000")),
                    s.GetConfigIni(), s.SetConfig(), s.SetCommandMode(false), s.SimpleConnect(), s.SimpleDisconnect(),
                    s.ConnectUSB(), s.ConnectSerial(), s.Pull({ Listed("/drive0/fids/1230", "5000") }, f.Local.path(), summary),
                    s.GetToFile("/drive0/fids/1230", 5000, f.Local.filePath(QStringLiteral("x")), summary) };
    };
    const QList<QByteArray> whole = WholeRun(op);
    ASSERT_TRUE(op.Start(f));
    EXPECT_EQ(started, QList<bool>(12, false));
    EXPECT_EQ(f.Typed, whole) << "the refused calls typed nothing and changed nothing";
    EXPECT_TRUE(f.Session().ComPort->Connected());
    EXPECT_TRUE(f.Session().VorloUSB->Connected());
    EXPECT_TRUE(f.Session().CommandMode());
}

INSTANTIATE_TEST_SUITE_P(Operations, EveryOperation, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<TOperation>& info) {
                             std::string name = info.param.Name;
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

// Set Config asks before it replaces config.ini. A stop that comes while that
// question is open (the window closing, or Cancel from a front end that can
// still press it) is answered before the next command: config.ini.old, the
// user's previous copy, is not removed when nothing will take its place.
struct TStopWhileAsked {
    const char* Name;
    bool Close;
    QList<QByteArray> After; // the lines typed once the question was answered
    const char* Status;
};

const TStopWhileAsked kStopsWhileAsked[] = {
    { "closing", true, {}, "" },
    { "cancel", false, { "ro", "rom" }, "Config ini | Cancelled" },
};

class SetConfigAsked : public ::testing::TestWithParam<TStopWhileAsked> {};

TEST_P(SetConfigAsked, AStopWhileTheQuestionIsOpenReplacesNothing)
{
    const TStopWhileAsked& stop = GetParam();
    TStopFixture f(true);
    ASSERT_TRUE(f.Link.Ok());
    f.Transfer->Files["/vorlo/var/config.ini.old"] = "[player]\nvolume=3\n";
    int typedWhenAsked = -1;
    f.Link.View.Answer = [&f, &stop, &typedWhenAsked](const vorlo::test::AskedBox& box) {
        if (!box.Text.startsWith(QStringLiteral("Are you sure")))
            return TMsgButton::Cancel;
        typedWhenAsked = f.Typed.size();
        if (stop.Close)
            f.Session().BeginClose();
        else
            f.Session().Cancel();
        return TMsgButton::Yes;
    };
    ASSERT_TRUE(f.Session().SetConfig());
    ASSERT_GT(typedWhenAsked, 0) << "the question was asked";
    EXPECT_EQ(f.Typed.mid(typedWhenAsked), stop.After);
    EXPECT_EQ(f.Transfer->Files["/vorlo/var/config.ini"], QByteArray("[player]\nvolume=5\n"));
    EXPECT_EQ(f.Transfer->Files["/vorlo/var/config.ini.old"], QByteArray("[player]\nvolume=3\n"));
    EXPECT_FALSE(f.Session().Busy());
    if (!stop.Close) {
        EXPECT_FALSE(f.Transfer->ReadWrite);
        EXPECT_EQ(f.Status(), QString::fromLatin1(stop.Status));
        EXPECT_EQ(A::mode(f.Session()), tmIdle);
        return;
    }
    f.Session().FinishClose();
    EXPECT_EQ(f.Typed.mid(typedWhenAsked), QList<QByteArray>{ "exit" });
    EXPECT_TRUE(f.Session().Closed());
}

INSTANTIATE_TEST_SUITE_P(Stops, SetConfigAsked, ::testing::ValuesIn(kStopsWhileAsked),
                         [](const ::testing::TestParamInfo<TStopWhileAsked>& info) { return std::string(info.param.Name); });

// A transfer cut short by Cancel: the local file is closed as incomplete, and
// the download returns only once the player's cat has ended with its prompt.
TEST(DownloadStop, CancelInTheTransferDrainsTheCatBeforeReturning)
{
    TStopFixture f(true);
    ASSERT_TRUE(f.Link.Ok());
    constexpr int kSize = 200000;
    // The cat's bytes come in 4 kB batches every few milliseconds, and its
    // prompt only after the last of them.
    bool promptWritten = false;
    f.Transfer->OnLine = [&f, &promptWritten](const QByteArray& line) {
        if (!line.startsWith("cat \"/drive0"))
            return true;
        auto* feed = new QTimer(&f.Link.Session);
        auto sent = std::make_shared<int>(0);
        QObject::connect(feed, &QTimer::timeout, [&f, &promptWritten, feed, sent, line] {
            if (*sent < kSize) {
                f.Session().VorloUSBDataReceived(QByteArray(4096, 'z').left(kSize - *sent));
                *sent += 4096;
                return;
            }
            feed->stop();
            f.Link.Console.write(line + "\r\nvorlo:/vorlo/bin# ");
            promptWritten = true;
        });
        feed->start(2);
        QTimer::singleShot(40, &f.Link.Session, [&f] { f.Session().Cancel(); });
        return false;
    };
    ASSERT_TRUE(f.Session().GetSelected(Listed("/drive0/fids/1230", QByteArray::number(kSize))));
    EXPECT_TRUE(promptWritten) << "the download returned only once the cat had ended";
    EXPECT_TRUE(A::serialBuffer(f.Session()).isEmpty()) << "the cat's prompt was awaited, not left for the next wait";
    EXPECT_EQ(f.Link.View.Action, QStringLiteral("Download incomplete"));
    EXPECT_TRUE(f.Link.View.Detail.endsWith(QStringLiteral(" bytes, cancelled"))) << f.Link.View.Detail.toStdString();
    const qint64 partial = QFile(f.Local.filePath(QStringLiteral("song.bin"))).size();
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, kSize) << "the bytes after the Cancel went nowhere";
    EXPECT_EQ(f.Typed.size(), 2) << "nothing typed after the cat";
}

// A download whose cat prompts late: the next operation's first wait is not
// ended by that old prompt, so each of its commands is typed only once the one
// before has finished.
TEST(DownloadStop, TheNextOperationIsNotEndedByTheCatsLatePrompt)
{
    TStopFixture f(true);
    ASSERT_TRUE(f.Link.Ok());
    QList<QByteArray> answeredBeforeNext;
    // The cat's prompt comes 400 ms after its bytes.
    f.Transfer->OnLine = [&f](const QByteArray& line) {
        if (!line.startsWith("cat \"/drive0"))
            return true;
        const QByteArray bytes = f.Transfer->Files["/drive0/fids/1230"];
        f.Session().VorloUSBDataReceived(bytes);
        QTimer::singleShot(400, &f.Link.Session, [&f, line] { f.Link.Console.write(line + "\r\nvorlo:/vorlo/bin# "); });
        return false;
    };
    ASSERT_TRUE(f.Session().GetSelected(Listed("/drive0/fids/1230", "5000")));
    EXPECT_EQ(f.Link.View.Action, QStringLiteral("Finished"));
    QElapsedTimer clock;
    clock.start();
    f.Link.View.Editor.clear();
    ASSERT_TRUE(f.Session().GetConfigIni());
    EXPECT_EQ(f.Link.View.Editor, QStringLiteral("[player]\nvolume=5"));
    EXPECT_EQ(f.Link.View.Action, QStringLiteral("Waiting for Command"));
    // The download returned only after the late prompt: the config's cat was
    // typed after it, and its own prompt ended its own wait.
    EXPECT_EQ(f.Typed.mid(2), (QList<QByteArray> { "cat /vorlo/var/config.ini > /dev/usb",
                                                  "echo \"Config Download Finished;\" > /dev/usb" }));
}

} // namespace
