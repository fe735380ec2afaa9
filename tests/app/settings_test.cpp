// The tool's own five settings and the port settings, kept between runs in the
// registry store (a throwaway folder of .reg files per test).

#include "app/dialogs.h"
#include "app/frmVorloUSBTestUnit.h"
#include "platform/comport.h"
#include "platform/registry.h"
#include "support/scripteddialogs.h"
#include "support/support.h"
#include "support/windowaccess.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using vorlo::test::ScopedRegistryDir;
using vorlo::test::ScriptedDialogs;

// Runs the real window against a registry kept in a temporary folder and checks what passes
// between its fields and the store. Show and Shown work on the window's side, Store and Stored on
// the registry's, so a test can set one side and inspect the other directly. A "next run" is a
// second window built over the same registry folder, which is why tests often end the first window
// in an inner scope. The registry folder has to be set up before a window that reads it, and the
// scripted dialogs before a window is shown, since the port settings are loaded then and a failure
// raises a box.
const QString OwnKey = QStringLiteral("Software\\Marvolen\\vorloFrim");
const QString PortKeyText = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol");

// The five members are filled by position from braces, and all are strings, so a changed order
// would still compile and mix up the settings. The defaulted comparison covers all five, which
// lets one EXPECT_EQ check the whole set.
struct OwnSettings {
    QString exitCommand, shellPrompt, serialTimeout, searchFor, startingPlayer;
    bool operator==(const OwnSettings&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OwnSettings. Without it a failed comparison would print the raw bytes of the struct instead of
// the texts.
void PrintTo(const OwnSettings& s, std::ostream* os)
{
    *os << '{' << s.exitCommand.toStdString() << " | " << s.shellPrompt.toStdString() << " | "
        << s.serialTimeout.toStdString() << " | " << s.searchFor.toStdString() << " | "
        << s.startingPlayer.toStdString() << '}';
}

// toPlainText gives line breaks as a bare \n, so expectations on the window use \n where those on
// the store use \r\n.
OwnSettings Shown(const TfrmVorloUSBTest& w)
{
    return { w.memExitCommand->toPlainText(), w.edtShellPrompt->text(), w.edtSerialTimeout->text(),
             w.edtSearchFor->text(), w.edtStartingPlayer->text() };
}

// Fills the fields only; nothing reaches the registry until SaveSettings runs or the window is
// closed.
void Show(TfrmVorloUSBTest& w, const OwnSettings& s)
{
    w.memExitCommand->setPlainText(s.exitCommand);
    w.edtShellPrompt->setText(s.shellPrompt);
    w.edtSerialTimeout->setText(s.serialTimeout);
    w.edtSearchFor->setText(s.searchFor);
    w.edtStartingPlayer->setText(s.startingPlayer);
}

// Opens the key with false, so that looking at the store does not create the key.
OwnSettings Stored()
{
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    reg.OpenKey(OwnKey, false);
    return { reg.ReadString(QStringLiteral("ExitCommand")), reg.ReadString(QStringLiteral("ShellPrompt")),
             reg.ReadString(QStringLiteral("SerialTimeout")), reg.ReadString(QStringLiteral("SearchFor")),
             reg.ReadString(QStringLiteral("StartingPlayer")) };
}

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this helper, not the
// test that called it.
void Store(const OwnSettings& s)
{
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(OwnKey, true));
    reg.WriteString(QStringLiteral("ExitCommand"), s.exitCommand);
    reg.WriteString(QStringLiteral("ShellPrompt"), s.shellPrompt);
    reg.WriteString(QStringLiteral("SerialTimeout"), s.serialTimeout);
    reg.WriteString(QStringLiteral("SearchFor"), s.searchFor);
    reg.WriteString(QStringLiteral("StartingPlayer"), s.startingPlayer);
}

const OwnSettings Defaults { "", "vorlo:/vorlo/bin#", "30", "ZipFile", "starting player" };

// The box of every start until a port has been set up.
const QString FirstStartText = QStringLiteral(
    "Failed to load settings\n\nNo serial port has been set up yet: choose the player's serial console with "
    "Setup Port on the Configuration page.");

TEST(Settings, FirstRunWithNoKeysKeepsTheDefaults)
{
    ScopedRegistryDir registry;
    ScriptedDialogs dialogs;
    TfrmVorloUSBTest w;
    // Called without showing the window, so only the tool's own settings are read and the box
    // about the missing port is not expected.
    w.LoadSettings();
    EXPECT_EQ(Shown(w), Defaults);
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    EXPECT_FALSE(reg.KeyExists(OwnKey)) << "loading creates nothing";
}

TEST(Settings, SavedTextsComeBackOnTheNextRun)
{
    ScopedRegistryDir registry;
    // The quote, the backslash, the line break and the accented letter are characters that a .reg
    // file has to escape or encode, so a plain copy of the text would not survive the round trip.
    const OwnSettings mine { "first\nsecond", "root@player:~ $", "abc", "Blue \"Train\" \\ caf\u00e9",
                             "Player Started" };
    {
        TfrmVorloUSBTest w;
        Show(w, mine);
        w.SaveSettings();
    }
    // Stored as written, the memo's lines separated by CR LF, "abc" as text.
    OwnSettings stored = mine;
    stored.exitCommand = QStringLiteral("first\r\nsecond");
    EXPECT_EQ(Stored(), stored);
    // Written in their order.
    const QByteArray file = registry.readFile(QStringLiteral("HKEY_CURRENT_USER"));
    // Starts at -1 so that a name at offset 0 would pass, while a missing first name, for which
    // indexOf gives -1, fails the strict comparison.
    qsizetype last = -1;
    // The names carry their quotes, so that the search finds a value's name and not the same word
    // inside a text.
    for (const char* name : { "\"ExitCommand\"", "\"ShellPrompt\"", "\"SerialTimeout\"", "\"SearchFor\"",
                              "\"StartingPlayer\"" }) {
        const qsizetype at = file.indexOf(name);
        EXPECT_GT(at, last) << name;
        last = at;
    }

    TfrmVorloUSBTest next;
    next.LoadSettings();
    EXPECT_EQ(Shown(next), mine);
}

TEST(Settings, LoadedTextsAreTrimmedAtBothEnds)
{
    ScopedRegistryDir registry;
    // Besides blanks, tabs and line breaks, the control characters \x01 and \x1f at the ends are
    // to go as well. The two blanks inside "Blue  Train" must stay.
    Store({ "q\r\n", "  my prompt #\t", "\r\n 12 \r\n", "\t Blue  Train \n", " \x01starting\x1f " });
    TfrmVorloUSBTest w;
    w.LoadSettings();
    EXPECT_EQ(Shown(w), (OwnSettings { "q", "my prompt #", "12", "Blue  Train", "starting" }));

    // A memo that ends in a line break comes back without it; the break between two lines stays.
    w.memExitCommand->setPlainText(QStringLiteral("q\n"));
    w.SaveSettings();
    // The store still holds the final break: trimming belongs to the load, not to the save.
    EXPECT_EQ(Stored().exitCommand, QStringLiteral("q\r\n"));
    // Saved as \r\nq\r\nexit\r\n\r\n; the load takes off the first break and the last two and
    // leaves q\r\nexit, which the memo shows as q\nexit.
    w.memExitCommand->setPlainText(QStringLiteral("\nq\nexit\n\n"));
    w.SaveSettings();
    TfrmVorloUSBTest next;
    next.LoadSettings();
    EXPECT_EQ(next.memExitCommand->toPlainText(), QStringLiteral("q\nexit"));
}

TEST(Settings, AnEmptiedSettingIsStoredEmptyAndComesBackAsTheDefault)
{
    ScopedRegistryDir registry;
    {
        TfrmVorloUSBTest w;
        // The last text is three blanks: stored as they are, but trimmed to nothing on the load,
        // so it too ends as the default.
        Show(w, { "", "", "", "", "   " });
        w.SaveSettings();
    }
    EXPECT_EQ(Stored(), (OwnSettings { "", "", "", "", "   " })) << "written untrimmed, empty ones too";
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(OwnKey, false));
    // Looks for the values themselves, because reading back an empty text does not by itself show
    // that one was written.
    for (const char* name : { "ExitCommand", "ShellPrompt", "SerialTimeout", "SearchFor", "StartingPlayer" })
        EXPECT_TRUE(reg.ValueExists(QString::fromLatin1(name))) << name;

