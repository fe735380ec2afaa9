// Names from tags: the pattern's parser and its messages, one item's name
// (the default pattern giving the File List's names exactly, hostile values
// and patterns never leaving the chosen folder, the length limit), and the
// names of a whole run told apart.

#include "operations/namepattern.h"
#include "operations/playertext.h"

#include "operations/transfer.h"
#include "platform/bytes.h"
#include "platform/filenames.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace vorlo;

// Parses a pattern the test expects to be good. A refusal is reported with EXPECT, not ASSERT,
// because a function that returns a value cannot use ASSERT; the caller then goes on with an empty
// pattern. A good pattern must also leave the message empty.
TNamePattern Pattern(const QString& Text)
{
    QString error;
    const std::optional<TNamePattern> pattern = ParseNamePattern(Text, error);
    EXPECT_TRUE(pattern.has_value()) << Text.toStdString() << ": " << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    return pattern.value_or(TNamePattern());
}

// Tags keep their order and may repeat a key. Both matter to the tests, since the first match of a
// key is the one used.
TNameSource Item(const QString& Fid, int Disk, const QList<std::pair<QString, QString>>& Tags)
{
    return { Fid, Disk, Tags };
}

// A name's length as the file system counts it against its 255 (bytes on
// Linux, UTF-16 units on Windows).
qsizetype Bytes(const QString& Name)
{
    return vorlo::FileNameLength(Name);
}

// Every folder and the file's name are names of their own, fit the limit
// and, joined to a folder, stay inside it.
void ExpectSafe(const TLocalName& Name)
{
    // The file's base name is checked together with the folders, because a bad name at any level
    // could change where the path leads.
    for (const QString& level : Name.Folders + QStringList { Name.Base }) {
        EXPECT_FALSE(level.isEmpty());
        EXPECT_NE(level, QLatin1String("."));
        EXPECT_NE(level, QLatin1String(".."));
        EXPECT_FALSE(level.contains(QLatin1Char('/'))) << level.toStdString();
        EXPECT_FALSE(level.startsWith(QLatin1Char('.'))) << level.toStdString();
    }
    // A folder may use all 255, as nothing is added to it. The base name below is measured with
    // the part suffix, so 250 are left for it.
    for (const QString& folder : Name.Folders)
        EXPECT_LE(Bytes(folder), 255) << folder.toStdString();
    EXPECT_LE(Bytes(Name.Base + QLatin1String(kPartSuffix)), 255) << Name.Base.toStdString();
    // The root need not exist: cleanPath works on the text alone. "/backup/music/../x" would
    // become "/backup/x" and fail the check. The "/" at the end of the compared prefix matters
    // too, for without it "/backup/music2" would pass as inside.
    const QString root = QStringLiteral("/backup/music");
    for (const QString& path : { Name.PartPath(), Name.FinalPath(QStringLiteral("flac")) })
        EXPECT_TRUE(QDir::cleanPath(root + QLatin1Char('/') + path).startsWith(root + QLatin1Char('/'))) << path.toStdString();
}

TEST(NamePatternTest, AcceptsTheKeysAndFoldersOfAPattern)
{
    const TNamePattern p = Pattern(QStringLiteral("{artist}/{Album} ({year})/{TITLE} [{fid}] {disk}.{ext}"));
    // Fatal on a wrong count, because the lines below index the levels directly.
    ASSERT_EQ(p.Levels.size(), 3);
    EXPECT_TRUE(p.HasExt);
    EXPECT_EQ(p.Levels[0].size(), 1);
    EXPECT_EQ(p.Levels[0][0].Kind, TNameToken::ntTag);
    EXPECT_EQ(p.Levels[0][0].Text, QStringLiteral("artist"));
    EXPECT_EQ(p.Levels[1].size(), 4); // {Album}, " (", {year}, ")"
    EXPECT_EQ(p.Levels[1][0].Text, QStringLiteral("Album")) << "the key as written";
    // The file level is "{TITLE} [{fid}] {disk}.{ext}". It gives five tokens: title, " [", Fid, "]
    // " and disk. The "." and {ext} are no tokens; only HasExt tells of them.
    const QList<TNameToken::TKind> file = { TNameToken::ntTitle, TNameToken::ntText, TNameToken::ntFid,
                                            TNameToken::ntText, TNameToken::ntDisk };
    ASSERT_EQ(p.Levels[2].size(), file.size());
    for (qsizetype i = 0; i < file.size(); ++i)
        EXPECT_EQ(p.Levels[2][i].Kind, file[i]) << i;
    EXPECT_EQ(p.Levels[2][3].Text, QStringLiteral("] ")) << "the dot before {ext} is the extension's";
    // Without {ext} the extension handed to FinalPath is left out of the name, which the default
    // pattern's test below relies on.
    EXPECT_FALSE(Pattern(QString::fromLatin1(kDefaultNamePattern)).HasExt);
}

