// The .reg text: parsing, writing back unchanged lines, and the value forms.

#include "platform/regfile.h"

#include <gtest/gtest.h>

namespace {

using TValueKind = TRegistryBackend::TValueKind;

// The root that the section lines must begin with. TRegFile takes its paths without it, as in
// "Software\\Other".
const QString Hkcu = QStringLiteral("HKEY_CURRENT_USER");

// GoogleTest's ASSERT macros need a function that returns void, so a failed parse is recorded with
// EXPECT and the test goes on with the file returned.
TRegFile Parse(const QByteArray& content)
{
    TRegParseResult r = ParseRegFile(content, Hkcu);
    EXPECT_TRUE(r.Ok) << "line " << r.ErrorLine << ": " << r.Error.toStdString();
    return r.File;
}

// Writes the byte order mark and then two bytes for each UTF-16 unit. A character outside the
// basic plane is two units in a QString and so becomes four bytes. U+00F6 gives F6 00 in
// little-endian order and 00 F6 in big-endian.
QByteArray Utf16(const QString& text, bool bigEndian)
{
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (const QChar c : text) {
        const char lo = char(c.unicode() & 0xFF);
        const char hi = char(c.unicode() >> 8);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// What regedit or a user may leave in a file, including kinds the tool never writes.
const QByteArray Sample = R"(; exported by hand
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Marvolen\vorloFrim]
@="default text"
"ShellPrompt"="vorlo:/vorlo/bin#"
; a comment inside a section
"Path"="C:\\Program Files\\vorlo \"x\""
"Count"=DWORD:0000001E
"Blob"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\
  17,18,19
"Multi"=hex(7):61,00,00,00,62,00,00,00,00,00
"Expand"=hex(2):25,00,41,00,25,00,00,00
"Quad"=hex(b):01,00,00,00,00,00,00,00
"AsDword"=hex(4):2a,00,00,00
"Lines"=hex(1):71,00,0d,00,0a,00,00,00
"Empty"=hex:

[HKEY_CURRENT_USER\Software\Other]
"Name with = and ; inside"="v"
)";

// The sample has an upper-case DWORD, comments and a folded hex value, none of which would come
// out the same if the lines were built anew from the parsed values. Untouched entries are
// therefore written from the lines they were read from.
TEST(RegFile, UnchangedFileIsWrittenBackByteForByte)
{
    const TRegFile file = Parse(Sample);
    EXPECT_EQ(FormatRegFile(file), Sample);
}

TEST(RegFile, ReadsEveryValueKind)
{
    const TRegFile file = Parse(Sample);
    struct TCase {
        const char* name;
        TValueKind kind;
        QString text;
        quint32 number;
    };
    const QString key = QStringLiteral("Software\\Marvolen\\vorloFrim");
    // An empty name stands for the default value, written "@". The numbers come from hexadecimal:
    // 1E is 30, and the hex(4) bytes 2a,00,00,00 are 42 with the lowest byte first. The bytes of
    // hex(1) and hex(2) are UTF-16 with a closing zero that is not part of the text, so
    // 25,00,41,00,25,00,00,00 reads as %A%.
    const TCase cases[] = {
        { "", TValueKind::vkString, QStringLiteral("default text"), 0 },
        { "shellprompt", TValueKind::vkString, QStringLiteral("vorlo:/vorlo/bin#"), 0 },
        { "Path", TValueKind::vkString, QStringLiteral("C:\\Program Files\\vorlo \"x\""), 0 },
        { "Count", TValueKind::vkInteger, {}, 30 },
        { "Blob", TValueKind::vkOther, {}, 0 },
        { "Multi", TValueKind::vkOther, {}, 0 },
        { "Expand", TValueKind::vkString, QStringLiteral("%A%"), 0 },
        { "Quad", TValueKind::vkOther, {}, 0 },
        { "AsDword", TValueKind::vkInteger, {}, 42 },
        { "Lines", TValueKind::vkString, QStringLiteral("q\r\n"), 0 },
        { "Empty", TValueKind::vkOther, {}, 0 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TRegFileEntry* v = file.FindValue(key, QString::fromLatin1(c.name));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->Kind, c.kind);
        // Text and Number carry meaning for their own kinds alone; for vkOther just the kind is
        // checked.
        if (c.kind == TValueKind::vkString) {
            EXPECT_EQ(v->Text, c.text);
        }
        if (c.kind == TValueKind::vkInteger) {
            EXPECT_EQ(v->Number, c.number);
        }
    }
    const TRegFileEntry* blob = file.FindValue(key, QStringLiteral("BLOB"));
    ASSERT_NE(blob, nullptr);
    // Lines holds the physical lines of the value, so the folded one has two. Replacing the value
    // has to remove both.
    EXPECT_EQ(blob->Lines.size(), 2);
    EXPECT_EQ(file.FindValue(key, QStringLiteral("Missing")), nullptr);
    // Key paths ignore case as value names do, and a name is read up to its closing quote, so "="
    // and ";" inside it do not end it.
    EXPECT_NE(file.FindValue(QStringLiteral("software\\other"), QStringLiteral("Name with = and ; inside")), nullptr);
}

TEST(RegFile, MalformedFilesNameTheLine)
{
    struct TCase {
        QByteArray content;
        int line;
        const char* message;
    };
    const QByteArray head = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n";
    // The line reported is the one where the fault lies, not where the value began: a bad byte on
    // a continuation line gives 5, while a backslash with nothing after it gives 4. Comments may
    // come before the version line, as in the sample, but a file holding just a comment still
    // lacks that line and fails.
    const TCase cases[] = {
        { "REGEDIT4\n", 1, "expected \"Windows Registry Editor Version 5.00\"" },
        { "; only a comment\n", 1, "expected \"Windows Registry Editor Version 5.00\"" },
        { head + "\"a\"=\"1\"\nnot a value\n", 5, "expected \"name\"=value" },
        { head + "\"a\" \"1\"\n", 4, "expected \"name\"=value" },
        { head + "\"a\"=\n", 4, "expected a value after '='" },
        { head + "\"a\"=\"open\n", 4, "missing closing '\"'" },
        { head + "\"a\"=\"C:\\temp\"\n", 4, "unknown escape" },
        { head + "\"a\"=\"x\" trailing\n", 4, "unexpected text after" },
        { head + "\"a\"=dword:123456789\n", 4, "1 to 8 hex digits" },
        { head + "\"a\"=dword:xyz\n", 4, "1 to 8 hex digits" },
        { head + "\"a\"=qword:1\n", 4, "unknown value type" },
        { head + "\"a\"=hex:01,zz\n", 4, "expected a hex byte" },
        { head + "\"a\"=hex:01,\\\n  02,,03\n", 5, "expected a hex byte" },
        { head + "\"a\"=hex(x):01\n", 4, "expected hex(N)" },
        { head + "\"a\"=hex:01,\\\n", 4, "past the end of the file" },
        { head + "\"a\"=-\n", 4, "deleting values" },
        { head + "[-HKEY_CURRENT_USER\\Software\\Old]\n", 4, "deleting keys" },
        { head + "[HKEY_LOCAL_MACHINE\\Software]\n", 4, "key is not below HKEY_CURRENT_USER" },
        { head + "[HKEY_CURRENT_USER\\a\\\\b]\n", 4, "empty key name" },
        { head + "[HKEY_CURRENT_USER\\Software\n", 4, "expected ']'" },
        { "Windows Registry Editor Version 5.00\n\n\"a\"=\"1\"\n", 3, "expected a [key] line" },
        { head + "\"a\"=\"caf\xC3\"\n", 4, "not valid UTF-8" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        const TRegParseResult r = ParseRegFile(c.content, Hkcu);
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.ErrorLine, c.line);
        // The expected text is a part of the message, so the parser may add details around it.
        EXPECT_TRUE(r.Error.contains(QString::fromUtf8(c.message))) << r.Error.toStdString();
    }
}

TEST(RegFile, EmptyFileIsAnEmptyRegistry)
{
    // No bytes, blank lines alone and a lone UTF-8 mark count as empty and need no version line,
    // unlike a file with just a comment. Writing such a file adds the version line, without a
    // blank line after it since no section follows.
    for (const QByteArray& content : { QByteArray(), QByteArray("\n\n"), QByteArray("\xEF\xBB\xBF") }) {
        const TRegParseResult r = ParseRegFile(content, Hkcu);
        ASSERT_TRUE(r.Ok);
        EXPECT_TRUE(r.File.Sections.empty());
        EXPECT_EQ(FormatRegFile(r.File), QByteArray("Windows Registry Editor Version 5.00\n"));
    }
}

TEST(RegFile, ReadsUtf8AndUtf16WithByteOrderMarks)
{
    // The accented letters take two bytes in UTF-8, and U+1F600 takes a surrogate pair in UTF-16,
    // so a decoder that treated each unit or byte as a character would spoil them.
    const QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                        "[HKEY_CURRENT_USER\\Software\\Marvolen\\vorloFrim]\r\n"
                                        "\"SearchFor\"=\"Bj\u00F6rk \u00E9t\u00E9\"\r\n"
                                        "\"Smile\"=\"\U0001F600\"\r\n");
    const QByteArray utf8 = text.toUtf8();
    // Dropping the two bytes of the mark leaves little-endian UTF-16 that the parser has to
    // recognise from the content alone.
    QByteArray utf16NoBom = Utf16(text, false).mid(2);
    const QByteArray inputs[] = { utf8, QByteArray("\xEF\xBB\xBF") + utf8, Utf16(text, false), Utf16(text, true), utf16NoBom };
    // All five encodings must lead to the same values and the same written file; the encoding of
    // the input is not kept.
    for (const QByteArray& input : inputs) {
        const TRegFile file = Parse(input);
        const QString key = QStringLiteral("Software\\Marvolen\\vorloFrim");
        const TRegFileEntry* v = file.FindValue(key, QStringLiteral("SearchFor"));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->Text, QStringLiteral("Bj\u00F6rk \u00E9t\u00E9"));
        ASSERT_NE(file.FindValue(key, QStringLiteral("Smile")), nullptr);
        EXPECT_EQ(file.FindValue(key, QStringLiteral("Smile"))->Text, QStringLiteral("\U0001F600"));
        // Written back as UTF-8 without a mark, "\n" line ends.
        EXPECT_EQ(FormatRegFile(file), QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8());
    }
}

