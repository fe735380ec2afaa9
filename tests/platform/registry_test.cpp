// The registry store: values through TRegistry, the files on disk, and errors.

#include "platform/registry.h"

#include "support/support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <thread>
#include <vector>

namespace {

const QString OwnKey = QStringLiteral("Software\\Marvolen\\vorloFrim");
const QByteArray Header = "Windows Registry Editor Version 5.00\n\n";

// The message of the ERegistryException that call() raises, or "" when it raises none.
std::string ErrorOf(const std::function<void()>& call)
{
    // An exception of another type is not caught here and fails the test, so a message returned
    // also proves the type.
    try {
        call();
    } catch (const ERegistryException& e) {
        return e.what();
    }
    return {};
}

// Puts the value's name in place of %1, as the store does in its own messages.
std::string Message(const char* format, const QString& name)
{
    return QString::fromLatin1(format).arg(name).toStdString();
}

// GoogleTest builds a new fixture for each test, so FDir gives each one its own folder, without
// files left by another.
class RegistryStore : public ::testing::Test {
protected:
    vorlo::test::ScopedRegistryDir FDir;

    // Each root has its own file, named after the root. The path is built without asking whether
    // the file exists, so tests can check that it does not.
    QString FilePath(const char* root) const { return FDir.path() + QLatin1Char('/') + QLatin1String(root) + QStringLiteral(".reg"); }
};

TEST_F(RegistryStore, StringsRoundTrip)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("  blanks at both ends  "),
        QStringLiteral("say \"hi\""),
        QStringLiteral("C:\\dir\\sub\\"),
        QStringLiteral("\\\\\""),
        QStringLiteral("Bj\u00F6rk \u00E9t\u00E9 \u00DF\u00FF\u00C0"),
        QStringLiteral("q\r\n"),
        QStringLiteral("exit\r\nquit"),
        QStringLiteral("\n"),
        QStringLiteral("tab\tand \"quote\" and \\ and\r\nbreak ").repeated(10),
        QStringLiteral("[HKEY_CURRENT_USER\\x]"),
        QStringLiteral("; not a comment"),
    };
    {
        // The writer is gone before a second TRegistry reads, so the texts must come from the file
        // and not from the object that wrote them.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(OwnKey, true));
        for (int i = 0; i < int(std::size(texts)); ++i)
            reg.WriteString(QStringLiteral("V%1").arg(i), texts[i]);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(OwnKey, false));
    for (int i = 0; i < int(std::size(texts)); ++i)
        EXPECT_EQ(reg.ReadString(QStringLiteral("V%1").arg(i)), texts[i]) << i;
    const QByteArray file = FDir.readFile(QStringLiteral("HKEY_CURRENT_USER"));
    // V1 keeps its blanks between the quotes, and V2 has its quotes escaped. V5 is stored as
    // UTF-8, where the letter U+00F6 is the two bytes C3 B6. V6 contains a line break and
    // therefore takes the hex(1) form.
    EXPECT_TRUE(file.startsWith(Header + "[HKEY_CURRENT_USER\\Software\\Marvolen\\vorloFrim]\n")) << file.toStdString();
    EXPECT_TRUE(file.contains("\"V1\"=\"  blanks at both ends  \"\n"));
    EXPECT_TRUE(file.contains("\"V2\"=\"say \\\"hi\\\"\"\n"));
    EXPECT_TRUE(file.contains("\"V5\"=\"Bj\xC3\xB6rk"));
    EXPECT_TRUE(file.contains("\"V6\"=hex(1):71,00,0d,00,0a,00,00,00\n"));
    // The store ends its lines with a line feed alone, and carriage returns inside the texts are
    // hidden in hex bytes.
    EXPECT_FALSE(file.contains('\r'));
}

