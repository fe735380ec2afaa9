// pull before it fetches anything: when the files still to fetch need more
// room than the folder's disk has free, it fetches nothing, names both
// figures and ends with 1, unless --force. The command line runs in this
// process against the simulated player, so the disk's free space can be a
// figure of the test's.

#include "operations/pullplan.h"
#include "support/cliinprocess.h"
#include "support/support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using vorlo::test::ScopedRegistryDir;

#ifdef VORLO_SIM_PATH
const QString kSimulator = QStringLiteral(VORLO_SIM_PATH);
#else
const QString kSimulator;
#endif

// The simulated player with a small library, its USB link registered in the
// settings folder and its console stored as the serial port.
class TSimulatedPlayer {
public:
    TSimulatedPlayer(const QString& SettingsFolder, const QList<std::pair<QByteArray, qsizetype>>& Items)
    {
        QDir image(FImage.path());
        image.mkpath(QStringLiteral("drive0/fids"));
        image.mkpath(QStringLiteral("drive1/fids"));
        image.mkpath(QStringLiteral("vorlo/var"));
        int fid = 0xa0;
        for (const auto& [title, size] : Items) {
            const QString stem = image.filePath(QStringLiteral("drive0/fids/%1").arg(fid, 0, 16));
            Write(stem + QLatin1Char('1'), "title=" + title + "\n");
            Write(stem + QLatin1Char('0'), QByteArray(size, 'v'));
            fid += 0x10;
        }
        QProcess start;
        start.start(kSimulator, { QStringLiteral("start"), QStringLiteral("--registry"),
                                  SettingsFolder + QStringLiteral("/HKEY_LOCAL_MACHINE.reg"),
                                  QStringLiteral("--write-port-settings"), FImage.path(), FRun.path() });
        FStarted = start.waitForFinished(60000) && start.exitCode() == 0;
    }
    ~TSimulatedPlayer()
    {
        if (FStarted)
            QProcess::execute(kSimulator, { QStringLiteral("stop"), FRun.path() });
    }
    bool Started() const { return FStarted; }

private:
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    QTemporaryDir FImage;
    QTemporaryDir FRun;
    bool FStarted = false;
};

using vorlo::test::RunCliInProcess;
using vorlo::test::TCliResult;

// The free space the folder's disk reports, for one test.
struct TFakeFreeSpace {
    explicit TFakeFreeSpace(qint64 Bytes) { vorlo::SetFreeBytesProbe([Bytes](const QString&) { return Bytes; }); }
    ~TFakeFreeSpace() { vorlo::SetFreeBytesProbe({}); }
};

TEST(CliPullSpace, APullThatDoesNotFitFetchesNothingUnlessForced)
{
    if (kSimulator.isEmpty())
        GTEST_SKIP() << "needs the simulated player";
    ScopedRegistryDir settings;
    TSimulatedPlayer player(settings.path(), { { "Blue", 3000 }, { "Green", 5192 } });
    ASSERT_TRUE(player.Started());
    QTemporaryDir local;
    const QString folder = local.filePath(QStringLiteral("backup"));
    const QByteArray folderArg = QFile::encodeName(folder);
    TFakeFreeSpace space(8191);

    const TCliResult refused = RunCliInProcess({ "pull", folderArg });
    EXPECT_EQ(refused.Status, 1);
    EXPECT_EQ(refused.Out, QByteArray());
    EXPECT_TRUE(refused.Err.contains(("vorlo-frim-cli: 2 files still to fetch need 8,192 bytes, and the disk of " + folder
                                      + " has 8,191 bytes free: nothing was fetched. Make room or choose another folder, "
                                        "or add --force to start anyway\n")
                                         .toUtf8()))
        << refused.Err.toStdString();
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "nothing fetched";

    const TCliResult forced = RunCliInProcess({ "pull", "--force", folderArg });
    EXPECT_EQ(forced.Status, 0) << forced.Err.toStdString();
    EXPECT_EQ(forced.Out, QByteArray("2 downloaded\n"));
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/Blue [a00]")).size(), 3000);
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/Green [b00]")).size(), 5192);

    // Complete files need no room: the same rule as the run's skips them.
    const TFakeFreeSpace full(0);
    const TCliResult again = RunCliInProcess({ "pull", folderArg });
    EXPECT_EQ(again.Status, 0) << again.Err.toStdString();
    EXPECT_EQ(again.Out, QByteArray("2 skipped as complete\n"));
}

} // namespace