// The first input holds a zero byte, so its length of 48 is given: 11 bytes for the comment line
// and 37 for the version line. Without the length the array would end after the semicolon. The
// others have carriage returns before a line end, in a comment and inside a quoted text.
TEST(RegFile, WrittenTextReadsBackToTheSameText)
{
    // Inputs whose odd bytes once made the written file read differently.
    const QByteArray inputs[] = {
        QByteArray(";\0 comment\nWindows Registry Editor Version 5.00\n", 48),
        "Windows Registry Editor Version 5.00\r\r\n\r\n[HKEY_CURRENT_USER\\K]\r\r\n\"a\"=hex:\r\r\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n; a\rb\n\"a\"=\"x\ry\"\n",
    };
    for (const QByteArray& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        // The first writing may differ from the input, since odd bytes can be changed. What must
        // hold is that parsing and writing once more changes nothing further.
        const QByteArray written = FormatRegFile(Parse(input));
        EXPECT_EQ(FormatRegFile(Parse(written)), written);
    }
}

TEST(RegFile, BrokenUtf16IsAnError)
{
    QByteArray odd = Utf16(QStringLiteral("Windows Registry Editor Version 5.00\r\n"), false);
    // One more byte leaves half a UTF-16 unit at the end, which cannot be decoded.
    odd += 'x';
    EXPECT_FALSE(ParseRegFile(odd, Hkcu).Ok);
    const QByteArray lone = Utf16(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n") + QChar(0xD800), false);
    const TRegParseResult r = ParseRegFile(lone, Hkcu);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.ErrorLine, 3);
}