TEST_F(RegistryStore, IntegersRoundTrip)
{
    const qint32 numbers[] = { 0, 1, 30, -1, INT_MIN, INT_MAX, 0x12345678 };
    {
        TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
        // The leading backslash is dropped: the second open finds the same key without it.
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Marvolen\\vorlocontrol\\ComPort"), true));
        for (int i = 0; i < int(std::size(numbers)); ++i)
            reg.WriteInteger(QStringLiteral("N%1").arg(i), numbers[i]);
    }
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Marvolen\\vorlocontrol\\ComPort"), false));
    for (int i = 0; i < int(std::size(numbers)); ++i)
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("N%1").arg(i)), numbers[i]) << i;
    const QByteArray file = FDir.readFile(QStringLiteral("HKEY_LOCAL_MACHINE"));
    EXPECT_TRUE(file.contains("[HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol\\ComPort]\n"));
    // N2 is 30, hence 1e. Negative numbers are stored as the 32 bits of their two's complement
    // form, so -1 is ffffffff and INT_MIN is 80000000.
    EXPECT_TRUE(file.contains("\"N2\"=dword:0000001e\n"));
    EXPECT_TRUE(file.contains("\"N3\"=dword:ffffffff\n"));
    EXPECT_TRUE(file.contains("\"N4\"=dword:80000000\n"));

    const auto backend = DefaultRegistryBackend();
    // The backend works with unsigned numbers and creates the key itself, without an OpenKey
    // before it. Read through TRegistry, the same 32 bits are the signed number -1.
    ASSERT_TRUE(backend->SetInteger(TRootKey::HKEY_LOCAL_MACHINE, QStringLiteral("K"), QStringLiteral("Max"), 0xFFFFFFFFu));
    EXPECT_EQ(backend->IntegerValue(TRootKey::HKEY_LOCAL_MACHINE, QStringLiteral("k"), QStringLiteral("max")), 0xFFFFFFFFu);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("K"), false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Max")), -1);
}

TEST_F(RegistryStore, KeysAndValueNamesIgnoreCaseButKeepTheFirstCase)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(OwnKey, true));
    reg.WriteString(QStringLiteral("ShellPrompt"), QStringLiteral("first"));
    // A letter outside ASCII, so that the comparison without case is tested beyond A to Z.
    reg.WriteString(QStringLiteral("\u00C4rger"), QStringLiteral("latin"));

    TRegistry other;
    // The key is opened for creation in another case. It must find the section that exists, or the
    // file would end up with two.
    ASSERT_TRUE(other.OpenKey(QStringLiteral("SOFTWARE\\marvolen\\VORLOFRIM"), true));
    EXPECT_EQ(other.ReadString(QStringLiteral("shellprompt")), QStringLiteral("first"));
    EXPECT_EQ(other.ReadString(QStringLiteral("\u00E4RGER")), QStringLiteral("latin"));
    other.WriteString(QStringLiteral("SHELLPROMPT"), QStringLiteral("second"));
    EXPECT_TRUE(other.ValueExists(QStringLiteral("shellPROMPT")));
    EXPECT_TRUE(other.KeyExists(QStringLiteral("software\\MARVOLEN")));

    // This object opened the key before the other one wrote, and still gets the new text, so
    // values are not kept from the time of opening.
    EXPECT_EQ(reg.ReadString(QStringLiteral("ShellPrompt")), QStringLiteral("second"));
    // There is one section and one line for the value, both in the case first written although the
    // last write used capitals. The bytes C3 84 are the capital letter U+00C4 in UTF-8.
    EXPECT_EQ(FDir.readFile(QStringLiteral("HKEY_CURRENT_USER")),
              Header + "[HKEY_CURRENT_USER\\Software\\Marvolen\\vorloFrim]\n"
                       "\"ShellPrompt\"=\"second\"\n"
                       "\"\xC3\x84rger\"=\"latin\"\n\n");
}

