// A run that meets a full or failing local disk, against a player, from the
// window and from vorlo-frim-cli: whatever the cause (a disk that fills up,
// runs out of quota, turns read-only or fails, as the file writer's double
// makes it; a real small disk that fills up; a folder removed during the run;
// a read-only disk) and wherever it strikes (the first, a middle or the last
// file), the run ends once the cut file's rest is drained, nothing after it
// is fetched, no .part and no short file stays, the message names the cause
// and the folder, the command line ends with 3, and the player is sound at
// once: the next search works, and the command line has left command mode.

#include "e2e.h"

#include "operations/localdisk.h"
#include "operations/pullplan.h"
#include "operations/transfer.h"
#include "session/filelistmodel.h"
#include "session/session.h"
#include "support/cliinprocess.h"
#include "support/failingwriter.h"

#include <QDir>
#include <QDirIterator>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTreeView>

#include <map>
#include <optional>

namespace vorlo::test {
namespace {

const QString CliProgram = QStringLiteral(VORLO_FRIM_CLI_PATH);

enum class TFront { Window, Cli };

// Where the run's disk gives out.
enum class TDisk {
    Double,        // the file writer's double: a short write, then the system's error
    SmallTmpfs,    // a real small disk that fills up
    FolderRemoved, // the folder is removed while the cut file arrives
    ReadOnlyDisk,  // a real read-only disk: the first file cannot be created
};

struct TDiskCase {
    const char* Name;
    TDisk Disk;
    const char* Errno;  // the double's error, by its POSIX name
    const char* Reason; // the cut file's reason
    // What the disk said: %1 the folder, %2 the system's words.
    const char* Words;
};

const TDiskCase kCases[] = {
    { "no_space", TDisk::Double, "ENOSPC", "the disk is full", "The disk holding %1 is full: 0 bytes free." },
    { "quota", TDisk::Double, "EDQUOT", "the disk quota is used up", "Your quota on the disk holding %1 is used up (%2)." },
    { "read_only", TDisk::Double, "EROFS", "the folder is read-only", "The folder %1 is read-only (%2)." },
    { "io_error", TDisk::Double, "EIO", "the disk failed to write", "The disk holding %1 failed to write (%2)." },
    { "small_disk", TDisk::SmallTmpfs, "ENOSPC", "the disk is full", "The disk holding %1 is full: 0 bytes free." },
    { "folder_removed", TDisk::FolderRemoved, nullptr, "the folder is gone",
      "The folder %1 is gone: it was removed, or its disk was unplugged." },
    { "read_only_disk", TDisk::ReadOnlyDisk, "EROFS", "the folder is read-only", "The folder %1 is read-only (%2)." },
};

// Three items a group: group G's files are "GroupG A", "B", "C"; its file G
// is the one the disk gives out on.
constexpr int kGroups = 3;
constexpr qsizetype kSmallFile = 20 * 1024;

QByteArray Stem(int group, int file)
{
    return "g" + QByteArray::number(group) + char('a' + file);
}

QByteArray Title(int group, int file)
{
    return "Group" + QByteArray::number(group) + ' ' + char('A' + file);
}

QString Name(int group, int file)
{
    return vorlo::LocalFileName(Title(group, file), Stem(group, file) + '0');
}

// Every file below Folder, relative to it.
QStringList FilesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

class FullDisk : public EndToEnd, public ::testing::WithParamInterface<std::tuple<TDiskCase, TFront>> {
protected:
    const TDiskCase& Case() const { return std::get<0>(GetParam()); }
    TFront Front() const { return std::get<1>(GetParam()); }

    // The size of the file the disk gives out on: one that a small disk
    // cannot hold, or one long enough in coming that its .part is seen.
    qsizetype CutSize() const
    {
        switch (Case().Disk) {
        case TDisk::SmallTmpfs: return 1024 * 1024;
        case TDisk::FolderRemoved: return 8 * 1024 * 1024;
        default: return 64 * 1024;
        }
    }

