// config.ini on the session against a scripted player: Get Config fills the
// editor; Set Config writes the temporary copy, reads it back, and replaces
// config.ini only when the copy is right and the user says yes, so the player
// never loses its config.ini.

#include "sessionready.h"

#include "platform/bytes.h"
#include "platform/comport.h"
#include "support/sessionaccess.h"
#include "support/transferplayer.h"

#include <QTimer>

#include <gtest/gtest.h>

using vorlo::test::AskedBox;
using vorlo::test::ReadyForOperations;
using vorlo::test::TTransferSession;
using A = TVorloSessionAccess;

namespace {

// Runs Get Config and Set Config on a session joined to a scripted player, whose Files stand for
// its disk and whose Lines record the commands it took. Each test sets files, editor text and box
// answers first, because the call goes through the whole exchange before it returns; then it
// checks commands, files and view. In Set Config the order protects the player: temporary copy,
// read-back, question, backup, replacement, read-only mount. The failure tests stop it at
// different points and require config.ini to be there still.
const QByteArray kConfig = "/vorlo/var/config.ini";
const QByteArray kTemp = "/vorlo/var/config.ini.frim";
const QByteArray kBackup = "/vorlo/var/config.ini.old";
const QByteArray kCatConfig = "cat /vorlo/var/config.ini > /dev/usb";
// Typed after the cat, so the marker's arrival over USB tells that the file's bytes before it are
// in.
const QByteArray kMarkerEcho = "echo \"Config Download Finished;\" > /dev/usb";
const QByteArray kReadBack = "cat \"/vorlo/var/config.ini.frim\" > /dev/usb";
const QString kQuestion = QStringLiteral("Are you sure you want to replace the config.ini with the new version?");

// Takes text that is escaped already; >> appends, so the order of these commands is the order of
// the lines in the file.
QByteArray EchoLine(const QByteArray& escaped)
{
    return "echo \"" + escaped + "\" >> /vorlo/var/config.ini.frim";
}

struct TGetRoute {
    const char* Name;
    QByteArray File; // empty: the player has no config.ini
    // Goes to the player's UsbBatch; a value below the marker's length splits the marker.
    int Batch;
    bool AfterPrompt;
    int DelayMs;
    // Line ends are plain line feeds here, although ConfigReplyText produces CR LF.
    QString Editor;
};

class ConfigGetRoutes : public ::testing::TestWithParam<TGetRoute> {};

} // namespace

TEST_P(ConfigGetRoutes, FillsTheEditorBeforeTheCallReturns)
{
    const TGetRoute& route = GetParam();
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    // With no file in the map only the marker is expected, and that has to leave the editor empty.
    if (!route.File.isEmpty())
        f.Player.Files[kConfig] = route.File;
    f.Player.UsbBatch = route.Batch;
    f.Player.UsbAfterPrompt = route.AfterPrompt;
    f.Player.UsbDelayMs = route.DelayMs;
    // Old text lets the route with an empty result show that the editor is really cleared.
    f.View.SetConfigText(QStringLiteral("text from before"));

    f.Session.GetConfigIni();

    // Checked the moment the call returns: nothing is left to arrive.
    EXPECT_EQ(f.View.Editor, route.Editor);
    EXPECT_TRUE(ReadyForOperations(f.Session));
    EXPECT_EQ(f.Session.Mode(), tmIdle);
    EXPECT_EQ(A::dispatch(f.Session).Handler(), nullptr) << "nothing is collected any more";
    EXPECT_EQ(f.View.Action, QStringLiteral("Waiting for Command"));
    EXPECT_EQ(f.View.Detail, QString());
    EXPECT_EQ(f.Player.Lines, (QList<QByteArray> { kCatConfig, kMarkerEcho }));
    EXPECT_TRUE(f.View.Boxes.isEmpty());
}