TEST_F(RegistryStore, SubKeysAreImmediateChildrenInAlphabeticalOrder)
{
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
    const QString classKey = QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{248f0d00-0f88-11d3-9129-00104b62b7d4}");
    // Seven paths give six children, because "c" and "C\d" share one. "A" and "C" are here the
    // first parts of longer paths, not keys opened by themselves.
    for (const char* sub : { "b", "A\\#\\Control", "c", "a1", "C\\d", "_x", "Z" })
        ASSERT_TRUE(reg.OpenKey(classKey + QLatin1Char('\\') + QLatin1String(sub), true)) << sub;
    ASSERT_TRUE(reg.OpenKey(classKey, false));
    // "_x" comes first because the names compare as in lower case: the underscore is 5F, before
    // "a" at 61 but after "Z" at 5A.
    EXPECT_EQ(reg.GetKeyNames(), (QStringList { "_x", "A", "a1", "b", "c", "Z" }));
    ASSERT_TRUE(reg.OpenKey(classKey + QStringLiteral("\\a"), false));
    // Just the next name below the key is given, so "Control", two levels down, does not appear.
    EXPECT_EQ(reg.GetKeyNames(), QStringList { "#" });
    // "A\#" has no section of its own, yet exists through "A\#\Control".
    EXPECT_TRUE(reg.KeyExists(classKey + QStringLiteral("\\A\\#")));
    EXPECT_TRUE(reg.OpenKey(classKey + QStringLiteral("\\A\\#"), false));
    EXPECT_EQ(reg.CurrentPath(), classKey + QStringLiteral("\\A\\#"));
    EXPECT_FALSE(reg.KeyExists(classKey + QStringLiteral("\\A\\#\\Other")));
    // GetKeyNames works on the open key, which is now the one without a section.
    EXPECT_TRUE(reg.GetKeyNames().contains(QStringLiteral("Control")));
    // With no key open the list is empty; it does not fall back to the children of the root.
    reg.CloseKey();
    EXPECT_TRUE(reg.GetKeyNames().isEmpty());
}

