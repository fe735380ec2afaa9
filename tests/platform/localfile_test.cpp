// The writer of downloaded files: every byte written as given, an existing
// file replaced, and a failure told as a kind the caller acts on with the
// system's own words: a full, over-quota, read-only or failing disk and a
// folder that went end a run, a name that cannot be created concerns one file.
// A real full disk is a small tmpfs (Linux, as root).

#include "platform/localfile.h"

#include "support/support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using vorlo::test::SmallDisk;

// A file that cannot be opened comes back as the text "<unreadable>", so a comparison cannot
// mistake it for an empty file.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QByteArray EveryByte(int size)
{
    QByteArray bytes(size, '\0');
    // The factor 7 is odd, so a block of 256 bytes holds each byte value once. The term i / 256
    // shifts the next block by one: byte 0 is 0, byte 256 is 1 and byte 8192 is 32. Bytes written
    // from the wrong block therefore show in a comparison.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 256) & 0xff);
    return bytes;
}

TEST(LocalFile, WritesEveryByteAsGivenAndReplacesAnExistingFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("song.part"));
    {
        // The old content is 100000 bytes, longer than the 70000 that replace it, so a file that
        // was not truncated would keep a visible tail. The block closes the QFile, which flushes
        // it before the writer opens the path.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'o'));
    }
    const QByteArray bytes = EveryByte(70000);
    const std::unique_ptr<TLocalFile> file = vorlo::NewLocalFile();
    ASSERT_FALSE(file->Open(path).Failed());
    ASSERT_FALSE(file->Write(bytes.constData(), 8192).Failed());
    // The size is asked through the path while the writer still has the file open, so bytes held
    // back in a buffer would make it smaller than 8192.
    EXPECT_EQ(QFileInfo(path).size(), 8192) << "each write reaches the file before it returns";
    ASSERT_FALSE(file->Write(bytes.constData() + 8192, bytes.size() - 8192).Failed());
    ASSERT_FALSE(file->Close().Failed());
    EXPECT_TRUE(ReadFile(path) == bytes);
    EXPECT_FALSE(file->Close().Failed()) << "closing a closed file is nothing";
}

struct TCause {
    const char* Name; // the POSIX name; the platform's own code stands for it
    TFileError::TKind Kind;
};

class ACauseOfTheDisk : public ::testing::TestWithParam<TCause> {};

TEST_P(ACauseOfTheDisk, EndsARunAndKeepsTheSystemsWords)
{
    const TCause& cause = GetParam();
    const long code = vorlo::test::SystemErrorCode(cause.Name);
    // Code 0 means no failure to FileErrorOf, so the checks below need a real code to start from.
    ASSERT_NE(code, 0);
    const TFileError error = vorlo::FileErrorOf(code);
    EXPECT_EQ(error.Kind, cause.Kind);
    EXPECT_TRUE(error.Failed());
    EXPECT_TRUE(error.EndsRun());
    EXPECT_FALSE(error.Reason.isEmpty());
    EXPECT_NE(error.Reason, QStringLiteral("Unknown error"));
}

// The lambda makes the POSIX name the end of the test's name, as in ".../ENOSPC". GoogleTest
// accepts letters, digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Causes, ACauseOfTheDisk,
                         ::testing::Values(TCause { "ENOSPC", TFileError::feNoSpace },
                                           TCause { "EDQUOT", TFileError::feQuota },
                                           TCause { "EROFS", TFileError::feReadOnly },
                                           TCause { "EIO", TFileError::feDiskFailed }),
                         [](const ::testing::TestParamInfo<TCause>& info) { return std::string(info.param.Name); });

TEST(LocalFile, ANameThatCannotBeCreatedConcernsThatFileAlone)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("song.part"));
    // A folder that already has the file's name makes Open fail while the parent folder is still
    // there, so WithFolderCheck has no reason to change the kind.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("song.part")));
    const std::unique_ptr<TLocalFile> file = vorlo::NewLocalFile();
    const TFileError error = vorlo::WithFolderCheck(file->Open(path), path);
    EXPECT_EQ(error.Kind, TFileError::feThisFile);
    EXPECT_FALSE(error.EndsRun());
    EXPECT_EQ(error.Reason, vorlo::test::FolderOpenedAsFileReason());
    EXPECT_FALSE(vorlo::FileErrorOf(0).Failed());
}