    void MakeImage()
    {
        for (int group = 0; group < kGroups; ++group) {
            for (int file = 0; file < 3; ++file) {
                const qsizetype size = file == group ? CutSize() : kSmallFile;
                const QByteArray content = BinaryContent(size, quint32(group * 10 + file));
                image.addItem(0, Stem(group, file), Title(group, file), content);
                FContent[Name(group, file)] = content;
            }
        }
        image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
    }

    // The folder a run of Group goes into, with its disk; empty when the
    // platform cannot give it (said in Why).
    struct TTarget {
        std::unique_ptr<QTemporaryDir> Temp;
        std::unique_ptr<SmallDisk> Disk;
        QString Folder;
    };
    std::optional<TTarget> MakeTarget(QString& why) const
    {
        TTarget target;
        switch (Case().Disk) {
        case TDisk::SmallTmpfs:
        case TDisk::ReadOnlyDisk:
            // Room for the small files, not for the cut one.
            target.Disk = std::make_unique<SmallDisk>(256 * 1024, Case().Disk == TDisk::ReadOnlyDisk);
            if (!target.Disk->ok()) {
                why = target.Disk->error();
                return std::nullopt;
            }
            target.Folder = target.Disk->path();
            break;
        default:
            target.Temp = std::make_unique<QTemporaryDir>();
            target.Folder = target.Temp->filePath(QStringLiteral("backup"));
            QDir().mkpath(target.Folder);
            break;
        }
        return target;
    }

    QString Words(const QString& folder) const
    {
        const QString reason
            = Case().Errno ? vorlo::FileErrorOf(vorlo::test::SystemErrorCode(Case().Errno)).Reason : QString();
        return QString::fromUtf8(Case().Words)
            .replace(QStringLiteral("%1"), QDir::toNativeSeparators(folder))
            .replace(QStringLiteral("%2"), reason);
    }

    QString Advice() const
    {
        TFileError error;
        switch (Case().Disk) {
        case TDisk::FolderRemoved: error.Kind = TFileError::feFolderGone; break;
        default: error = vorlo::FileErrorOf(vorlo::test::SystemErrorCode(Case().Errno)); break;
        }
        return vorlo::DiskStopAdvice(error);
    }

    // The groups a case runs: a read-only disk refuses the first file already.
    int Groups() const { return Case().Disk == TDisk::ReadOnlyDisk ? 1 : kGroups; }

