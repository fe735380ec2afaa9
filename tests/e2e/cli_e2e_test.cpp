// vorlo-frim-cli against a player: the program run as a user or a script
// runs it, with the settings folder that holds the USB entry the player
// registered. Its search equals the window's list; a pull is byte-exact and
// resumable; config.ini makes the round trip; and however a run ends (a
// signal, a cut USB link, a wait nobody answers) the player is left out of
// command mode with its disks read-only, and no file stands under its final
// name unless it is whole.

#include "e2e.h"

#include "operations/catalogstore.h"
#include "operations/playertext.h"
#include "operations/transfer.h"
#include "platform/filenames.h"
#include "session/filelistmodel.h"
#include "support/catalogimage.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTimeZone>

#include <csignal>
#include <map>

namespace vorlo::test {
namespace {

// The path is set by the build, so the tests start the built program as a process of its own and
// see what a user sees: exit status, output and files.
const QString CliProgram = QStringLiteral(VORLO_FRIM_CLI_PATH);

using CliRun = ProgramRun; // Status -1: it did not end in time, or crashed

// Base of the tests that run the tool. A test first fills the player's disks through image, then
// calls StartPlayer, then starts runs. The player and the tool share the registry folder, where
// the player leaves the USB entry that the tool looks up.
class Cli : public EndToEnd {
protected:
    // The current folder of each run, so relative names in the arguments, and files written
    // without a folder, land here and go away with the fixture.
    QTemporaryDir local;

    void StartPlayer(const QStringList& playerArgs = {})
    {
        // The image has to be filled before this line if the player is to have the files from its
        // start. The ASSERT below ends this helper only, not the calling test.
        player = std::make_unique<Player>(image, registry.path(), playerArgs);
        ASSERT_TRUE(player->started()) << player->error().toStdString();
    }

    QStringList WithPort(const QStringList& args) const
    {
        // The port option comes before the command word, so a test's own argument list starts with
        // the command.
        return QStringList { QStringLiteral("--port"), player->consolePath() } + args;
    }

    // A run that StopWhen may stop is started as stoppable.
    void Start(QProcess& process, const QStringList& args, bool stoppable = false) const
    {
        process.setWorkingDirectory(local.path());
        if (stoppable)
            PrepareForStopSignals(process);
        process.start(CliProgram, WithPort(args));
        // Closing standard input gives the program end of file, so a question read from it cannot
        // hold up the run.
        process.closeWriteChannel();
    }

    static CliRun Finish(QProcess& process, int ms = 120000)
    {
        return finishProgram(process, std::chrono::milliseconds(ms));
    }

    // Runs the program to its end, standard input no terminal.
    CliRun Run(const QStringList& args, int ms = 120000) const
    {
        QProcess process;
        Start(process, args);
        return Finish(process, ms);
    }

    // The player and the tool's settings as the test knows them: the tool writes none.
    QByteArray Settings() const
    {
        // Both registry files are joined into one value, so a single comparison shows a change in
        // either.
        return registry.readFile(QStringLiteral("HKEY_LOCAL_MACHINE")) + registry.readFile(QStringLiteral("HKEY_CURRENT_USER"));
    }

    QString Local(const QString& name) const { return local.filePath(name); }

