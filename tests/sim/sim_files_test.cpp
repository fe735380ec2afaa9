// The player's disks and file commands: read-only until rw/rwm, the real
// error texts, rm/mv/cp, redirections, the tool's configuration upload, and
// the shell's own behaviour around them (lists, continuation, exit, cd).

#include "sim/shell.h"
#include "sim_testing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vorlo::sim;
using namespace vorlo::sim::test;

namespace {

// Runs shell commands over a small player disk tree in a temporary folder, then compares console
// text, USB bytes and exit status, and looks at the resulting files directly on the host. The tree
// is built first and the shell is created over it, anew for each test. Write access and the
// current folder live in the shell and carry over from one command to the next, so the order of
// commands within a test matters. Files written straight to the host bypass the shell's read-only
// state, which lets a test prepare data without opening a disk first.
class PlayerFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        for (const char* folder : { "drive0/fids", "drive1/fids", "vorlo/var", "vorlo/bin" })
            ASSERT_TRUE(QDir(FRoot.path()).mkpath(QString::fromLatin1(folder)));
        ASSERT_TRUE(WriteFile(Host("/vorlo/var/config.ini"), Original));
        ASSERT_TRUE(WriteFile(Host("/drive0/fids/1a2b1"), "title=Blue\n"));
        // Comes last, when the tree is complete. A failed ASSERT above leaves SetUp early and
        // GoogleTest then skips the test body, so the null FShell is not used.
        FShell = std::make_unique<TSimShell>(QFile::encodeName(FRoot.path()));
    }

    // The path is appended to the root as it stands, so it must begin with a slash.
    QString Host(const char* playerPath) const { return FRoot.path() + QString::fromLatin1(playerPath); }
    TRunResult Run(const QByteArray& line) { return RunSimConsole(*FShell, line); }

    static constexpr const char* Original = "[general]\nname=vorlo\n";
    QTemporaryDir FRoot;
    // Declared after FRoot and therefore destroyed before it: the shell is gone by the time the
    // temporary folder is deleted.
    std::unique_ptr<TSimShell> FShell;
};

struct TReadOnlyCase {
    const char* Line;
    const char* Console;
    int Status;
    const char* Untouched; // a player path that must keep its content ("" for none)
};

TEST_F(PlayerFiles, DisksStartReadOnlyWithTheRealMessages)
{
    // A path problem wins over the read-only state: a directory target, a missing parent folder
    // and a missing file to remove are reported as such. cp words its refusal by the target:
    // "cannot create regular file" for a new one, "cannot open ... for writing" for an existing
    // one. /dev/null stays writable throughout. The cases share one shell and one tree, so a
    // command that changed a file would disturb the later ones.
    const TReadOnlyCase cases[] = {
        { "echo x > /vorlo/var/x", "sh: /vorlo/var/x: Read-only file system\n", 1, "" },
        { "echo x >> /vorlo/var/config.ini", "sh: /vorlo/var/config.ini: Read-only file system\n", 1, "/vorlo/var/config.ini" },
        { "echo x > /vorlo/var", "sh: /vorlo/var: Is a directory\n", 1, "" },
        { "echo x > /vorlo/nope/x", "sh: /vorlo/nope/x: No such file or directory\n", 1, "" },
        { "echo x > /drive0/fids/new", "sh: /drive0/fids/new: Read-only file system\n", 1, "" },
        { "rm /vorlo/var/config.ini", "rm: cannot remove '/vorlo/var/config.ini': Read-only file system\n", 1, "/vorlo/var/config.ini" },
        { "rm /vorlo/var/config.ini.old", "rm: cannot remove '/vorlo/var/config.ini.old': No such file or directory\n", 1, "" },
        { "mv /vorlo/var/config.ini /vorlo/var/config.ini.old",
          "mv: cannot move '/vorlo/var/config.ini' to '/vorlo/var/config.ini.old': Read-only file system\n", 1,
          "/vorlo/var/config.ini" },
        { "cp /vorlo/var/config.ini /vorlo/var/config.ini.frim",
          "cp: cannot create regular file '/vorlo/var/config.ini.frim': Read-only file system\n", 1, "" },
        { "cp /drive0/fids/1a2b1 /vorlo/var/config.ini",
          "cp: cannot open '/vorlo/var/config.ini' for writing: Read-only file system\n", 1, "/vorlo/var/config.ini" },
        { "rm /drive0/fids/1a2b1", "rm: cannot remove '/drive0/fids/1a2b1': Read-only file system\n", 1, "" },
        { "cat /vorlo/var/config.ini > /dev/null", "", 0, "/vorlo/var/config.ini" },
    };
    for (const TReadOnlyCase& c : cases) {
        const TRunResult result = Run(c.Line);
        EXPECT_EQ(result.Err, QByteArray(c.Console)) << c.Line;
        EXPECT_EQ(result.Status, c.Status) << c.Line;
        if (*c.Untouched) {
            // The comparison is always with Original, so only config.ini can be named in
            // Untouched.
            EXPECT_EQ(ReadFile(Host(c.Untouched)), QByteArray(Original)) << c.Line;
        }
    }
    EXPECT_FALSE(Exists(Host("/vorlo/var/x")));
    EXPECT_FALSE(Exists(Host("/vorlo/var/config.ini.frim")));
    EXPECT_FALSE(Exists(Host("/vorlo/var/config.ini.old")));
    EXPECT_TRUE(Exists(Host("/drive0/fids/1a2b1")));
}