    // One run of Group into Target through the front end; checks all that
    // the run must leave behind.
    void RunGroup(int group, const TTarget& target)
    {
        SCOPED_TRACE("group " + std::to_string(group));
        const QString folder = target.Folder;
        std::optional<ScopedFailingWriter> writer;
        if (Case().Disk == TDisk::Double)
            writer.emplace(group + 1, 10000, vorlo::test::SystemErrorCode(Case().Errno));
        // The double's disk says it has nothing free; a real one says what it has.
        if (Case().Disk == TDisk::Double)
            vorlo::SetFreeBytesProbe([](const QString&) { return qint64(0); });
        const auto restoreProbe = qScopeGuard([] { vorlo::SetFreeBytesProbe({}); });
        // The folder goes while the cut file arrives.
        const QString cutPart = folder + QLatin1Char('/') + Name(group, group) + QStringLiteral(".part");
        std::optional<WhenSeen> removal;
        if (Case().Disk == TDisk::FolderRemoved)
            removal.emplace([cutPart] { return QFileInfo::exists(cutPart); },
                            [folder] { QDir(folder).removeRecursively(); });

        const int notStarted = 2 - group;
        const QString cut = Name(group, group);
        const QString words = Words(folder);
        if (Front() == TFront::Window)
            RunInWindow(group, folder);
        else
            RunInCli(group, folder);
        if (removal) {
            EXPECT_TRUE(removal->Done()) << "the cut file's .part was seen";
        }

        // What the folder holds: the files before the cut one, whole; no .part.
        QStringList expected;
        if (Case().Disk != TDisk::FolderRemoved) {
            for (int file = 0; file < group; ++file) {
                expected.append(Name(group, file));
                QFile whole(folder + QLatin1Char('/') + Name(group, file));
                EXPECT_TRUE(whole.open(QIODevice::ReadOnly) && whole.readAll() == FContent[Name(group, file)])
                    << Name(group, file).toStdString();
            }
            expected.sort();
            EXPECT_EQ(FilesBelow(folder), expected) << "no .part, no short file, nothing after the cut one";
        } else {
            EXPECT_FALSE(QFileInfo::exists(folder)) << "a folder that went is not made again";
        }
        if (writer) {
            EXPECT_EQ(writer->OfferedAfterFailure(), 0) << "the rest was drained, not written";
        }

        if (Front() == TFront::Window) {
            const QString counts = QStringLiteral("%1 downloaded, 0 skipped as complete, 1 failed.").arg(group);
            EXPECT_EQ(FLastBox.toStdString(),
                      (counts + QLatin1Char('\n') + words
                       + QStringLiteral(" The run stopped there; %1 not started.\n\n").arg(notStarted) + cut
                       + QStringLiteral(": ") + QString::fromUtf8(Case().Reason) + QStringLiteral("\n\n") + Advice()
                       + QStringLiteral("\n\nFolder: ") + QDir::toNativeSeparators(folder))
                          .toStdString());
        } else {
            QString out = (group > 0 ? QStringLiteral("%1 downloaded, ").arg(group) : QString())
                + QStringLiteral("1 failed, stopped: ") + QString::fromUtf8(Case().Reason) + QLatin1Char('\n') + cut
                + QStringLiteral(": ") + QString::fromUtf8(Case().Reason) + QLatin1Char('\n');
            if (notStarted > 0)
                out += QStringLiteral("%1 not started\n").arg(notStarted);
            EXPECT_EQ(FCli.Status, 3) << FCli.Err.toStdString();
            EXPECT_EQ(QString::fromLocal8Bit(FCli.Out).toStdString(), out.toStdString());
            EXPECT_TRUE(QString::fromLocal8Bit(FCli.Err).contains(QStringLiteral("vorlo-frim-cli: ") + words + QLatin1Char(' ')
                                                                   + Advice() + QLatin1Char('\n')))
                << FCli.Err.toStdString();
        }
        ExpectSearchWorksAtOnce(group);
    }

    void RunInWindow(int group, const QString& folder)
    {
        window->memSerialDebug->clear();
        window->edtSearchFor->setText(QString::fromLatin1("Group%1").arg(group));
        UserClick(window->btnSearch);
        ASSERT_EQ(window->FileList->Count(), 3);
        window->PageControl->setCurrentWidget(window->tabFileList);
        QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(window->ListViewFiles, &selectAll);
        dialogs.FolderAnswers.push_back(folder);
        // The free-space question comes where the disk has too little (or
        // says nothing); the user goes on. Then the box at the end.
        dialogs.Answer = [](const AskedBox& box) {
            return box.Caption.contains(QStringLiteral("free space")) ? TMsgButton::Yes : TMsgButton::OK;
        };
        const qsizetype before = dialogs.Boxes.size();
        UserClick(window->btnGetSelected);
        dialogs.Answer = nullptr;
        QStringList captions;
        for (qsizetype i = before; i < dialogs.Boxes.size(); ++i)
            if (!dialogs.Boxes[i].Caption.contains(QStringLiteral("free space")))
                captions.append(dialogs.Boxes[i].Caption);
        EXPECT_EQ(captions, QStringList { QStringLiteral("vorlo USB Frim") }) << "the box at the end alone: no question";
        FLastBox = dialogs.Boxes.isEmpty() ? QString() : dialogs.Boxes.last().Text;

        // The cats typed: the files up to the cut one, none after it.
        QStringList cats;
        static const QRegularExpression cat(QStringLiteral("cat \"/drive0/fids/([^\"]+)\" > /dev/usb"));
        for (const QRegularExpressionMatch& m : cat.globalMatch(ConsoleLog(*window)))
            cats.append(m.captured(1));
        QStringList expected;
        const int typedUpTo = Case().Disk == TDisk::ReadOnlyDisk ? group - 1 : group;
        for (int file = 0; file <= typedUpTo; ++file)
            expected.append(QString::fromLatin1(Stem(group, file) + '0'));
        EXPECT_EQ(cats, expected) << "nothing after the cut file is fetched";
        EXPECT_TRUE(window->chkCommandMode->isChecked()) << "still in command mode, ready for the next operation";
        EXPECT_EQ(window->Session->Mode(), tmIdle);
        EXPECT_FALSE(window->Session->Busy());
    }