TEST_F(RegistryStore, ReadsOfTheWrongKindOrAbsentValuesRaiseTheRegistryErrors)
{
    // The file is written directly because it needs kinds that TRegistry has no method to write.
    FDir.writeFile(QStringLiteral("HKEY_CURRENT_USER"),
                   Header + "[HKEY_CURRENT_USER\\K]\n"
                            "\"Text\"=\"abc\"\n"
                            "\"Number\"=dword:00000001\n"
                            "\"Binary\"=hex:01,02\n"
                            "\"Multi\"=hex(7):61,00,00,00,00,00\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("K"), false));
    struct TCase {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    const QString text = QStringLiteral("Text"), number = QStringLiteral("Number"), binary = QStringLiteral("Binary"),
                  multi = QStringLiteral("Multi"), missing = QStringLiteral("Missing");
    // The two reads differ for an absent value: a string read gives an empty text, while an
    // integer read raises an error, having no number that could mean "absent". A value of the
    // wrong kind raises an error in both. An empty message stands for a call that must not raise.
    const TCase cases[] = {
        { "integer read of a string", [&] { reg.ReadInteger(text); }, Message("Invalid data type for '%1'", text) },
        { "string read of an integer", [&] { reg.ReadString(number); }, Message("Invalid data type for '%1'", number) },
        { "string read of binary", [&] { reg.ReadString(binary); }, Message("Invalid data type for '%1'", binary) },
        { "integer read of binary", [&] { reg.ReadInteger(binary); }, Message("Invalid data type for '%1'", binary) },
        { "string read of a multi-string", [&] { reg.ReadString(multi); }, Message("Invalid data type for '%1'", multi) },
        { "integer read of an absent value", [&] { reg.ReadInteger(missing); }, Message("Failed to get data for '%1'", missing) },
        { "string read of an absent value", [&] { EXPECT_EQ(reg.ReadString(missing), QString()); }, "" },
        { "string read of a present value", [&] { EXPECT_EQ(reg.ReadString(text), QStringLiteral("abc")); }, "" },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ErrorOf(c.call), c.message) << c.what;

    EXPECT_TRUE(reg.ValueExists(binary));
    EXPECT_FALSE(reg.ValueExists(missing));
    // After CloseKey, reads behave as if the values were absent. The write cannot be passed over
    // in silence and raises an error.
    reg.CloseKey();
    EXPECT_EQ(reg.ReadString(text), QString());
    EXPECT_EQ(ErrorOf([&] { reg.ReadInteger(number); }), Message("Failed to get data for '%1'", number));
    EXPECT_EQ(ErrorOf([&] { reg.WriteString(text, QStringLiteral("x")); }), Message("Failed to set data for '%1'", text));
    EXPECT_FALSE(reg.ValueExists(text));
}

TEST_F(RegistryStore, MissingKeysOpenOnlyWhenCreated)
{
    TRegistry reg;
    // Opening without the create flag answers false and leaves the disk as it was; the missing
    // file counts as an empty registry.
    EXPECT_FALSE(reg.OpenKey(OwnKey, false));
    EXPECT_FALSE(reg.HasCurrentKey());
    EXPECT_FALSE(QFile::exists(FilePath("HKEY_CURRENT_USER")));
    EXPECT_EQ(reg.ReadString(QStringLiteral("ShellPrompt")), QString());

    // Creating a key writes the file at once, with a section that has no values yet, so the key
    // exists for other programs before the first value is set.
    ASSERT_TRUE(reg.OpenKey(OwnKey, true));
    EXPECT_TRUE(reg.HasCurrentKey());
    EXPECT_EQ(FDir.readFile(QStringLiteral("HKEY_CURRENT_USER")), Header + "[HKEY_CURRENT_USER\\Software\\Marvolen\\vorloFrim]\n\n");
    EXPECT_EQ(reg.ReadString(QStringLiteral("ShellPrompt")), QString());
    // Creating it again changes nothing.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("software\\marvolen\\vorlofrim"), true));
    EXPECT_EQ(FDir.readFile(QStringLiteral("HKEY_CURRENT_USER")), Header + "[HKEY_CURRENT_USER\\Software\\Marvolen\\vorloFrim]\n\n");

    // A failed open leaves the open key as it was.
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("Software\\Nothing"), false));
    // CurrentPath gives the path as passed to the last successful open, here in lower case, not
    // the case used in the file.
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("software\\marvolen\\vorlofrim"));
}