TEST(LocalFile, AFolderThatWentIsToldAsSuchWhateverTheSystemSaidOfTheFile)
{
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("backup"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString part = folder + QStringLiteral("/song.part");
    {
        QFile file(part);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(folder).removeRecursively());

    // Renaming the finished file, and creating the next one.
    const TFileError renamed = vorlo::WithFolderCheck(vorlo::RenameLocalFile(part, folder + QStringLiteral("/song")), part);
    // Both calls fail because the folder is missing. WithFolderCheck looks at the folder of the
    // path it is given and turns the error into feFolderGone, which ends the run, where feThisFile
    // would not.
    EXPECT_EQ(renamed.Kind, TFileError::feFolderGone);
    EXPECT_TRUE(renamed.EndsRun());
    const std::unique_ptr<TLocalFile> file = vorlo::NewLocalFile();
    EXPECT_EQ(vorlo::WithFolderCheck(file->Open(part), part).Kind, TFileError::feFolderGone);
    // While the folder is there, the file's own error stands.
    const TFileError full = vorlo::FileErrorOf(vorlo::test::SystemErrorCode("ENOSPC"));
    // The file "x" was not created, but its folder exists, and that is enough for the error to
    // pass through unchanged.
    EXPECT_EQ(vorlo::WithFolderCheck(full, parent.filePath(QStringLiteral("x"))).Kind, TFileError::feNoSpace);
}

TEST(LocalFile, RenameReplacesAnExistingFile)
{
    QTemporaryDir folder;
    const QString part = folder.filePath(QStringLiteral("song.part"));
    const QString target = folder.filePath(QStringLiteral("song"));
    // The two contents differ, so the target's bytes later show which file survived. Each QFile is
    // closed at the end of its pass, before the rename.
    for (const auto& [path, bytes] : { std::pair { part, QByteArray("new") }, std::pair { target, QByteArray("old") } }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    EXPECT_FALSE(vorlo::RenameLocalFile(part, target).Failed());
    EXPECT_EQ(ReadFile(target), QByteArray("new"));
    EXPECT_FALSE(QFileInfo::exists(part));
    // The first rename moved the source away, so the same call now fails for want of it. The
    // folder is still there, and the failure concerns this file alone.
    const TFileError missing = vorlo::RenameLocalFile(part, target);
    EXPECT_EQ(missing.Kind, TFileError::feThisFile);
    EXPECT_FALSE(missing.Reason.isEmpty());
}

TEST(LocalFile, AFullDiskIsToldAsFullWithTheSystemsWordsNotAsAShortWrite)
{
    SmallDisk disk(64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.error().toStdString();
    const QString path = disk.path() + QStringLiteral("/big.part");
    const std::unique_ptr<TLocalFile> file = vorlo::NewLocalFile();
    ASSERT_FALSE(file->Open(path).Failed());
    const QByteArray batch = EveryByte(8192);
    // A default TFileError has not failed, which lets the loop start.
    TFileError error;
    // Counts the bytes handed to Write, including the batch that fails. The limit of 1 MiB, 16
    // times the disk's size, ends the loop if no error comes.
    qint64 offered = 0;
    // The batch that meets the end of the disk is written in part (the
    // system's short count), and the rest fails.
    while (!error.Failed() && offered < 1024 * 1024) {
        error = file->Write(batch.constData(), batch.size());
        offered += batch.size();
    }
    // The result is left aside so that error still holds the failure of the write.
    file->Close();
    EXPECT_EQ(error.Kind, TFileError::feNoSpace);
    EXPECT_EQ(error.Reason, vorlo::FileErrorOf(vorlo::test::SystemErrorCode("ENOSPC")).Reason);
    // With a failure on the eighth batch, offered is 65536, so the file must be larger than 65536
    // - 8192 - 4096 = 53248 bytes and smaller than 65536. The 4096 leaves room for a last batch of
    // which little or nothing fitted.
    EXPECT_GT(QFileInfo(path).size(), offered - batch.size() - 4096) << "what fitted was written";
    EXPECT_LT(QFileInfo(path).size(), offered);
}

TEST(LocalFile, AReadOnlyDiskRefusesTheFileAsReadOnly)
{
    SmallDisk disk(64 * 1024, true);
    if (!disk.ok())
        GTEST_SKIP() << disk.error().toStdString();
    const QString path = disk.path() + QStringLiteral("/song.part");
    const std::unique_ptr<TLocalFile> file = vorlo::NewLocalFile();
    // The folder itself exists, so the check leaves the system's read-only error as it is.
    const TFileError error = vorlo::WithFolderCheck(file->Open(path), path);
    EXPECT_EQ(error.Kind, TFileError::feReadOnly);
    EXPECT_EQ(error.Reason, vorlo::FileErrorOf(vorlo::test::SystemErrorCode("EROFS")).Reason);
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