    void RunInCli(int group, const QString& folder)
    {
        FCli = RunCliInProcess({ "--port", QFile::encodeName(player->consolePath()), "pull", "--force",
                                 "Group" + QByteArray::number(group), QFile::encodeName(folder) });
    }

    // The player is sound the moment the run has ended: a search of the
    // next group finds its three items, with no question and no error.
    void ExpectSearchWorksAtOnce(int group)
    {
        const QByteArray text = "Group" + QByteArray::number((group + 1) % kGroups);
        if (Front() == TFront::Window) {
            const qsizetype boxes = dialogs.Boxes.size();
            window->edtSearchFor->setText(QString::fromLatin1(text));
            UserClick(window->btnSearch);
            EXPECT_EQ(window->FileList->Count(), 3);
            for (const TFileEntry& entry : window->FileList->Entries())
                EXPECT_NE(entry.Size, QByteArray("TBA"));
            EXPECT_EQ(dialogs.Boxes.size(), boxes) << "no question, no error";
            return;
        }
        const TCliResult search = RunCliInProcess({ "--port", QFile::encodeName(player->consolePath()), "search", text });
        EXPECT_EQ(search.Status, 0) << search.Err.toStdString();
        EXPECT_EQ(search.Out.count('\n'), 3) << search.Out.toStdString();
        const PlayerState state = ProbePlayer(*player);
        EXPECT_TRUE(state.ApplicationRuns) << "command mode was left\n" << state.Console.toStdString();
        EXPECT_FALSE(state.DrivesWritable);
    }

    std::map<QString, QByteArray> FContent;
    QString FLastBox;
    TCliResult FCli;
};

TEST_P(FullDisk, EndsTheRunOnceTheCutFileIsDrainedNamesTheCauseAndLeavesThePlayerSound)
{
    if (Case().Disk == TDisk::FolderRemoved && !FolderWithAnOpenFileCanBeRemoved())
        GTEST_SKIP() << "this platform keeps a folder whose file is open";
    QString why;
    if ((Case().Disk == TDisk::SmallTmpfs || Case().Disk == TDisk::ReadOnlyDisk) && !MakeTarget(why))
        GTEST_SKIP() << why.toStdString();
    MakeImage();
    if (Front() == TFront::Window) {
        StartPlayerAndWindow();
        ASSERT_NO_FATAL_FAILURE(SimpleConnect());
    } else {
        player = std::make_unique<Player>(image, registry.path());
        ASSERT_TRUE(player->started()) << player->error().toStdString();
    }
    for (int group = 0; group < Groups(); ++group) {
        std::optional<TTarget> target = MakeTarget(why);
        ASSERT_TRUE(target) << why.toStdString();
        ASSERT_NO_FATAL_FAILURE(RunGroup(group, *target));
    }
}

INSTANTIATE_TEST_SUITE_P(Causes, FullDisk,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(TFront::Window, TFront::Cli)),
                         [](const ::testing::TestParamInfo<std::tuple<TDiskCase, TFront>>& info) {
                             return std::string(std::get<0>(info.param).Name)
                                 + (std::get<1>(info.param) == TFront::Window ? "_window" : "_cli");
                         });

// One file with get: the disk gives out, the command ends with 3 and the
// same words, and nothing stands under the chosen name.
TEST_F(EndToEnd, GetOfOneFileOntoAFullDiskEndsWithTheCauseAndNothingUnderItsName)
{
    image.addItem(0, "one", "One", BinaryContent(200 * 1024, 7));
    image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
    player = std::make_unique<Player>(image, registry.path());
    ASSERT_TRUE(player->started()) << player->error().toStdString();
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("song.mp3"));
    const TCliResult get = [&] {
        const ScopedFailingWriter writer(1, 30000, vorlo::test::SystemErrorCode("ENOSPC"));
        vorlo::SetFreeBytesProbe([](const QString&) { return qint64(0); });
        const auto restoreProbe = qScopeGuard([] { vorlo::SetFreeBytesProbe({}); });
        return RunCliInProcess({ "--port", QFile::encodeName(player->consolePath()), "get", "/drive0/fids/one0", "-o",
                                 QFile::encodeName(target) });
    }();