TEST(NamePatternTest, RefusesABadPatternWithAMessageForAPerson)
{
    // Each message is compared whole, so a change of wording must be made here as well. Some
    // patterns break two rules and so fix which one is reported: "/" both starts and ends with a
    // slash and gets the message about the start. An unclosed brace is quoted up to the character
    // that broke it, as in "{artist/" or "{ti{".
    const struct {
        QString pattern;
        QString message;
    } cases[] = {
        { QString(), QStringLiteral("The name pattern is empty.") },
        { QStringLiteral("{artist/{title}"),
          QStringLiteral("The name pattern has a \"{\" without a \"}\" to close it: \"{artist/\".") },
        { QStringLiteral("{title"), QStringLiteral("The name pattern has a \"{\" without a \"}\" to close it: \"{title\".") },
        { QStringLiteral("{ti{tle}"), QStringLiteral("The name pattern has a \"{\" without a \"}\" to close it: \"{ti{\".") },
        { QStringLiteral("title}"),
          QStringLiteral("The name pattern has a \"}\" without a \"{\" before it (write \"}}\" for a brace in the name).") },
        { QStringLiteral("{}"),
          QStringLiteral("The name pattern has \"{}\" with nothing in it: write a tag's name between the braces, such as {artist}.") },
        { QStringLiteral("{title}.{ext}.mp3"),
          QStringLiteral("{ext} can only end the name pattern, after a \".\", as in \"{title} [{fid}].{ext}\".") },
        { QStringLiteral("{title}{ext}"),
          QStringLiteral("{ext} can only end the name pattern, after a \".\", as in \"{title} [{fid}].{ext}\".") },
        { QStringLiteral("{ext}/{title}"),
          QStringLiteral("{ext} can only end the name pattern, after a \".\", as in \"{title} [{fid}].{ext}\".") },
        { QStringLiteral(".{ext}"), QStringLiteral("The name pattern's file name needs more than its extension.") },
        { QStringLiteral("{artist}/.{ext}"), QStringLiteral("The name pattern's file name needs more than its extension.") },
        { QStringLiteral("/abs/{title}"),
          QStringLiteral("The name pattern cannot start with \"/\": the names are made inside the chosen folder.") },
        { QStringLiteral("/"), QStringLiteral("The name pattern cannot start with \"/\": the names are made inside the chosen folder.") },
        { QStringLiteral("{artist}/"), QStringLiteral("The name pattern cannot end with \"/\": its last part names the file.") },
        { QStringLiteral("a//b"), QStringLiteral("The name pattern has \"//\": every folder needs a name.") },
        { QStringLiteral("../x"), QStringLiteral("A folder in the name pattern cannot be \".\" or \"..\".") },
        { QStringLiteral("{artist}/./{title}"), QStringLiteral("A folder in the name pattern cannot be \".\" or \"..\".") },
        { QStringLiteral("{artist}/.."), QStringLiteral("A folder in the name pattern cannot be \".\" or \"..\".") },
        { QStringLiteral("..{artist}/{title}"),
          QStringLiteral("A folder or file name in the name pattern cannot start with \".\" or a blank: \"..{artist}\".") },
        { QStringLiteral(" {title}"),
          QStringLiteral("A folder or file name in the name pattern cannot start with \".\" or a blank: \" {title}\".") },
        { QStringLiteral("{title}\t{fid}"),
          QStringLiteral("A folder or file name in the name pattern holds a character that a file name cannot hold: \"{title}\t{fid}\".") },
        { QString(201, QLatin1Char('x')),
          QStringLiteral("A folder or file name in the name pattern has more than 200 bytes of its own text: \"")
              + QString(201, QLatin1Char('x')) + QStringLiteral("\".") },
    };
    // The message must come with an empty result; a pattern that is refused gives no partly parsed
    // one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.toStdString());
        QString error;
        EXPECT_FALSE(ParseNamePattern(c.pattern, error).has_value());
        EXPECT_EQ(error, c.message);
    }
    // A message from an earlier call must be cleared by a good parse, or a caller that reuses the
    // variable would show it again. The pattern of 200 letters is also the longest text allowed,
    // as 201 are refused in the table above.
    QString error = QStringLiteral("left from before");
    EXPECT_TRUE(ParseNamePattern(QString(200, QLatin1Char('x')), error).has_value());
    EXPECT_TRUE(error.isEmpty());
}

