// The simulated commands print what the real GNU tools print: each command
// line runs in the simulator and in a real bash (C locale) over the same
// files, and standard output, standard error and exit status must agree byte
// for byte.

#include "operations/catalog.h"
#include "sim/shell.h"
#include "sim_testing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>

using namespace vorlo::sim;
using namespace vorlo::sim::test;

namespace {

class GnuCompare : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Root = new QTemporaryDir();
        ASSERT_TRUE(Root->isValid());
        const QString r = Root->path();
        QDir(r).mkpath(QStringLiteral("drive0/fids/sub1"));
        QDir(r).mkpath(QStringLiteral("drive1/fids"));
        QDir(r).mkpath(QStringLiteral("vorlo/var"));
        const time_t now = std::time(nullptr);
        const time_t old = now - 400 * 86400;
        const time_t recent = now - 20 * 86400;
        const time_t future = now + 30 * 86400;
        ASSERT_TRUE(WriteFile(r + "/drive0/fids/1a2b1", "title=ZipFile Blues\nartist=Anna Hart\n", old));
        ASSERT_TRUE(WriteFile(r + "/drive0/fids/1a2c1", "Title=ZIPFILE upper\n", recent));
        ASSERT_TRUE(WriteFile(r + "/drive0/fids/1a2d1", "subtitle=zipfile live\ntitle=Other\n", recent));
        ASSERT_TRUE(WriteFile(r + "/drive0/fids/1a2e1",
                              QByteArray("title=Caf\xe9 \"quoted\" & $ \\ `x`\nno newline at the end"), old));
        ASSERT_TRUE(WriteFile(r + "/drive0/fids/1a2f1", QByteArray("title=zip\0binary\n", 17), old));
        ASSERT_TRUE(WriteFile(r + "/drive1/fids/1b001", "title=zipfile two\nartist=X\n", future));
        ASSERT_TRUE(WriteFile(r + "/drive1/fids/it's1", "title=Don't Stop\n", recent));
        ASSERT_TRUE(WriteFile(QFile::encodeName(r) + "/drive1/fids/caf\xe9" "1", "title=Caf\xe9\n", recent));
        ASSERT_TRUE(WriteFile(r + "/drive1/fids/sp ace1", "title=spaced zipfile\n", old));
        ASSERT_TRUE(WriteFile(r + "/vorlo/var/config.ini", "[general]\nname=vorlo\n", recent));
        // A sparse audio file, a hard link (two links) and a symbolic link.
        const QByteArray audio = QFile::encodeName(r + "/drive0/fids/1a2b0");
        ASSERT_TRUE(WriteFile(r + "/drive0/fids/1a2b0", "", old));
        ASSERT_EQ(::truncate(audio.constData(), 3145728), 0);
        const timespec times[2] = { { old, 0 }, { old, 0 } };
        ::utimensat(AT_FDCWD, audio.constData(), times, 0);
        ASSERT_EQ(::link(QFile::encodeName(r + "/drive1/fids/1b001").constData(),
                         QFile::encodeName(r + "/drive1/fids/1b000").constData()), 0);
        ASSERT_EQ(::symlink("1b001", QFile::encodeName(r + "/drive1/fids/link1").constData()), 0);
    }
    static void TearDownTestSuite()
    {
        // By bytes: QTemporaryDir cannot remove the Latin-1 name.
        RemoveTree(QFile::encodeName(Root->path()));
        delete Root;
        Root = nullptr;
    }

    void SetUp() override
    {
        FShell = std::make_unique<TSimShell>(QFile::encodeName(Root->path()), "/");
    }

    // Runs the line in both and compares everything.
    void Compare(const QByteArray& simLine, const QByteArray& realLine)
    {
        const TRunResult ours = RunSim(*FShell, simLine);
        const TRunResult real = RunReal(Root->path(), realLine);
        EXPECT_EQ(ours.Out.toStdString(), real.Out.toStdString()) << "stdout of: " << simLine.constData();
        EXPECT_EQ(ours.Err.toStdString(), real.Err.toStdString()) << "stderr of: " << simLine.constData();
        EXPECT_EQ(ours.Status, real.Status) << "status of: " << simLine.constData();
    }
    void Compare(const QByteArray& line) { Compare(line, line); }

    static QTemporaryDir* Root;
    std::unique_ptr<TSimShell> FShell;
};

QTemporaryDir* GnuCompare::Root = nullptr;

