// The title search's commands from the text a person typed: ASCII text gives
// one grep a disk; other text one grep per form a title can hold it in
// (Windows-1252 through the tool's own table, UTF-8) and disk, each in the one
// grep form with its text escaped, so no text changes what a command does.

#include "operations/search.h"
#include "operations/playertext.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace vorlo;

namespace {

QByteArray Grep(int Disk, const QByteArray& Escaped)
{
    return "grep -i \"title=" + Escaped + "\" /drive" + QByteArray::number(Disk) + "/fids/*1 > /dev/usb";
}

// The pattern grep receives from a line of the one form: the double-quoted
// word read as the player's shell reads it. None when the line is not of
// that form, or when anything in the word would end it, expand or run.
std::optional<QByteArray> PatternOf(const QByteArray& Line)
{
    const QByteArray head = "grep -i \"title=";
    const qsizetype tail = Line.lastIndexOf("\" /drive");
    if (!Line.startsWith(head) || tail < head.size())
        return std::nullopt;
    const QByteArray rest = Line.mid(tail);
    if (rest != "\" /drive0/fids/*1 > /dev/usb" && rest != "\" /drive1/fids/*1 > /dev/usb")
        return std::nullopt;
    QByteArray pattern;
    for (qsizetype i = head.size(); i < tail; ++i) {
        const char c = Line[i];
        if (c == '\\' && i + 1 < tail && QByteArrayView("\\\"$`").contains(Line[i + 1])) {
            pattern += Line[++i];
            continue;
        }
        if (c == '"' || c == '$' || c == '`' || c == '\\')
            return std::nullopt;
        pattern += c;
    }
    return pattern;
}

} // namespace

TEST(SearchCommands, OneGrepPerFormAndDisk)
{
    const QString drive0 = QStringLiteral("Drive0 (Could take a while)");
    const QString drive1 = QStringLiteral("Drive1 (Could take a while)");
    const struct {
        const char* Name;
        const char* Text; // UTF-8
        QList<TSearchCommand> Commands;
    } cases[] = {
        { "ASCII: the commands as ever", "blue",
          { { Grep(0, "blue"), drive0 }, { Grep(1, "blue"), drive1 } } },
        { "an empty text lists every title", "", { { Grep(0, ""), drive0 }, { Grep(1, ""), drive1 } } },
        { "ASCII with the shell's characters, escaped", "say \"hi\" \\ $HOME `x` 50%",
          { { Grep(0, "say \\\"hi\\\" \\\\ \\$HOME \\`x\\` 50%"), drive0 },
            { Grep(1, "say \\\"hi\\\" \\\\ \\$HOME \\`x\\` 50%"), drive1 } } },
        { "Latin letters: Windows-1252, then UTF-8, drive0 before drive1", "Señor M",
          { { Grep(0, "Se\xf1or M"), QStringLiteral("Drive0, Windows-1252 (Could take a while)") },
            { Grep(0, "Se\xc3\xb1or M"), QStringLiteral("Drive0, UTF-8 (Could take a while)") },
            { Grep(1, "Se\xf1or M"), QStringLiteral("Drive1, Windows-1252 (Could take a while)") },
            { Grep(1, "Se\xc3\xb1or M"), QStringLiteral("Drive1, UTF-8 (Could take a while)") } } },
        { "the table's own signs, not Latin-1's controls", "“$5” €",
          { { Grep(0, "\x93\\$5\x94 \x80"), QStringLiteral("Drive0, Windows-1252 (Could take a while)") },
            { Grep(0, "\xe2\x80\x9c\\$5\xe2\x80\x9d \xe2\x82\xac"), QStringLiteral("Drive0, UTF-8 (Could take a while)") },
            { Grep(1, "\x93\\$5\x94 \x80"), QStringLiteral("Drive1, Windows-1252 (Could take a while)") },
            { Grep(1, "\xe2\x80\x9c\\$5\xe2\x80\x9d \xe2\x82\xac"), QStringLiteral("Drive1, UTF-8 (Could take a while)") } } },
        { "no Windows-1252 form: UTF-8 alone", "日本 \"x\"",
          { { Grep(0, "\xe6\x97\xa5\xe6\x9c\xac \\\"x\\\""), drive0 },
            { Grep(1, "\xe6\x97\xa5\xe6\x9c\xac \\\"x\\\""), drive1 } } },
        { "one letter without a byte in the table spoils that form", "Café ć",
          { { Grep(0, "Caf\xc3\xa9 \xc4\x87"), drive0 }, { Grep(1, "Caf\xc3\xa9 \xc4\x87"), drive1 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QList<TSearchCommand> got = SearchCommands(QString::fromUtf8(c.Text));
        ASSERT_EQ(got.size(), c.Commands.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Line.toStdString(), c.Commands[i].Line.toStdString()) << i;
            EXPECT_EQ(got[i].Detail.toStdString(), c.Commands[i].Detail.toStdString()) << i;
        }
    }
}

TEST(SearchCommands, EveryTextReachesGrepAsItsFormsAndNothingElse)
{
    // Texts of the shell's and the table's characters mixed at random: each
    // line keeps the one form, and grep gets exactly one form of the text.
    const QString alphabet = QString::fromUtf8("aZ09 \"\\$`'!*?;&|<>(){}[]~#%\t=.-éÉñÑüß€“”œŸ¡¿日ć🎵");
    QRandomGenerator random(20261217);
    for (int n = 0; n < 2000; ++n) {
        QString text;
        const int length = int(random.bounded(12));
        for (int k = 0; k < length; ++k) {
            const int at = int(random.bounded(int(alphabet.size())));
            text += alphabet[at];
            // A surrogate pair's halves stay together.
            if (alphabet[at].isHighSurrogate())
                text += alphabet[at + 1];
            else if (alphabet[at].isLowSurrogate())
                text.chop(1);
        }
        SCOPED_TRACE(text.toStdString());
        const QList<QByteArray> forms = SearchTextForms(text);
        const QList<TSearchCommand> commands = SearchCommands(text);
        ASSERT_EQ(commands.size(), 2 * forms.size());
        for (qsizetype i = 0; i < commands.size(); ++i) {
            const std::optional<QByteArray> pattern = PatternOf(commands[i].Line);
            ASSERT_TRUE(pattern.has_value()) << commands[i].Line.toStdString();
            EXPECT_EQ(*pattern, forms[i % forms.size()]);
            EXPECT_TRUE(commands[i].Line.contains(i < forms.size() ? "/drive0/" : "/drive1/"));
        }
        // Each form reads back as the text: Windows-1252 through the table, UTF-8 as UTF-8.
        for (const QByteArray& form : forms)
            EXPECT_TRUE(Windows1252Text(form) == text || QString::fromUtf8(form) == text);
    }
}