// The default pattern names an item exactly as the File List's runs do, so a
// run into a folder they filled finds every file complete.
TEST(NamePatternTest, TheDefaultPatternGivesTheFileListsNames)
{
    const TNamePattern pattern = Pattern(QString::fromLatin1(kDefaultNamePattern));
    // Titles as raw bytes from the player: empty, only dots, slashes, control bytes, UTF-8 and
    // bytes that are not UTF-8. The two with a length given need it: the one with a NUL inside
    // would otherwise end at "nul".
    QList<QByteArray> titles = {
        "Blue Monday", "", "...", " . .", "AC/DC: ../Live", "..hidden", QByteArray("tab\there\x01", 9),
        "Caf\xe9", "\xc3\xa9t\xc3\xa9", "a [b] {c}", "trailing dots...", "  lead", "x/", "/", "CON", "\x7f\x80\xff",
        QByteArray("nul\0byte", 8),
    };
    // Around the length where the title must be shortened: 250 bytes for the
    // name with " [1a0c70]" (9 bytes) behind it.
    for (const int n : { 239, 240, 241, 242, 400, 1000 })
        titles.append(QByteArray(n, 'x'));
    for (const int n : { 119, 120, 121, 122, 300 }) {
        // With " [1a0c70]" behind it the title has 241 bytes on Linux. 120 of these letters take
        // 240 and fit, 121 take 242 and must lose one.
        titles.append(QByteArray("\xe9").repeated(n));      // one character, two bytes in a name
        // Three bytes a pair on Linux, so even 119 pairs make 357 bytes and have to be shortened.
        titles.append(QByteArray("x\xe9").repeated(n));     // characters of one and two bytes
    }
    // The Fid's length moves the limit: " [7]" takes 4 of the 250 bytes and leaves 246, so a title
    // of 242 letters stays whole there but not with "1a0c70".
    for (const QByteArray& fid : { QByteArray("1a0c70"), QByteArray("7"), QByteArray("..0") }) {
        for (const QByteArray& title : titles) {
            SCOPED_TRACE(title.left(40).toStdString() + " / " + fid.toStdString());
            // The item gets the title already decoded by PlayerText, while LocalFileName below
            // takes the raw bytes. Disk 1 is given and must not show in the name.
            const TNameSource item = Item(BytesToText(fid), 1, { { QStringLiteral("title"), PlayerText(title) } });
            const TLocalName name = NameFromPattern(pattern, item);
            EXPECT_TRUE(name.Folders.isEmpty());
            // The expected name comes from LocalFileName and not from a literal, so the two ways
            // of naming are held together: a change to one alone fails here.
            EXPECT_EQ(name.Base, LocalFileName(title, fid));
            EXPECT_EQ(name.FinalPath(QStringLiteral("mp3")), LocalFileName(title, fid)) << "no extension";
            EXPECT_EQ(name.PartPath(), LocalFileName(title, fid) + QLatin1String(kPartSuffix));
        }
    }
    // The title is the first key "title" in any capitals.
    const TNameSource capitals = Item(QStringLiteral("50"), 0,
                                      { { QStringLiteral("artist"), QStringLiteral("X") },
                                        { QStringLiteral("TiTlE"), QStringLiteral("First") },
                                        { QStringLiteral("title"), QStringLiteral("Second") } });
    // The place in the list decides, not the spelling: "TiTlE" comes before the exact "title" and
    // wins.
    EXPECT_EQ(NameFromPattern(pattern, capitals).Base, QStringLiteral("First [50]"));
    // An item without any tags still gets a name, with "untitled" in the title's place.
    EXPECT_EQ(NameFromPattern(pattern, Item(QStringLiteral("50"), 0, {})).Base, QStringLiteral("untitled [50]"));
}

