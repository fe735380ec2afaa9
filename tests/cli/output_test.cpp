// What vorlo-frim-cli prints: the search's lines in both forms, JSON strings
// for every byte value, messages on one line, the config file's check, when
// a pull counts as failed, and the still-waiting question's text.

#include "cli/output.h"

#include "console/serialtext.h"
#include "operations/catalogstore.h"
#include "platform/comport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace vorlo::cli;

// Title and WholeTitle are separate arguments, so a case can give a cut list title beside the
// whole one and show which of the two a printed line was built from.
TFileEntry Entry(const QByteArray& fid, const QByteArray& size, const QByteArray& title, const QByteArray& whole,
                 const QByteArray& path)
{
    TFileEntry e;
    e.Fid = fid;
    e.Size = size;
    e.Title = title;
    e.WholeTitle = whole;
    e.Path = path;
    return e;
}

// Each case runs one entry through both line forms. The tab form copies the size as it stands, so
// "TBA", "007" and an empty size all pass through. The JSON form writes the size as a bare number
// only where JSON's grammar takes it: "0" gives 0, while "007", with its leading zeros, gives null
// like "TBA" does. The reader of the JSON form can therefore tell an unknown size from a size of
// zero.
TEST(CliOutput, SearchLinesCarryTheWholeTitleInThePlayersBytes)
{
    const struct {
        TFileEntry Entry;
        QByteArray Tab;
        QByteArray Json;
    } cases[] = {
        { Entry("1230", "4096", "Blue", "Blue", "/drive0/fids/1230"), "1230\t4096\tBlue\t/drive0/fids/1230\n",
          "{\"fid\":\"1230\",\"size\":4096,\"title\":\"Blue\",\"path\":\"/drive0/fids/1230\"}\n" },
        // The list's Title is cut to the path's length; the whole title is printed.
        { Entry("1a0c70", "5", "A long ti", "A long title, whole", "/drive1/fids/1a0c70"),
          "1a0c70\t5\tA long title, whole\t/drive1/fids/1a0c70\n",
          "{\"fid\":\"1a0c70\",\"size\":5,\"title\":\"A long title, whole\",\"path\":\"/drive1/fids/1a0c70\"}\n" },
        { Entry("9990", "TBA", "x", "x", "/drive0/fids/9990"), "9990\tTBA\tx\t/drive0/fids/9990\n",
          "{\"fid\":\"9990\",\"size\":null,\"title\":\"x\",\"path\":\"/drive0/fids/9990\"}\n" },
        { Entry("1", "", "", "", "/drive0/fids/1"), "1\t\t\t/drive0/fids/1\n",
          "{\"fid\":\"1\",\"size\":null,\"title\":\"\",\"path\":\"/drive0/fids/1\"}\n" },
        { Entry("2", "0", "", "", "/p/2"), "2\t0\t\t/p/2\n", "{\"fid\":\"2\",\"size\":0,\"title\":\"\",\"path\":\"/p/2\"}\n" },
        // A size that is no JSON number is not one.
        { Entry("3", "007", "", "", "/p/3"), "3\t007\t\t/p/3\n", "{\"fid\":\"3\",\"size\":null,\"title\":\"\",\"path\":\"/p/3\"}\n" },
        // Bytes as they come: Latin-1 in the tab form, escaped and UTF-8 in JSON.
        { Entry("4", "1", "Caf\xe9", "Caf\xe9 \"Tab\there\" \\", "/p/4"), "4\t1\tCaf\xe9 \"Tab\there\" \\\t/p/4\n",
          "{\"fid\":\"4\",\"size\":1,\"title\":\"Caf\xc3\xa9 \\\"Tab\\there\\\" \\\\\",\"path\":\"/p/4\"}\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Tab.toStdString());
        EXPECT_EQ(SearchLine(c.Entry), c.Tab);
        EXPECT_EQ(SearchJsonLine(c.Entry), c.Json);
        // Every line is one JSON object that a JSON reader takes.
        QJsonParseError error;
        // The reader parses the expected text, which the check above compares with the real
        // output. A slip in the table's hand-written escapes is caught here too, even if the
        // function made the same slip.
        const QJsonDocument doc = QJsonDocument::fromJson(c.Json, &error);
        // An assertion that fails leaves the whole test, so the cases after a malformed line are
        // not run.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        EXPECT_EQ(doc.object().value(QStringLiteral("path")).toString(), QString::fromLatin1(c.Entry.Path));
    }
}

// One title goes through three outputs. The raw line keeps its bytes, while the text line and the
// JSON line must agree on the decoded title. Valid UTF-8 is kept as it is; other bytes are read as
// Windows-1252. For example the byte 92 becomes the curly quote U+2019, written in UTF-8 as e2 80
// 99, and 80 becomes the euro sign.
TEST(CliOutput, SearchTitlesAreDecodedUnlessRaw)
{
    const struct {
        QByteArray Title;
        QByteArray Text; // the title in the decoded line and in JSON, in UTF-8
    } cases[] = {
        { "Caf\xc3\xa9 Window", "Caf\xc3\xa9 Window" },                 // UTF-8 stays UTF-8, not "CafÃ©"
        { "Caf\xe9 Window", "Caf\xc3\xa9 Window" },                      // Latin-1's é
        { "Don\x92t \x80 5", "Don\xe2\x80\x99t \xe2\x82\xac 5" },      // Windows-1252's quote and euro
        { "\x81", "\xc2\x81" },                                       // undefined in Windows-1252: as Latin-1
        { "Plain", "Plain" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title.toHex().toStdString());
        // The list title is cut to two bytes, "Ca" for the first case, so a line built from it
        // instead of the whole title would not match.
        const TFileEntry e = Entry("1a0", "7", c.Title.left(2), c.Title, "/drive0/fids/1a0");
        EXPECT_EQ(SearchLine(e), "1a0\t7\t" + c.Title + "\t/drive0/fids/1a0\n") << "--raw: the player's bytes";
        EXPECT_EQ(SearchTextLine(e), "1a0\t7\t" + c.Text + "\t/drive0/fids/1a0\n");
        const QJsonDocument doc = QJsonDocument::fromJson(SearchJsonLine(e));
        // JSON is compared after parsing, so the check holds whether the writer escapes a
        // character or writes it in UTF-8.
        EXPECT_EQ(doc.object().value(QStringLiteral("title")).toString(), QString::fromUtf8(c.Text));
    }
}

TEST(CliOutput, JsonStringsEscapeControlsAndReadEveryByteAsLatin1)
{
    const struct {
        QByteArray Bytes;
        QByteArray Json;
    } cases[] = {
        { "", "\"\"" },
        { "plain text", "\"plain text\"" },
        { "\"\\/", "\"\\\"\\\\/\"" },
        { "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"" },
        { QByteArray("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\"" },
        { "\x7f\x80\x9f", "\"\\u007f\\u0080\\u009f\"" },
        { "\xa0\xe9\xff", "\"\xc2\xa0\xc3\xa9\xc3\xbf\"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonString(c.Bytes), c.Json) << c.Bytes.toHex().toStdString();

    // All 256 byte values come back from a JSON reader as their Latin-1 characters.
    QByteArray all(256, Qt::Uninitialized);
    // The array starts uninitialized, so this loop has to set all 256 bytes. From 128 up the cast
    // keeps the bit pattern, whether char is signed or not.
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    QJsonParseError error;
    // The string is wrapped in an array because a JSON document in Qt is read from an object or an
    // array, not from a bare string.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + JsonString(all) + "]", &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(doc.array().at(0).toString(), QString::fromLatin1(all));
}

// What replaces a line break depends on the text before it. After plain words a blank line becomes
// a colon and a space, as in "connect to vorlo: The". After a period or a colon only a space is
// put in, so "First." and "Second" give "First. Second" however many empty lines part them. A text
// of nothing but white space gives an empty line.
TEST(CliOutput, BoxTextsBecomeOneLine)
{
    const struct {
        QString Box;
        QString Line;
    } cases[] = {
        { "Could not connect to vorlo\n\nThe vorlo player's USB device /dev/x does not exist.",
          "Could not connect to vorlo: The vorlo player's USB device /dev/x does not exist." },
        { "Cannot write the file \"/tmp/a\":\nDisk full\n\nThe download was stopped.",
          "Cannot write the file \"/tmp/a\": Disk full: The download was stopped." },
        { "One line.", "One line." },
        { "First.\n\n\n\nSecond", "First. Second" },
        { "  \n\n", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OneLine(c.Box), c.Line) << c.Box.toStdString();
}

TEST(CliOutput, AConfigLineTheUploadCannotCarryIsFoundAndNamed)
{
    const struct {
        QByteArray File;
        int Line;
        const char* What;
    } cases[] = {
        { "a=1\nb=2\n", 0, "" },
        { "a=1\r\nb=2\r\n", 1, "a carriage return" },
        { "a=1\nb=2\nc=\r3\n", 3, "a carriage return" },
        { QByteArray("a=1\nb=\0x\n", 9), 2, "a NUL byte" },
        // A NUL at a line's end before the file's end is dropped with the end.
        { QByteArray("a=1\nb=\0\n", 8), 0, "" },
        // What the upload drops at both ends is never typed.
        { "\r\n\r\na=1\nb=2\r\n", 0, "" },
        { QByteArray("a=1\n\0", 5), 0, "" },
        // Inner lines count from the file's first line.
        { "\n\n[x]\nk=\rv\n", 4, "a carriage return" },
        { "", 0, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File.toHex().toStdString());
        const TUncarriableLine found = FindUncarriableLine(c.File);
        EXPECT_EQ(found.Line, c.Line);
        EXPECT_EQ(found.What, QString::fromLatin1(c.What));
    }
}

// The message changes its unit and its grammar with the figures. 12854 MB divided by 1024 is
// 12.55, shown as 12.6 GB, and one file "needs" where several "need".
TEST(CliOutput, APullThatDoesNotFitNamesBothFiguresAndTheWayOn)
{
    // The 64-bit type matters for the sums below: 2 * GB is 2147483648, one more than a 32-bit
    // signed integer holds.
    const qint64 GB = 1024LL * 1024 * 1024;
    EXPECT_EQ(PullSpaceRefusal({ 1992, 12854LL * 1024 * 1024, 3 * GB + GB / 10 }, QStringLiteral("/srv/backup")).toStdString(),
              "1992 files still to fetch need 12.6 GB, and the disk of /srv/backup has 3.1 GB free: nothing was "
              "fetched. Make room or choose another folder, or add --force to start anyway");
    // The two figures differ by 7 bytes and would both read 2.0 GB, which explains nothing, so the
    // message gives exact byte counts instead.
    EXPECT_EQ(PullSpaceRefusal({ 1, 2 * GB + 7, 2 * GB }, QStringLiteral("b")).toStdString(),
              "1 file still to fetch needs 2,147,483,655 bytes, and the disk of b has 2,147,483,648 bytes free: nothing "
              "was fetched. Make room or choose another folder, or add --force to start anyway");
}

// Each variant copies the good summary and changes one field, so a failed check points at the one
// condition that PullFailed missed. The three downloads stay in every copy: a partial success
// still counts as failed.
TEST(CliOutput, APullFailsWhenAnythingFoundWasNotFetched)
{
    TPullSummary fine;
    fine.Downloaded = 3;
    // Files skipped are not a failure, so a repeated pull with nothing new can succeed.
    fine.Skipped = 2;
    EXPECT_FALSE(PullFailed(fine));
    EXPECT_FALSE(PullFailed(TPullSummary())) << "nothing to do";
    TPullSummary failed = fine;
    failed.Failed.append({ QStringLiteral("a [1]"), QStringLiteral("USB link lost") });
    EXPECT_TRUE(PullFailed(failed));
    TPullSummary unknown = fine;
    unknown.SizeUnknown.append(QStringLiteral("b [2]"));
    EXPECT_TRUE(PullFailed(unknown));
    TPullSummary stopped = fine;
    stopped.Stopped.append({ QStringLiteral("d [4]"), QStringLiteral("cancelled") });
    EXPECT_TRUE(PullFailed(stopped));
    TPullSummary cancelled = fine;
    cancelled.Cancelled = true;
    EXPECT_TRUE(PullFailed(cancelled));
    TPullSummary lost = fine;
    lost.LinkLost = true;
    EXPECT_TRUE(PullFailed(lost));
    TPullSummary unreached = fine;
    // Files that were never begun have no entry in the failed or stopped lists, so their count has
    // to be looked at on its own.
    unreached.NotStarted = 4;
    EXPECT_TRUE(PullFailed(unreached));
}

// AwaitedText has to undo StillWaitingQuestion, and feeding it the real question keeps the two in
// step if the wording changes.
TEST(CliOutput, TheStillWaitingQuestionNamesItsText)
{
    // The text with quotes of its own shows that reading cannot stop at the first closing quote.
    // The empty text must come back as an empty string, which is a different answer from no value
    // at all.
    for (const QByteArray& text : { QByteArray("vorlo:/vorlo/bin#"), QByteArray("starting player"),
                                    QByteArray("say \"hi\""), QByteArray() })
        EXPECT_EQ(AwaitedText(vorlo::StillWaitingQuestion(text)), QString::fromLatin1(text)) << text.toStdString();
    // Another question gives no value, so a caller can tell it from a wait for the console.
    EXPECT_EQ(AwaitedText(QStringLiteral("Are you sure you want to replace the config.ini with the new version?")),
              std::nullopt);
    EXPECT_EQ(AwaitedText(QString()), std::nullopt);
}

TEST(CliOutput, PortSettingsProblemsSayWhatToDo)
{
    // Only the kind is set, so the advice for a port that is not set up cannot depend on the other
    // fields.
    TPortSettingsProblem notSetUp;
    notSetUp.Kind = TPortSettingsProblem::TKind::NotSetUp;
    EXPECT_TRUE(PortSettingsProblemText(notSetUp).contains(QStringLiteral("give --port DEVICE")));

    TPortSettingsProblem wrong;
    wrong.Kind = TPortSettingsProblem::TKind::WrongWord;
    wrong.Value = QStringLiteral("Parity");
    wrong.Stored = QStringLiteral("Sometimes");
    wrong.File = QStringLiteral("/home/u/.config/vorlo-frim/HKEY_LOCAL_MACHINE.reg");
    const QString text = PortSettingsProblemText(wrong);
    // The parts are looked for one by one, which leaves the wording between them free. The message
    // must name the setting, its stored word, the words allowed for it, the file, and where to
    // change it.
    for (const char* part : { "\"Parity\" is \"Sometimes\"", "None, Odd, Even, Mark, Space",
                              "HKEY_LOCAL_MACHINE.reg", "Setup Port" })
        EXPECT_TRUE(text.contains(QLatin1String(part))) << part << " in " << text.toStdString();
}

} // namespace

// The reasons come from LoadCatalog itself and not from copies typed here, so a change to the
// loader's wording that CachedCatalogueProblem cannot turn into one line shows up in this test.
TEST(CliOutput, CachedCatalogueProblemsArePlainAndSayWhatToDo)
{
    const QString run = QStringLiteral(": run vorlo-frim-cli catalog once with the player connected");
    const QString missing = vorlo::LoadCatalog(QStringLiteral("/nowhere/vorlo-frim/catalog.txt")).Reason;
    EXPECT_EQ(CachedCatalogueProblem(missing).toStdString(),
              ("no catalogue has been read yet (there is no /nowhere/vorlo-frim/catalog.txt)" + run).toStdString());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("catalog.txt"));
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("something else\n");
    // Closing writes out the buffered text; without it the loader could find an empty file and
    // give another reason.
    damaged.close();
    const QString text = CachedCatalogueProblem(vorlo::LoadCatalog(path).Reason);
    // The check stops after the line number, so the loader's detail about what is wrong with the
    // line may change.
    EXPECT_TRUE(text.startsWith(path + QStringLiteral(" is damaged (line 1: "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("it is read again at the next catalogue") + run)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral(".:"))) << "no sentence's period inside the line";
}