    TfrmVorloUSBTest next;
    Show(next, Defaults);
    next.LoadSettings();
    EXPECT_EQ(Shown(next), Defaults);
}

TEST(Settings, AValueOfAnotherTypeStopsTheLoadWithAnError)
{
    ScopedRegistryDir registry;
    // The number stands second of the three values, so the test sees both sides of the failure:
    // ExitCommand before it is applied, and SerialTimeout after it leaves the field at 30, not 99.
    registry.writeFile(QStringLiteral("HKEY_CURRENT_USER"),
                       "Windows Registry Editor Version 5.00\r\n"
                       "\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Marvolen\\vorloFrim]\r\n"
                       "\"ExitCommand\"=\"stop\"\r\n"
                       "\"ShellPrompt\"=dword:00000001\r\n"
                       "\"SerialTimeout\"=\"99\"\r\n");
    TfrmVorloUSBTest w;
    try {
        w.LoadSettings();
        // Reached only when LoadSettings returns normally; it marks the test as failed and lets
        // the checks below run.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'ShellPrompt'");
    }
    EXPECT_EQ(w.memExitCommand->toPlainText(), QStringLiteral("stop")) << "the value before it was applied";
    EXPECT_EQ(w.edtSerialTimeout->text(), QStringLiteral("30")) << "the values after it are not read";

    // At start the error box shows it.
    ScriptedDialogs dialogs;
    dialogs.AllowUnexpectedBoxes = true; // the port settings are missing too
    TfrmVorloUSBTest shown;
    shown.show();
    // More than one box can appear here, so the texts are gathered and searched rather than
    // compared by position.
    QStringList texts;
    for (const auto& box : dialogs.Boxes)
        texts << box.Text;
    EXPECT_TRUE(texts.contains(QStringLiteral("Invalid data type for 'ShellPrompt'"))) << texts.join('|').toStdString();
}

