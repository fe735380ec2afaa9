// Local names on Windows: what a download proposes and a run writes is a name
// Windows takes, and paths longer than 260 characters work.

#include "operations/namepattern.h"
#include "operations/transfer.h"
#include "platform/filenames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Pins down how a wanted name becomes one that Windows accepts, first as plain string checks and
// then against a real temporary folder. The string tests go from the single-name rule up to the
// names built from a title and an id. The folder test then writes a part file and renames it over
// the target twice, and the last test checks that two items of one run keep apart once their names
// are made valid.
TEST(WindowsFileNames, RefusedCharactersDeviceNamesAndTrailingDotsAreMadeValid)
{
    // The device name is looked for before the first dot, in any case and with blanks ignored, and
    // the underscore goes right behind it: "CON .txt" gives "CON_ .txt". Control characters are
    // dropped, not replaced.
    const struct {
        const char* Name;
        const char* Valid;
    } cases[] = {
        { "Blue Monday", "Blue Monday" },
        { "a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j" },
        { "tab\there\x01", "tabhere" },
        { "ends with dots...", "ends with dots" },
        { "ends with blanks . .", "ends with blanks" },
        { "CON", "CON_" },
        { "con.txt", "con_.txt" },
        { "Nul.tar.gz", "Nul_.tar.gz" },
        { "CON .txt", "CON_ .txt" },
        { "COM1", "COM1_" },
        { "lpt9.mp3", "lpt9_.mp3" },
        { "COM10", "COM10" },
        { "COM0", "COM0" },
        { "CONSOLE", "CONSOLE" },
        { "PRN-AUX", "PRN-AUX" },
        { "aux", "aux_" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(vorlo::PlatformFileName(QString::fromLatin1(c.Name)), QString::fromLatin1(c.Valid)) << c.Name;
}

TEST(WindowsFileNames, ProposedAndWrittenNamesAreValid)
{
    EXPECT_EQ(vorlo::SafeFileName(QStringLiteral("What? Why: Now!")), QStringLiteral("What_ Why_ Now!"));
    // The underscore left by the slash already keeps this from being a device name, so no second
    // one is added at the end.
    EXPECT_EQ(vorlo::SafeFileName(QStringLiteral("../con")), QStringLiteral("_con"));
    EXPECT_EQ(vorlo::SafeFileName(QStringLiteral("nul")), QStringLiteral("nul_"));
    EXPECT_EQ(vorlo::LocalFileName("AC/DC: Back?", "1a0c70"), QStringLiteral("AC_DC_ Back_ [1a0c70]"));
    EXPECT_EQ(vorlo::LocalFileName("CON", "12"), QStringLiteral("CON_ [12]"));
    EXPECT_EQ(vorlo::LocalFileName("...", "7"), QStringLiteral("untitled [7]"));
    // 255 UTF-16 units with ".part" behind it.
    const QString name = vorlo::LocalFileName(QByteArray(400, '\xe9'), "1a0c70");
    // The suffix " [1a0c70]" takes 9 units, so of the 400 title characters 241 are kept and the id
    // stays whole.
    EXPECT_EQ(name.size() + 5, 255);
    EXPECT_TRUE(name.endsWith(QStringLiteral(" [1a0c70]")));
}

TEST(WindowsFileNames, PathsLongerThan260CharactersWork)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QString folder = root.path();
    // The folder alone passes the limit, so the result does not depend on how long the temporary
    // root is.
    while (folder.size() < 300)
        folder += QStringLiteral("/a folder with a long name, for a deep backup");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QLatin1Char('/') + vorlo::LocalFileName("Blue Monday", "1a0c70");
    const QString part = target + QStringLiteral(".part");
    ASSERT_GT(target.size(), 260);

    QFile file(part);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.errorString().toStdString();
    ASSERT_EQ(file.write("first"), 5);
    // Closed before the rename, because Windows refuses to move a file that is still held open
    // this way.
    file.close();
    EXPECT_EQ(vorlo::RenameReplacing(part, target), QString());
    // A second download of the same item replaces the first.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("second");
    file.close();
    EXPECT_EQ(vorlo::RenameReplacing(part, target), QString());
    EXPECT_FALSE(QFile::exists(part));
    QFile done(target);
    ASSERT_TRUE(done.open(QIODevice::ReadOnly));
    EXPECT_EQ(done.readAll(), QByteArray("second"));
    done.close();

    // Success is an empty string, so a source that does not exist has to give some text.
    EXPECT_FALSE(vorlo::RenameReplacing(folder + QStringLiteral("/missing"), target).isEmpty());
}

} // namespace

TEST(WindowsFileNames, ATitleMadeIntoAnotherItemsPartFileIsToldApart)
{
    // "X.part." is no Windows name; made one, it would be the part file of "X".
    QString error;
    const std::optional<vorlo::TNamePattern> pattern = vorlo::ParseNamePattern(QStringLiteral("{title}"), error);
    ASSERT_TRUE(pattern) << error.toStdString();
    const QList<vorlo::TNameSource> items { { QStringLiteral("a"), 0, { { QStringLiteral("title"), QStringLiteral("X") } } },
                                            { QStringLiteral("c"), 0, { { QStringLiteral("title"), QStringLiteral("X.part.") } } } };
    const QList<vorlo::TLocalName> names = vorlo::NamesForRun(*pattern, items);
    ASSERT_EQ(names.size(), 2);
    QStringList taken;
    for (const vorlo::TLocalName& name : names) {
        EXPECT_EQ(vorlo::PlatformFileName(name.Base), name.Base);
        // Lower case because Windows treats names that differ only in case as one file.
        taken << name.FinalPath(QString()).toLower() << name.PartPath().toLower();
    }
    // Two items with a final and a part path each must leave four. Plain trimming would give "x",
    // "x.part", "x.part" and "x.part.part", which is three.
    taken.removeDuplicates();
    EXPECT_EQ(taken.size(), 4) << taken.join(QStringLiteral(" | ")).toStdString();
}