    void ExpectLeftSound()
    {
        // Asks the player itself rather than the tool. The console text goes into the failure
        // message, as it shows where the player was left.
        const PlayerState state = ProbePlayer(*player);
        EXPECT_TRUE(state.ApplicationRuns) << "the player is left out of command mode\n" << state.Console.toStdString();
        EXPECT_FALSE(state.MainDiskWritable) << "the main disk is read-only";
        EXPECT_FALSE(state.DrivesWritable) << "the drives are read-only";
    }
};

// ---------------------------------------------------------------------------
// search

class CliSearch : public Cli, public ::testing::WithParamInterface<QStringList> {};

TEST_P(CliSearch, SeveralTextsEqualTheWindowsRowsWithWholeTitles)
{
    // The titles cover what can go wrong on the way from the shell to the list: a title longer
    // than the window shows, shell characters, a tab, Latin-1 bytes and UTF-8 bytes. addItem takes
    // the name without its last digit, so "124" becomes the audio file 1240.
    const QByteArray longTitle = "Blue and the Very Long Title That Runs Past Its Path";
    image.addItem(0, "123", "ZipFile Blue", QByteArray(1000, 'a'));
    image.addItem(0, "124", longTitle, QByteArray(2000, 'b'));
    image.addItem(1, "223", "zipfile Green \"q\" $x `y` \\z", QByteArray(3000, 'd'));
    image.addItem(1, "224", "Blue Caf\xe9 \xff", QByteArray(4, 'e'));
    image.addItem(1, "225", "Bl.e with a\ttab", QByteArray(5, 'f'));
    image.addItem(0, "226", "Blue Caf\xc3\xa9 \xe2\x80\x94 UTF-8", QByteArray(6, 'h'));
    // A tag file on the first disk whose audio file lies on the second.
    image.writeFile(QStringLiteral("drive0/fids/1261"), "title=ZipFile Moved\n");
    // Its size of 777 and its path on the second disk must both be found, although the tag file
    // that names it lies on the first.
    image.writeFile(QStringLiteral("drive1/fids/1260"), QByteArray(777, 'g'));
    // A tag file without an audio file: its size stays unknown.
    image.writeFile(QStringLiteral("drive0/fids/1271"), "title=Blue Ghost\n");
    image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
    StartPlayer(GetParam());
    // Taken after the player has registered its USB entry, so a later difference can only come
    // from the runs.
    const QByteArray settings = Settings();

    // "bl.e" looks like a pattern, the empty text is the widest search, and the last one matches
    // no title. The tool is held to whatever the window does with each.
    const QList<QByteArray> texts = { "zipfile", "blue", "bl.e", "", "nothing like this" };
    std::map<QByteArray, QByteArray> printed;
    // The tool's runs come before the window is opened, because the window will use the same
    // console port and USB entry and stay connected.
    for (const QByteArray& text : texts) {
        const CliRun run = Run({ QStringLiteral("search"), QStringLiteral("--raw"), QString::fromLatin1(text) });
        // Finding nothing is no error: the last text must also end with status 0, with empty
        // output.
        ASSERT_EQ(run.Status, 0) << text.toStdString() << ": " << run.Err.toStdString();
        EXPECT_EQ(run.Err, QByteArray()) << "no progress without a terminal";
        printed[text] = run.Out;
    }
    const CliRun decoded = Run({ QStringLiteral("search"), QStringLiteral("blue") });
    ASSERT_EQ(decoded.Status, 0) << decoded.Err.toStdString();
    const CliRun json = Run({ QStringLiteral("search"), QStringLiteral("--json"), QStringLiteral("blue") });
    ASSERT_EQ(json.Status, 0) << json.Err.toStdString();
    EXPECT_EQ(Settings(), settings);

    // The window's rows after the same searches, each with its whole title.
    dialogs.AllowUnexpectedBoxes = true;
    window = std::make_unique<TfrmVorloUSBTest>();
    window->show();
    // Boxes are let through just while the window starts up, and those are dropped. From here on
    // an unexpected one counts again.
    dialogs.AllowUnexpectedBoxes = false;
    dialogs.Boxes.clear();
    // The port has to be set before SimpleConnect, which opens it.
    window->ComPort->Port = player->consolePath();
    SimpleConnect();
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        window->edtSearchFor->setText(QString::fromLatin1(text));
        UserClick(window->btnSearch);
        // One row is fid, size, whole title and path with tabs between them. With --raw the
        // title's bytes are the player's own, so the rows can be compared byte for byte.
        QByteArray rows;
        for (const TFileEntry& e : window->FileList->Entries())
            rows += e.Fid + '\t' + e.Size + '\t' + e.WholeTitle + '\t' + e.Path + '\n';
        EXPECT_EQ(printed[text], rows);
        if (text == "blue") {
            // Without --raw the titles are text in UTF-8, whatever the player's bytes were.
            QByteArray texts;
            for (const TFileEntry& e : window->FileList->Entries())
                texts += e.Fid + '\t' + e.Size + '\t' + PlayerText(e.WholeTitle).toUtf8() + '\t' + e.Path + '\n';
            EXPECT_EQ(decoded.Out, texts);
            // E9 and FF are no valid UTF-8 here, so they are read as Latin-1 and printed as C3 A9
            // and C3 BF. The next title is valid UTF-8 already and must not be converted a second
            // time.
            EXPECT_TRUE(decoded.Out.contains("\tBlue Caf\xc3\xa9 \xc3\xbf\t")) << "Latin-1 bytes as text";
            EXPECT_TRUE(decoded.Out.contains("\tBlue Caf\xc3\xa9 \xe2\x80\x94 UTF-8\t")) << "UTF-8 left as it is";
        }
        if (text == "blue") {
            const QList<QByteArray> lines = json.Out.split('\n');
            // Splitting at the line feeds leaves one empty piece after the last line, hence the
            // one more than the window's rows.
            ASSERT_EQ(lines.size(), window->FileList->Count() + 1);
            for (int i = 0; i < window->FileList->Count(); ++i) {
                const TFileEntry& e = window->FileList->Entry(i);
                const QJsonObject object = QJsonDocument::fromJson(lines[i]).object();
                EXPECT_EQ(object.value(QStringLiteral("fid")).toString(), QString::fromLatin1(e.Fid));
                EXPECT_EQ(object.value(QStringLiteral("title")).toString(), PlayerText(e.WholeTitle));
                EXPECT_EQ(object.value(QStringLiteral("path")).toString(), QString::fromLatin1(e.Path));
                // The window shows "TBA" for a size it does not know. In JSON that becomes null,
                // so a script cannot take it for a number.
                if (e.Size == "TBA") {
                    EXPECT_TRUE(object.value(QStringLiteral("size")).isNull());
                } else {
                    EXPECT_EQ(object.value(QStringLiteral("size")).toInteger(), e.Size.toLongLong());
                }
            }
        }
    }
    // The title runs past the window's column: the whole tag line's title is printed.
    EXPECT_TRUE(printed["blue"].contains("\t" + longTitle + "\t/drive0/fids/1240\n")) << printed["blue"].toStdString();
    // The row takes its title from the tag file on the first disk, and its size and path from the
    // audio file on the second.
    EXPECT_TRUE(printed["zipfile"].contains("1260\t777\tZipFile Moved\t/drive1/fids/1260\n"));
    EXPECT_TRUE(printed["nothing like this"].isEmpty());
}

// The same test runs twice, once with no extra player arguments and once with random batches, so
// that the parsing cannot depend on where the USB data is split.
INSTANTIATE_TEST_SUITE_P(Batches, CliSearch, ::testing::Values(QStringList(), RandomBatchArgs(41)),
                         [](const ::testing::TestParamInfo<QStringList>& info) {
                             return info.index == 0 ? std::string("Whole") : std::string("RandomBatches");
                         });

// ---------------------------------------------------------------------------
// pull and get

struct Item {
    // One file on the player's disks. Fid is the audio file's full name, such as "a10", and Title
    // is in the player's bytes.
    int Disk;
    QByteArray Fid;
    QByteArray Title;
    qsizetype Size;
};

class CliPull : public Cli, public ::testing::WithParamInterface<QStringList> {
protected:
    // Sizes lie on both sides of 8192, with 0 and 1 as the smallest. The titles test the local
    // names: a slash, a leading dot, two equal titles, an empty one and one too long for a file
    // name. The sizes all differ, which gives each file its own content.
    const QList<Item> items = {
        { 0, "a10", "One byte", 1 },
        { 1, "a20", "Just under a batch", 8191 },
        { 0, "a30", "A whole batch", 8192 },
        { 1, "a40", "Just over a batch", 8193 },
        { 0, "a50", "AC/DC .. Live", 300000 },
        { 1, "a60", "Caf\xe9 au lait", 1 << 20 },
        { 0, "a70", "Twin", 5000 },
        { 1, "a80", "Twin", 6000 },
        { 0, "a90", "", 700 },
        { 1, "aa0", "Silence", 0 },
        { 0, "ab0", ".hidden " + QByteArray(300, 'L'), 1234 },
    };

    void SetUp() override
    {
        for (const Item& item : items) {
            QByteArray fid = item.Fid;
            // addItem wants the name without its last character, so "a10" is passed as "a1".
            fid.chop(1);
            // The size is also the seed, so two items never share their bytes and a file stored
            // under the wrong name is noticed.
            image.addItem(item.Disk, fid, item.Title, BinaryContent(item.Size, quint32(item.Size)));
        }
        image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
    }