TEST(Settings, FailingPortLoadStillLoadsTheOwnSettingsAtStart)
{
    ScopedRegistryDir registry;
    const OwnSettings mine { "quit", "shell>", "5", "Jazz", "player up" };
    Store(mine);
    ScriptedDialogs dialogs;
    // A single answer for the single box expected; the own settings must load without raising
    // another.
    dialogs.BoxAnswers = { TMsgButton::OK };
    TfrmVorloUSBTest w;
    // Brings another page to the front first, so that the check at the end shows that the start
    // itself switches to the Connection page.
    w.PageControl->setCurrentWidget(w.tabConfiguration);
    w.show();

    // An assertion and not an expectation, because the next lines index the first box.
    ASSERT_EQ(dialogs.Boxes.size(), 1);
    EXPECT_EQ(dialogs.Boxes[0].Text, FirstStartText);
    EXPECT_EQ(dialogs.Boxes[0].Icon, TMsgIcon::Error);
    EXPECT_EQ(Shown(w), mine);
    EXPECT_TRUE(w.chkWindows2000->isChecked());
    for (QWidget* c : QList<QWidget*> { w.chkCommandMode, w.btnSearch, w.btnGetFileSizes, w.btnGetSelected,
                                        w.ListViewFiles, w.btnGetConfigIni, w.btnSetConfig })
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    // Setup stays usable while the controls above are disabled, as it is the way out that the box
    // names.
    EXPECT_TRUE(w.btnSetupSerial->isEnabled());
    EXPECT_EQ(w.PageControl->currentWidget(), w.tabConnection);

    // The own settings were read, so closing writes them back.
    w.edtSearchFor->setText(QStringLiteral("Swing"));
    w.close();
    EXPECT_EQ(Stored().searchFor, QStringLiteral("Swing"));
}

TEST(Settings, StoredPortSettingsAreLoadedAtStart)
{
    ScopedRegistryDir registry;
    {
        TfrmVorloUSBTest w;
        w.ComPort->Port = QStringLiteral("/dev/ttyUSB7");
        w.ComPort->BaudRate = TBaudRate::brCustom;
        w.ComPort->CustomBaudRate = 250000;
        w.ComPort->Parity = TParityBits::prOdd;
        w.StorePortSettings();
    }
    // The port settings live under HKEY_LOCAL_MACHINE and so in another file than the tool's own
    // five, which are under HKEY_CURRENT_USER.
    const QByteArray file = registry.readFile(QStringLiteral("HKEY_LOCAL_MACHINE"));
    EXPECT_TRUE(file.contains("[HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol\\ComPort]")) << file.toStdString();
    // A dword is written as eight hexadecimal digits: 250000 is 0x3d090, hence 0003d090.
    EXPECT_TRUE(file.contains("\"CustomBaudRate\"=dword:0003d090")) << file.toStdString();

    ScriptedDialogs dialogs;
    TfrmVorloUSBTest w;
    w.show();
    // With every port setting stored the load succeeds, so the start raises no box.
    EXPECT_TRUE(dialogs.Boxes.isEmpty());
    EXPECT_EQ(w.ComPort->Port, QStringLiteral("/dev/ttyUSB7"));
    EXPECT_EQ(w.ComPort->BaudRate, TBaudRate::brCustom);
    EXPECT_EQ(w.ComPort->CustomBaudRate, 250000);
    EXPECT_EQ(w.ComPort->Parity, TParityBits::prOdd);
    EXPECT_EQ(Shown(w), Defaults);
}

