// The player shell's grammar: words, quotes, escapes, redirections, lists,
// expansion and the *1 pattern, checked against tables and against real bash.

#include "sim/shellparse.h"
#include "sim_testing.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorlo::sim;
using namespace vorlo::sim::test;

namespace {

// Stands in for the shell's variables when Render expands a word, so the table does not depend on
// the environment of the test run. Any other name gives an empty value. The "/h" in the tilde
// cases comes from HOME here: "~/x" becomes "/h/x".
QByteArray Lookup(const QByteArray& name)
{
    if (name == "HOME")
        return "/h";
    if (name == "X")
        return "ex";
    if (name == "?")
        return "0";
    return {};
}

// "<word><word>[fd op target]" per command, " ; ", " && " or " || " between them.
QByteArray Render(const QByteArray& line)
{
    // The status is checked before the entries, so a line that is refused or unfinished shows only
    // its marker and none of the commands before the bad spot: "echo a | grep a" gives "ERROR:|".
    const TSimParseResult parsed = ParseCommandLine(line);
    if (parsed.Status == TSimParseStatus::psIncomplete)
        return "INCOMPLETE";
    if (parsed.Status == TSimParseStatus::psSyntaxError)
        return "ERROR:" + parsed.UnexpectedToken;
    QByteArray out;
    for (size_t i = 0; i < parsed.Entries.size(); ++i) {
        const TSimListEntry& entry = parsed.Entries[i];
        // An entry's connector joins it to the entry before it, so the first entry's is not looked
        // at. A ";" that ends the line adds no entry, which is why "echo c;" renders without a
        // trailing " ; ".
        if (i > 0)
            out += entry.Connector == TSimConnector::cnIfSuccess ? " && "
                : entry.Connector == TSimConnector::cnIfFailure  ? " || "
                                                                 : " ; ";
        // Words come from the parser with their quotes still on, and ExpandWord takes them off.
        // The angle brackets make blanks and empty words visible: "a b" in quotes gives one <a b>,
        // and "" gives <>.
        for (const QByteArray& word : entry.Command.Words)
            out += '<' + ExpandWord(word, Lookup).Value + '>';
        // Redirections are printed after all the words, wherever they stood in the command, but in
        // their own order: ">>file x" gives <x>[1>>file]. The descriptor is always written out, 1
        // for a plain ">", 0 for "<" and -1 for "&>".
        for (const TSimRedirect& redirect : entry.Command.Redirects)
            out += '[' + QByteArray::number(redirect.Fd) + redirect.Op + ExpandWord(redirect.Target, Lookup).Value + ']';
    }
    return out;
}

// Both fields are C strings, so a line in the table ends at its first NUL byte. A line that holds
// one needs a test of its own with an explicit length.
struct TParseCase {
    const char* Line;
    const char* Expected;
};

class ShellParseTable : public ::testing::TestWithParam<TParseCase> {};

TEST_P(ShellParseTable, GivesTheWordsAndRedirectionsBashWould)
{
    EXPECT_EQ(Render(GetParam().Line), QByteArray(GetParam().Expected)) << GetParam().Line;
}

// The lines are escaped twice, once for C++ and once for the shell: \\\" in the source reaches the
// parser as \" and comes out as a plain quote. Patterns are not matched against files on this
// path, so "*1" is expected back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Lines, ShellParseTable,
    ::testing::Values(
        // What the tool types.
        TParseCase { "echo \"File List Start\" > /dev/usb", "<echo><File List Start>[1>/dev/usb]" },
        TParseCase { "grep -i \"title=a\\\"b\\\\c\\$d\\`e\" /drive0/fids/*1 > /dev/usb",
                     "<grep><-i><title=a\"b\\c$d`e></drive0/fids/*1>[1>/dev/usb]" },
        TParseCase { "ls -lQ /drive0/fids/1a0 /drive0/fids/1b0 > /dev/usb",
                     "<ls><-lQ></drive0/fids/1a0></drive0/fids/1b0>[1>/dev/usb]" },
        TParseCase { "echo \"vorlofrim4194304;\" > /dev/usb", "<echo><vorlofrim4194304;>[1>/dev/usb]" },
        TParseCase { "echo \"a=\\\"x\\\" \\\\ \\$HOME \\`id\\`\" >> /vorlo/var/config.ini.frim",
                     "<echo><a=\"x\" \\ $HOME `id`>[1>>/vorlo/var/config.ini.frim]" },
        TParseCase { "echo \"\" >> /vorlo/var/config.ini.frim", "<echo><>[1>>/vorlo/var/config.ini.frim]" },
        // A backslash in double quotes before another character stays.
        TParseCase { "echo \"a\\nb\\'c\"", "<echo><a\\nb\\'c>" },
        TParseCase { "echo 'it''s' 'a\"b' 'x\\y'", "<echo><its><a\"b><x\\y>" },
        TParseCase { "echo a\\ b \\\"q\\\" \\\\", "<echo><a b><\"q\"><\\>" },
        TParseCase { "echo \"x\"'y'z", "<echo><xyz>" },
        // Redirections, with and without blanks, and descriptor numbers.
        TParseCase { "echo >>file x", "<echo><x>[1>>file]" },
        TParseCase { "echo x>file", "<echo><x>[1>file]" },
        TParseCase { "echo x 2>err 2>&1", "<echo><x>[2>err][2>&1]" },
        TParseCase { "echo \"2\">f", "<echo><2>[1>f]" },
        TParseCase { "cat <in &>all", "<cat>[0<in][-1&>all]" },
        // Lists.
        TParseCase { "echo a;echo b", "<echo><a> ; <echo><b>" },
        TParseCase { "true && echo b || echo c;", "<true> && <echo><b> || <echo><c>" },
        // Expansion.
        TParseCase { "echo $X ${X}y \"$X\" '$X' \\$X $", "<echo><ex><exy><ex><$X><$X><$>" },
        TParseCase { "echo ~ ~/x a~ \"~\"", "<echo></h></h/x><a~><~>" },
        TParseCase { "echo $'a\\tb\\x41'", "<echo><a\tbA>" },
        TParseCase { "echo a # comment", "<echo><a>" },
        TParseCase { "echo a#b", "<echo><a#b>" },
        TParseCase { "", "" },
        TParseCase { "   ", "" },
        // Continuation: the shell asks for more.
        TParseCase { "echo \"abc", "INCOMPLETE" },
        TParseCase { "echo 'abc", "INCOMPLETE" },
        TParseCase { "echo abc\\", "INCOMPLETE" },
        TParseCase { "echo a &&", "INCOMPLETE" },
        TParseCase { "echo > \"abc", "INCOMPLETE" },
        TParseCase { "echo \"abc\ndef\"", "<echo><abc\ndef>" },
        TParseCase { "echo a\\\nb", "<echo><ab>" },
        TParseCase { "echo a &&\necho b", "<echo><a> && <echo><b>" },
        // Quoted special characters are plain text.
        TParseCase { "echo '$(id)' '`id`' \"\\`id\\`\" a\\|b a\\;b \"a;b&c|d\"", "<echo><$(id)><`id`><`id`><a|b><a;b><a;b&c|d>" },
        // What is refused runs nothing.
        TParseCase { "echo a | grep a", "ERROR:|" },
        TParseCase { "echo a &", "ERROR:&" },
        TParseCase { "echo $(id)", "ERROR:$(" },
        TParseCase { "echo \"$(id)\"", "ERROR:$(" },
        TParseCase { "echo `id`", "ERROR:`" },
        TParseCase { "; echo", "ERROR:;" },
        TParseCase { "echo a;;", "ERROR:;;" },
        TParseCase { "echo >", "ERROR:newline" },
        TParseCase { "echo > ;", "ERROR:;" },
        TParseCase { "(echo)", "ERROR:(" },
        TParseCase { "cat <<EOF", "ERROR:<<" },
        TParseCase { "&& echo", "ERROR:&&" }));

