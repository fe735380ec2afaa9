// The serial port component's settings in the registry store: the ComPort key
// below the key text, the value names, types, words and their order.

#include "platform/comport.h"
#include "platform/registry.h"

#include "support/registrydoubles.h"
#include "support/support.h"

#include <QFile>

#include <gtest/gtest.h>

using vorlo::test::ScopedRegistryDir;
using vorlo::test::TUserOnlyBackend;

namespace {

// The form in which callers hand over a key: the root's name and the path below it in one text.
const QString KeyText = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol");
// The path where the settings end up, without the root, as TRegistry takes that separately. The
// component adds the ComPort part itself.
const QString ComPortKey = QStringLiteral("Software\\Marvolen\\vorlocontrol\\ComPort");

QByteArray PortFile(const QByteArray& values)
{
    return "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol\\ComPort]\r\n"
        + values + "\r\n";
}

using TKind = TPortSettingsProblem::TKind;

// Returns the problem the error carried.
TPortSettingsProblem ExpectFailure(const std::function<void()>& action, const char* text)
{
    // The text is the same for whatever went wrong; the details are in Problem, which is returned
    // for further checks. When nothing is raised the test is marked as failed and an empty problem
    // comes back.
    try {
        action();
        ADD_FAILURE() << "no error raised";
    } catch (const EComPort& e) {
        EXPECT_STREQ(e.what(), text);
        return e.Problem;
    }
    return {};
}

TEST(ComPortSettings, DefaultsAreStoredAsTheFirstRunWordsInOrder)
{
    ScopedRegistryDir dir;
    TComPort port;
    port.StoreSettings(KeyText);

    TRegistry registry(TRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(ComPortKey, false));
    EXPECT_EQ(registry.ReadString(QStringLiteral("Port")), QStringLiteral("COM1"));
    EXPECT_EQ(registry.ReadString(QStringLiteral("BaudRate")), QStringLiteral("115200"));
    EXPECT_EQ(registry.ReadString(QStringLiteral("StopBits")), QStringLiteral("1"));
    EXPECT_EQ(registry.ReadString(QStringLiteral("DataBits")), QStringLiteral("8"));
    EXPECT_EQ(registry.ReadString(QStringLiteral("Parity")), QStringLiteral("None"));
    EXPECT_EQ(registry.ReadString(QStringLiteral("FlowControl")), QStringLiteral("None"));
    // The number is written only along with the word Custom, so a standard rate leaves no unused
    // value behind.
    EXPECT_FALSE(registry.ValueExists(QStringLiteral("CustomBaudRate")));

    const QByteArray file = dir.readFile(QStringLiteral("HKEY_LOCAL_MACHINE"));
    // Starting at -1 lets one comparison check two things: a missing entry gives -1, which is not
    // greater than the last position, and an entry out of order gives a smaller one.
    qsizetype previous = -1;
    for (const char* name : { "\"Port\"=\"COM1\"", "\"BaudRate\"=\"115200\"", "\"StopBits\"=\"1\"",
                              "\"DataBits\"=\"8\"", "\"Parity\"=\"None\"", "\"FlowControl\"=\"None\"" }) {
        const qsizetype at = file.indexOf(name);
        EXPECT_GT(at, previous) << name << " in\n" << file.constData();
        previous = at;
    }
    // With no settings stored before, the machine's branch is the one used and the user's stays
    // untouched.
    EXPECT_TRUE(dir.readFile(QStringLiteral("HKEY_CURRENT_USER")).isEmpty());
}

TEST(ComPortSettings, RoundTripIncludingACustomBaudRate)
{
    ScopedRegistryDir dir;
    TComPort stored;
    // The values set here all differ from the defaults, so a setting that is not stored or not
    // loaded shows up in the comparison.
    stored.Port = QStringLiteral("/dev/ttyUSB1");
    stored.BaudRate = TBaudRate::brCustom;
    stored.CustomBaudRate = 250000;
    stored.DataBits = TDataBits::dbSeven;
    stored.StopBits = TStopBits::sbOne5StopBits;
    stored.Parity = TParityBits::prMark;
    stored.FlowControl = TFlowControl::fcSoftware;
    stored.StoreSettings(KeyText);

    TRegistry registry(TRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(ComPortKey, false));
    EXPECT_EQ(registry.ReadString(QStringLiteral("BaudRate")), QStringLiteral("Custom"));
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("CustomBaudRate")), 250000);
    EXPECT_EQ(registry.ReadString(QStringLiteral("StopBits")), QStringLiteral("1.5"));
    const QByteArray file = dir.readFile(QStringLiteral("HKEY_LOCAL_MACHINE"));
    // The rate is stored as a number and not as a word: 250000 is 0x3d090, written with eight
    // digits.
    EXPECT_TRUE(file.contains("\"CustomBaudRate\"=dword:0003d090")) << file.constData();
    // The custom rate stands right behind the word that calls for it, between BaudRate and
    // StopBits.
    EXPECT_LT(file.indexOf("\"BaudRate\""), file.indexOf("\"CustomBaudRate\""));
    EXPECT_LT(file.indexOf("\"CustomBaudRate\""), file.indexOf("\"StopBits\""));

    TComPort loaded;
    loaded.LoadSettings(KeyText);
    EXPECT_EQ(loaded.Port, stored.Port);
    EXPECT_EQ(loaded.BaudRate, TBaudRate::brCustom);
    EXPECT_EQ(loaded.CustomBaudRate, 250000);
    EXPECT_EQ(loaded.DataBits, TDataBits::dbSeven);
    EXPECT_EQ(loaded.StopBits, TStopBits::sbOne5StopBits);
    EXPECT_EQ(loaded.Parity, TParityBits::prMark);
    EXPECT_EQ(loaded.FlowControl, TFlowControl::fcSoftware);
}