TEST(NamePatternTest, TagsMakeFoldersAndValuesNeverDo)
{
    // Only a "/" written in the pattern makes a folder. Each value is cleaned before it is put in:
    // "../../etc/passwd" has its slashes turned to "_", giving ".._.._etc_passwd", and then loses
    // the leading dots, giving "_.._etc_passwd". A value with nothing left, such as ".." or
    // blanks, becomes "unknown", or "untitled" for the title.
    const TNamePattern pattern = Pattern(QStringLiteral("{artist}/{album}/{title} [{fid}].{ext}"));
    const struct {
        const char* name;
        QList<std::pair<QString, QString>> tags;
        // The part suffix takes the extension's place and does not follow it: the name ends in
        // "[1a0c70].part", not in "[1a0c70].mp3.part".
        QString part;
        QString final;
    } cases[] = {
        { "plain",
          { { "title", "Blue Monday" }, { "artist", "New Order" }, { "album", "Substance" } },
          "New Order/Substance/Blue Monday [1a0c70].part", "New Order/Substance/Blue Monday [1a0c70].mp3" },
        { "keys in any capitals, the first of a repeated key",
          { { "ARTIST", "New Order" }, { "Album", "Substance" }, { "album", "Other" }, { "Title", "Blue Monday" } },
          "New Order/Substance/Blue Monday [1a0c70].part", "New Order/Substance/Blue Monday [1a0c70].mp3" },
        { "missing and empty values",
          { { "title", "" }, { "artist", "" } },
          "unknown/unknown/untitled [1a0c70].part", "unknown/unknown/untitled [1a0c70].mp3" },
        { "a slash in a value",
          { { "title", "Live/Dead" }, { "artist", "AC/DC" }, { "album", "a/b/c" } },
          "AC_DC/a_b_c/Live_Dead [1a0c70].part", "AC_DC/a_b_c/Live_Dead [1a0c70].mp3" },
        { "values that name a folder above",
          { { "title", "../../etc/passwd" }, { "artist", ".." }, { "album", "." } },
          "unknown/unknown/_.._etc_passwd [1a0c70].part", "unknown/unknown/_.._etc_passwd [1a0c70].mp3" },
        { "hidden and blank values",
          { { "title", " .x" }, { "artist", ".hidden" }, { "album", "   " } },
          "hidden/unknown/x [1a0c70].part", "hidden/unknown/x [1a0c70].mp3" },
        { "control characters",
          { { "title", QString::fromLatin1("a\x01\nb", 4) }, { "artist", QString::fromLatin1("\0", 1) }, { "album", "\t" } },
          "unknown/unknown/ab [1a0c70].part", "unknown/unknown/ab [1a0c70].mp3" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tags differ from case to case while Fid and pattern stay the same, so a difference
        // in the path comes from the values alone.
        const TLocalName name = NameFromPattern(pattern, Item(QStringLiteral("1a0c70"), 0, c.tags));
        EXPECT_EQ(name.PartPath(), c.part);
        EXPECT_EQ(name.FinalPath(QStringLiteral("mp3")), c.final);
        ExpectSafe(name);
    }
}

TEST(NamePatternTest, ReservedKeysBracesAndFolderText)
{
    // The tags called "fid" and "disk" are decoys: these keys are reserved, and the item's own Fid
    // and disk must win over tags of the same name.
    const TNameSource item = Item(QStringLiteral("1a0c70"), 1,
                                  { { "title", "T" }, { "fid", "not this" }, { "disk", "nor this" }, { "year", "1983" } });
    // "{{{year}}} {{x}}" is read from the left: "{{" is a brace, "{year}" the tag, "}}" a brace
    // again, which gives "{1983}". In "{{x}}" both pairs are braces, so x is plain text and no tag
    // is looked up.
    const struct {
        QString pattern;
        QString final;
    } cases[] = {
        { QStringLiteral("{FID}-{Disk}-{fid}"), QStringLiteral("1a0c70-1-1a0c70") },
        { QStringLiteral("{{{year}}} {{x}}"), QStringLiteral("{1983} {x}") },
        { QStringLiteral("Music/By year/{year}/{title}.{ext}"), QStringLiteral("Music/By year/1983/T.ogg") },
        { QStringLiteral("{no such key}"), QStringLiteral("unknown") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.toStdString());
        const TLocalName name = NameFromPattern(Pattern(c.pattern), item);
        // Every case is asked for "ogg", but only the pattern with {ext} shows it.
        EXPECT_EQ(name.FinalPath(QStringLiteral("ogg")), c.final);
        ExpectSafe(name);
    }
    // FolderPath is the folders joined without the file's name. Text of the pattern, blanks
    // included, and tag values stand in it alike.
    EXPECT_EQ(NameFromPattern(Pattern(QStringLiteral("Music/By year/{year}/{title}")), item).FolderPath(),
              QStringLiteral("Music/By year/1983"));
}

TEST(NamePatternTest, LongValuesAreShortenedLongestFirstToFitEachName)
{
    // The artist appears twice on purpose, as a folder of its own and inside the file's name. Each
    // name has its own limit, so the same value may be cut at different lengths in the two.
    const TNamePattern pattern = Pattern(QStringLiteral("{artist}/{artist} - {title} [{fid}].{ext}"));
    const QString longArtist = QString(300, QChar(0xE9));             // 600 bytes
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5").repeated(100); // 400 bytes, surrogate pairs
    const TLocalName name = NameFromPattern(pattern, Item(QStringLiteral("1a0c70"), 0,
                                                          { { "artist", longArtist }, { "title", QStringLiteral("Short") } }));
    ExpectSafe(name);
    // 127 of them on Linux (254 bytes), 255 on Windows.
    const QString folder = name.Folders.first();
    // Shortening takes characters from the end only, so what is left must be the beginning of the
    // value.
    EXPECT_TRUE(longArtist.startsWith(folder));
    EXPECT_LE(Bytes(folder), 255);
    EXPECT_GT(Bytes(folder + QChar(0xE9)), 255) << "one more character would not fit";
    EXPECT_TRUE(name.Base.endsWith(QStringLiteral(" - Short [1a0c70]"))) << "the short value stays whole";
    // On Linux " - Short [1a0c70]" takes 17 of the 250 bytes and leaves 233 for the artist. That
    // is 116 letters of two bytes, 232 in all, so the part name has 254 bytes and one is left
    // over. Hence at least 254, not exactly 255.
    EXPECT_GE(Bytes(name.Base + QLatin1String(kPartSuffix)), 254);

    // Now two values are too long at once, 600 and 400 bytes on Linux, and neither may be cut away
    // to spare the other.
    const TLocalName both = NameFromPattern(pattern, Item(QStringLiteral("1a0c70"), 0, { { "artist", longArtist }, { "title", emoji } }));
    ExpectSafe(both);
    const QString artistPart = both.Base.section(QStringLiteral(" - "), 0, 0);
    // Everything after the first " - ", less the Fid's part at the end, which leaves the shortened
    // title alone.
    const QString titlePart = both.Base.section(QStringLiteral(" - "), 1).chopped(QStringLiteral(" [1a0c70]").size());
    // Only whole characters are removed, so the two cannot always meet exactly. The difference
    // allowed is one emoji, four bytes on Linux.
    EXPECT_LE(qAbs(Bytes(artistPart) - Bytes(titlePart)), 4) << "both shortened to about the same length";
    EXPECT_FALSE(titlePart.back().isHighSurrogate()) << "a surrogate pair is never cut in two";

    // A value of megabytes costs no more than a long title.
    const TLocalName huge = NameFromPattern(pattern, Item(QStringLiteral("1a0c70"), 0, { { "title", QString(1 << 20, QLatin1Char('y')) } }));
    ExpectSafe(huge);
    // Letters of one byte fill the limit exactly. The missing artist reads "unknown", so 10 bytes
    // for "unknown - " and 9 for the Fid leave 231 for the title, 250 with them and 255 with the
    // part suffix.
    EXPECT_EQ(Bytes(huge.Base + QLatin1String(kPartSuffix)), 255);
}

TEST(NamePatternTest, HostileValuesNeverLeaveTheChosenFolder)
{
    // The last value needs its length given, because it starts with a NUL and would otherwise be
    // read as empty.
    const QStringList values = { "..", ".", "../..", "/", "//", "/etc", "a/../../b", " ..", "\t..", QString(300, QLatin1Char('.')),
                                 QString(300, QLatin1Char('/')), "..\\..\\x", QString::fromLatin1("\0..", 3) };
    // The second pattern puts two values side by side: "." and "." are harmless one by one but
    // join to "..", so cleaning each value alone is not enough. The third makes a folder of the
    // Fid, which is hostile here too.
    for (const QString& patternText : { QStringLiteral("{artist}/{album}/{title}.{ext}"), QStringLiteral("{artist}{album}/x{title}"),
                                        QStringLiteral("{disk}/{fid}/{title} [{fid}]") }) {
        const TNamePattern pattern = Pattern(patternText);
        for (const QString& value : values) {
            SCOPED_TRACE(patternText.toStdString() + " with " + value.toStdString());
            ExpectSafe(NameFromPattern(pattern, Item(value, 0, { { "artist", value }, { "album", value }, { "title", value } })));
        }
    }
}

// Keeps the tables below short. The text is read as UTF-8.
std::pair<QString, QString> Title(const char* Text)
{
    return { QStringLiteral("title"), QString::fromUtf8(Text) };
}

// Gives the names in the items' order, so that a test can compare them by position. "mp3" shows
// only where the pattern has {ext}.
QStringList Finals(const QList<TLocalName>& Names)
{
    QStringList finals;
    for (const TLocalName& name : Names)
        finals.append(name.FinalPath(QStringLiteral("mp3")));
    return finals;
}

TEST(NamePatternTest, ARunsNamesAreToldApart)
{
    // Names that meet get the Fid, and the copy on disk 0 gets "[disk 0]" where one Fid is on both
    // disks. If that still meets a name, a number follows: a and b both want "X" and become "X
    // [a]" and "X [b]", but c's own title is already "X [a]", so a ends as "X [a] (2)". A name
    // also meets another's part file: "X" is written as "X.part", which is "X.PART" when capitals
    // do not count.
    const struct {
        const char* name;
        QString pattern;
        QList<TNameSource> items;
        // One name for each item, in the items' order and not in the order in which clashes were
        // settled. Additions stand before the extension, as in "X [a].mp3".
        QStringList finals;
    } cases[] = {
        { "different names stay as they are", QString::fromLatin1(kDefaultNamePattern),
          { Item("a", 0, { Title("X") }), Item("b", 1, { Title("Y") }) },
          { "X [a]", "Y [b]" } },
        { "one title, different Fids", QStringLiteral("{title}.{ext}"),
          { Item("a", 0, { Title("X") }), Item("b", 1, { Title("X") }), Item("c", 1, { Title("Y") }) },
          { "X [a].mp3", "X [b].mp3", "Y.mp3" } },
        { "capitals and small letters are one name", QStringLiteral("{title}"),
          { Item("a", 0, { Title("Song") }), Item("b", 0, { Title("SONG") }) },
          { "Song [a]", "SONG [b]" } },
        { "one Fid on both disks: the second disk's copy keeps the name", QString::fromLatin1(kDefaultNamePattern),
          { Item("f", 1, { Title("X") }), Item("f", 0, { Title("X") }) },
          { "X [f]", "X [f] [disk 0]" } },
        { "the same in the other order", QString::fromLatin1(kDefaultNamePattern),
          { Item("f", 0, { Title("X") }), Item("f", 1, { Title("X") }) },
          { "X [f] [disk 0]", "X [f]" } },
        { "both disks, a pattern without {fid}", QStringLiteral("{title}.{ext}"),
          { Item("f", 0, { Title("X") }), Item("f", 1, { Title("X") }) },
          { "X [disk 0].mp3", "X.mp3" } },
        { "both disks and another Fid", QStringLiteral("{title}"),
          { Item("f", 0, { Title("X") }), Item("g", 0, { Title("X") }), Item("f", 1, { Title("X") }) },
          { "X [f] [disk 0]", "X [g]", "X [f]" } },
        { "a name that is another's part file", QStringLiteral("{title}"),
          { Item("a", 0, { Title("X") }), Item("b", 0, { Title("X.PART") }), Item("c", 0, { Title("X.part.") }) },
          { "X [a]", "X.PART [b]", "X.part." } },
        { "with {ext} no name is a part file", QStringLiteral("{title}.{ext}"),
          { Item("a", 0, { Title("X") }), Item("b", 0, { Title("X.part") }) },
          { "X.mp3", "X.part.mp3" } },
        { "a suffix that meets another item's name", QStringLiteral("{title}"),
          { Item("a", 0, { Title("X") }), Item("b", 0, { Title("X") }), Item("c", 0, { Title("X [a]") }) },
          { "X [a] (2)", "X [b]", "X [a]" } },
        { "folders count, capitals alike", QStringLiteral("{artist}/{title}"),
          { Item("a", 0, { Title("X"), { "artist", "Abba" } }), Item("b", 0, { Title("X"), { "artist", "ABBA" } }),
            Item("c", 0, { Title("X"), { "artist", "Queen" } }) },
          { "Abba/X [a]", "ABBA/X [b]", "Queen/X" } },
        { "Fids that differ only in capitals", QStringLiteral("{title} [{fid}]"),
          { Item("ab", 0, { Title("X") }), Item("AB", 0, { Title("X") }) },
          { "X [ab]", "X [AB] (2)" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A title that is no name on Windows ("X.part.") is made one there
        // first: filenames_win_test.cpp tells those apart.
        if (std::any_of(c.items.begin(), c.items.end(), [](const TNameSource& item) {
                return std::any_of(item.Tags.begin(), item.Tags.end(),
                                   [](const auto& tag) { return vorlo::PlatformFileName(tag.second) != tag.second; });
            }))
            continue;
        const QList<TLocalName> names = NamesForRun(Pattern(c.pattern), c.items);
        EXPECT_EQ(Finals(names), c.finals);
        // The names must depend on nothing but the pattern and the items. Otherwise a repeated run
        // would look for its finished files under other names.
        EXPECT_EQ(NamesForRun(Pattern(c.pattern), c.items), names) << "the same every time";
    }
}

TEST(NamePatternTest, ARunsNamesAreUniqueAndFitWhateverTheTitles)
{
    // Many items of few titles, long ones among them, on both disks.
    QList<TNameSource> items;
    // Items i and i + 150 have the same Fid, on disk 0 and disk 1. As 150 divides by 3 and by 2,
    // they also agree on whether the title is long and on the artist. Items 0 and 150 are both
    // "f0" with 400 letters, so only the disk tells them apart, and the addition must fit into a
    // name that is already full.
    for (int i = 0; i < 300; ++i) {
        const QString title = i % 3 == 0 ? QString(400, QLatin1Char('t')) : QStringLiteral("Song %1").arg(i % 7);
        const QString fid = QStringLiteral("f%1").arg(i % 150);
        // "A" and "a" are one folder to a file system that ignores capitals, so names must differ
        // across the two as well.
        items.append(Item(fid, i / 150, { { "title", title }, { "artist", i % 2 ? "A" : "a" } }));
    }
    for (const QString& patternText : { QStringLiteral("{artist}/{title}"), QStringLiteral("{artist}/{title}.{ext}"),
                                        QString::fromLatin1(kDefaultNamePattern) }) {
        SCOPED_TRACE(patternText.toStdString());
        const QList<TLocalName> names = NamesForRun(Pattern(patternText), items);
        // The loop below walks the names alone and would not notice an item that got none.
        ASSERT_EQ(names.size(), items.size());
        // Part and final paths share one set, because one item's part file must not be another's
        // finished file either. They are folded, so names that differ only in capitals count as
        // the same.
        QSet<QString> seen;
        for (const TLocalName& name : names) {
            ExpectSafe(name);
            // Both paths are looked up before either is inserted, so a match comes from an earlier
            // item and not from this one.
            EXPECT_FALSE(seen.contains(name.PartPath().toCaseFolded())) << name.PartPath().toStdString();
            EXPECT_FALSE(seen.contains(name.FinalPath(QStringLiteral("mp3")).toCaseFolded()));
            seen.insert(name.PartPath().toCaseFolded());
            seen.insert(name.FinalPath(QStringLiteral("mp3")).toCaseFolded());
        }
    }
}

} // namespace