TEST_F(RegistryStore, WritesThatCannotBeDoneRaiseFailedToSetData)
{
    // A folder that cannot be created: its parent is a plain file. (Tests run as
    // root here, so permissions cannot be used to refuse a write.)
    QFile plain(FDir.path() + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    {
        // Inside this block the variable leads the store to a folder below the plain file, in
        // place of the fixture's folder.
        const vorlo::test::ScopedEnv env("VORLO_FRIM_REGISTRY_DIR", QFile::encodeName(plain.fileName() + QStringLiteral("/registry")));
        TRegistry reg;
        // When the key cannot be created, OpenKey answers false and does not raise. The store's
        // reason is not lost: the next write on this object reports it on a second line.
        EXPECT_FALSE(reg.OpenKey(OwnKey, true));
        // The specified text first, the store's own reason below it.
        const QString folderReason = plain.fileName() + QStringLiteral("/registry: the settings folder cannot be created");
        EXPECT_EQ(ErrorOf([&] { reg.WriteString(QStringLiteral("ExitCommand"), QString()); }),
                  Message("Failed to set data for '%1'", QStringLiteral("ExitCommand")) + "\n" + folderReason.toStdString());
        // The backend called directly raises its own exception type, the one TRegistry turns into
        // the messages above.
        EXPECT_THROW(DefaultRegistryBackend()->SetString(TRootKey::HKEY_CURRENT_USER, OwnKey, QStringLiteral("x"), QString()),
                     ERegistryWriteFailure);
    }
    // The lock file cannot be opened.
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("HKEY_LOCAL_MACHINE.reg.lock")));
    TRegistry machine(TRootKey::HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(machine.OpenKey(QStringLiteral("Software"), true));
    EXPECT_EQ(ErrorOf([&] { machine.WriteInteger(QStringLiteral("n"), 1); }),
              Message("Failed to set data for '%1'", QStringLiteral("n")) + "\n"
                  + (FilePath("HKEY_LOCAL_MACHINE") + QStringLiteral(".lock: cannot be locked: ") + vorlo::test::FolderOpenedAsFileReason()).toStdString());
    EXPECT_THROW(DefaultRegistryBackend()->SetInteger(TRootKey::HKEY_LOCAL_MACHINE, QStringLiteral("Software"),
                                                      QStringLiteral("n"), 1),
                 ERegistryWriteFailure);
    // Without the lock the store must not touch the settings file, so none was created.
    EXPECT_FALSE(QFile::exists(FilePath("HKEY_LOCAL_MACHINE")));

    // A read-only open does not write, and a name that cannot be written is refused.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(OwnKey, true));
    // A line break cannot stand in a value's name. The refusal comes from the name itself and not
    // from the disk, so the message has no second line with a reason.
    EXPECT_EQ(ErrorOf([&] { reg.WriteString(QStringLiteral("Line\nBreak"), QString()); }),
              Message("Failed to set data for '%1'", QStringLiteral("Line\nBreak")));
    // The key exists and could be written, but the object remembers that it was opened for reading
    // and refuses.
    ASSERT_TRUE(reg.OpenKeyReadOnly(OwnKey));
    EXPECT_EQ(ErrorOf([&] { reg.WriteInteger(QStringLiteral("n"), 1); }), Message("Failed to set data for '%1'", QStringLiteral("n")));
}

TEST_F(RegistryStore, AnotherWritersChangesSurviveOurWrite)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(OwnKey, true));
    reg.WriteString(QStringLiteral("ExitCommand"), QStringLiteral("q"));
    // Another program rewrites the file while the key is open.
    const QByteArray theirs = "Windows Registry Editor Version 5.00\r\n\r\n"
                              "; written by the simulator\r\n"
                              "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                              "\"Theirs\"=\"kept\"\r\n\r\n"
                              "[HKEY_CURRENT_USER\\Software\\Marvolen\\vorloFrim]\r\n"
                              "\"ExitCommand\"=\"changed by them\"\r\n"
                              "\"TheirValue\"=dword:00000005\r\n";
    // Their version has other line ends, a comment, another section and a changed value. A store
    // that kept the content from its own last write would wipe all of this out.
    FDir.writeFile(QStringLiteral("HKEY_CURRENT_USER"), theirs);
    EXPECT_EQ(reg.ReadString(QStringLiteral("ExitCommand")), QStringLiteral("changed by them"));
    reg.WriteString(QStringLiteral("ShellPrompt"), QStringLiteral("#"));
    // The write starts from the file as it is now and adds one line at the end of the section.
    // Their comment, order and values stay; the line ends alone are changed to line feeds.
    EXPECT_EQ(FDir.readFile(QStringLiteral("HKEY_CURRENT_USER")),
              QByteArray(theirs).replace("\r\n", "\n") + "\"ShellPrompt\"=\"#\"\n");
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("TheirValue")), 5);
}