// With batches of 7 bytes the marker comes in pieces, and the 700 ms route lets the prompt arrive
// first, so the prompt must not end the wait. A marker within the file ends the text there: what
// precedes it is a=1 and "note ", and trimming takes the last blank.
INSTANTIATE_TEST_SUITE_P(
    Routes, ConfigGetRoutes,
    ::testing::Values(
        TGetRoute { "plain", "[player]\nvolume=7\n", 4095, false, 0, QStringLiteral("[player]\nvolume=7") },
        TGetRoute { "blank_lines_inside_kept_outside_trimmed", "\n\n  \n[a]\nx=1\n\n\ny = 2 \n \t\n\n", 4095, false,
                    0, QStringLiteral("[a]\nx=1\n\n\ny = 2") },
        TGetRoute { "marker_split_over_batches", "[a]\nx=1\n", 7, false, 0, QStringLiteral("[a]\nx=1") },
        TGetRoute { "bytes_come_long_after_the_prompt", "[a]\nx=1\n", 5, true, 700, QStringLiteral("[a]\nx=1") },
        TGetRoute { "marker_inside_the_file_cuts_it", "a=1\nnote Config Download Finished; here\nb=2\n", 4095,
                    false, 0, QStringLiteral("a=1\nnote") },
        TGetRoute { "crlf_lines_stay_one_line_each", "a=1\r\nb=2\r\n", 4095, false, 0, QStringLiteral("a=1\nb=2") },
        TGetRoute { "every_high_byte_value", "k=\xa0\xe9\xff\n", 4095, false, 0, QString::fromLatin1("k=\xa0\xe9\xff") },
        TGetRoute { "no_config_file", {}, 4095, false, 0, QString() }),
    [](const ::testing::TestParamInfo<TGetRoute>& info) { return std::string(info.param.Name); });

TEST(ConfigSession, GetConfigWithoutTheMarkerSaysNoReply)
{
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    f.Player.Files[kConfig] = "a=1\n";
    // Emptying the bytes drops file and marker alike, while the console goes on answering.
    f.Player.OnUsb = [](QByteArray& usb) { usb.clear(); };
    f.View.SerialTimeout = QStringLiteral("1");
    f.View.BoxAnswers = { TMsgButton::Cancel }; // stop waiting

    f.Session.GetConfigIni();

    ASSERT_EQ(f.View.Boxes.size(), 1);
    EXPECT_EQ(f.View.Boxes[0].Caption, QStringLiteral("Confirm"));
    EXPECT_EQ(f.View.Action, QStringLiteral("Config ini"));
    EXPECT_EQ(f.View.Detail, QStringLiteral("No reply over USB"));
    EXPECT_EQ(f.Session.Mode(), tmConfigDownload) << "a late marker still fills the editor";
    EXPECT_TRUE(ReadyForOperations(f.Session));
    // Handed in directly as a late batch: the session is still collecting, so the marker fills the
    // editor and returns the mode to idle.
    f.Session.VorloUSBDataReceived("a=1\nConfig Download Finished;\n");
    EXPECT_EQ(f.View.Editor, QStringLiteral("a=1"));
    EXPECT_EQ(f.Session.Mode(), tmIdle);
}