TEST_F(PlayerFiles, RwOpensTheMusicDisksAndRwmTheMainDisk)
{
    EXPECT_EQ(Run("rw").Err, QByteArray());
    EXPECT_EQ(Run("echo x > /drive0/fids/new").Status, 0);
    EXPECT_EQ(ReadFile(Host("/drive0/fids/new")), QByteArray("x\n"));
    // The main disk stays closed after rw, which opens only the music side.
    EXPECT_EQ(Run("echo x > /vorlo/var/x").Err, QByteArray("sh: /vorlo/var/x: Read-only file system\n"));

    EXPECT_EQ(Run("rwm").Err, QByteArray());
    EXPECT_EQ(Run("echo x > /vorlo/var/x").Status, 0);
    EXPECT_TRUE(Exists(Host("/vorlo/var/x")));

    EXPECT_EQ(Run("ro").Status, 0);
    EXPECT_EQ(Run("rm /drive0/fids/new").Err, QByteArray("rm: cannot remove '/drive0/fids/new': Read-only file system\n"));
    // Still succeeds after ro, because the main disk stays writable until rom.
    EXPECT_EQ(Run("rm /vorlo/var/x").Status, 0);
    EXPECT_EQ(Run("rom").Status, 0);
    EXPECT_EQ(Run("echo y >> /vorlo/var/config.ini").Status, 1);
    EXPECT_EQ(ReadFile(Host("/vorlo/var/config.ini")), QByteArray(Original));
}