TEST_F(RegistryStore, ConcurrentWritersLoseNothing)
{
    // Threads open the lock file separately, so they exclude each other as two programs do.
    constexpr int Writers = 4, Values = 25;
    std::vector<std::thread> threads;
    // All writers share one file, and each write reads it, changes it and writes it back. Without
    // the lock around these steps, two writers could start from the same content and the later one
    // would drop the other's value.
    for (int w = 0; w < Writers; ++w) {
        threads.emplace_back([w] {
            // Each thread has its own TRegistry, so no object is shared between them.
            TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
            reg.OpenKey(QStringLiteral("Writer%1").arg(w), true);
            for (int i = 0; i < Values; ++i)
                reg.WriteInteger(QStringLiteral("V%1").arg(i), w * 100 + i);
        });
    }
    // The file is read after the threads have ended, when it should hold 4 * 25 = 100 values.
    for (std::thread& t : threads)
        t.join();
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
    // An empty path opens the root itself, so GetKeyNames lists the writers' keys.
    ASSERT_TRUE(reg.OpenKey(QString(), false));
    EXPECT_EQ(reg.GetKeyNames().size(), Writers);
    for (int w = 0; w < Writers; ++w) {
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("Writer%1").arg(w), false));
        // The number tells whose value it is: writer 2 stores 207 as its V7, so a value that
        // landed under another key would be noticed.
        for (int i = 0; i < Values; ++i)
            EXPECT_EQ(reg.ReadInteger(QStringLiteral("V%1").arg(i)), w * 100 + i);
    }
}

TEST_F(RegistryStore, MalformedFileIsReportedWithItsLineAndLeftAlone)
{
    const QByteArray bad = Header + "[HKEY_CURRENT_USER\\Software\\Marvolen\\vorloFrim]\n"
                                    "\"ShellPrompt\"=\"#\"\n"
                                    "ExitCommand=q\n";
    FDir.writeFile(QStringLiteral("HKEY_CURRENT_USER"), bad);
    const std::string expected = (FilePath("HKEY_CURRENT_USER") + QStringLiteral(", line 5: expected \"name\"=value")).toStdString();
    TRegistry reg;
    // Reads and writes alike must raise the same message. A write that treated the file as empty
    // would replace the user's settings with a single value.
    const std::pair<const char*, std::function<void()>> calls[] = {
        { "OpenKey", [&] { reg.OpenKey(OwnKey, false); } },
        { "OpenKey creating", [&] { reg.OpenKey(QStringLiteral("Software\\New"), true); } },
        { "KeyExists", [&] { reg.KeyExists(OwnKey); } },
        { "SetString", [&] { DefaultRegistryBackend()->SetString(TRootKey::HKEY_CURRENT_USER, OwnKey, QStringLiteral("x"), {}); } },
        { "SetInteger", [&] { DefaultRegistryBackend()->SetInteger(TRootKey::HKEY_CURRENT_USER, OwnKey, QStringLiteral("x"), 1); } },
        { "StringValue", [&] { DefaultRegistryBackend()->StringValue(TRootKey::HKEY_CURRENT_USER, OwnKey, QStringLiteral("x")); } },
        { "SubKeyNames", [&] { DefaultRegistryBackend()->SubKeyNames(TRootKey::HKEY_CURRENT_USER, {}); } },
        { "DeleteKey", [&] { DefaultRegistryBackend()->DeleteKey(TRootKey::HKEY_CURRENT_USER, OwnKey); } },
    };
    for (const auto& [what, call] : calls)
        EXPECT_EQ(ErrorOf(call), expected) << what;
    // None of the calls that write has changed a byte, so the user can still correct the file by
    // hand.
    EXPECT_EQ(FDir.readFile(QStringLiteral("HKEY_CURRENT_USER")), bad);
    EXPECT_FALSE(reg.HasCurrentKey());

    // The other root's file is a separate matter.
    TRegistry machine(TRootKey::HKEY_LOCAL_MACHINE);
    // The roots are kept in separate files, so a fault in one does not stop the other from being
    // opened and written.
    EXPECT_TRUE(machine.OpenKey(QStringLiteral("Software"), true));
}

TEST_F(RegistryStore, UnreadableFileIsAnErrorNotAnEmptyRegistry)
{
    // A folder with the file's name exists but cannot be read as a file, which differs from a file
    // that is missing.
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("HKEY_CURRENT_USER.reg")));
    TRegistry reg;
    // The key is opened for creation: a store that took the failed read for an empty registry
    // would now try to write a new file.
    const std::string error = ErrorOf([&] { reg.OpenKey(OwnKey, true); });
    // rfind with position 0 finds the text at the start or not at all. The rest of the message is
    // left open.
    EXPECT_EQ(error.rfind(FilePath("HKEY_CURRENT_USER").toStdString() + ": cannot be read", 0), 0u) << error;
    EXPECT_TRUE(QFileInfo(FilePath("HKEY_CURRENT_USER")).isDir());
}