    // The names come from the program's own function. The literal names in the first test below
    // check that function separately.
    QString NameOf(const Item& item) const { return vorlo::LocalFileName(item.Title, item.Fid); }
    QByteArray ImageFile(const Item& item) const
    {
        return image.readFile(QStringLiteral("drive%1/fids/").arg(item.Disk) + QString::fromLatin1(item.Fid));
    }
    QByteArray LocalFile(const QString& folder, const QString& name) const
    {
        QFile file(folder + QLatin1Char('/') + name);
        // A missing file must not read as empty, or the check of "aa0", which has zero bytes,
        // would pass without the file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // When each file was last written: an untouched file keeps it.
    std::map<QString, QDateTime> Stamps(const QString& folder) const
    {
        std::map<QString, QDateTime> stamps;
        // Hidden files are listed too, so a local name that began with a dot would still be
        // counted.
        for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
            stamps[info.fileName()] = info.lastModified();
        return stamps;
    }
    // The simulator's log from Mark on: what the player ran.
    QByteArray PlayerLogSince(qsizetype mark) const
    {
        // The log stands beside the player's root folder, not in it. Skipping the first bytes
        // leaves what was logged after the mark was taken with PlayerLogSize.
        QFile log(QFileInfo(player->root()).path() + QStringLiteral("/sim.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll().mid(mark) : QByteArray();
    }
    qsizetype PlayerLogSize() const { return QFileInfo(QFileInfo(player->root()).path() + QStringLiteral("/sim.log")).size(); }
};

TEST_P(CliPull, EveryItemByteExactThenNothingThenOnlyWhatWasDamaged)
{
    StartPlayer(GetParam());
    const QString folder = Local(QStringLiteral("backup"));
    const QByteArray settings = Settings();

    const CliRun first = Run({ QStringLiteral("pull"), folder });
    ASSERT_EQ(first.Status, 0) << first.Err.toStdString();
    EXPECT_EQ(first.Out, QByteArray("11 downloaded\n"));
    EXPECT_EQ(first.Err, QByteArray());
    QStringList names;
    for (const Item& item : items) {
        SCOPED_TRACE(item.Fid.toStdString());
        names << NameOf(item);
        // Compared inside EXPECT_TRUE so that a mismatch does not print up to a megabyte of bytes.
        EXPECT_TRUE(LocalFile(folder, NameOf(item)) == ImageFile(item)) << "byte-exact";
    }
    names.sort();
    QStringList present = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    present.sort();
    // Equal sorted lists mean that no item is missing, no name is used twice and no unfinished
    // file remains.
    EXPECT_EQ(present, names) << "one file per item, no .part left";
    // Equal titles are kept apart by the Fid in brackets, a slash becomes an underscore, and an
    // empty title becomes "untitled".
    EXPECT_TRUE(names.contains(QStringLiteral("Twin [a70]")) && names.contains(QStringLiteral("Twin [a80]")));
    EXPECT_TRUE(names.contains(QStringLiteral("AC_DC .. Live [a50]")));
    EXPECT_TRUE(names.contains(QStringLiteral("untitled [a90]")));

    // Nothing to do: nothing transferred, no file touched.
    const auto stamps = Stamps(folder);
    // Taken right before the second run, so that what is read from the log afterwards belongs to
    // that run.
    const qsizetype mark = PlayerLogSize();
    const CliRun second = Run({ QStringLiteral("pull"), folder });
    ASSERT_EQ(second.Status, 0) << second.Err.toStdString();
    EXPECT_EQ(second.Out, QByteArray("11 skipped as complete\n"));
    EXPECT_EQ(Stamps(folder), stamps);
    if (UsingSimulator()) {
        // In the simulator's log a file transfer shows as a "cat" command. The listing may still
        // run other commands.
        EXPECT_FALSE(PlayerLogSince(mark).contains("sh: \"cat ")) << PlayerLogSince(mark).toStdString();
    }

    // One file cut short, one deleted: the third run fetches those two only.
    const Item& cut = items[5];
    const Item& gone = items[1];
    ASSERT_TRUE(QFile::resize(folder + QLatin1Char('/') + NameOf(cut), 1000));
    ASSERT_TRUE(QFile::remove(folder + QLatin1Char('/') + NameOf(gone)));
    // Taken after the damage, so the deleted file is no longer in it. The shortened file is erased
    // because the next run must write it again.
    auto untouched = Stamps(folder);
    untouched.erase(NameOf(cut));
    const qsizetype mark3 = PlayerLogSize();
    const CliRun third = Run({ QStringLiteral("pull"), folder });
    ASSERT_EQ(third.Status, 0) << third.Err.toStdString();
    // Of the 11 items 2 are damaged, which leaves 9 to skip.
    EXPECT_EQ(third.Out, QByteArray("2 downloaded, 9 skipped as complete\n"));
    EXPECT_TRUE(LocalFile(folder, NameOf(cut)) == ImageFile(cut));
    EXPECT_TRUE(LocalFile(folder, NameOf(gone)) == ImageFile(gone));
    auto after = Stamps(folder);
    // Both fetched files have new times and are taken out. The rest must equal the earlier times
    // exactly.
    after.erase(NameOf(cut));
    after.erase(NameOf(gone));
    EXPECT_EQ(after, untouched) << "nothing else rewritten";
    if (UsingSimulator()) {
        EXPECT_EQ(PlayerLogSince(mark3).count("sh: \"cat "), 2) << PlayerLogSince(mark3).toStdString();
    }
    EXPECT_EQ(Settings(), settings) << "the tool writes no settings";
}

TEST_P(CliPull, ATextPullsItsMatchesAndGetFetchesOneFileByItsPath)
{
    StartPlayer(GetParam());
    // "twin" in small letters finds both items titled "Twin", and the last argument is the folder
    // they go to, relative to the current one.
    const CliRun pull = Run({ QStringLiteral("pull"), QStringLiteral("twin"), QStringLiteral("twins") });
    ASSERT_EQ(pull.Status, 0) << pull.Err.toStdString();
    EXPECT_EQ(pull.Out, QByteArray("2 downloaded\n"));
    EXPECT_EQ(QDir(Local(QStringLiteral("twins"))).entryList(QDir::Files).size(), 2);

    // Without -o: the item's name in the current folder, printed.
    const Item& item = items[5];
    const CliRun named = Run({ QStringLiteral("get"), QStringLiteral("/drive1/fids/a60") });
    ASSERT_EQ(named.Status, 0) << named.Err.toStdString();
    // The printed name is in the file system's encoding, ready for a script to use, with one line
    // feed after it.
    EXPECT_EQ(named.Out, QFile::encodeName(NameOf(item)) + '\n');
    EXPECT_TRUE(LocalFile(local.path(), NameOf(item)) == ImageFile(item));
    // The path as given names the other disk: the file is found where it lies.
    const CliRun other = Run({ QStringLiteral("get"), QStringLiteral("/drive0/fids/a40"), QStringLiteral("-o"),
                               QStringLiteral("x.bin") });
    ASSERT_EQ(other.Status, 0) << other.Err.toStdString();
    EXPECT_EQ(other.Out, QByteArray("x.bin\n"));
    // The request named the first disk, but this item lies on the second. Its bytes show that the
    // right file was found.
    EXPECT_TRUE(LocalFile(local.path(), QStringLiteral("x.bin")) == ImageFile(items[3]));
    const CliRun empty = Run({ QStringLiteral("get"), QStringLiteral("/drive1/fids/aa0"), QStringLiteral("-o"),
                               QStringLiteral("empty.bin") });
    ASSERT_EQ(empty.Status, 0) << empty.Err.toStdString();
    // The size of a missing file is reported as 0 too, so the check for a file has to come with
    // the check of the size.
    EXPECT_TRUE(QFileInfo(Local(QStringLiteral("empty.bin"))).isFile());
    EXPECT_EQ(QFileInfo(Local(QStringLiteral("empty.bin"))).size(), 0);

    const CliRun missing = Run({ QStringLiteral("get"), QStringLiteral("/drive0/fids/zz0") });
    EXPECT_EQ(missing.Status, 1);
    // The failure goes to standard error alone, so a script reading standard output gets no text
    // that looks like a file name.
    EXPECT_EQ(missing.Out, QByteArray());
    EXPECT_TRUE(missing.Err.contains("/drive0/fids/zz0 is on neither disk of the player")) << missing.Err.toStdString();
    ExpectLeftSound();
}

INSTANTIATE_TEST_SUITE_P(Batches, CliPull, ::testing::Values(QStringList(), RandomBatchArgs(43)),
                         [](const ::testing::TestParamInfo<QStringList>& info) {
                             return info.index == 0 ? std::string("Whole") : std::string("RandomBatches");
                         });

// ---------------------------------------------------------------------------
// config.ini

class CliConfig : public Cli {
protected:
    // Bytes no editor would keep: CR LF, a NUL, a byte above 127, the
    // download's own closing marker, no line feed at the end.
    static constexpr char kConfig[] = "; vorlo\r\n[player]\nname=\"x\" $y\n\0bin\xff\nConfig Download Finished;\nrest";
    // The length is given because a NUL stands in the middle: without it the bytes would end
    // there. One is taken off for the terminator that sizeof counts.
    const QByteArray config = QByteArray(kConfig, sizeof kConfig - 1);

    void SetUp() override
    {
        image.addItem(0, "123", "Song", QByteArray(100, 's'));
        image.writeFile(QStringLiteral("vorlo/var/config.ini"), config);
        // Started here, after the files are written, so tests of this fixture cannot add to the
        // image before the player starts.
        StartPlayer();
    }
};

TEST_F(CliConfig, GetEqualsTheFileByteForByte)
{
    // Checks the test's own data: had the NUL cut it short, 30 bytes would be left and the
    // comparisons below would prove little.
    ASSERT_EQ(config.size(), 66);
    const CliRun toFile = Run({ QStringLiteral("config"), QStringLiteral("get"), QStringLiteral("copy.ini") });
    ASSERT_EQ(toFile.Status, 0) << toFile.Err.toStdString();
    EXPECT_EQ(toFile.Out, QByteArray());
    QFile copy(Local(QStringLiteral("copy.ini")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The closing marker inside the text is the hard case: a download that stopped at the first
    // one would lose the last line.
    EXPECT_TRUE(copy.readAll() == config);

    const CliRun toOut = Run({ QStringLiteral("config"), QStringLiteral("get") });
    ASSERT_EQ(toOut.Status, 0) << toOut.Err.toStdString();
    EXPECT_TRUE(toOut.Out == config);
    // The second run wrote to standard output, so the copy made by the first is still the one file
    // in the folder.
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files), QStringList { QStringLiteral("copy.ini") });
}

TEST_F(CliConfig, SetLeavesTheUploadedTextAndTheOldOneAndThePlayerSound)
{
    // Quotes, a backslash, a variable and backquotes would all be changed by a shell if they were
    // not quoted. The empty line and the value of 2000 characters test the splitting into lines.
    const QByteArray uploaded = "[player]\nname=\"My \\ player\" $HOME `date`\n\nvolume=7\nlong=" + QByteArray(2000, 'x')
        + "\n[eq]\nbass=3\n";
    QFile file(Local(QStringLiteral("new.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(uploaded);
    // Closed before the run starts, so that the tool reads the whole text and not just what has
    // left the buffer.
    file.close();
    const QByteArray settings = Settings();
    // Standard input is closed and nobody can confirm the upload, so --yes gives the answer
    // beforehand.
    const CliRun run = Run({ QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("new.ini"), QStringLiteral("--yes") });
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, QByteArray());
    EXPECT_EQ(run.Err, QByteArray());
    EXPECT_TRUE(player->readPlayerFile(QStringLiteral("/vorlo/var/config.ini")) == uploaded);
    // The text that was replaced stays on the player under the .old name, byte for byte, so an
    // upload can be taken back.
    EXPECT_TRUE(player->readPlayerFile(QStringLiteral("/vorlo/var/config.ini.old")) == config);
    EXPECT_EQ(Settings(), settings);
    ExpectLeftSound();
}

TEST_F(CliConfig, ALineTheEchoDoesNotWriteAsItStandsLeavesConfigIniAlone)
{
    QFile file(Local(QStringLiteral("new.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The shell's echo takes "-n" as an option and does not write it as text, so the second line
    // on the player differs from the one in the file.
    file.write("a=1\n-n\nb=2\n");
    file.close();
    const CliRun run = Run({ QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("new.ini"), QStringLiteral("-y") });
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.contains("does not match the editor at line 2")) << run.Err.toStdString();
    // The comparison comes before the replacement, so a failed one leaves the old configuration in
    // place.
    EXPECT_TRUE(player->readPlayerFile(QStringLiteral("/vorlo/var/config.ini")) == config);
    ExpectLeftSound();
}

// ---------------------------------------------------------------------------
// Stopped runs

// Sends Signal once Ready holds, and returns how the run ended.
CliRun StopWhen(QProcess& process, const std::function<bool()>& ready, int signal)
{
    // Also ends when the program has exited by itself. Without that a run that failed early would
    // hold the test for the full minute.
    const bool seen = waitUntil([&] { return ready() || process.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
    // A signal is sent only to a program that still runs. Otherwise the status returned below
    // shows how it ended alone.
    if (seen && process.state() != QProcess::NotRunning)
        SendStopSignal(process, signal);
    return finishProgram(process, std::chrono::seconds(120));
}

TEST_F(Cli, SigtermDuringAConfigSetLeavesTheDisksReadOnlyAndThePlayerOutOfCommandMode)
{
    if (!StopSignalSupported(SIGTERM))
        GTEST_SKIP() << "this platform has no SIGTERM to send";
    const QByteArray old = "[player]\nvolume=5\n";
    image.writeFile(QStringLiteral("vorlo/var/config.ini"), old);
    // Every command takes a while on the simulator, so the signal comes
    // while the lines are written.
    StartPlayer(UsingSimulator() ? QStringList { QStringLiteral("--slow-command-ms"), QStringLiteral("10") } : QStringList());
    QByteArray lines;
    // The upload has to last long enough for the signal to fall in the middle of it, hence the 600
    // lines.
    for (int i = 0; i < 600; ++i)
        lines += "key" + QByteArray::number(i) + "=value\n";
    QFile file(Local(QStringLiteral("new.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(lines);
    file.close();

    QProcess process;
    Start(process, { QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("new.ini"), QStringLiteral("--yes") }, true);
    // The new text is collected in this file beside config.ini. The test watches it on the
    // player's disk to learn how far the upload has come.
    const QString temp = player->root() + QStringLiteral("/vorlo/var/config.ini.frim");
    // The first line, "key0=value" with its line feed, has 11 bytes. A size above 20 means that
    // the writing has gone past it, while hundreds of lines are still to come.
    const CliRun run = StopWhen(process, [&] { return QFileInfo(temp).size() > 20; }, SIGTERM);
    // A run ended by a signal reports 128 plus the signal's number, so SIGTERM, number 15, gives
    // 143.
    EXPECT_EQ(run.Status, 143) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("terminated")) << run.Err.toStdString();
    const QByteArray now = player->readPlayerFile(QStringLiteral("/vorlo/var/config.ini"));
    if (UsingSimulator()) {
        EXPECT_TRUE(now == old) << "stopped before the replacement";
    } else {
        // Without the simulator's slow commands the upload may have finished before the signal
        // took effect. Either text is right then, but never a mixture of both.
        EXPECT_TRUE(now == old || now == lines) << "config.ini is whole";
    }
    // Holds as well when the file has been removed, since a missing file has size 0.
    EXPECT_LT(QFileInfo(temp).size(), lines.size()) << "the lines were still being written";
    ExpectLeftSound();
}

class CliPullStopped : public Cli, public ::testing::WithParamInterface<int> {};

TEST_P(CliPullStopped, ASignalDuringAPullLeavesNoNameThatIsShort)
{
    const int signal = GetParam();
    if (!StopSignalSupported(signal))
        GTEST_SKIP() << "this platform has no such signal to send";
    QList<QByteArray> contents;
    for (int i = 0; i < 4; ++i) {
        // Each file has 262144 bytes, which is 64 batches of 4096. At 5 ms a batch that makes 320
        // ms, time enough to catch a file half way. The seeds differ, so the files do too.
        contents.append(BinaryContent(256 << 10, quint32(i + 7)));
        image.addItem(i % 2, "s" + QByteArray::number(i), "Song " + QByteArray::number(i), contents.last());
    }
    image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
    // A slow USB link on the simulator: a file takes a third of a second.
    StartPlayer(UsingSimulator() ? QStringList { QStringLiteral("--usb-batch"), QStringLiteral("4096"),
                                                 QStringLiteral("--usb-delay-ms"), QStringLiteral("5") }
                                 : QStringList());
    const QString folder = Local(QStringLiteral("backup"));
    QProcess process;
    Start(process, { QStringLiteral("pull"), folder }, true);
    const auto partArrived = [&] {
        // An empty .part file is not enough: bytes must have arrived for the signal to fall inside
        // a transfer.
        for (const QFileInfo& info : QDir(folder).entryInfoList({ QStringLiteral("*.part") }, QDir::Files))
            if (info.size() > 0)
                return true;
        return false;
    };
    const CliRun run = StopWhen(process, partArrived, signal);
    // 128 plus the signal's number again: 143 for SIGTERM and 130 for SIGINT.
    EXPECT_EQ(run.Status, 128 + signal) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains("cancelled")) << run.Out.toStdString();
    int parts = 0;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
        SCOPED_TRACE(info.fileName().toStdString());
        if (info.fileName().endsWith(QStringLiteral(".part"))) {
            ++parts;
            // An unfinished file may have any content, as its name says so. The rule tested here
            // concerns the final names.
            continue;
        }
        // The character after "Song " is the index the file was made with, so "Song 2 [s20]" is
        // compared with contents[2].
        const int i = info.fileName().mid(QStringLiteral("Song ").size(), 1).toInt();
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == contents[i]) << "a NAME is whole";
    }
    if (UsingSimulator()) {
        // Files are fetched one after another, so a stop can leave one unfinished file at the
        // most.
        EXPECT_EQ(parts, 1) << "the file being fetched stays .part";
        // That file was cut short by the stop, not at fault.
        EXPECT_TRUE(run.Out.contains("1 stopped, cancelled\n")) << run.Out.toStdString();
        EXPECT_FALSE(run.Out.contains("failed")) << run.Out.toStdString();
    }
    ExpectLeftSound();

    // The next run finishes the job.
    const CliRun again = Run({ QStringLiteral("pull"), folder });
    EXPECT_EQ(again.Status, 0) << again.Err.toStdString();
    EXPECT_EQ(QDir(folder).entryList({ QStringLiteral("*.part") }, QDir::Files).size(), 0);
}

// Both signals must end the same way. SIGINT is what Ctrl+C sends at a terminal, and SIGTERM is
// what other programs send to stop a process.
INSTANTIATE_TEST_SUITE_P(Signals, CliPullStopped, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGTERM ? std::string("Sigterm") : std::string("Sigint");
                         });

TEST_F(Cli, AUsbLinkCutDuringAPullEndsItFailedWithNoNameThatIsShort)
{
    if (!UsingSimulator())
        GTEST_SKIP() << "needs the simulator's unplug";
    QList<QByteArray> contents;
    for (int i = 0; i < 4; ++i) {
        // A file has 1048576 bytes. The player below cuts the link after 1576864, which is one and
        // a half files and 4000 bytes more for the replies that come before them. The cut
        // therefore falls in the second file.
        contents.append(BinaryContent(1 << 20, quint32(i + 70)));
        image.addItem(i % 2, "u" + QByteArray::number(i), "Song " + QByteArray::number(i), contents.last());
    }
    image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
    // The search's and the size query's replies come first; the link goes in the second file.
    StartPlayer({ QStringLiteral("--unplug-after-bytes"), QString::number((3 << 19) + 4000) });
    const QString folder = Local(QStringLiteral("backup"));
    const CliRun run = Run({ QStringLiteral("pull"), folder });
    EXPECT_EQ(run.Status, 1) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains("link lost")) << run.Out.toStdString();
    // The file the link cut is stopped, not failed.
    EXPECT_TRUE(run.Out.startsWith("1 downloaded, 1 stopped, link lost\nSong ")) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains("]: USB link lost\n")) << run.Out.toStdString();
    EXPECT_TRUE(run.Err.contains("the USB link to the player was lost")) << run.Err.toStdString();
    int whole = 0;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
        // The cut file may stay behind as .part. It is passed over here, so that the count below
        // is of finished files.
        if (info.fileName().endsWith(QStringLiteral(".part")))
            continue;
        const int i = info.fileName().mid(QStringLiteral("Song ").size(), 1).toInt();
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == contents[i]) << info.fileName().toStdString();
        ++whole;
    }
    EXPECT_EQ(whole, 1) << "the first file came whole, the second was cut";
    const PlayerState state = ProbePlayer(*player);
    // The serial console does not depend on the USB link, so the tool could still type "exit" and
    // bring the player's program back.
    EXPECT_TRUE(state.ApplicationRuns) << state.Console.toStdString();
}

TEST_F(Cli, APortThatDoesNotExistEndsTheRunNamingItAndLeavesThePlayerAlone)
{
    image.addItem(0, "123", "Song", QByteArray(100, 's'));
    image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
    StartPlayer();
    // A port name that does not exist on this platform. The run is built by hand below because
    // Start would add the player's real port.
    const QString missing = MissingPortName();
    QProcess process;
    process.setWorkingDirectory(local.path());
    process.start(CliProgram, { QStringLiteral("--port"), missing, QStringLiteral("search") });
    process.closeWriteChannel();
    const CliRun run = Finish(process, 60000);
    EXPECT_EQ(run.Status, 1) << run.Err.toStdString();
    EXPECT_EQ(run.Out, QByteArray());
    // The name must be in the message, as a mistyped port is the likely cause and the user has to
    // see which one was tried.
    EXPECT_TRUE(run.Err.contains(missing.toLocal8Bit())) << run.Err.toStdString();
    // The player was started but not addressed, so it must be in the state it began in.
    const PlayerState state = ProbePlayer(*player);
    EXPECT_TRUE(state.ApplicationRuns) << "nothing was typed on the player\n" << state.Console.toStdString();
}

TEST_F(Cli, AWaitNobodyCanAnswerEndsTheCommandNamingTheAwaitedText)
{
    image.addItem(0, "123", "Song", QByteArray(100, 's'));
    image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
    // The prompt set here is one the player never sends, and the limit of one second makes the
    // wait run out quickly. It is written before the player starts, and the tool reads it as its
    // own setting.
    registry.writeFile(QStringLiteral("HKEY_CURRENT_USER"),
                       "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Marvolen\\vorloFrim]\n"
                       "\"ShellPrompt\"=\"vorlo:/no/such/prompt#\"\n\"SerialTimeout\"=\"1\"\n");
    StartPlayer();
    QElapsedTimer timer;
    timer.start();
    const CliRun run = Run({ QStringLiteral("search") });
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, QByteArray());
    // The text it waited for is quoted, which points the user to the wrong setting.
    EXPECT_TRUE(run.Err.contains("gave up waiting for \"vorlo:/no/such/prompt#\" on the serial console"))
        << run.Err.toStdString();
    // The wait for the prompt and the one for the starting text after "exit" both have to fit in.
    // The bound is wide, and is there to catch a run that waits for an answer.
    EXPECT_LT(timer.elapsed(), 30000) << "no question hangs the run";
    const PlayerState state = ProbePlayer(*player);
    EXPECT_TRUE(state.ApplicationRuns) << "exit was typed and the starting text awaited\n" << state.Console.toStdString();
}

// ---------------------------------------------------------------------------
// catalog

// The catalogue's images of the simulator's generator: every case a
// catalogue must get right, in "mixed" with tag and audio files on both
// disks, in "split" with drive0 holding only tag files and drive1 only audio.
class CliCatalog : public Cli {
protected:
    // Each test keeps its catalogue in a folder of its own, so no test finds one saved by another
    // or by the user.
    QTemporaryDir cache;
    // Read while the fixture is constructed, which is before SetUp changes the variable.
    QByteArray previousCache = qgetenv("VORLO_FRIM_CACHE_DIR");

    // The tool is a child process and takes over this environment, so the variable must be set
    // before a run is started.
    void SetUp() override { qputenv("VORLO_FRIM_CACHE_DIR", QFile::encodeName(cache.path())); }
    void TearDown() override
    {
        // The base is taken down first, while the variable still names this test's folder.
        Cli::TearDown();
        qputenv("VORLO_FRIM_CACHE_DIR", previousCache);
    }

    void WriteImage(const char* kind)
    {
        // The generator reports trouble as text, so an empty text means the image was written.
        const QString error = GenerateCatalogImage(QString::fromLatin1(kind), image.path());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    QString CatalogFile() const { return cache.filePath(QStringLiteral("catalog.txt")); }

    QByteArray SavedBytes() const
    {
        QFile file(CatalogFile());
        // A marker rather than empty bytes, so that a deleted catalogue cannot pass for an empty
        // one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // A catalogue saved by an earlier run, which a run stopped early must leave as it was.
    QByteArray SaveEarlierCatalog()
    {
        TSavedCatalog earlier;
        // A fixed time far from the test's own run would show in the bytes if a run wrote the file
        // again with a new one.
        earlier.ReadAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
        earlier.Entries = { CatalogEntry(0, "e0", 5, { { "title", "Earlier" } }) };
        QString error;
        // Written with the program's own code, so the tool finds a catalogue it could read and has
        // a real one to lose.
        EXPECT_TRUE(SaveCatalog(earlier, CatalogFile(), &error)) << error.toStdString();
        return SavedBytes();
    }
};

class CliCatalogOfImage : public CliCatalog, public ::testing::WithParamInterface<const char*> {};

TEST_P(CliCatalogOfImage, EqualsTheImageAndIsKeptForCached)
{
    WriteImage(GetParam());
    StartPlayer();
    // Worked out from the image's files without going through the player, which makes it an
    // independent measure of what the tool reads.
    const std::vector<TCatalogEntry> expected = ImageCatalog(image.path());
    // Guards against an empty or nearly empty image, with which the comparisons below would pass
    // without testing much.
    ASSERT_GE(expected.size(), 4u);

    // This has to run before the first real reading, while there is no saved catalogue.
    const CliRun none = Run({ QStringLiteral("catalog"), QStringLiteral("--cached") });
    EXPECT_EQ(none.Status, 1);
    EXPECT_EQ(none.Out, QByteArray());
    // The message is checked in two halves, since the path between them differs with each run.
    EXPECT_TRUE(none.Err.contains("vorlo-frim-cli: no catalogue has been read yet (there is no ")) << none.Err.toStdString();
    EXPECT_TRUE(none.Err.contains("): run vorlo-frim-cli catalog once with the player connected\n")) << none.Err.toStdString();

    const CliRun run = Run({ QStringLiteral("catalog"), QStringLiteral("--json") });
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Err, QByteArray());
    // Kept whole, in the player's bytes: every entry, every tag line in file order.
    const TCatalogLoad saved = LoadCatalog(CatalogFile());
    // ASSERT, because the catalogue is dereferenced in the lines that follow.
    ASSERT_TRUE(saved.Catalog) << saved.Reason.toStdString();
    EXPECT_EQ(saved.Catalog->Entries, expected);
    // The saved time must be that of this run. Five minutes leave room for a slow player.
    EXPECT_LT(saved.Catalog->ReadAt.secsTo(QDateTime::currentDateTimeUtc()), 300);

    // Printed as text: one object per entry, in the catalogue's order.
    QList<QByteArray> lines = run.Out.split('\n');
    // The output ends in a line feed, so the last piece is empty. Taking it off leaves one line
    // for each entry.
    ASSERT_EQ(lines.takeLast(), QByteArray());
    ASSERT_EQ(size_t(lines.size()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const TCatalogEntry& e = expected[i];
        SCOPED_TRACE(e.Path.toStdString());
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(lines[qsizetype(i)], &error).object();
        // Checked first, since a line that cannot be parsed gives an empty object and would fail
        // each field with a misleading message.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[qsizetype(i)].toStdString();
        EXPECT_EQ(object.value(QStringLiteral("fid")).toString(), PlayerText(e.Fid));
        // The default of -1 keeps a missing field from passing as disk 0.
        EXPECT_EQ(object.value(QStringLiteral("disk")).toInt(-1), e.Disk);
        EXPECT_EQ(object.value(QStringLiteral("path")).toString(), PlayerText(e.Path));
        // A tag file without an audio file has no size. It must be printed as null, not as 0,
        // which is a real size.
        if (e.Size) {
            EXPECT_EQ(object.value(QStringLiteral("size")).toInteger(-1), *e.Size);
        } else {
            EXPECT_TRUE(object.value(QStringLiteral("size")).isNull());
        }
        QJsonObject tags;
        // A JSON object holds a key once, so of a repeated tag the first value counts. The saved
        // catalogue still has them all, in their order.
        for (const TCatalogTag& tag : e.Tags)
            if (!tags.contains(PlayerText(tag.Key)))
                tags.insert(PlayerText(tag.Key), PlayerText(tag.Value));
        EXPECT_EQ(object.value(QStringLiteral("tags")).toObject(), tags);
    }

    // The kept catalogue, without the player: the same lines, and when it was read.
    player->stop();
    const CliRun cached = Run({ QStringLiteral("catalog"), QStringLiteral("--cached"), QStringLiteral("--json") });
    ASSERT_EQ(cached.Status, 0) << cached.Err.toStdString();
    EXPECT_EQ(cached.Out, run.Out);
    // The time of reading goes to standard error, so standard output stays the same as in the run
    // that read the player.
    EXPECT_TRUE(cached.Err.contains("catalogue read from the player at "
                                    + saved.Catalog->ReadAt.toLocalTime().toString(Qt::ISODate).toUtf8()))
        << cached.Err.toStdString();
    // The same saved catalogue in the other format, here with the options in the opposite order.
    const CliRun table = Run({ QStringLiteral("catalog"), QStringLiteral("--tsv"), QStringLiteral("--cached") });
    ASSERT_EQ(table.Status, 0) << table.Err.toStdString();
    EXPECT_TRUE(table.Out.startsWith("fid\tdisk\tsize\tpath\ttitle")) << table.Out.left(200).toStdString();
    // A tab or line break inside a tag must not add a line: the count is exact.
    EXPECT_EQ(size_t(table.Out.count('\n')), expected.size() + 1) << "a header and a line per entry";
}

INSTANTIATE_TEST_SUITE_P(Images, CliCatalogOfImage, ::testing::Values("mixed", "split"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "mixed" ? std::string("Mixed") : std::string("Split");
                         });

TEST_F(CliCatalog, ASignalDuringTheCatalogueLeavesTheSavedOneAndThePlayerSound)
{
    if (!UsingSimulator())
        GTEST_SKIP() << "needs the simulator's log to know the catalogue is under way";
    WriteImage("mixed");
    const QByteArray earlier = SaveEarlierCatalog();
    // Every command takes a while, so the signal comes between the catalogue's commands.
    StartPlayer({ QStringLiteral("--slow-command-ms"), QStringLiteral("400") });
    // The tool prints nothing while it reads, so the simulator's log is the one sign that the
    // catalogue has begun.
    const QString log = QFileInfo(player->root()).path() + QStringLiteral("/sim.log");
    QProcess process;
    Start(process, { QStringLiteral("catalog") }, true);
    const CliRun run = StopWhen(process, [&] {
        QFile file(log);
        // This command reads the tag lines on the first disk, whose files end in 1. Once it is
        // logged the catalogue is under way, with the second disk still to come.
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("sh: \"grep -i \"=\" /drive0/fids/*1");
    }, SIGINT);
    // 128 plus 2, the number of SIGINT.
    EXPECT_EQ(run.Status, 130) << run.Err.toStdString();
    EXPECT_EQ(run.Out, QByteArray()) << "nothing printed of a catalogue stopped early";
    // A catalogue replaces the saved one only when it is complete, so the earlier bytes must all
    // be there.
    EXPECT_TRUE(SavedBytes() == earlier) << "the catalogue saved before is left as it was";
    ExpectLeftSound();
}

TEST_F(CliCatalog, AUsbLinkCutDuringTheCatalogueEndsItFailedLeavingTheSavedOne)
{
    if (!UsingSimulator())
        GTEST_SKIP() << "needs the simulator's unplug";
    WriteImage("mixed");
    const QByteArray earlier = SaveEarlierCatalog();
    // The opening marker and part of the first grep's lines come, then the link goes.
    StartPlayer({ QStringLiteral("--unplug-after-bytes"), QStringLiteral("300") });
    const CliRun run = Run({ QStringLiteral("catalog"), QStringLiteral("--tsv") });
    EXPECT_EQ(run.Status, 1) << run.Err.toStdString();
    // Rows that came in before the cut are not printed, since a script could take them for the
    // whole list.
    EXPECT_EQ(run.Out, QByteArray());
    EXPECT_TRUE(run.Err.contains("the USB link to the player was lost")) << run.Err.toStdString();
    EXPECT_TRUE(SavedBytes() == earlier) << "the catalogue saved before is left as it was";
    // The USB link is gone, but the console still works, and the player must be back in its normal
    // program.
    const PlayerState state = ProbePlayer(*player);
    EXPECT_TRUE(state.ApplicationRuns) << state.Console.toStdString();
}

// ---------------------------------------------------------------------------
// pull by the catalogue, names from tags

// An image whose audio files begin as each kind of audio file does, with
// artist and album tags, an item on both disks, two items with one title.
class CliLibrary : public Cli {
protected:
    // One tagged audio file. Stem is the name without the last digit, Tags is the text of its tag
    // file, and Type tells AudioFile which kind of content to make.
    struct Item {
        int Disk;
        QByteArray Stem;
        QByteArray Tags;
        QByteArray Type;
        QString Expected; // its local path under the tagged pattern
    };
    // The expected paths show the naming rules: a slash inside a tag becomes "_", a missing or
    // empty album becomes "unknown", and tag names match in any case. The item on both disks has
    // one Fid, so the copy on disk 0 gets "[disk 0]" added. The two titled "Same" differ in their
    // Fids already.
    const std::vector<Item> items {
        { 0, "m1", "title=Song One\nartist=Band/One\nalbum=First\n", "mp3-id3", "Band_One/First/Song One [m10].mp3" },
        { 1, "m2", "title=Song Two\nartist=Band/One\nalbum=First\n", "mp3", "Band_One/First/Song Two [m20].mp3" },
        { 0, "w1", "title=Wave\nARTIST=Solo\nAlbum=Live: 1999\n", "wav", "Solo/Live: 1999/Wave [w10].wav" },
        { 1, "o1", "title=Vorbis\nartist=Solo\n", "ogg", "Solo/unknown/Vorbis [o10].ogg" },
        { 0, "f1", "title=Lossless\nartist=Quartet\nalbum=Strings\n", "flac", "Quartet/Strings/Lossless [f10].flac" },
        { 1, "a1", "title=Windows\nartist=Quartet\nalbum=\n", "wma", "Quartet/unknown/Windows [a10].wma" },
        { 0, "p1", "title=Apple\nartist=Quartet\nalbum=Strings\n", "m4a", "Quartet/Strings/Apple [p10].m4a" },
        { 0, "s1", "title=Same\nartist=Pair\nalbum=Two\n", "mp3", "Pair/Two/Same [s10].mp3" },
        { 1, "s2", "title=Same\nartist=Pair\nalbum=Two\n", "mp3", "Pair/Two/Same [s20].mp3" },
        { 0, "tw", "title=Twin\nartist=Both\nalbum=Disks\n", "flac", "Both/Disks/Twin [tw0] [disk 0].flac" },
        { 1, "tw", "title=Twin\nartist=Both\nalbum=Disks\n", "flac", "Both/Disks/Twin [tw0].flac" },
    };
    // The slashes in the pattern make folders, unlike a slash in a tag's value. The ending comes
    // from the file's content, as the player's own names have none.
    const QString tagged = QStringLiteral("{artist}/{album}/{title} [{fid}].{ext}");

    void SetUp() override
    {
        quint32 seed = 7;
        for (const Item& item : items) {
            // The seed runs from 7 to 17, so the sizes go from 9839 to 19609 in steps of 977. Each
            // item has its own size and bytes, which the count of distinct contents in the last
            // test needs.
            image.addTaggedItem(item.Disk, item.Stem, item.Tags, AudioFile(item.Type, 3000 + 977 * qsizetype(seed), seed));
            ++seed;
        }
        image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
    }

    // Its local path as the platform writes it ("Live_ 1999" on Windows,
    // where a ":" is no name's).
    static QString LocalPath(const Item& item)
    {
        // Converted level by level, because the slashes between the folders must stay while other
        // characters may have to change.
        QStringList levels = item.Expected.split(QLatin1Char('/'));
        for (QString& level : levels)
            level = vorlo::PlatformFileName(level);
        return levels.join(QLatin1Char('/'));
    }
    QByteArray ImageFile(const Item& item) const
    {
        // The audio file's name is the stem with "0" added, so "m1" is read as "m10".
        return image.readFile(QStringLiteral("drive%1/fids/").arg(item.Disk) + QString::fromLatin1(item.Stem + '0'));
    }
    static QByteArray LocalBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Every file below Folder, relative to it, sorted.
    static QStringList FilesBelow(const QString& folder)
    {
        QStringList files;
        // Goes into the subfolders and includes hidden files, so a file put in the wrong folder or
        // left as .part turns up in the list.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(folder).relativeFilePath(it.next()));
        files.sort();
        return files;
    }
    qsizetype CatsSince(qsizetype mark) const
    {
        QFile log(QFileInfo(player->root()).path() + QStringLiteral("/sim.log"));
        // Each fetched file shows as one "cat" command in the simulator's log, so the count is the
        // number of transfers since the mark.
        return log.open(QIODevice::ReadOnly) ? log.readAll().mid(mark).count("sh: \"cat ") : 0;
    }
    qsizetype LogSize() const
    {
        return QFileInfo(QFileInfo(player->root()).path() + QStringLiteral("/sim.log")).size();
    }
};

TEST_F(CliLibrary, TaggedNamesAreByteExactInTheirFoldersWithTheirTypeThenNothingIsFetchedAgain)
{
    StartPlayer();
    const QString folder = Local(QStringLiteral("music"));
    const CliRun first = Run({ QStringLiteral("pull"), QStringLiteral("--name"), tagged, folder });
    ASSERT_EQ(first.Status, 0) << first.Err.toStdString();
    EXPECT_EQ(first.Out, QByteArray("11 downloaded\n"));
    QStringList expected;
    for (const Item& item : items) {
        SCOPED_TRACE(item.Expected.toStdString());
        expected.append(LocalPath(item));
        EXPECT_TRUE(LocalBytes(folder + QLatin1Char('/') + LocalPath(item)) == ImageFile(item)) << "byte-exact";
    }
    expected.sort();
    // The full list is compared, so a file in the wrong folder fails even if its bytes are right.
    EXPECT_EQ(FilesBelow(folder), expected) << "each in its tags' folders with its type, no .part left";

    const qsizetype mark = LogSize();
    // The names have to come out the same the second time, or finished files would not be
    // recognised and would be fetched again.
    const CliRun second = Run({ QStringLiteral("pull"), QStringLiteral("--name"), tagged, folder });
    ASSERT_EQ(second.Status, 0) << second.Err.toStdString();
    EXPECT_EQ(second.Out, QByteArray("11 skipped as complete\n"));
    EXPECT_EQ(FilesBelow(folder), expected);
    if (UsingSimulator()) {
        EXPECT_EQ(CatsSince(mark), 0) << "nothing fetched again";
    }
    ExpectLeftSound();
}

TEST_F(CliLibrary, ADefaultRunIntoAnOlderBackupFetchesOnlyTheOtherDisksCopies)
{
    StartPlayer();
    const QString folder = Local(QStringLiteral("backup"));
    // Today's pull of every title: one copy of each Fid, the second disk's of
    // the twin (its search lists the twin twice, and the size query fills in
    // one of the two, so that pull ends with one "size unknown").
    const CliRun older = Run({ QStringLiteral("pull"), QString(), folder });
    // The status is not checked, since the twin with the unknown size keeps this run from ending
    // fully done. 11 items with one Fid on both disks leave 10 names.
    ASSERT_TRUE(older.Out.startsWith("10 downloaded")) << older.Err.toStdString() << older.Out.toStdString();
    const QStringList before = FilesBelow(folder);
    ASSERT_EQ(before.size(), 10) << before.join(QLatin1Char(' ')).toStdString();

    const qsizetype mark = LogSize();
    const CliRun everything = Run({ QStringLiteral("pull"), folder });
    ASSERT_EQ(everything.Status, 0) << everything.Err.toStdString();
    // The 10 files made by the earlier pull have the names and sizes the catalogue expects, so of
    // the 11 entries just the copy on disk 0 is new.
    EXPECT_EQ(everything.Out, QByteArray("1 downloaded, 10 skipped as complete\n"));
    if (UsingSimulator()) {
        EXPECT_EQ(CatsSince(mark), 1) << "only the first disk's copy of the twin";
    }
    // The last two items are the twin, first the copy on disk 0, then the one on disk 1. Their
    // bytes differ, so a mix-up would show.
    const Item& twin0 = items[9];
    const Item& twin1 = items[10];
    EXPECT_TRUE(LocalBytes(folder + QStringLiteral("/Twin [tw0] [disk 0]")) == ImageFile(twin0));
    EXPECT_TRUE(LocalBytes(folder + QStringLiteral("/Twin [tw0]")) == ImageFile(twin1)) << "today's name, today's copy";
    EXPECT_EQ(FilesBelow(folder).size(), 11) << "a twin-disk item yields two files";
}

TEST_F(CliLibrary, APatternWithoutTheFidLosesNoFile)
{
    StartPlayer();
    const QString folder = Local(QStringLiteral("flat"));
    // Without the Fid some items get the same name. The tool then adds what tells them apart: the
    // Fid for two items with one artist and title, and the disk for the twin, whose Fid is the
    // same on both.
    const CliRun run = Run({ QStringLiteral("pull"), QStringLiteral("--name"), QStringLiteral("{artist} - {title}.{ext}"), folder });
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, QByteArray("11 downloaded\n"));
    const QStringList files = FilesBelow(folder);
    EXPECT_EQ(files.size(), 11) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("Pair - Same [s10].mp3")) && files.contains(QStringLiteral("Pair - Same [s20].mp3")))
        << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("Both - Twin.flac")) && files.contains(QStringLiteral("Both - Twin [disk 0].flac")))
        << files.join(QLatin1Char(' ')).toStdString();
    // Names alone do not prove that nothing was lost. A set drops equal contents, so 11 members
    // mean 11 different files.
    QSet<QByteArray> contents;
    for (const QString& file : files)
        contents.insert(LocalBytes(folder + QLatin1Char('/') + file));
    EXPECT_EQ(contents.size(), 11) << "every item's bytes, none written over another";