TEST_F(PlayerFiles, TheToolsConfigUploadReplacesTheFileAndKeepsABackup)
{
    // The lines mix characters that need a backslash inside double quotes (quote, backslash,
    // dollar, backtick) with ones that double quotes already protect (&, ;, |, '). The empty line
    // and the non-ASCII byte \xe9 must come through as well.
    const QByteArray editorLines[] = {
        "[display]",
        "format=\"%title%\" - %artist% \\ $track `live`",
        "",
        "greeting=caf\xe9 & more; it's | fine",
    };
    // Within double quotes the shell still acts on these four characters, so each gets a
    // backslash: `live` is sent as \`live\`, and "%title%" as \"%title%\".
    auto escape = [](const QByteArray& line) {
        QByteArray out;
        for (const char c : line) {
            if (c == '\\' || c == '"' || c == '$' || c == '`')
                out.append('\\');
            out.append(c);
        }
        return out;
    };
    EXPECT_EQ(Run("rw").Status, 0);
    EXPECT_EQ(Run("rwm").Status, 0);
    // The lines below are appended with >>, so a leftover upload file would end up in front of the
    // new text. On a first upload there is none, and the complaint is expected.
    EXPECT_EQ(Run("rm /vorlo/var/config.ini.frim").Err,
              QByteArray("rm: cannot remove '/vorlo/var/config.ini.frim': No such file or directory\n"));
    QByteArray expected;
    for (const QByteArray& line : editorLines) {
        const TRunResult result = Run("echo \"" + escape(line) + "\" >> /vorlo/var/config.ini.frim");
        EXPECT_EQ(result.Err, QByteArray()) << line.constData();
        expected += line + '\n';
    }
    EXPECT_EQ(Run("rm /vorlo/var/config.ini.old").Status, 1);
    // The move must come before the copy. Copying first would overwrite the original, and the
    // backup would then hold the new text.
    EXPECT_EQ(Run("mv /vorlo/var/config.ini /vorlo/var/config.ini.old").Err, QByteArray());
    EXPECT_EQ(Run("cp /vorlo/var/config.ini.frim /vorlo/var/config.ini").Err, QByteArray());
    EXPECT_EQ(Run("ro").Status, 0);
    EXPECT_EQ(Run("rom").Status, 0);

    EXPECT_EQ(ReadFile(Host("/vorlo/var/config.ini")), expected);
    EXPECT_EQ(ReadFile(Host("/vorlo/var/config.ini.frim")), expected);
    EXPECT_EQ(ReadFile(Host("/vorlo/var/config.ini.old")), QByteArray(Original));
    EXPECT_EQ(RunSim(*FShell, "cat /vorlo/var/config.ini").Out, expected);
}

TEST_F(PlayerFiles, RmMvCpOnWritableDisks)
{
    Run("rw");
    Run("rwm");
    ASSERT_TRUE(QDir(FRoot.path()).mkpath(QStringLiteral("vorlo/var/dir")));
    // The target is an existing folder, so the copy goes inside it under the source's own name.
    EXPECT_EQ(Run("cp /vorlo/var/config.ini /vorlo/var/dir").Err, QByteArray());
    EXPECT_EQ(ReadFile(Host("/vorlo/var/dir/config.ini")), QByteArray(Original));
    EXPECT_EQ(Run("cp /vorlo/var/dir /vorlo/var/dir2").Err,
              QByteArray("cp: -r not specified; omitting directory '/vorlo/var/dir'\n"));
    // dir2 does not exist yet, so it becomes the copy itself and the file lands at
    // dir2/config.ini, not at dir2/dir/config.ini.
    EXPECT_EQ(Run("cp -r /vorlo/var/dir /vorlo/var/dir2").Status, 0);
    EXPECT_TRUE(Exists(Host("/vorlo/var/dir2/config.ini")));
    EXPECT_EQ(Run("mv /vorlo/var/dir/config.ini /vorlo/var/moved").Status, 0);
    EXPECT_FALSE(Exists(Host("/vorlo/var/dir/config.ini")));
    EXPECT_EQ(ReadFile(Host("/vorlo/var/moved")), QByteArray(Original));
    EXPECT_EQ(Run("rm /vorlo/var/dir").Err, QByteArray("rm: cannot remove '/vorlo/var/dir': Is a directory\n"));
    EXPECT_EQ(Run("rm -r /vorlo/var/dir /vorlo/var/dir2 /vorlo/var/moved").Status, 0);
    EXPECT_FALSE(Exists(Host("/vorlo/var/dir2")));
    EXPECT_EQ(Run("mv /vorlo/var/config.ini /vorlo/var/config.ini").Err,
              QByteArray("mv: '/vorlo/var/config.ini' and '/vorlo/var/config.ini' are the same file\n"));

    // Moving to the other disk copies; a sparse file stays sparse.
    ASSERT_TRUE(WriteFile(Host("/drive0/fids/1a2b0"), ""));
    // Growing an empty file with truncate gives it a length of 64 MiB without storing data, which
    // makes it sparse.
    ASSERT_EQ(::truncate(QFile::encodeName(Host("/drive0/fids/1a2b0")).constData(), 64 << 20), 0);
    EXPECT_EQ(Run("mv /drive0/fids/1a2b0 /vorlo/var/audio").Err, QByteArray());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(Host("/vorlo/var/audio")).constData(), &st), 0);
    EXPECT_EQ(st.st_size, 64 << 20);
    // st_blocks counts units of 512 bytes, so fewer than 1024 means under 512 KiB on disk for a 64
    // MiB file. A copy that wrote out the zeros would need 131072.
    EXPECT_LT(st.st_blocks, 1024);
    EXPECT_FALSE(Exists(Host("/drive0/fids/1a2b0")));
}