TEST(ComPortSettings, WordsAreReadWithoutRegardToCase)
{
    ScopedRegistryDir dir;
    // The rate is written in hex: 0x7a12 is 31250. The port name is free text, so unlike the words
    // it is not brought to one spelling and stays "com4".
    dir.writeFile(QStringLiteral("HKEY_LOCAL_MACHINE"),
                  PortFile("\"Port\"=\"com4\"\r\n\"BaudRate\"=\"custom\"\r\n\"CustomBaudRate\"=dword:00007a12\r\n"
                           "\"StopBits\"=\"2\"\r\n\"DataBits\"=\"5\"\r\n\"Parity\"=\"none\"\r\n"
                           "\"FlowControl\"=\"HARDWARE\""));
    TComPort port;
    port.LoadSettings(KeyText);
    EXPECT_EQ(port.Port, QStringLiteral("com4"));
    EXPECT_EQ(port.BaudRate, TBaudRate::brCustom);
    EXPECT_EQ(port.CustomBaudRate, 31250);
    EXPECT_EQ(port.StopBits, TStopBits::sbTwoStopBits);
    EXPECT_EQ(port.DataBits, TDataBits::dbFive);
    EXPECT_EQ(port.Parity, TParityBits::prNone);
    EXPECT_EQ(port.FlowControl, TFlowControl::fcHardware);
}

TEST(ComPortSettings, CustomBaudRateIsOnlyReadForACustomRate)
{
    ScopedRegistryDir dir;
    // CustomBaudRate is a string here, which would fail as a wrong type if it were read. With
    // BaudRate at 9600 the load passes over it and the property keeps its default of 115200.
    dir.writeFile(QStringLiteral("HKEY_LOCAL_MACHINE"),
                  PortFile("\"Port\"=\"COM2\"\r\n\"BaudRate\"=\"9600\"\r\n\"CustomBaudRate\"=\"not a number\"\r\n"
                           "\"StopBits\"=\"1\"\r\n\"DataBits\"=\"8\"\r\n\"Parity\"=\"Odd\"\r\n\"FlowControl\"=\"None\""));
    TComPort port;
    port.LoadSettings(KeyText);
    EXPECT_EQ(port.BaudRate, TBaudRate::br9600);
    EXPECT_EQ(port.CustomBaudRate, 115200);
    EXPECT_EQ(port.Parity, TParityBits::prOdd);
}

