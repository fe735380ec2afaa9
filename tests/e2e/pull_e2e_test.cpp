// Many files in one run against a player: every item of an image arrives
// byte for byte under its own name, items with the same title both arrive,
// and a run cut by an unplugged USB link is finished by a second run that
// fetches only what is missing.

#include "e2e.h"

#include "operations/transfer.h"
#include "platform/filenames.h"
#include "session/filelistmodel.h"
#include "session/session.h"
#include "usb/comVorloUSB.h"

#include <QDir>
#include <QDirIterator>
#include <QItemSelectionModel>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <map>

namespace vorlo::test {
namespace {

QByteArray ReadLocal(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class Pull : public EndToEnd {
protected:
    struct TItem {
        int Disk;
        QByteArray Stem;  // the audio file is Stem + "0", its tag file Stem + "1"
        QByteArray Title;
        QByteArray Audio;
    };

    void AddItems(const std::vector<TItem>& items)
    {
        for (const TItem& item : items) {
            image.addItem(item.Disk, item.Stem, item.Title, item.Audio);
            FItems.push_back(item);
        }
        image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
    }

    // The local name each item gets, whatever the list's Title column shows.
    static QString NameOf(const TItem& item) { return vorlo::LocalFileName(item.Title, item.Stem + '0'); }

    void ListEverything()
    {
        window->edtSearchFor->setText(QString());
        UserClick(window->btnSearch);
        ASSERT_EQ(window->FileList->Count(), int(FItems.size()));
        for (const TFileEntry& entry : window->FileList->Entries())
            ASSERT_NE(entry.Size, QByteArray("TBA")) << entry.Fid.constData();
    }

    // Ctrl+A in the list, then Get Selected into the folder; the box at the end is answered.
    void GetEverything()
    {
        window->PageControl->setCurrentWidget(window->tabFileList);
        QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(window->ListViewFiles, &selectAll);
        dialogs.FolderAnswers.push_back(local.path());
        dialogs.BoxAnswers.push_back(TMsgButton::OK);
        const qsizetype boxes = dialogs.Boxes.size();
        UserClick(window->btnGetSelected);
        ASSERT_EQ(dialogs.Boxes.size(), boxes + 1) << "one box at the end";
    }

    QString LastBox() const { return dialogs.Boxes.isEmpty() ? QString() : dialogs.Boxes.last().Text; }
    // The run's box ends with the folder the files went to.
    QString FolderLine() const { return QStringLiteral("\n\nFolder: ") + QDir::toNativeSeparators(local.path()); }

    // The player files that cat was typed for since the log was cleared.
    QSet<QString> CatsTyped() const
    {
        QSet<QString> paths;
        static const QRegularExpression cat(QStringLiteral("cat \"([^\"]+)\" > /dev/usb"));
        for (const QRegularExpressionMatch& m : cat.globalMatch(ConsoleLog(*window)))
            paths.insert(m.captured(1));
        return paths;
    }

    QString PlayerPath(const TItem& item) const
    {
        return QStringLiteral("/drive%1/fids/%2").arg(item.Disk).arg(QString::fromLatin1(item.Stem + '0'));
    }

    std::vector<TItem> FItems;
    QTemporaryDir local;
};

class PullEverything : public Pull, public ::testing::WithParamInterface<QStringList> {};

TEST_P(PullEverything, EveryItemArrivesByteForByteInOneRun)
{
    AddItems({
        { 0, "one", "One byte", BinaryContent(1, 1) },
        { 1, "b8191", "Just under a batch", BinaryContent(8191, 2) },
        { 0, "b8192", "One batch", BinaryContent(8192, 3) },
        { 1, "b8193", "Just over a batch", BinaryContent(8193, 4) },
        { 0, "big", "AC/DC: Live at the Hall, the whole concert with every encore", BinaryContent(3 << 20, 5) },
        { 1, "empty", "Silence", QByteArray() },
        { 0, "dots", "...", BinaryContent(70000, 6) },
    });
    StartPlayerAndWindow(GetParam());
    ASSERT_NO_FATAL_FAILURE(SimpleConnect());
    ASSERT_NO_FATAL_FAILURE(ListEverything());

    ASSERT_NO_FATAL_FAILURE(GetEverything());

    QStringList expected;
    for (const TItem& item : FItems) {
        SCOPED_TRACE(item.Title.constData());
        expected.append(NameOf(item));
        EXPECT_TRUE(ReadLocal(local.filePath(NameOf(item))) == item.Audio);
    }
    expected.sort();
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files, QDir::Name), expected) << "each under its name, no .part";
    EXPECT_TRUE(expected.contains(
        vorlo::PlatformFileName(QStringLiteral("AC_DC: Live at the Hall, the whole concert with every encore [big0]"))))
        << "the whole title, not the list's cut one";
    EXPECT_TRUE(expected.contains(QStringLiteral("untitled [dots0]")));
    EXPECT_EQ(LastBox(), QStringLiteral("7 downloaded, 0 skipped as complete, 0 failed.") + FolderLine());
    EXPECT_EQ(window->StatusPanel0->text(), QStringLiteral("Finished"));
    EXPECT_TRUE(window->btnSearch->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Batches, PullEverything, ::testing::Values(QStringList(), RandomBatchArgs(41)),
                         [](const ::testing::TestParamInfo<QStringList>& info) {
                             return info.index == 0 ? std::string("Whole") : std::string("RandomBatches");
                         });

TEST_F(Pull, TwoItemsWithTheSameTitleBothArrive)
{
    // grep names the file in front of a match only when it searches
    // several, so each disk holds two items.
    AddItems({
        { 0, "first", "Same Title", BinaryContent(5000, 7) },
        { 1, "second", "Same Title", BinaryContent(6000, 8) },
        { 0, "other", "Other Title", BinaryContent(700, 9) },
        { 1, "more", "More Title", BinaryContent(800, 10) },
    });
    StartPlayerAndWindow();
    ASSERT_NO_FATAL_FAILURE(SimpleConnect());
    ASSERT_NO_FATAL_FAILURE(ListEverything());

    ASSERT_NO_FATAL_FAILURE(GetEverything());

    EXPECT_TRUE(ReadLocal(local.filePath(QStringLiteral("Same Title [first0]"))) == FItems[0].Audio);
    EXPECT_TRUE(ReadLocal(local.filePath(QStringLiteral("Same Title [second0]"))) == FItems[1].Audio);
    EXPECT_EQ(LastBox(), QStringLiteral("4 downloaded, 0 skipped as complete, 0 failed.") + FolderLine());
}

TEST_F(Pull, TitlesAreTextInTheListTheSaveDialogAndTheNamesAndAGarbledNameIsRenamed)
{
    // The list's Title is cut to the length of the tag file's path: 16 bytes
    // here, which end in the middle of the long title's seventh "é".
    const QByteArray utf8 = "Caf\xc3\xa9 \xe2\x80\x94 Window";
    const QByteArray cutInside = "abc" + QByteArray("\xc3\xa9").repeated(20);
    AddItems({
        { 0, "u1", utf8, BinaryContent(3000, 21) },
        { 1, "u2", cutInside, BinaryContent(3100, 22) },
        { 0, "l1", "Caf\xe9 Latin", BinaryContent(3200, 23) },
        { 1, "p1", "Plain", BinaryContent(3300, 24) },
    });
    // An earlier version saved the UTF-8 item whole under its title read as Latin-1.
    const QString garbled = vorlo::GarbledLocalFileName(utf8, "u10");
    ASSERT_EQ(garbled, QString::fromUtf8("Caf\xc3\x83\xc2\xa9 \xc3\xa2\xc2\x80\xc2\x94 Window [u10]"));
    {
        QFile file(local.filePath(garbled));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(FItems[0].Audio);
    }
    StartPlayerAndWindow();
    ASSERT_NO_FATAL_FAILURE(SimpleConnect());
    ASSERT_NO_FATAL_FAILURE(ListEverything());

    const auto cell = [this](const QByteArray& fid, Qt::ItemDataRole role) {
        const int row = window->FileList->FindCaption(fid);
        return window->FileList->index(row, TFileListModel::colTitle).data(role).toString();
    };
    EXPECT_EQ(cell("u10", Qt::DisplayRole), QString::fromUtf8(utf8.left(16)));
    EXPECT_EQ(cell("u20", Qt::DisplayRole), QString::fromUtf8("abc" + QByteArray("\xc3\xa9").repeated(6)))
        << "the character the cut split is dropped, the rest still UTF-8";
    EXPECT_EQ(cell("u20", Qt::ToolTipRole), QString::fromUtf8(cutInside));
    EXPECT_EQ(cell("l10", Qt::DisplayRole), QString::fromUtf8("Caf\xc3\xa9 Latin"));

    // The Save dialog proposes the title as the list shows it.
    const int row = window->FileList->FindCaption("u10");
    window->ListViewFiles->selectionModel()->select(window->FileList->index(row, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    window->ListViewFilesClick();
    dialogs.SaveAnswers.push_back(QString());
    UserClick(window->btnGetSelected);
    ASSERT_FALSE(dialogs.SaveProposals.isEmpty());
    EXPECT_EQ(QFileInfo(dialogs.SaveProposals.last()).fileName(), QString::fromUtf8(utf8.left(16)));

    // A run: the names are the decoded titles; the garbled file takes its new name unfetched.
    window->memSerialDebug->clear();
    ASSERT_NO_FATAL_FAILURE(GetEverything());
    EXPECT_EQ(NameOf(FItems[0]), QString::fromUtf8(utf8 + " [u10]"));
    EXPECT_EQ(NameOf(FItems[2]), QString::fromUtf8("Caf\xc3\xa9 Latin [l10]"));
    QStringList expected;
    for (const TItem& item : FItems) {
        SCOPED_TRACE(item.Stem.toStdString());
        expected << NameOf(item);
        EXPECT_TRUE(ReadLocal(local.filePath(NameOf(item))) == item.Audio);
    }
    expected.sort();
    QStringList present = QDir(local.path()).entryList(QDir::Files);
    present.sort();
    EXPECT_EQ(present, expected) << "the garbled name is gone";
    EXPECT_FALSE(CatsTyped().contains(PlayerPath(FItems[0]))) << "renamed, not fetched again";
    EXPECT_EQ(CatsTyped().size(), 3);
}

TEST_F(Pull, ARunCutByTheUsbLinkIsFinishedByASecondRun)
{
    if (!UsingSimulator())
        GTEST_SKIP() << "needs the simulator's unplug";
    constexpr int kItems = 8;
    constexpr qsizetype kSize = 64 * 1024;
    std::vector<TItem> items;
    for (int i = 0; i < kItems; ++i)
        items.push_back({ i % 2, "item" + QByteArray::number(i), "Item " + QByteArray::number(i),
                          BinaryContent(kSize, quint32(100 + i)) });
    AddItems(items);
    // The link goes in the middle of the fourth file (each file's size
    // marker travels over the link too), and comes back once its cat has ended.
    const qint64 cut = 3 * (kSize + 16) + kSize / 2;
    StartPlayerAndWindow({ QStringLiteral("--unplug-after-bytes"), QString::number(cut), QStringLiteral("--replug") });
    ASSERT_NO_FATAL_FAILURE(SimpleConnect());
    ASSERT_NO_FATAL_FAILURE(ListEverything());

    ASSERT_NO_FATAL_FAILURE(GetEverything());
    EXPECT_TRUE(window->Session->UsbLinkLost());
    // Nothing under its final name is short; the cut file is ".part".
    QSet<QString> complete;
    QStringList parts;
    for (const TItem& item : FItems) {
        const QString name = local.filePath(NameOf(item));
        if (QFileInfo::exists(name)) {
            EXPECT_TRUE(ReadLocal(name) == item.Audio) << NameOf(item).toStdString();
            complete.insert(PlayerPath(item));
        }
        if (QFileInfo::exists(name + QStringLiteral(".part"))) {
            parts.append(NameOf(item));
            EXPECT_LT(QFileInfo(name + QStringLiteral(".part")).size(), kSize);
        }
    }
    EXPECT_EQ(complete.size(), 3);
    ASSERT_EQ(parts.size(), 1);
    // The file the lost link cut short is stopped, not failed.
    EXPECT_EQ(LastBox(), QStringLiteral("3 downloaded, 0 skipped as complete, 0 failed, 1 stopped.\n"
                                        "The link to the player was lost; 4 not started.\n"
                                        "\n"
                                        "%1: USB link lost\n"
                                        "\n"
                                        "Run it again to fetch the rest: complete files are skipped.")
                                 .arg(parts[0])
                             + FolderLine());

    // The user connects the USB link again and runs the same selection again.
    window->PageControl->setCurrentWidget(window->tabConnection);
    UserClick(window->btnConnectUSB);
    ASSERT_FALSE(window->VorloUSB->Connected());
    UserClick(window->btnConnectUSB);
    ASSERT_TRUE(window->VorloUSB->Connected()) << "the player's new USB node is registered";
    window->PageControl->setCurrentWidget(window->tabSerialDebug);
    UserClick(window->btnDebugClear);
    ASSERT_NO_FATAL_FAILURE(GetEverything());

    QSet<QString> missing;
    for (const TItem& item : FItems) {
        SCOPED_TRACE(item.Title.constData());
        EXPECT_TRUE(ReadLocal(local.filePath(NameOf(item))) == item.Audio);
        if (!complete.contains(PlayerPath(item)))
            missing.insert(PlayerPath(item));
    }
    EXPECT_EQ(CatsTyped(), missing) << "only the missing files are transferred";
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files).size(), kItems) << "no .part stays";
    EXPECT_EQ(LastBox(), QStringLiteral("%1 downloaded, %2 skipped as complete, 0 failed.")
                                 .arg(kItems - complete.size())
                                 .arg(complete.size())
                             + FolderLine());
}

TEST_F(Pull, TheLibraryPageReadsTheCatalogueAndGetsItsSelectionIntoTaggedFolders)
{
    const struct {
        int Disk;
        QByteArray Stem, Tags, Type;
        QString Expected;
    } items[] = {
        { 0, "m1", "title=Song\nartist=Band\nalbum=First\n", "mp3-id3", "Band/First/Song [m10].mp3" },
        // The content wins over a codec tag that says otherwise...
        { 1, "f1", "title=Lossless\nartist=Band\nalbum=First\ncodec=mp3\n", "flac", "Band/First/Lossless [f10].flac" },
        // ... and the tag speaks when the content does not.
        { 0, "t1", "title=Tagged Tone\nartist=Band\nalbum=First\ncodec=MP3\n", "raw", "Band/First/Tagged Tone [t10].mp3" },
        { 0, "w1", "title=Wave\nartist=Solo\n", "wav", "Solo/unknown/Wave [w10].wav" },
        { 1, "x1", "title=Other\nartist=Nobody\n", "ogg", "" },
    };
    for (const auto& item : items)
        image.addTaggedItem(item.Disk, item.Stem, item.Tags, AudioFile(item.Type, 5000, quint32(item.Disk + 3)));
    image.writeFile(QStringLiteral("vorlo/var/config.ini"), "[player]\n");
    StartPlayerAndWindow();
    ASSERT_NO_FATAL_FAILURE(SimpleConnect());
    window->PageControl->setCurrentWidget(window->tabLibrary);
    UserClick(window->btnReadCatalog);
    QTableView* table = window->ListViewLibrary;
    ASSERT_EQ(table->model()->rowCount(), 5);
    EXPECT_EQ(table->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Title"));
    EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Artist"));
    EXPECT_TRUE(window->lblLibrary->text().startsWith(QStringLiteral("5 entries, "))) << window->lblLibrary->text().toStdString();
    EXPECT_FALSE(window->lblLibrary->text().contains(QStringLiteral("(saved)")));

    // Every entry holds an "o" somewhere; "so" only Song and Solo.
    window->edtLibraryFilter->setText(QStringLiteral("o"));
    EXPECT_EQ(table->model()->rowCount(), 5);
    window->edtLibraryFilter->setText(QStringLiteral("so"));
    ASSERT_EQ(table->model()->rowCount(), 2) << "Song and Solo";
    window->edtLibraryFilter->clear();
    // The catalogue's order: drive0's m10, t10, w10, then drive1's f10, x10.
    table->selectionModel()->select(QItemSelection(table->model()->index(0, 0), table->model()->index(3, 0)),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window->edtNamePattern->setText(QStringLiteral("{artist}/{album}/{title} [{fid}].{ext}"));
    dialogs.FolderAnswers.push_back(local.path());
    dialogs.BoxAnswers.push_back(TMsgButton::OK);
    UserClick(window->btnLibraryGetSelected);
    EXPECT_EQ(LastBox(), QStringLiteral("4 downloaded, 0 skipped as complete, 0 failed.") + FolderLine());
    QStringList expected;
    for (const auto& item : items) {
        if (item.Expected.isEmpty())
            continue;
        expected.append(item.Expected);
        EXPECT_TRUE(ReadLocal(local.filePath(item.Expected))
                    == image.readFile(QStringLiteral("drive%1/fids/").arg(item.Disk) + QString::fromLatin1(item.Stem + '0')))
            << item.Expected.toStdString();
    }
    QStringList written;
    QDirIterator it(local.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        written.append(QDir(local.path()).relativeFilePath(it.next()));
    written.sort();
    expected.sort();
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(window->btnReadCatalog->isEnabled());
}

} // namespace
} // namespace vorlo::test