TEST_F(PlayerFiles, RedirectionsSendOutputWhereAskedInOrder)
{
    Run("rwm");
    EXPECT_EQ(Run("echo a > /vorlo/var/f").Status, 0);
    EXPECT_EQ(Run("echo b >>/vorlo/var/f").Status, 0);
    // No space is needed before the operator: "c" is the word to print and not part of the
    // redirection.
    EXPECT_EQ(Run("echo c>>/vorlo/var/f").Status, 0);
    EXPECT_EQ(ReadFile(Host("/vorlo/var/f")), QByteArray("a\nb\nc\n"));
    EXPECT_EQ(Run("echo d > /vorlo/var/f").Status, 0);
    EXPECT_EQ(ReadFile(Host("/vorlo/var/f")), QByteArray("d\n"));

    // Errors stay on the console; 2> and 2>&1 move them.
    TRunResult result = Run("ls -lQ /nope /vorlo/var/f > /dev/usb");
    EXPECT_EQ(result.Err, QByteArray("ls: cannot access '/nope': No such file or directory\n"));
    EXPECT_TRUE(result.Out.endsWith(" \"/vorlo/var/f\"\n")) << result.Out.constData();
    // One missing name is enough for status 2, even though the other file was listed.
    EXPECT_EQ(result.Status, 2);
    result = Run("ls /nope 2> /dev/usb");
    EXPECT_EQ(result.Out, QByteArray("ls: cannot access '/nope': No such file or directory\n"));
    EXPECT_EQ(result.Err, QByteArray());
    result = Run("ls /nope > /dev/usb 2>&1");
    // Redirections apply from left to right: standard output goes to USB first, and 2>&1 then
    // points errors at that same place.
    EXPECT_EQ(result.Out, QByteArray("ls: cannot access '/nope': No such file or directory\n"));
    result = Run("echo x > /dev/null");
    EXPECT_EQ(result.Out + result.Err, QByteArray());

    // Lists run in order; && and || look at the status.
    result = Run("echo a > /dev/usb; echo b > /dev/usb;false && echo c > /dev/usb || echo d > /dev/usb");
    // false fails, so && skips echo c. The status is still a failure when || is reached, so echo d
    // runs.
    EXPECT_EQ(result.Out, QByteArray("a\nb\nd\n"));
    // Refused syntax runs nothing at all.
    result = Run("echo a > /dev/usb | cat");
    EXPECT_EQ(result.Out, QByteArray());
    EXPECT_EQ(result.Err, QByteArray("sh: syntax error near unexpected token `|'\n"));
    EXPECT_EQ(result.Status, 2);
    result = Run("echo \"$(rm /vorlo/var/f)\" > /dev/usb");
    EXPECT_EQ(result.Out, QByteArray());
    // The main disk is writable here, so the file's survival shows that the rm inside the quotes
    // was not run.
    EXPECT_TRUE(Exists(Host("/vorlo/var/f")));
}