// Each value is applied as it is read: a failure keeps what came before it,
// names the value and what it holds, and writes nothing.
struct TLoadFailureCase {
    // Label names the row, and Values is the text put into the key. Port to DataBits are what the
    // component must hold after the failure; Kind, Value and Stored are what the problem must say.
    const char* Label;
    QByteArray Values;
    QString Port;
    TBaudRate BaudRate;
    TStopBits StopBits;
    TDataBits DataBits;
    TKind Kind;
    QString Value;
    // Filled only when there is a readable value to show, such as the misspelt word or a rate of
    // 0. It stays empty for a missing value and for one of the wrong type.
    QString Stored;
};

class ComPortLoadFailure : public ::testing::TestWithParam<TLoadFailureCase> {};

TEST_P(ComPortLoadFailure, RaisesAndKeepsTheValuesReadBeforeIt)
{
    const auto& c = GetParam();
    ScopedRegistryDir dir;
    dir.writeFile(QStringLiteral("HKEY_LOCAL_MACHINE"), PortFile(c.Values));
    TComPort port;
    // Both differ from the defaults of 8 data bits and 1 stop bit, so a value left alone can be
    // told from one that was reset.
    port.DataBits = TDataBits::dbSix;
    port.StopBits = TStopBits::sbTwoStopBits;
    const TPortSettingsProblem problem = ExpectFailure([&] { port.LoadSettings(KeyText); }, "Failed to load settings");
    // The port name does not fall back to COM1: when it cannot be read it ends up empty, as the
    // rows without it expect.
    EXPECT_EQ(port.Port, c.Port) << c.Label;
    EXPECT_EQ(port.BaudRate, c.BaudRate) << c.Label;
    EXPECT_EQ(port.StopBits, c.StopBits) << c.Label;
    EXPECT_EQ(port.DataBits, c.DataBits) << c.Label;
    // No row gets as far as a valid parity. The one with Parity "Odd" stops at the missing
    // DataBits, which is read first, so None must remain.
    EXPECT_EQ(port.Parity, TParityBits::prNone) << c.Label;
    EXPECT_EQ(problem.Kind, c.Kind) << c.Label;
    EXPECT_EQ(problem.Value, c.Value) << c.Label;
    EXPECT_EQ(problem.Stored, c.Stored) << c.Label;
    EXPECT_EQ(problem.Key, QStringLiteral("HKEY_LOCAL_MACHINE\\") + ComPortKey) << c.Label;
    EXPECT_EQ(problem.File, dir.path() + QStringLiteral("/HKEY_LOCAL_MACHINE.reg")) << c.Label;
    // Compared byte for byte. A file written by the store has plain LF line ends, so even a
    // rewrite with the same values would show against these CRLF ones.
    EXPECT_EQ(dir.readFile(QStringLiteral("HKEY_LOCAL_MACHINE")), PortFile(c.Values)) << c.Label << ": nothing written";
}