TEST(ConfigSession, SetConfigTypesTheExactCommandsAndReplacesSafely)
{
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    f.Player.Files[kConfig] = "old=1\n";
    f.Player.Files[kBackup] = "older=1\n";
    // A stale copy has to be removed first, since the lines are appended and would otherwise
    // follow its old content.
    f.Player.Files[kTemp] = "stale\n";
    // 2000 bytes must pass whole; the table of bad copies uses 5000, which do not get through.
    const QByteArray longLine(2000, 'k');
    f.View.SetConfigText(vorlo::BytesToText("\n  [a]\nsay \"hi\" \\ $HOME `id`\n\n" + longLine + "\nlast  \n\n"));
    QList<QPair<QByteArray, QString>> statusAtLine;
    // Notes the status in force at the moment each command reaches the player, as later text would
    // overwrite it.
    f.Player.OnLine = [&](const QByteArray& line) {
        statusAtLine.append({ line, f.View.Action + QStringLiteral(" | ") + f.View.Detail });
        return true;
    };
    f.View.BoxAnswers = { TMsgButton::Yes };

    f.Session.SetConfig();

    // Trimming works on the ends of the whole text, so [a] loses its indent and the final line its
    // trailing blanks, while the empty line in between stays.
    const QList<QByteArray> written = { "[a]", "say \"hi\" \\ $HOME `id`", "", longLine, "last" };
    // The read-back and its marker come before the first command that changes config.ini or its
    // backup. The replacement copies rather than moves, so config.ini is not taken away while the
    // backup is made; the disks return to read-only at the end.
    const QList<QByteArray> expectedLines = {
        "rw",
        "rwm",
        "rm /vorlo/var/config.ini.frim",
        EchoLine("[a]"),
        EchoLine("say \\\"hi\\\" \\\\ \\$HOME \\`id\\`"),
        EchoLine(""),
        EchoLine(longLine),
        EchoLine("last"),
        kReadBack,
        kMarkerEcho,
        "rm /vorlo/var/config.ini.old",
        "cp /vorlo/var/config.ini /vorlo/var/config.ini.old",
        "cp /vorlo/var/config.ini.frim /vorlo/var/config.ini",
        "ro",
        "rom",
    };
    EXPECT_EQ(f.Player.Lines, expectedLines);
    QByteArray expectedFile;
    for (const QByteArray& line : written)
        expectedFile += line + '\n';
    EXPECT_EQ(f.Player.Files[kConfig], expectedFile);
    EXPECT_EQ(f.Player.Files[kTemp], expectedFile);
    EXPECT_EQ(f.Player.Files[kBackup], QByteArray("old=1\n"));
    EXPECT_FALSE(f.Player.ReadWrite) << "the disks end read-only";

    EXPECT_EQ(f.View.Editor,
              vorlo::BytesToText("[a]\nsay \"hi\" \\ $HOME `id`\n\n" + longLine + "\nlast"));
    ASSERT_EQ(f.View.Boxes.size(), 1);
    EXPECT_EQ(f.View.Boxes[0].Caption, QStringLiteral("Confirm"));
    EXPECT_EQ(f.View.Boxes[0].Text, kQuestion);
    EXPECT_EQ(f.View.Boxes[0].Icon, TMsgIcon::Question);
    EXPECT_EQ(f.Session.Mode(), tmIdle);
    EXPECT_EQ(f.View.Action, QStringLiteral("Waiting for Command"));
    EXPECT_EQ(f.View.Detail, QStringLiteral("config.ini replaced, old kept as config.ini.old"));
    EXPECT_TRUE(ReadyForOperations(f.Session));

    // The indexes below rely on this length: 0 and 1 mount, 2 removes the stale copy, 3 to 7 write
    // the five lines, 8 and 9 read back, 10 to 12 replace, 13 and 14 mount read-only.
    ASSERT_EQ(statusAtLine.size(), expectedLines.size());
    const QString rwText = QStringLiteral("Config ini | Mounting disks Read/Write (Could take a while)");
    EXPECT_EQ(statusAtLine[0].second, rwText);
    EXPECT_EQ(statusAtLine[1].second, rwText);
    EXPECT_EQ(statusAtLine[2].second, QStringLiteral("Config ini | Init Write"));
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(statusAtLine[2 + i].second, QStringLiteral("Config ini | Writing Line %1 / 5 to temp file").arg(i));
    EXPECT_EQ(statusAtLine[10].second, QStringLiteral("Config ini | Replacing config.ini"));
    EXPECT_EQ(statusAtLine[13].second, QStringLiteral("Config ini | Mounting disks Read Only"));
}