// The same lines through real bash: printf shows each word it got.
TEST(ShellParse, SplitsAndUnquotesWordsLikeBash)
{
    // None of these lines expands a variable, since each "$" is quoted, escaped, alone or the
    // start of $'...'. That lets the loop below use a lookup that knows no names and still agree
    // with bash. The byte \xe9 is not valid UTF-8 here and must come through unchanged.
    const QByteArray lines[] = {
        "\"File List Start\"",
        "\"title=a\\\"b\\\\c\\$d\\`e\" x",
        "\"a\\nb\\'c\" 'it''s' 'a\"b' 'x\\y'",
        "a\\ b \\\"q\\\" \\\\ \"x\"'y'z",
        "\"\" '' x\"\"y",
        "\"  spaced  \"  tab\\\tbed",
        "\"caf\xe9 & $ \\\\\"",
        "$'a\\tb\\x41' $'it\\'s'",
        "a#b c # comment",
        "'$(id)' '`id`' \"\\`id\\`\" a\\|b a\\;b \"a;b&c|d\"",
    };
    const QTemporaryDir folder;
    for (const QByteArray& line : lines) {
        // Bash's printf repeats its format for each argument, so the words a and b print as
        // <a><b>, the same form the loop below builds.
        const TRunResult real = RunReal(folder.path(), "printf '<%s>' " + line);
        const TSimParseResult parsed = ParseCommandLine("printf " + line);
        // Stops the test here, because the code below takes the first entry without looking.
        ASSERT_EQ(parsed.Status, TSimParseStatus::psComplete) << line.constData();
        QByteArray ours;
        const auto& words = parsed.Entries.at(0).Command.Words;
        // Word 0 is "printf" itself. The format is given to bash only, so the words under test
        // start at 1.
        for (size_t i = 1; i < words.size(); ++i)
            ours += '<' + ExpandWord(words[i], [](const QByteArray&) { return QByteArray(); }).Value + '>';
        EXPECT_EQ(ours, real.Out) << line.constData();
    }
}