TEST(RegFile, StringsAreWrittenAsRegeditWritesThem)
{
    struct TCase {
        QString text;
        QString line; // empty: written as hex(1)
    };
    // Quotes and backslashes are escaped with a backslash, while tabs, blanks and accented letters
    // stay as they are. A line break has no form between quotes, so the last three texts go out as
    // hex(1). The repeated one is long enough to need folding.
    const TCase cases[] = {
        { QString(), QStringLiteral("\"v\"=\"\"") },
        { QStringLiteral("  blanks  "), QStringLiteral("\"v\"=\"  blanks  \"") },
        { QStringLiteral("say \"hi\""), QStringLiteral("\"v\"=\"say \\\"hi\\\"\"") },
        { QStringLiteral("C:\\dir\\"), QStringLiteral("\"v\"=\"C:\\\\dir\\\\\"") },
        { QStringLiteral("tab\there"), QStringLiteral("\"v\"=\"tab\there\"") },
        { QStringLiteral("\u00E4\u00F6\u00FC\u00DF \u00C9"), QStringLiteral("\"v\"=\"\u00E4\u00F6\u00FC\u00DF \u00C9\"") },
        { QStringLiteral("q\r\n"), QString() },
        { QStringLiteral("a\nb"), QString() },
        { QStringLiteral("exit\r\nquit\r\n").repeated(20), QString() },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const TRegFileEntry entry = MakeRegStringValue(QStringLiteral("v"), c.text);
        // An empty line marks the hex form. The empty text is not mistaken for it, because its
        // line is "v"="".
        if (!c.line.isEmpty()) {
            EXPECT_EQ(entry.Lines, QStringList { c.line });
        } else {
            EXPECT_TRUE(entry.Lines.first().startsWith(QStringLiteral("\"v\"=hex(1):")));
            for (qsizetype i = 0; i < entry.Lines.size(); ++i) {
                // The rules for folding: at most 80 characters to a line, a backslash at the end
                // of each line but the last, and two blanks in front of each continuation. A
                // backslash on the last line would make the parser look for more bytes.
                EXPECT_LE(entry.Lines[i].size(), 80);
                EXPECT_EQ(entry.Lines[i].endsWith(QLatin1Char('\\')), i + 1 < entry.Lines.size());
                if (i > 0) {
                    EXPECT_TRUE(entry.Lines[i].startsWith(QStringLiteral("  ")));
                }
            }
            // The closing zero unit of the UTF-16 text, which the reader takes off again.
            EXPECT_TRUE(entry.Lines.last().endsWith(QStringLiteral("00,00")));
        }
        // Whatever the form, reading it back gives the text.
        TRegFile file;
        // The file starts empty, so SetValue also creates the key. The lookup below uses the other
        // case for both the key and the value.
        file.SetValue(QStringLiteral("K"), entry);
        const TRegFile again = Parse(FormatRegFile(file));
        const TRegFileEntry* v = again.FindValue(QStringLiteral("k"), QStringLiteral("V"));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->Kind, TValueKind::vkString);
        EXPECT_EQ(v->Text, c.text);
    }
    const TRegFileEntry hex = MakeRegStringValue(QStringLiteral("x"), QStringLiteral("q\r\n"));
    // The bytes in order: q is 71,00, the carriage return 0d,00, the line feed 0a,00 and the
    // closing zero 00,00.
    EXPECT_EQ(hex.Lines, QStringList { QStringLiteral("\"x\"=hex(1):71,00,0d,00,0a,00,00,00") });
    // An empty name is written as "@" without quotes, not as an empty pair of quotes.
    EXPECT_EQ(MakeRegStringValue(QString(), QStringLiteral("d")).Lines, QStringList { QStringLiteral("@=\"d\"") });
}