TEST_F(RegistryStore, ReadsRegeditsUtf16Export)
{
    const QString text = QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{248f0d00-0f88-11d3-9129-00104b62b7d4}\\##?#USB#Vid_1234&Pid_0001#1#{248f0d00-0f88-11d3-9129-00104b62b7d4}\\#]\r\n"
        "\"SymbolicLink\"=\"\\\\\\\\?\\\\usb#vid_1234&pid_0001#1#{248f0d00-0f88-11d3-9129-00104b62b7d4}\"\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{248f0d00-0f88-11d3-9129-00104b62b7d4}\\##?#USB#Vid_1234&Pid_0001#1#{248f0d00-0f88-11d3-9129-00104b62b7d4}\\#\\Control]\r\n"
        "\"Linked\"=dword:00000001\r\n"
        "\"Owner\"=\"Gr\u00FC\u00DFe\"\r\n\r\n");
    // The mark and then each unit with its low byte first, the order of little-endian UTF-16.
    QByteArray utf16("\xFF\xFE", 2);
    for (const QChar c : text) {
        utf16 += char(c.unicode() & 0xFF);
        utf16 += char(c.unicode() >> 8);
    }
    FDir.writeFile(QStringLiteral("HKEY_LOCAL_MACHINE"), utf16);

    const QString classKey = QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{248f0d00-0f88-11d3-9129-00104b62b7d4}");
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(classKey, false));
    // Both sections lie below the same device name, so it is listed once. Its characters #, ?, &
    // and braces have no special meaning in a key.
    const QStringList instances = reg.GetKeyNames();
    ASSERT_EQ(instances.size(), 1);
    ASSERT_TRUE(reg.OpenKey(classKey + QLatin1Char('\\') + instances[0] + QStringLiteral("\\#\\Control"), false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("linked")), 1);
    EXPECT_EQ(reg.ReadString(QStringLiteral("Owner")), QStringLiteral("Gr\u00FC\u00DFe"));
    ASSERT_TRUE(reg.OpenKey(classKey + QLatin1Char('\\') + instances[0] + QStringLiteral("\\#"), false));
    // The file doubles each backslash, so the four at the start are read as two and the two before
    // "usb" as one.
    EXPECT_EQ(reg.ReadString(QStringLiteral("SymbolicLink")), QStringLiteral("\\\\?\\usb#vid_1234&pid_0001#1#{248f0d00-0f88-11d3-9129-00104b62b7d4}"));

    // The first write turns the file into UTF-8 with the same content.
    reg.WriteString(QStringLiteral("Added"), QStringLiteral("x"));
    const QByteArray written = FDir.readFile(QStringLiteral("HKEY_LOCAL_MACHINE"));
    // The expected text is the export with line feeds. The pattern of a closing brace, a quote and
    // a blank line occurs just at the end of the SymbolicLink value, so "Added" is expected right
    // below it, before the blank line that closes the section.
    QString expected = text;
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    expected.replace(QStringLiteral("}\"\n\n"), QStringLiteral("}\"\n\"Added\"=\"x\"\n\n"));
    EXPECT_EQ(written, expected.toUtf8());
}