// Reading goes Port, BaudRate, CustomBaudRate if needed, StopBits, DataBits, Parity. With the rate
// 9601, COM3 is kept, the baud rate stays 115200, and the "1" stored for StopBits is not reached,
// so two stop bits remain. When CustomBaudRate fails, BaudRate is already brCustom. A number where
// a word belongs is a wrong type even if it fits: 0x2580 is 9600. A key without values is NotSetUp
// and names no value, while one that lacks just Port is MissingValue.
INSTANTIATE_TEST_SUITE_P(Table, ComPortLoadFailure, ::testing::Values(
    TLoadFailureCase { "missing Port", "\"BaudRate\"=\"9600\"",
                       QString(), TBaudRate::br115200, TStopBits::sbTwoStopBits, TDataBits::dbSix,
                       TKind::MissingValue, QStringLiteral("Port"), QString() },
    TLoadFailureCase { "missing DataBits",
                       "\"Port\"=\"COM3\"\r\n\"BaudRate\"=\"9600\"\r\n\"StopBits\"=\"1\"\r\n\"Parity\"=\"Odd\"",
                       QStringLiteral("COM3"), TBaudRate::br9600, TStopBits::sbOneStopBit, TDataBits::dbSix,
                       TKind::MissingValue, QStringLiteral("DataBits"), QString() },
    TLoadFailureCase { "word outside the list",
                       "\"Port\"=\"COM3\"\r\n\"BaudRate\"=\"9601\"\r\n\"StopBits\"=\"1\"",
                       QStringLiteral("COM3"), TBaudRate::br115200, TStopBits::sbTwoStopBits, TDataBits::dbSix,
                       TKind::WrongWord, QStringLiteral("BaudRate"), QStringLiteral("9601") },
    TLoadFailureCase { "custom rate without CustomBaudRate",
                       "\"Port\"=\"COM3\"\r\n\"BaudRate\"=\"Custom\"\r\n\"StopBits\"=\"1\"",
                       QStringLiteral("COM3"), TBaudRate::brCustom, TStopBits::sbTwoStopBits, TDataBits::dbSix,
                       TKind::MissingValue, QStringLiteral("CustomBaudRate"), QString() },
    TLoadFailureCase { "CustomBaudRate of the wrong type",
                       "\"Port\"=\"COM3\"\r\n\"BaudRate\"=\"Custom\"\r\n\"CustomBaudRate\"=\"9600\"",
                       QStringLiteral("COM3"), TBaudRate::brCustom, TStopBits::sbTwoStopBits, TDataBits::dbSix,
                       TKind::WrongType, QStringLiteral("CustomBaudRate"), QString() },
    TLoadFailureCase { "CustomBaudRate of 0",
                       "\"Port\"=\"COM3\"\r\n\"BaudRate\"=\"Custom\"\r\n\"CustomBaudRate\"=dword:00000000",
                       QStringLiteral("COM3"), TBaudRate::brCustom, TStopBits::sbTwoStopBits, TDataBits::dbSix,
                       TKind::BadRate, QStringLiteral("CustomBaudRate"), QStringLiteral("0") },
    TLoadFailureCase { "word of the wrong type",
                       "\"Port\"=\"COM3\"\r\n\"BaudRate\"=dword:00002580",
                       QStringLiteral("COM3"), TBaudRate::br115200, TStopBits::sbTwoStopBits, TDataBits::dbSix,
                       TKind::WrongType, QStringLiteral("BaudRate"), QString() },
    TLoadFailureCase { "parity word misspelt",
                       "\"Port\"=\"x\"\r\n\"BaudRate\"=\"300\"\r\n\"StopBits\"=\"1.5\"\r\n\"DataBits\"=\"7\"\r\n"
                       "\"Parity\"=\"Nothing\"\r\n\"FlowControl\"=\"None\"",
                       QStringLiteral("x"), TBaudRate::br300, TStopBits::sbOne5StopBits, TDataBits::dbSeven,
                       TKind::WrongWord, QStringLiteral("Parity"), QStringLiteral("Nothing") },
    TLoadFailureCase { "a key without values (the one an earlier load created)", "",
                       QString(), TBaudRate::br115200, TStopBits::sbTwoStopBits, TDataBits::dbSix,
                       TKind::NotSetUp, QString(), QString() }));

TEST(ComPortSettings, AFileThatCannotBeParsedIsNamedWithItsLineAndLeftAsItIs)
{
    ScopedRegistryDir dir;
    const QByteArray broken = PortFile("\"Port\"=\"COM3\"\r\nBaudRate=9600");
    dir.writeFile(QStringLiteral("HKEY_LOCAL_MACHINE"), broken);
    TComPort port;
    const TPortSettingsProblem problem = ExpectFailure([&] { port.LoadSettings(KeyText); }, "Failed to load settings");
    EXPECT_EQ(problem.Kind, TKind::Unreadable);
    // The fixed part is the file and the line; the reason after it is left to the store's wording.
    EXPECT_TRUE(problem.StoreError.startsWith(dir.path() + QStringLiteral("/HKEY_LOCAL_MACHINE.reg, line 5: ")))
        << problem.StoreError.toStdString();
    EXPECT_EQ(dir.readFile(QStringLiteral("HKEY_LOCAL_MACHINE")), broken);
}