TEST(RegFile, IntegersAreWrittenAsDwords)
{
    // The digits are lower case and padded to eight, so 30 becomes 0000001e. The last two numbers
    // lie above the signed 32-bit range and must come back without a change of sign.
    const std::pair<quint32, const char*> cases[] = {
        { 0, "\"n\"=dword:00000000" },
        { 30, "\"n\"=dword:0000001e" },
        { 0x7FFFFFFF, "\"n\"=dword:7fffffff" },
        { 0x80000000, "\"n\"=dword:80000000" },
        { 0xFFFFFFFF, "\"n\"=dword:ffffffff" },
    };
    for (const auto& [number, line] : cases) {
        const TRegFileEntry entry = MakeRegIntegerValue(QStringLiteral("n"), number);
        EXPECT_EQ(entry.Lines, QStringList { QString::fromLatin1(line) });
        TRegFile file;
        file.SetValue(QStringLiteral("K"), entry);
        const TRegFile again = Parse(FormatRegFile(file));
        // FindValue returns null for an absent value, so this check has to stop the test before
        // the pointer is used.
        ASSERT_NE(again.FindValue(QStringLiteral("K"), QStringLiteral("n")), nullptr);
        EXPECT_EQ(again.FindValue(QStringLiteral("K"), QStringLiteral("n"))->Number, number);
    }
}