TEST(ConfigSession, CancelAtTheConfirmationReplacesNothing)
{
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    f.Player.Files[kConfig] = "old=1\n";
    f.View.SetConfigText(QStringLiteral("new=2\n\nx=3"));
    f.View.BoxAnswers = { TMsgButton::Cancel };

    f.Session.SetConfig();

    ASSERT_EQ(f.View.Boxes.size(), 1);
    EXPECT_EQ(f.View.Boxes[0].Text, kQuestion);
    for (const QByteArray& line : f.Player.Lines) {
        // The check of the ending exempts the rm of the temporary copy; a cp from it onto
        // config.ini ends in config.ini and is still caught.
        const bool touchesConfig = (line.startsWith("rm ") || line.startsWith("mv ") || line.startsWith("cp "))
            && line.contains("config.ini") && !line.endsWith("config.ini.frim");
        EXPECT_FALSE(touchesConfig) << line.constData();
    }
    // The copy is read back even though the answer is Cancel, and the read-only mount still
    // follows.
    EXPECT_EQ(f.Player.Lines.mid(f.Player.Lines.size() - 4),
              (QList<QByteArray> { kReadBack, kMarkerEcho, "ro", "rom" }));
    EXPECT_EQ(f.Player.Files[kConfig], QByteArray("old=1\n"));
    EXPECT_EQ(f.Player.Files[kTemp], QByteArray("new=2\n\nx=3\n"));
    // count() looks without adding the key, as indexing would.
    EXPECT_EQ(f.Player.Files.count(kBackup), 0u);
    EXPECT_FALSE(f.Player.ReadWrite);
    EXPECT_EQ(f.Session.Mode(), tmIdle);
    EXPECT_EQ(f.View.Action, QStringLiteral("Waiting for Command"));
    EXPECT_EQ(f.View.Detail, QString()) << "nothing says config.ini was replaced";
}

TEST(ConfigSession, EmptyEditorAsksNothingAndReplacesNothing)
{
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    f.Player.Files[kConfig] = "old=1\n";
    f.View.SetConfigText(QStringLiteral(" \n\t\n  "));

    f.Session.SetConfig();

    EXPECT_TRUE(f.View.Boxes.isEmpty()) << "no confirmation";
    // The blanks trim to nothing, yet the mount and the rm of the temporary copy have run by then,
    // so the read-only mount has to follow; no echo or read-back is typed.
    EXPECT_EQ(f.Player.Lines, (QList<QByteArray> { "rw", "rwm", "rm /vorlo/var/config.ini.frim", "ro", "rom" }));
    EXPECT_EQ(f.Player.Files[kConfig], QByteArray("old=1\n"));
    EXPECT_FALSE(f.Player.ReadWrite);
    EXPECT_EQ(f.View.Editor, QString());
    EXPECT_EQ(f.Session.Mode(), tmIdle);
    EXPECT_EQ(f.View.Action, QStringLiteral("Config ini"));
    EXPECT_EQ(f.View.Detail, QStringLiteral("Editor empty: config.ini not replaced"));
    EXPECT_TRUE(ReadyForOperations(f.Session));
}

namespace {

struct TBadCopy {
    const char* Name;
    QByteArray Editor;
    bool DropUsb;       // the read-back never comes
    const char* InText; // part of the error box's text
    const char* Status;
};

class ConfigBadCopies : public ::testing::TestWithParam<TBadCopy> {};

} // namespace

TEST_P(ConfigBadCopies, ErrorBoxAndNoReplacement)
{
    const TBadCopy& bad = GetParam();
    TTransferSession f;
    ASSERT_TRUE(f.Ok());
    f.Player.Files[kConfig] = "old=1\n";
    f.View.SetConfigText(vorlo::BytesToText(bad.Editor));
    if (bad.DropUsb) {
        f.Player.OnUsb = [](QByteArray& usb) { usb.clear(); };
        f.View.SerialTimeout = QStringLiteral("1");
        // Answers are used in order: the first box asks about waiting, the second reports the
        // error.
        f.View.BoxAnswers = { TMsgButton::Cancel, TMsgButton::OK }; // stop waiting; the error
    } else {
        f.View.BoxAnswers = { TMsgButton::OK };
    }

    f.Session.SetConfig();

    ASSERT_FALSE(f.View.Boxes.isEmpty());
    const AskedBox& box = f.View.Boxes.last();
    EXPECT_EQ(box.Caption, QStringLiteral("Error"));
    EXPECT_EQ(box.Icon, TMsgIcon::Error);
    EXPECT_EQ(box.Buttons, QList<TMsgButton> { TMsgButton::OK });
    EXPECT_TRUE(box.Text.contains(QString::fromLatin1(bad.InText))) << box.Text.toStdString();
    EXPECT_TRUE(box.Text.contains(QStringLiteral("config.ini was not replaced")));
    for (const AskedBox& asked : f.View.Boxes)
        EXPECT_NE(asked.Text, kQuestion) << "no confirmation for a bad copy";
    // This rm is the first command of the replacement, so its absence shows that the replacement
    // was not begun.
    EXPECT_FALSE(f.Player.Lines.contains("rm /vorlo/var/config.ini.old"));
    EXPECT_EQ(f.Player.Lines.mid(f.Player.Lines.size() - 2), (QList<QByteArray> { "ro", "rom" }));
    EXPECT_EQ(f.Player.Files[kConfig], QByteArray("old=1\n"));
    EXPECT_FALSE(f.Player.ReadWrite);
    EXPECT_EQ(f.Session.Mode(), tmIdle);
    EXPECT_EQ(A::dispatch(f.Session).Handler(), nullptr) << "nothing is collected any more";
    EXPECT_EQ(f.View.Action, QStringLiteral("Config ini"));
    EXPECT_EQ(f.View.Detail, QString::fromLatin1(bad.Status));
}

