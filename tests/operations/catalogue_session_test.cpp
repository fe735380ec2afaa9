// The catalogue read on the session against a scripted player that answers
// its six commands: the status bar names the command whose output comes in
// and how much has come, and the catalogue it reads is what the replies hold.

#include "operations/catalog.h"
#include "operations/catalogstore.h"
#include "session/session.h"
#include "support/searchplayer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using vorlo::test::TLinkedSession;

namespace {

// Answers each of the catalogue's commands with the reply given for it
// (the marker echoes as echo prints them).
class TCataloguePlayer : public vorlo::test::TScriptedConsole {
public:
    using TScriptedConsole::TScriptedConsole;
    std::map<QByteArray, QByteArray> Replies; // command line -> its /dev/usb output

private:
    void Run(const QByteArray& typed) override
    {
        QByteArray usb;
        if (typed.startsWith("echo \"") && typed.endsWith("\" > /dev/usb"))
            usb = typed.mid(6, typed.size() - 6 - 12) + '\n';
        else if (const auto reply = Replies.find(typed); reply != Replies.end())
            usb = reply->second;
        Answer(typed + "\r\n", usb);
    }
};

struct TCatalogueSession : TLinkedSession {
    TCataloguePlayer Player { Console, Session, View };
};

} // namespace

TEST(CatalogueSession, TheStatusSaysWhoseOutputComesAndHowMuchHasCome)
{
    QTemporaryDir cache;
    qputenv("VORLO_FRIM_CACHE_DIR", QFile::encodeName(cache.path()));
    TCatalogueSession f;
    ASSERT_TRUE(f.Ok());
    QByteArray tags0, list0;
    for (int i = 0; i < 6000; ++i) {
        const QByteArray fid = QByteArray::number(0x10000 + i, 16);
        tags0 += "/drive0/fids/" + fid + "1:title=Song number " + QByteArray::number(i) + "\n";
        list0 += "-rw-r--r-- 1 root root 4000 Jan  1  1970 \"/drive0/fids/" + fid + "0\"\n";
    }
    const QList<vorlo::TCatalogStep> steps = vorlo::CatalogSteps();
    f.Player.Replies = { { steps[1].Command, tags0 }, { steps[3].Command, list0 } };
    f.Player.UsbBatch = 16384;

    std::optional<vorlo::TSavedCatalog> catalog;
    ASSERT_TRUE(f.Session.ReadCatalog(catalog));
    qunsetenv("VORLO_FRIM_CACHE_DIR");

    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(catalog->Entries.size(), 6000u);
    QStringList reading;
    for (const QString& status : f.View.Statuses) {
        if (status.startsWith(QStringLiteral("Reading ")))
            EXPECT_TRUE(status.startsWith(QStringLiteral("Reading Catalogue | "))) << status.toStdString();
        if (status.contains(QStringLiteral(" so far")))
            reading.append(status);
    }
    // drive0's tags (about 250 kB) and sizes (about 330 kB) arrive in pieces,
    // each told with the figure so far once it has changed.
    ASSERT_GE(reading.size(), 6) << f.View.Statuses.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(reading.first(), QStringLiteral("Reading Catalogue | Drive0 tags, 16.0 kB so far"));
    EXPECT_TRUE(std::any_of(reading.cbegin(), reading.cend(), [](const QString& s) {
        return s.startsWith(QStringLiteral("Reading Catalogue | Drive0 sizes, "));
    })) << reading.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(std::adjacent_find(reading.cbegin(), reading.cend()), reading.cend()) << "each figure told once";
    EXPECT_EQ(f.View.Statuses.last(), QStringLiteral("Waiting for Command | "));
}