TEST_F(GnuCompare, GrepIgnoringCase)
{
    const char* lines[] = {
        // The tool's search, as typed, over both disks.
        "grep -i \"title=zipfile\" drive0/fids/*1 drive1/fids/*1",
        "grep -i \"title=\" drive0/fids/*1",
        "grep -i \"title=\" drive1/fids/*1",
        "grep -i \"title=caf.\" drive0/fids/1a2e1",
        "grep -i \"title=.*\\\\\\\\\" drive0/fids/*1",
        "grep -i \"title=.*\\\"quoted\\\"\" drive0/fids/*1",
        "grep -i \"\\$\" drive0/fids/1a2e1",
        "grep -i \"title=zip\" drive0/fids/1a2f1",
        "grep -i \"title=nothing\" drive0/fids/*1",
        "grep -i zipfile drive0/fids/1a2b1",
        "grep -i title nonexistent drive0/fids/1a2b1",
        // Errors in the pattern.
        "grep -i \"title=[\" drive0/fids/1a2b1",
        "grep -i \"title=\\(\" drive0/fids/1a2b1",
        "grep -i \"title=x\\)\" drive0/fids/1a2b1",
        "grep -i \"title=[:alpha:]\" drive0/fids/1a2b1",
        "grep -i \"title=x\\{1\" drive0/fids/1a2b1",
        "grep -i \"title=a\\\\\" drive0/fids/1a2b1",
        // Other options.
        "grep -c -i zip drive0/fids/*1",
        "grep -l -i zip drive0/fids/*1 drive1/fids/*1",
        "grep -n -i zip drive0/fids/*1",
        "grep -v -i zip drive0/fids/1a2d1",
        "grep -iE \"title=(zip|caf)\" drive0/fids/*1 drive1/fids/*1",
        "grep -iF \"title=zip\" drive1/fids/*1",
        "grep -ix \"title=other\" drive0/fids/*1",
        "grep -i -e title= -e artist drive0/fids/1a2b1",
        "grep -h -i zip drive0/fids/*1",
        "grep -Q x drive0/fids/1a2b1",
        "grep",
    };
    for (const char* line : lines)
        Compare(line);
}

TEST_F(GnuCompare, LsLongQuoted)
{
    const char* lines[] = {
        // The tool's size query: existing and missing paths, sizes of different widths.
        "ls -lQ drive0/fids/1a2b0 drive0/fids/1a2b1 drive1/fids/1b000 drive0/fids/nope drive1/fids/1a2b0",
        "ls -lQ drive1/fids/1b001 drive0/fids/1a2b0 drive0/fids/1a2c1",
        "ls -lQ drive1/fids/*1",
        "ls -lQ drive0/fids",
        "ls -lQ drive0/fids drive1/fids drive0/fids/1a2b1",
        "ls -lQ drive0/fids/1a2b0 drive0",
        "ls -lQ \"it's\" nope 'a b' $'x\\ty' 'it'\\''s$' \"caf\xe9\"",
        "ls -lQ",
        "ls -Q drive1/fids",
        "ls drive0/fids/1a2b1 drive1/fids",
        "ls -lQd drive0 drive1/fids/link1",
        "ls -lQz",
    };
    for (const char* line : lines)
        Compare(line);
}

TEST_F(GnuCompare, CatalogueCommands)
{
    // The catalogue's commands, their paths relative to the fixture's root,
    // over both disks: a folder and a link among the tag files, a file with a
    // NUL byte, a line without its line feed, names that need quoting.
    QList<QByteArray> lines;
    for (const vorlo::TCatalogStep& step : vorlo::CatalogSteps()) {
        QByteArray line = step.Command;
        ASSERT_TRUE(line.endsWith(" > /dev/usb")) << line.constData();
        line.chop(11);
        lines.append(line.replace(" /drive", " drive"));
    }
    // One tag file, and patterns that find nothing.
    lines.append("grep -i \"=\" drive0/fids/1a2b*1 /dev/null");
    lines.append("grep -i \"=\" drive1/fids/*9 /dev/null");
    lines.append("ls -lQ drive0/fids/*9");
    for (const QByteArray& line : lines)
        Compare(line);
}

TEST_F(GnuCompare, EchoLikeCoreutils)
{
    // The simulated echo is the shell's builtin; GNU /bin/echo must agree with it.
    const char* args[] = {
        "\"File List Start\"",
        "\"vorlofrim4194304;\"",
        "\"-n\"",
        "-n x",
        "-e \"a\\tb\\\\c\"",
        "-E \"a\\tb\"",
        "-neE x",
        "-- x",
        "- x",
        "-x y",
        "\"a\\\\b\" 'c\\d'",
        "",
        "-e \"x\\cy\" z",
        "-e \"\\0101\\x41\\0\"",
        "'  spaced  ' \"\" end",
        "\"caf\xe9 & \\\"q\\\" \\$ \\`\"",
    };
    for (const char* arg : args) {
        const QByteArray tail = QByteArray(arg).isEmpty() ? QByteArray() : " " + QByteArray(arg);
        Compare("echo" + tail, "/bin/echo" + tail);
    }
}

TEST_F(GnuCompare, CommandErrorsOnMissingFiles)
{
    FShell->SetMountWritable(TSimMount::mtDrives, true);
    FShell->SetMountWritable(TSimMount::mtMain, true);
    const char* lines[] = {
        "cat nope 'a b' drive0/fids",
        "cat drive0/fids/1a2b1 drive0/fids/1a2e1",
        "rm nope \"it's\" 'a b$' $'x\\ny'",
        "rm drive0/fids",
        "rm -f nope",
        "rm",
        "rm .",
        "mv nope x",
        "mv nope",
        "mv",
        "mv nope1 nope2 drive0/fids/1a2b1",
        "cp nope x",
        "cp drive0 x",
        "cp -z a b",
    };
    for (const char* line : lines)
        Compare(line);
}

} // namespace
