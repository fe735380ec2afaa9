// Where the tool's settings live on Linux: the .reg files of the folder the
// environment names. (Windows keeps them in its registry.)

#include "platform/registry.h"

#include "support/support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

using vorlo::test::ScopedEnv;

const QString OwnKey = QStringLiteral("Software\\Marvolen\\vorloFrim");

TEST(RegistryFolderRules, FolderFollowsTheEnvironment)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray homePath = QFile::encodeName(home.path());
    // std::nullopt stands for a variable that is not set and an empty array for one set to
    // nothing. The cases expect both to lead on to the next variable.
    struct TCase {
        const char* what;
        std::optional<QByteArray> own, xdg;
        QString expected;
    };
    // The tool's own variable names the folder itself. Below XDG_CONFIG_HOME the name vorlo-frim
    // is added, and below HOME .config/vorlo-frim. A relative XDG_CONFIG_HOME is passed over like
    // an empty one.
    const TCase cases[] = {
        { "own variable", homePath + "/own", homePath + "/xdg", home.path() + QStringLiteral("/own") },
        { "XDG_CONFIG_HOME", std::nullopt, homePath + "/xdg", home.path() + QStringLiteral("/xdg/vorlo-frim") },
        { "empty own variable", QByteArray(), homePath + "/xdg", home.path() + QStringLiteral("/xdg/vorlo-frim") },
        { "HOME", std::nullopt, std::nullopt, home.path() + QStringLiteral("/.config/vorlo-frim") },
        { "empty XDG_CONFIG_HOME", QByteArray(), QByteArray(), home.path() + QStringLiteral("/.config/vorlo-frim") },
        { "relative XDG_CONFIG_HOME", std::nullopt, QByteArray("relative"), home.path() + QStringLiteral("/.config/vorlo-frim") },
    };
    // HOME points into the temporary folder for the whole loop, so the fallback cases do not touch
    // the real settings.
    const ScopedEnv homeEnv("HOME", homePath);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Both variables stay in force for the rest of the pass, so the TRegistry below uses the
        // folder just checked.
        const ScopedEnv own("VORLO_FRIM_REGISTRY_DIR", c.own);
        const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(RegistryFolder(), c.expected);
        // Reading creates nothing; the first write creates the folder.
        TRegistry reg;
        EXPECT_FALSE(reg.OpenKey(OwnKey, false));
        EXPECT_FALSE(QFileInfo::exists(c.expected));
        ASSERT_TRUE(reg.OpenKey(OwnKey, true));
        reg.WriteString(QStringLiteral("Where"), QString::fromLatin1(c.what));
        EXPECT_TRUE(QFile::exists(c.expected + QStringLiteral("/HKEY_CURRENT_USER.reg")));
        EXPECT_EQ(reg.ReadString(QStringLiteral("Where")), QString::fromLatin1(c.what));
        // Several cases expect the same folder, so it has to go before the next pass checks that
        // reading creates nothing.
        QDir(c.expected).removeRecursively();
    }
}

} // namespace