INSTANTIATE_TEST_SUITE_P(
    Copies, ConfigBadCopies,
    ::testing::Values(
        TBadCopy { "echo_swallows_dash_n", "a=1\n-n\nb=2", false, "at line 2", "Temp file differs: config.ini not replaced" },
        TBadCopy { "echo_swallows_dash_e", "a=1\nb=2\n-e", false, "at line 3", "Temp file differs: config.ini not replaced" },
        TBadCopy { "line_longer_than_the_console_takes", "a=1\n" + QByteArray(5000, 'z'), false, "at line 2",
                   "Temp file differs: config.ini not replaced" },
        TBadCopy { "read_back_never_comes", "a=1", true, "did not come back over USB",
                   "No read-back: config.ini not replaced" }),
    [](const ::testing::TestParamInfo<TBadCopy>& info) { return std::string(info.param.Name); });

TEST(ConfigSession, ReplacementCutShortLeavesConfigIni)
{
    // The console dies right after each command of the replacement in turn:
    // whatever ran, the player still has a config.ini.
    const QByteArray replaceLines[] = {
        "rm /vorlo/var/config.ini.old",
        "cp /vorlo/var/config.ini /vorlo/var/config.ini.old",
        "cp /vorlo/var/config.ini.frim /vorlo/var/config.ini",
    };
    for (const QByteArray& last : replaceLines) {
        SCOPED_TRACE(last.constData());
        TTransferSession f;
        ASSERT_TRUE(f.Ok());
        f.Player.Files[kConfig] = "old=1\n";
        f.Player.Files[kBackup] = "older=1\n";
        f.View.SetConfigText(QStringLiteral("new=2"));
        f.View.BoxAnswers = { TMsgButton::Yes };
        f.View.AllowUnexpectedBoxes = true; // the lost port's error box
        bool hungUp = false;
        f.Player.OnLine = [&](const QByteArray& line) {
            if (line == last && !hungUp) {
                hungUp = true;
                // The zero timer puts the hangup off until control is back in the event loop, so
                // the player finishes taking this line first; hungUp keeps it to one.
                QTimer::singleShot(0, &f.Player, [&f] { f.Player.Hangup(); });
            }
            return true;
        };

        // A command typed before the loss was noticed fails with the port's
        // error, which a front end shows; either way nothing more reaches the player.
        try {
            f.Session.SetConfig();
        } catch (const std::exception&) {
        }

        EXPECT_TRUE(hungUp);
        EXPECT_EQ(f.Player.Lines.last(), last) << "nothing after it was taken";
        EXPECT_FALSE(f.Session.ComPort->Connected());
        // After the rm and after the first cp, config.ini should still hold old=1; after the
        // second cp it may hold the new text, so only its presence and some content are required.
        // The count comes first because indexing would create the entry.
        ASSERT_EQ(f.Player.Files.count(kConfig), 1u);
        EXPECT_FALSE(f.Player.Files[kConfig].isEmpty());
    }
}