TEST(ComPortSettings, LoadOnAFirstRunCreatesTheKeyAndFails)
{
    ScopedRegistryDir dir;
    TComPort port;
    // Loading from an empty store makes the key before it fails, so a first run is reported as not
    // set up and not as a missing value.
    const TPortSettingsProblem problem = ExpectFailure([&] { port.LoadSettings(KeyText); }, "Failed to load settings");
    EXPECT_EQ(problem.Kind, TKind::NotSetUp);
    // Only the port name is lost; the baud rate is still the default, as nothing was read to
    // replace it.
    EXPECT_TRUE(port.Port.isEmpty());
    EXPECT_EQ(port.BaudRate, TBaudRate::br115200);
    TRegistry registry(TRootKey::HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(registry.KeyExists(ComPortKey));
    // The key, and no value in it.
    EXPECT_EQ(dir.readFile(QStringLiteral("HKEY_LOCAL_MACHINE")),
              "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol\\ComPort]\n\n");
}

TEST(ComPortSettings, KeyTextRootAndPathAreHonoured)
{
    ScopedRegistryDir dir;
    TComPort port;
    port.Port = QStringLiteral("COM7");
    // The root comes from the key text: the settings go to the user's branch, and the machine's
    // file is not even started.
    port.StoreSettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Other"));
    TRegistry user(TRootKey::HKEY_CURRENT_USER);
    ASSERT_TRUE(user.OpenKey(QStringLiteral("Software\\Other\\ComPort"), false));
    EXPECT_EQ(user.ReadString(QStringLiteral("Port")), QStringLiteral("COM7"));
    EXPECT_TRUE(dir.readFile(QStringLiteral("HKEY_LOCAL_MACHINE")).isEmpty());

    // A root name that does not exist must end in the component's own error for storing and for
    // loading alike, with the usual texts.
    ExpectFailure([&] { port.StoreSettings(QStringLiteral("HKEY_NOWHERE\\Software")); }, "Failed to store settings");
    ExpectFailure([&] { port.LoadSettings(QStringLiteral("HKEY_NOWHERE\\Software")); }, "Failed to load settings");
}

TEST(ComPortSettings, UnwritableStoreFailsToStoreAndToLoad)
{
    ScopedRegistryDir dir;
    // Root may write anywhere, but nobody can make a folder below a plain file.
    const QString blocker = dir.path() + QStringLiteral("/blocker");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Points the store at a folder whose parent is a plain file, so creating it fails even for
    // root.
    qputenv("VORLO_FRIM_REGISTRY_DIR", QFile::encodeName(blocker + QStringLiteral("/registry")));

    TComPort port;
    const TPortSettingsProblem stored = ExpectFailure([&] { port.StoreSettings(KeyText); }, "Failed to store settings");
    EXPECT_EQ(stored.Kind, TKind::NotWritable);
    EXPECT_TRUE(stored.StoreError.contains(blocker + QStringLiteral("/registry: the settings folder cannot be created")))
        << "the store's own reason is kept: " << stored.StoreError.toStdString();
    // Loading fails the same way because it has to create the missing key first. The kind must
    // tell a store that cannot be written from a port that is not set up.
    EXPECT_EQ(ExpectFailure([&] { port.LoadSettings(KeyText); }, "Failed to load settings").Kind, TKind::NotWritable);
}

TEST(ComPortSettings, SettingsTheMachineRefusesAreTheUsersOwn)
{
    ScopedRegistryDir dir;
    const auto store = DefaultRegistryBackend();
    // Passes calls on to the real store but refuses to write for the machine, as the system does
    // for a normal user. The plain store next to it lets the test look at what was really stored.
    const auto user = std::make_shared<TUserOnlyBackend>(store);

    // The first run: nothing stored; the key a normal user cannot make for the
    // machine is made for the user, and loading says the port is not set up.
    TComPort first;
    // The refusal for the machine is not reported, because the key could be made in the user's
    // branch instead.
    EXPECT_EQ(ExpectFailure([&] { first.LoadSettings(KeyText, user); }, "Failed to load settings").Kind, TKind::NotSetUp);
    EXPECT_FALSE(store->KeyExists(TRootKey::HKEY_LOCAL_MACHINE, ComPortKey));

    // Setup Port: stored below HKEY_CURRENT_USER, nothing said.
    TComPort stored;
    stored.Port = QStringLiteral("COM7");
    stored.BaudRate = TBaudRate::br9600;
    stored.Parity = TParityBits::prEven;
    EXPECT_NO_THROW(stored.StoreSettings(KeyText, user));
    EXPECT_EQ(store->StringValue(TRootKey::HKEY_CURRENT_USER, ComPortKey, QStringLiteral("Port")), QStringLiteral("COM7"));
    EXPECT_FALSE(store->KeyExists(TRootKey::HKEY_LOCAL_MACHINE, ComPortKey));

    // The next start reads the user's copy.
    TComPort loaded;
    EXPECT_NO_THROW(loaded.LoadSettings(KeyText, user));
    EXPECT_EQ(loaded.Port, QStringLiteral("COM7"));
    EXPECT_EQ(loaded.BaudRate, TBaudRate::br9600);
    EXPECT_EQ(loaded.Parity, TParityBits::prEven);

    // Machine-wide settings that an administrator stores later do not hide
    // the user's: the user's copy is read first, and stored to from then on.
    stored.Port = QStringLiteral("COM1");
    // This goes through the store that refuses nothing, so the machine's branch could be written.
    // The existing copy below HKEY_CURRENT_USER still decides where the settings go.
    stored.StoreSettings(KeyText, store);
    EXPECT_EQ(store->StringValue(TRootKey::HKEY_CURRENT_USER, ComPortKey, QStringLiteral("Port")), QStringLiteral("COM1"));
    EXPECT_FALSE(store->KeyExists(TRootKey::HKEY_LOCAL_MACHINE, ComPortKey)) << "stored where loading looks first";
    // Had the new settings gone to the machine's branch, this load would still find COM7 in the
    // user's copy.
    loaded.LoadSettings(KeyText, user);
    EXPECT_EQ(loaded.Port, QStringLiteral("COM1"));

    // Only when the user's branch refuses too is it a failure, with the
    // machine's reason.
    ScopedRegistryDir fresh;
    // From here on neither branch can be written, and the new registry folder holds no copy from
    // the steps above.
    user->RefuseUser = true;
    const TPortSettingsProblem problem
        = ExpectFailure([&] { stored.StoreSettings(KeyText, user); }, "Failed to store settings");
    EXPECT_EQ(problem.Kind, TKind::NotWritable);
    // Two refusals took place, but the text names the key below HKEY_LOCAL_MACHINE, the place
    // where the settings were meant to go.
    EXPECT_TRUE(problem.StoreError.contains(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol\\ComPort"))
                && problem.StoreError.contains(QStringLiteral("Access is denied")))
        << problem.StoreError.toStdString();
    // The same load gave NotSetUp at the top of this test. Now the key cannot be made in either
    // branch, so the kind changes to NotWritable.
    EXPECT_EQ(ExpectFailure([&] { first.LoadSettings(KeyText, user); }, "Failed to load settings").Kind, TKind::NotWritable);
}

TEST(ComPortSettings, MachineSettingsServeAUserWithoutACopy)
{
    ScopedRegistryDir dir;
    // A full set of values, as a load stops at the first one missing.
    dir.writeFile(QStringLiteral("HKEY_LOCAL_MACHINE"),
                  PortFile("\"Port\"=\"COM4\"\r\n\"BaudRate\"=\"115200\"\r\n\"StopBits\"=\"1\"\r\n\"DataBits\"=\"8\"\r\n"
                           "\"Parity\"=\"None\"\r\n\"FlowControl\"=\"None\""));
    // An empty key of the user's (a first load made it) is no copy.
    DefaultRegistryBackend()->CreateKey(TRootKey::HKEY_CURRENT_USER, ComPortKey);
    const auto user = std::make_shared<TUserOnlyBackend>(DefaultRegistryBackend());
    TComPort port;
    // The user may not write to the machine's branch, but reading it is enough here. If the empty
    // key were taken for a copy, this load would fail as not set up.
    EXPECT_NO_THROW(port.LoadSettings(KeyText, user));
    EXPECT_EQ(port.Port, QStringLiteral("COM4"));
}

} // namespace