    EXPECT_EQ(get.Status, 3) << get.Err.toStdString();
    EXPECT_EQ(get.Out, QByteArray()) << "no file written is named";
    EXPECT_TRUE(QString::fromLocal8Bit(get.Err).contains(
        QStringLiteral("vorlo-frim-cli: %1 did not arrive: The disk holding %2 is full: 0 bytes free. Free some space on "
                       "that disk or choose another folder, then run the command again\n")
            .arg(target, QDir::toNativeSeparators(folder.path()))))
        << get.Err.toStdString();
    EXPECT_TRUE(FilesBelow(folder.path()).isEmpty()) << "nothing under its name, no .part";
    const PlayerState state = ProbePlayer(*player);
    EXPECT_TRUE(state.ApplicationRuns) << "command mode was left\n" << state.Console.toStdString();
}

// The newcomer's steps with the program itself: a pull into a small disk
// that cannot hold the library ends at once with the cause named, exit
// status 3, nothing half-made, and the player out of command mode.
class NewcomersPull : public EndToEnd {};

TEST_F(NewcomersPull, IntoASmallDiskEndsWithTheCauseNamed)
{
    SmallDisk disk(256 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.error().toStdString();
    for (int i = 0; i < 12; ++i)
        image.addItem(i % 2, "n" + QByteArray::number(i), "Song " + QByteArray::number(i), BinaryContent(60 * 1024, quint32(i)));
    image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
    player = std::make_unique<Player>(image, registry.path());
    ASSERT_TRUE(player->started()) << player->error().toStdString();

    QProcess process;
    process.start(CliProgram, { QStringLiteral("--port"), player->consolePath(), QStringLiteral("pull"),
                                QStringLiteral("--force"), QStringLiteral("song"), disk.path() });
    process.closeWriteChannel();
    const ProgramRun run = finishProgram(process, std::chrono::minutes(2));

    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.Status, 3) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(("vorlo-frim-cli: The disk holding " + QDir::toNativeSeparators(disk.path())
                                  + " is full: 0 bytes free. Free some space on that disk or choose another folder, "
                                    "then run it again: files already complete are skipped.\n")
                                     .toLocal8Bit()))
        << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains("Unknown error"));
    // 256 kB hold four files of 60 kB; the fifth is cut, seven are not started.
    EXPECT_TRUE(run.Out.startsWith("4 downloaded, 1 failed, stopped: the disk is full\n")) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.endsWith("\n7 not started\n")) << run.Out.toStdString();
    const QStringList files = FilesBelow(disk.path());
    EXPECT_EQ(files.size(), 4);
    EXPECT_TRUE(files.filter(QStringLiteral(".part")).isEmpty());
    for (const QString& file : files)
        EXPECT_EQ(QFileInfo(disk.path() + QLatin1Char('/') + file).size(), 60 * 1024) << file.toStdString();
    const PlayerState state = ProbePlayer(*player);
    EXPECT_TRUE(state.ApplicationRuns) << "command mode was left\n" << state.Console.toStdString();
}

} // namespace
} // namespace vorlo::test
