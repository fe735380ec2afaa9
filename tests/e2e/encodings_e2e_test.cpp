// Finding what one sees: titles written on the player in Windows-1252 and in
// UTF-8 found by the text they show as, from the window and from
// vorlo-frim-cli, against a player. A text outside ASCII asks for both forms
// and lists each match once; ASCII text types the search as ever.

#include "e2e.h"

#include "operations/playertext.h"
#include "session/filelistmodel.h"

#include <QProcess>
#include <QSet>

namespace vorlo::test {
namespace {

class Encodings : public EndToEnd, public ::testing::WithParamInterface<QStringList> {
protected:
    QTemporaryDir local;

    void SetUp() override
    {
        // The same titles in the player's two encodings, and look-alikes that must not match.
        image.addItem(0, "510", "Se\xf1or Mango", QByteArray(1100, 'a'));          // Windows-1252
        image.addItem(1, "520", "Se\xc3\xb1or Melon", QByteArray(1200, 'b'));      // UTF-8
        image.addItem(0, "530", "Senor Mild", QByteArray(1300, 'c'));              // no tilde
        image.addItem(1, "540", "Caf\xe9 \x93Noir\x94", QByteArray(1400, 'd'));     // Windows-1252's own quotes
        image.addItem(0, "550", "Caf\xc3\xa9 \xe2\x80\x9cNoir\xe2\x80\x9d", QByteArray(1500, 'e')); // UTF-8
        image.addItem(0, "560", "Caf\xc3\xa9 \"Noir\"", QByteArray(1600, 'f'));    // plain quotes
        image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
        StartPlayerAndWindow(GetParam());
    }

    ProgramRun Cli(const QStringList& args) const
    {
        QProcess process;
        process.setWorkingDirectory(local.path());
        process.start(QStringLiteral(VORLO_FRIM_CLI_PATH),
                      QStringList { QStringLiteral("--port"), player->consolePath() } + args);
        process.closeWriteChannel();
        return finishProgram(process, std::chrono::seconds(120));
    }

    // The Fids a window search for Text lists, and its titles as text.
    QStringList WindowFinds(const QString& text, QStringList& titles)
    {
        window->edtSearchFor->setText(text);
        UserClick(window->btnSearch);
        QStringList fids;
        for (const TFileEntry& e : window->FileList->Entries()) {
            fids.append(QString::fromLatin1(e.Fid));
            titles.append(PlayerText(e.WholeTitle));
        }
        return fids;
    }
};

TEST_P(Encodings, BothFrontEndsFindATitleByItsShownTextInEitherEncoding)
{
    const struct {
        const char* Text; // as a person types it, UTF-8 here
        QStringList Fids;
        QStringList Titles;
    } cases[] = {
        { "Señor M", { "5100", "5200" }, { "Señor Mango", "Señor Melon" } },
        { "señor m", { "5100", "5200" }, { "Señor Mango", "Señor Melon" } },
        { "Café “Noir”", { "5500", "5400" }, { "Café “Noir”", "Café “Noir”" } },
        { "Senor", { "5300" }, { "Senor Mild" } },
    };
    SimpleConnect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const QString text = QString::fromUtf8(c.Text);
        QStringList titles;
        const QStringList fids = WindowFinds(text, titles);
        EXPECT_EQ(QSet<QString>(fids.cbegin(), fids.cend()), QSet<QString>(c.Fids.cbegin(), c.Fids.cend()));
        EXPECT_EQ(fids.size(), c.Fids.size()) << "each match once";
        for (const char* title : { "Señor Mango", "Señor Melon", "Café “Noir”", "Senor Mild" })
            if (c.Titles.contains(QString::fromUtf8(title)))
                EXPECT_TRUE(titles.contains(QString::fromUtf8(title))) << title;
    }
    // The window typed one grep per form and disk for the text outside ASCII, one per disk for ASCII.
    const QString log = ConsoleLog(*window);
    EXPECT_EQ(log.count(QStringLiteral("grep -i \"title=Senor\" /drive0/fids/*1 > /dev/usb")), 1);
    window->close();
    window.reset();

    // The command line finds the same, its TEXT as typed in the terminal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const ProgramRun run = Cli({ QStringLiteral("search"), QString::fromUtf8(c.Text) });
        ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
        QStringList fids;
        for (const QByteArray& line : run.Out.split('\n')) {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = line.split('\t');
            ASSERT_EQ(fields.size(), 4) << line.toStdString();
            fids.append(QString::fromUtf8(fields[0]));
            EXPECT_TRUE(c.Titles.contains(QString::fromUtf8(fields[2]))) << line.toStdString();
        }
        EXPECT_EQ(QSet<QString>(fids.cbegin(), fids.cend()), QSet<QString>(c.Fids.cbegin(), c.Fids.cend()));
        EXPECT_EQ(fids.size(), c.Fids.size()) << "each match once";
    }

    // pull TEXT fetches what the search finds, in both encodings.
    const ProgramRun pull = Cli({ QStringLiteral("pull"), QStringLiteral("Señor M"), local.filePath(QStringLiteral("got")) });
    ASSERT_EQ(pull.Status, 0) << pull.Err.toStdString();
    EXPECT_TRUE(pull.Out.startsWith("2 downloaded")) << pull.Out.toStdString();
    QFile mango(local.filePath(QStringLiteral("got/Señor Mango [5100]")));
    QFile melon(local.filePath(QStringLiteral("got/Señor Melon [5200]")));
    EXPECT_TRUE(mango.open(QIODevice::ReadOnly) && mango.readAll() == QByteArray(1100, 'a'));
    EXPECT_TRUE(melon.open(QIODevice::ReadOnly) && melon.readAll() == QByteArray(1200, 'b'));
}

INSTANTIATE_TEST_SUITE_P(Batches, Encodings, ::testing::Values(QStringList(), RandomBatchArgs(51)),
                         [](const ::testing::TestParamInfo<QStringList>& info) {
                             return info.index == 0 ? std::string("Whole") : std::string("RandomBatches");
                         });

} // namespace
} // namespace vorlo::test