TEST_F(RegistryStore, OtherValueKindsArePreservedOnSave)
{
    const QByteArray original = "Windows Registry Editor Version 5.00\n\n"
                                "[HKEY_CURRENT_USER\\Software\\Marvolen\\vorloFrim]\n"
                                "@=\"the default\"\n"
                                "\"Binary\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n"
                                "  17,18,19,1a\n"
                                "; kept as well\n"
                                "\"Multi\"=hex(7):61,00,62,00,00,00,63,00,00,00,00,00\n"
                                "\"Expand\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\n"
                                "\"Quad\"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff\n"
                                "\"None\"=hex(0):\n"
                                "\"Utf16\"=hex(1):71,00,0d,00,0a,00,00,00\n"
                                "\"ShellPrompt\"=\"old\"\n\n";
    FDir.writeFile(QStringLiteral("HKEY_CURRENT_USER"), original);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(OwnKey, false));
    reg.WriteString(QStringLiteral("ShellPrompt"), QStringLiteral("new"));
    reg.WriteString(QStringLiteral("SearchFor"), QStringLiteral("ZipFile"));
    // Apart from the changed line and the added one, the file is the same to the byte, including
    // the folded value and the comment between two values.
    EXPECT_EQ(FDir.readFile(QStringLiteral("HKEY_CURRENT_USER")),
              QByteArray(original).replace("\"ShellPrompt\"=\"old\"\n", "\"ShellPrompt\"=\"new\"\n\"SearchFor\"=\"ZipFile\"\n"));

    // The empty name reads the default value, the line that begins with "@".
    EXPECT_EQ(reg.ReadString(QString()), QStringLiteral("the default"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Expand")), QStringLiteral("%TEMP%"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Utf16")), QStringLiteral("q\r\n"));
    // These kinds are kept in the file but have no form as a text or a number, so both reads
    // refuse them and do not return a part of the bytes.
    for (const char* name : { "Binary", "Multi", "Quad", "None" }) {
        EXPECT_EQ(ErrorOf([&] { reg.ReadString(QLatin1String(name)); }), Message("Invalid data type for '%1'", QLatin1String(name)));
        EXPECT_EQ(ErrorOf([&] { reg.ReadInteger(QLatin1String(name)); }), Message("Invalid data type for '%1'", QLatin1String(name)));
    }
    // Writing the default value keeps its "@" form.
    reg.WriteString(QString(), QStringLiteral("changed"));
    // The line before "Binary" shows that the default value was replaced in its old place and not
    // added at the end under an empty name.
    EXPECT_TRUE(FDir.readFile(QStringLiteral("HKEY_CURRENT_USER")).contains("\n@=\"changed\"\n\"Binary\"=hex:00,01,"));
}

TEST_F(RegistryStore, DeletesValuesAndKeys)
{
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Classes\\Dev\\#\\Control"), true));
    reg.WriteInteger(QStringLiteral("Linked"), 1);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Classes\\Other"), true));
    // Deleting a value that is not there answers false and raises nothing.
    EXPECT_TRUE(reg.DeleteValue(QStringLiteral("Missing")) == false);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Classes\\Dev\\#\\Control"), false));
    EXPECT_TRUE(reg.DeleteValue(QStringLiteral("LINKED")));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("Linked")));
    // The path counts from the root, not from the open key, which itself lies inside the part
    // deleted here. The keys "#" and "Control" below it go as well.
    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("classes\\dev")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("Classes\\Dev\\#")));
    // The second attempt finds nothing and answers false. The sibling "Classes\Other" must outlive
    // the deletion.
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("Classes\\Dev")));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("Classes\\Other")));
}

// A string that cannot be written as UTF-8 between quotes (a lone surrogate,
// which a hex(1) value can hold) comes back unchanged.
TEST(RegistryStrings, ALoneSurrogateRoundTrips)
{
    vorlo::test::ScopedRegistryDir dir;
    // U+D800 needs a second half after it, and "b" is not one. As UTF-16 bytes the text is
    // 61,00,00,d8,62,00, which holds the odd unit exactly; a conversion to UTF-8 would lose it.
    const QString odd = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    {
        TRegistry reg(TRootKey::HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Test"), true));
        reg.WriteString(QStringLiteral("Odd"), odd);
    }
    // A new object reads the text back, so it has passed through the file and its parser.
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Test"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Odd")), odd);
}

} // namespace