// The start-up box says why the port settings could not be loaded and what to
// do, under its first line, and the load writes no value.
TEST(Settings, PortLoadFailureBoxSaysWhyAndWhatToDo)
{
    const QByteArray header = "Windows Registry Editor Version 5.00\r\n\r\n";
    const QByteArray portKey = "[HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol\\ComPort]\r\n";
    const struct {
        const char* Name;
        QByteArray File; // HKEY_LOCAL_MACHINE.reg before the start; empty: none
        // Each part must occur somewhere in the box's text; their order is not checked.
        QStringList Says;
        // Empty means that the file must come out byte for byte as it went in. Only the first case
        // differs: it starts without a file and ends with one that holds the bare key.
        QByteArray FileAfter;
    } cases[] = {
        { "no port key", QByteArray(), { FirstStartText },
          "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol\\ComPort]\n\n" },
        { "a wrong word",
          header + portKey
              + "\"Port\"=\"/dev/ttyUSB0\"\r\n\"BaudRate\"=\"115200\"\r\n\"StopBits\"=\"1\"\r\n\"DataBits\"=\"8\"\r\n"
                "\"Parity\"=\"Nothing\"\r\n\"FlowControl\"=\"None\"\r\n",
          { "\n\nThe stored \"Parity\" is \"Nothing\", which is not one of: None, Odd, Even, Mark, Space.\n",
            "Choose the port settings again with Setup Port on the Configuration page",
            "HKEY_LOCAL_MACHINE.reg (key [HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol\\ComPort])" },
          {} },
        { "a file that cannot be read",
          header + portKey + "\"Port\"=\"/dev/ttyUSB0\"\r\nthis is no value\r\n",
          { "\n\nThe settings file cannot be read: ", "HKEY_LOCAL_MACHINE.reg, line 5: ",
            "\nCorrect that line with a text editor while the tool is closed" },
          {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new folder for each case, so that no file written for one case is found by the next.
        ScopedRegistryDir registry;
        if (!c.File.isEmpty())
            registry.writeFile(QStringLiteral("HKEY_LOCAL_MACHINE"), c.File);
        ScriptedDialogs dialogs;
        dialogs.BoxAnswers = { TMsgButton::OK };
        TfrmVorloUSBTest w;
        w.show();
        ASSERT_EQ(dialogs.Boxes.size(), 1);
        const QString text = dialogs.Boxes[0].Text;
        EXPECT_EQ(text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Failed to load settings"));
        for (const QString& part : c.Says)
            EXPECT_TRUE(text.contains(part)) << "missing: " << part.toStdString() << "\nin: " << text.toStdString();
        EXPECT_EQ(registry.readFile(QStringLiteral("HKEY_LOCAL_MACHINE")),
                  c.FileAfter.isEmpty() ? c.File : c.FileAfter)
            << "only a missing key is created";
    }
}

} // namespace

namespace {

// The window at its first show, its start-up box (no port settings) answered.
struct ShownWindow {
    // The unexpected boxes have to be allowed before show, which raises the one about the port.
    // Pending events are then handled so that size and position have settled before a test reads
    // them.
    ShownWindow()
    {
        dialogs.AllowUnexpectedBoxes = true;
        w.show();
        QCoreApplication::processEvents();
    }
    // Declared before the window, so it is constructed first and destroyed last and is there for
    // any box the window raises.
    ScriptedDialogs dialogs;
    TfrmVorloUSBTest w;
};

} // namespace

TEST(Settings, TheFirstStartIsAtTheDesignedSizeCentredAndTheNextWhereTheWindowWas)
{
    ScopedRegistryDir registry;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QRect kept;
    {
        ShownWindow first;
        EXPECT_EQ(first.w.size(), QSize(408, 388));
        // Allows two pixels in all, because halving odd widths and heights rounds the centres.
        EXPECT_LE((first.w.frameGeometry().center() - screen.center()).manhattanLength(), 2) << "centred";
        first.w.setGeometry(screen.x() + 30, screen.y() + 40, 1000, 560);
        // Read back rather than assumed, so the later comparison uses the place the window really
        // got.
        kept = first.w.geometry();
        // Closing is what writes the place to the registry; the values are read straight after.
        first.w.close();
    }
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    reg.OpenKey(OwnKey, false);
    EXPECT_EQ(reg.ReadString(QStringLiteral("WindowWidth")), QStringLiteral("1000"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("WindowHeight")), QStringLiteral("560"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("WindowMaximized")), QStringLiteral("0"));
    reg.CloseKey();

    // Widened once, it opens so again, every tab in sight.
    ShownWindow next;
    EXPECT_EQ(next.w.geometry(), kept);
    EXPECT_EQ(next.w.PageControl->currentWidget(), next.w.tabConnection);
}

TEST(Settings, AKeptPlaceNoScreenShowsIsCentredAndATooSmallOneGrowsToTheLeast)
{
    ScopedRegistryDir registry;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const auto storePlace = [](int left, int top, int width, int height) {
        TRegistry reg(TRootKey::HKEY_CURRENT_USER);
        reg.OpenKey(OwnKey, true);
        reg.WriteString(QStringLiteral("WindowLeft"), QString::number(left));
        reg.WriteString(QStringLiteral("WindowTop"), QString::number(top));
        reg.WriteString(QStringLiteral("WindowWidth"), QString::number(width));
        reg.WriteString(QStringLiteral("WindowHeight"), QString::number(height));
        reg.CloseKey();
    };
    // A left edge 5000 pixels past the right edge of the screen: the place has to be given up,
    // while the size of 700 by 500 is still good and is kept.
    storePlace(screen.right() + 5000, 20, 700, 500);
    {
        ShownWindow off;
        EXPECT_EQ(off.w.size(), QSize(700, 500)) << "the kept size";
        EXPECT_LE((off.w.frameGeometry().center() - screen.center()).manhattanLength(), 2) << "on the screen, centred";
    }
    // Overwrites the earlier place with one that is on the screen, so that only the size, 100 by
    // 80, needs correcting.
    storePlace(screen.x() + 10, screen.y() + 10, 100, 80);
    ShownWindow small;
    EXPECT_EQ(small.w.size(), QSize(404, 388)) << "never below the least size";
}

TEST(Settings, TheLastFolderChosenIsKeptAndTheFirstIsTheMusicFolder)
{
    ScopedRegistryDir registry;
    // Has to outlive the second window: a folder that is gone is replaced by the first folder, as
    // checked below, and the last proposal would then differ.
    QTemporaryDir chosen;
    const QString firstFolder = vorlo::DialogStartFolder(QString());
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // The music folder counts only if it exists; otherwise the home folder takes its place.
    EXPECT_EQ(firstFolder, QFileInfo(music).isDir() ? music : QDir::homePath());
    EXPECT_NE(firstFolder, QDir::currentPath()) << "never the program's working folder";
    EXPECT_EQ(vorlo::DialogStartFolder(chosen.path()), chosen.path());
    EXPECT_EQ(vorlo::DialogStartFolder(chosen.filePath(QStringLiteral("gone"))), firstFolder);
    {
        ShownWindow w;
        QString proposed = QStringLiteral("Song.mp3");
        // The folder to be remembered comes from this answer, not from the proposal, which is a
        // bare file name joined to the first folder.
        w.dialogs.SaveAnswers = { chosen.filePath(QStringLiteral("Song.mp3")) };
        ASSERT_TRUE(TfrmVorloUSBTestAccess::view(w.w).ChooseSaveFile(proposed));
        EXPECT_EQ(w.dialogs.SaveProposals.last(), QDir(firstFolder).filePath(QStringLiteral("Song.mp3")));
        w.w.close();
    }
    ShownWindow next;
    QString proposed = QStringLiteral("Other.mp3");
    // An empty name stands for a cancelled dialog, so ChooseSaveFile returns false; the proposal
    // is recorded all the same, and that is what the test needs.
    next.dialogs.SaveAnswers = { QString() };
    EXPECT_FALSE(TfrmVorloUSBTestAccess::view(next.w).ChooseSaveFile(proposed));
    EXPECT_EQ(next.dialogs.SaveProposals.last(), QDir(chosen.path()).filePath(QStringLiteral("Other.mp3")))
        << "the next run's dialog opens in the folder chosen last";
}