TEST(RegFile, ChangesTouchOnlyTheirOwnLines)
{
    // SetValue reports whether the file changed: true for a new or different value, false when the
    // value already has that content, even if the name is given in another case.
    TRegFile file = Parse(Sample);
    const QString key = QStringLiteral("Software\\Marvolen\\vorloFrim");
    // Replaced in place, in the case first written.
    EXPECT_TRUE(file.SetValue(key, MakeRegStringValue(QStringLiteral("SHELLPROMPT"), QStringLiteral("new#"))));
    // The same value again changes nothing.
    EXPECT_FALSE(file.SetValue(key, MakeRegStringValue(QStringLiteral("shellPrompt"), QStringLiteral("new#"))));
    // A value of another kind is replaced by the new kind.
    EXPECT_TRUE(file.SetValue(key, MakeRegIntegerValue(QStringLiteral("blob"), 7)));
    // New ones go after the section's last line, before its closing blank line.
    EXPECT_TRUE(file.SetValue(QStringLiteral("software\\other"), MakeRegStringValue(QStringLiteral("Added"), QStringLiteral("1"))));
    // A new key goes at the end, separated by a blank line.
    EXPECT_TRUE(file.SetValue(QStringLiteral("Software\\New"), MakeRegIntegerValue(QStringLiteral("N"), 1)));

    // The expected file is the sample with the same changes made by hand, so a comment, blank line
    // or neighbouring value that moved would show.
    QByteArray expected = Sample;
    expected.replace("\"ShellPrompt\"=\"vorlo:/vorlo/bin#\"", "\"ShellPrompt\"=\"new#\"");
    // Both lines of the folded value give way to a single line. A continuation left behind would
    // make the file unreadable.
    expected.replace("\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n  17,18,19",
                     "\"Blob\"=dword:00000007");
    expected.replace("\"Name with = and ; inside\"=\"v\"\n", "\"Name with = and ; inside\"=\"v\"\n\"Added\"=\"1\"\n");
    // The sample ends right after its last value, so the new section brings the blank line before
    // it and closes with one of its own.
    expected += "\n[HKEY_CURRENT_USER\\Software\\New]\n\"N\"=dword:00000001\n\n";
    EXPECT_EQ(FormatRegFile(file), expected);
}