    const CliRun bad = Run({ QStringLiteral("pull"), QStringLiteral("--name"), QStringLiteral("../{title}"), folder });
    // Status 2 is for a wrong command line, while status 1 in the next case is for a run that
    // began and failed.
    EXPECT_EQ(bad.Status, 2) << "a pattern that leaves the folder is refused before anything runs";

    // A tag no item has would name every file "unknown": refused, with the keys there are.
    const QString unknown = Local(QStringLiteral("unknown"));
    // Whether any item has the tag is known only once the player's tags have been read, so this
    // pattern is refused later than the one above, but still before a transfer.
    const CliRun nokey = Run({ QStringLiteral("pull"), QStringLiteral("--name"), QStringLiteral("{nokey}/{title}"), unknown });
    EXPECT_EQ(nokey.Status, 1);
    EXPECT_TRUE(nokey.Err.contains("--name: No entry to fetch has the tag {nokey}, which would name every file "
                                   "\"unknown\". Their names can use: {title}, {fid}, {disk}, "))
        << nokey.Err.toStdString();
    EXPECT_TRUE(nokey.Err.contains("{artist}")) << nokey.Err.toStdString();
    // Also holds when the folder was never created, as listing a missing folder gives no files.
    EXPECT_TRUE(FilesBelow(unknown).isEmpty()) << "nothing fetched";
}

} // namespace
} // namespace vorlo::test