TEST_F(PlayerFiles, CatStreamsLargeFilesByteForByte)
{
    Run("rw");
    QByteArray pattern;
    // Multiplying by 7 makes each block of 256 bytes run through all byte values, and i / 256
    // shifts the next block by one: byte 0 is 0, byte 256 is 1. A lost, doubled or swapped
    // neighbouring block therefore shows up in the comparison.
    for (int i = 0; i < 256 * 1024; ++i)
        pattern.append(char((i * 7 + i / 256) & 0xff));
    ASSERT_TRUE(WriteFile(Host("/drive0/fids/1a2c0"), pattern));
    EXPECT_EQ(RunSim(*FShell, "cat /drive0/fids/1a2c0").Out, pattern);

    ASSERT_TRUE(WriteFile(Host("/drive1/fids/1a2d0"), ""));
    ASSERT_EQ(::truncate(QFile::encodeName(Host("/drive1/fids/1a2d0")).constData(), 8 << 20), 0);
    const QByteArray sparse = RunSim(*FShell, "cat /drive1/fids/1a2d0").Out;
    EXPECT_EQ(sparse.size(), 8 << 20);
    // Size and zero count are both 8388608, so the holes arrive as zero bytes with nothing else
    // between them.
    EXPECT_EQ(sparse.count('\0'), 8 << 20);
}

TEST_F(PlayerFiles, ShellLevelBehaviour)
{
    // Both buffers collect output across commands. Only the console one is cleared along the way,
    // so the expected USB text keeps growing.
    TSimBufferOutput console;
    TSimBufferOutput usb;
    const TSimShellIo io { &console, &usb, nullptr };

    // A line with an open quote goes on in the next one.
    EXPECT_EQ(FShell->RunLine("echo \"File", io), TSimLineResult::lrNeedMore);
    EXPECT_EQ(FShell->RunLine("List\" > /dev/usb", io), TSimLineResult::lrDone);
    // The line break between the two inputs falls inside the quotes and becomes part of the text.
    EXPECT_EQ(usb.Data, QByteArray("File\nList\n"));

    EXPECT_EQ(FShell->RunLine("foo", io), TSimLineResult::lrDone);
    EXPECT_EQ(FShell->LastStatus(), 127);
    EXPECT_EQ(FShell->RunLine("/vorlo/bin/nope", io), TSimLineResult::lrDone);
    EXPECT_EQ(FShell->RunLine("", io), TSimLineResult::lrDone);
    // Neither the successful commands nor the empty line added anything here.
    EXPECT_EQ(console.Data, QByteArray("sh: foo: command not found\nsh: /vorlo/bin/nope: No such file or directory\n"));

    console.Data.clear();
    EXPECT_EQ(FShell->Prompt(), QByteArray("vorlo:/vorlo/bin# "));
    FShell->RunLine("cd /drive0/fids", io);
    EXPECT_EQ(FShell->Prompt(), QByteArray("vorlo:/drive0/fids# "));
    FShell->RunLine("grep title *1 > /dev/usb", io);
    // *1 is expanded in the current folder and matches 1a2b1. With a single file, grep prints the
    // line without a name in front.
    EXPECT_EQ(usb.Data, QByteArray("File\nList\ntitle=Blue\n"));
    FShell->RunLine("cd nope", io);
    EXPECT_EQ(console.Data, QByteArray("sh: cd: nope: No such file or directory\n"));

    console.Data.clear();
    EXPECT_EQ(FShell->RunLine("exit", io), TSimLineResult::lrExit);
    EXPECT_EQ(console.Data, QByteArray("exit\n"));
    // The shell was last in /drive0/fids, so the prompt below shows that a restart also resets the
    // current folder.
    FShell->Restart();
    EXPECT_EQ(FShell->Prompt(), QByteArray("vorlo:/vorlo/bin# "));
}

} // namespace