TEST(RegFile, LaterDuplicatesWinAsOnImport)
{
    TRegFile file = Parse("Windows Registry Editor Version 5.00\n\n"
                          "[HKEY_CURRENT_USER\\K]\n\"a\"=\"first\"\n\"A\"=\"second\"\n\n"
                          "[HKEY_CURRENT_USER\\k]\n\"b\"=\"1\"\n\"a\"=\"third\"\n");
    // The key has two sections that differ in case, and the name occurs three times. The search
    // covers both sections and takes the last match, "third".
    EXPECT_EQ(file.FindValue(QStringLiteral("K"), QStringLiteral("a"))->Text, QStringLiteral("third"));
    // The write goes to the same occurrence that the search finds. Changing "first" instead would
    // have no effect, since "third" would still win. The new value "c" goes to the last section of
    // the key for the same reason.
    file.SetValue(QStringLiteral("K"), MakeRegStringValue(QStringLiteral("a"), QStringLiteral("fourth")));
    file.SetValue(QStringLiteral("K"), MakeRegStringValue(QStringLiteral("c"), QStringLiteral("new")));
    EXPECT_EQ(FormatRegFile(file), QByteArray("Windows Registry Editor Version 5.00\n\n"
                                              "[HKEY_CURRENT_USER\\K]\n\"a\"=\"first\"\n\"A\"=\"second\"\n\n"
                                              "[HKEY_CURRENT_USER\\k]\n\"b\"=\"1\"\n\"a\"=\"fourth\"\n\"c\"=\"new\"\n"));
}

TEST(RegFile, KeysExistThroughTheirDescendants)
{
    TRegFile file;
    EXPECT_TRUE(file.CreateKey(QStringLiteral("b")));
    EXPECT_TRUE(file.CreateKey(QStringLiteral("A")));
    // One section for the deepest path is enough for "c" and "c\d" to exist, so creating "c" later
    // reports no change.
    EXPECT_TRUE(file.CreateKey(QStringLiteral("c\\d\\e")));
    EXPECT_TRUE(file.CreateKey(QStringLiteral("C\\F")));
    EXPECT_TRUE(file.CreateKey(QStringLiteral("a1")));
    EXPECT_FALSE(file.CreateKey(QStringLiteral("B")));
    EXPECT_FALSE(file.CreateKey(QStringLiteral("c"))); // exists through c\d\e
    // Names are sorted without regard to case, and "c" is listed once, in the case first written,
    // although "C\F" spells it differently.
    EXPECT_EQ(file.SubKeyNames(QString()), (QStringList { QStringLiteral("A"), QStringLiteral("a1"), QStringLiteral("b"), QStringLiteral("c") }));
    EXPECT_EQ(file.SubKeyNames(QStringLiteral("C")), (QStringList { QStringLiteral("d"), QStringLiteral("F") }));
    // "A" exists but has nothing below it; "a1" merely begins with the same letter. Paths are
    // compared by whole names, not as text prefixes, as the check of "a1x" shows from the other
    // side.
    EXPECT_TRUE(file.SubKeyNames(QStringLiteral("a")).isEmpty());
    EXPECT_TRUE(file.KeyExists(QStringLiteral("C\\D")));
    EXPECT_FALSE(file.KeyExists(QStringLiteral("c\\d\\e\\f")));
    EXPECT_FALSE(file.KeyExists(QStringLiteral("c\\x")));
    EXPECT_FALSE(file.KeyExists(QStringLiteral("a1x")));

    // Deleting takes the sections below as well, here "c\d\e" and "C\F". If one of them stayed,
    // "c" would still exist through it.
    EXPECT_TRUE(file.DeleteKey(QStringLiteral("C")));
    EXPECT_FALSE(file.KeyExists(QStringLiteral("c\\d")));
    EXPECT_EQ(file.SubKeyNames(QString()), (QStringList { QStringLiteral("A"), QStringLiteral("a1"), QStringLiteral("b") }));
}

TEST(RegFile, PathsAreNormalised)
{
    bool ok = false;
    // Backslashes at the ends and doubled ones are dropped here, whereas the parser rejects an
    // empty name inside a [key] line.
    EXPECT_EQ(NormalizeRegPath(QStringLiteral("\\Software\\\\Marvolen\\"), &ok), QStringLiteral("Software\\Marvolen"));
    EXPECT_TRUE(ok);
    // A key stands on one line of the file, so a line break in the path cannot be written and is
    // refused. Value names follow the same rule below, but quotes and backslashes in them are
    // allowed because they can be escaped.
    NormalizeRegPath(QStringLiteral("a\\b\nc"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(IsValidRegValueName(QStringLiteral("x\r")));
    EXPECT_TRUE(IsValidRegValueName(QStringLiteral("x \"y\" \\z")));
}

} // namespace