class ShellPatterns : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no pattern is tried on a
        // half-built tree.
        ASSERT_TRUE(FRoot.isValid());
        QDir(FRoot.path()).mkpath(QStringLiteral("d/sub1"));
        QDir(FRoot.path()).mkpath(QStringLiteral("e"));
        // The literal is split before the last 1 because "\xe91" would be read as one longer hex
        // escape. "e*1" has a real star in its name, for the cases where the star in the pattern
        // is escaped.
        for (const char* name : { "a1", "b1", "B1", "c0", ".h1", "x 1", "_1", "1", "caf\xe9" "1", "e*1" })
            ASSERT_TRUE(WriteFile(QFile::encodeName(FRoot.path()) + "/d/" + name, "x"));
        ASSERT_TRUE(WriteFile(FRoot.path() + "/d/sub1/t1", "x"));
    }
    QTemporaryDir FRoot;
};

struct TPatternCase {
    const char* Words;
};

TEST_F(ShellPatterns, ExpandLikeBashInTheCLocale)
{
    // Each line runs in both shells at the same place, and echo shows the result.
    const char* lines[] = {
        "d/*1",        // C-locale order: "1" "B1" "_1" "a1" "b1" "caf\3511" "e*1" "sub1" "x 1"; no ".h1"
        "d/*0",
        "d/*9",        // no match: the word stays
        "\"d/*1\"",    // quoted: no pattern
        "d/\\*1",
        "d/e\\*1",
        "d/?1 d/[ab]1 d/[!a]1",
        "d/*/t1 d/*/nope",
        "d/.*1",
        "*/*1",
    };
    TSimShell shell(QFile::encodeName(FRoot.path()), "/");
    for (const char* words : lines) {
        const QByteArray line = QByteArray("echo ") + words;
        const TRunResult real = RunReal(FRoot.path(), line);
        const TRunResult ours = RunSim(shell, line);
        EXPECT_EQ(ours.Out, real.Out) << line.constData();
        EXPECT_EQ(ours.Err, QByteArray()) << line.constData();
    }
}

TEST_F(ShellPatterns, StarOneListsTheFolderSortedAndAbsolute)
{
    // The start folder plays no part until SetCwd below, since the first pattern is absolute.
    TSimShell shell(QFile::encodeName(FRoot.path()), "/vorlo/bin");
    EXPECT_EQ(RunSim(shell, "echo /d/*1").Out,
              QByteArray("/d/1 /d/B1 /d/_1 /d/a1 /d/b1 /d/caf\xe9" "1 /d/e*1 /d/sub1 /d/x 1\n"));
    shell.SetCwd("/d");
    // A relative pattern gives relative names, so the match is "c0" and not "/d/c0".
    EXPECT_EQ(RunSim(shell, "echo *0").Out, QByteArray("c0\n"));
    EXPECT_EQ(RunSim(shell, "echo /nowhere/*1").Out, QByteArray("/nowhere/*1\n"));
}

TEST(ShellExpansion, EmptyUnquotedExpansionIsNoWordButQuotedEmptyIs)
{
    const QTemporaryDir root;
    // One shell runs all four lines, as the value set by "V=abc" has to last until the line after
    // it.
    TSimShell shell(QFile::encodeName(root.path()), "/");
    EXPECT_EQ(RunSim(shell, "echo $NOTHING x").Out, QByteArray("x\n"));
    // The quoted empty word is still an argument, and echo puts a blank between it and "x", hence
    // the leading blank.
    EXPECT_EQ(RunSim(shell, "echo \"$NOTHING\" x").Out, QByteArray(" x\n"));
    EXPECT_EQ(RunSim(shell, "V=abc").Out, QByteArray());
    // The braces end the name at V, so "d" is plain text after it. "$?" is the status of the
    // assignment just before.
    EXPECT_EQ(RunSim(shell, "echo $V ${V}d $?").Out, QByteArray("abc abcd 0\n"));
}

} // namespace

// A NUL byte typed on the console is a plain character of its word, not an
// operator (it once made the lexer loop for ever).
TEST(SimShellParse, ANulByteIsNoOperator)
{
    // The length is given because a QByteArray made from the bare literal would stop at the NUL
    // and hold only "ls a". The 7 counts the NUL and the line feed.
    const TSimParseResult parsed = ParseCommandLine(QByteArray("ls a\0b\n", 7));
    ASSERT_EQ(parsed.Status, TSimParseStatus::psComplete);
    ASSERT_EQ(parsed.Entries.size(), 1u);
}
