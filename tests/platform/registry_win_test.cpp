// The registry on Windows: TWin32RegistryBackend against Wine's real registry
// (types, absent values, the enumeration order, keys opened for reading only),
// and which store the tool uses.

#include "platform/comport.h"
#include "platform/registry_win.h"

#include "support/registrydoubles.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <aclapi.h>
#include <windows.h>

namespace {

using TValueKind = TRegistryBackend::TValueKind;

// A key of this test's own below the root, removed with everything in it.
class TScratchKey {
public:
    // The process id and the tick count in the path keep runs apart. Nothing is created here: the
    // key comes into being with the first write to it or below it.
    explicit TScratchKey(TRootKey root)
        : FRoot(root)
        , FPath(QStringLiteral("Software\\vorlo-frim-tests\\%1-%2")
                    .arg(QCoreApplication::applicationPid())
                    .arg(::GetTickCount64()))
    {
    }
    // The result is ignored, as a test may not have created the key or may have removed it
    // already. Only the branch given to the constructor is cleared.
    ~TScratchKey() { TWin32RegistryBackend().DeleteKey(FRoot, FPath); }
    // An empty argument gives the key itself. Otherwise the text is added after one backslash and
    // may hold several levels, such as "a\\b\\c".
    QString Path(const QString& below = {}) const { return below.isEmpty() ? FPath : FPath + QLatin1Char('\\') + below; }
    HKEY Root() const { return FRoot == rkLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

    // A value written with the Win32 call itself, of any type.
    void SetRaw(const QString& name, DWORD type, const void* data, DWORD size) const
    {
        HKEY key = nullptr;
        // This opens the key if it exists and creates it otherwise, so SetRaw may be the first
        // call on a scratch key. A failed ASSERT leaves only this function, and the calling test
        // goes on.
        ASSERT_EQ(::RegCreateKeyExW(Root(), FPath.toStdWString().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size counts bytes, not characters, and is stored as given, which lets a caller leave
        // out a string's terminating zero.
        ASSERT_EQ(::RegSetValueExW(key, name.toStdWString().c_str(), 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);
    }

private:
    TRootKey FRoot;
    QString FPath;
};

// Turns a registry exception into its text, so that the exact message can be compared. An empty
// result means nothing was raised. Exceptions of other types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ERegistryException& e) {
        return e.what();
    }
    return {};
}

TEST(Win32Registry, ValuesOfEachTypeReadAsTheirKind)
{
    TWin32RegistryBackend registry;
    TScratchKey key(rkCurrentUser);
    const TRootKey root = rkCurrentUser;
    const std::wstring expandable = L"%TEMP%\\x";
    const BYTE binary[] = { 1, 2, 3 };
    const quint64 wide = 7;
    // Eight characters and the terminating zero at two bytes each: (8 + 1) * 2 = 18 bytes.
    key.SetRaw(QStringLiteral("expand"), REG_EXPAND_SZ, expandable.c_str(), DWORD((expandable.size() + 1) * 2));
    key.SetRaw(QStringLiteral("binary"), REG_BINARY, binary, sizeof binary);
    key.SetRaw(QStringLiteral("qword"), REG_QWORD, &wide, sizeof wide);
    // Stored without its terminating zero, as some programs do.
    key.SetRaw(QStringLiteral("unterminated"), REG_SZ, L"abc", 6);
    ASSERT_TRUE(registry.SetString(root, key.Path(), QStringLiteral("Port"), QStringLiteral("COM3 \u00e9")));
    // 0xfffffffe is above the largest signed 32-bit number, so it reads back equal only if the
    // value is treated as unsigned all the way.
    ASSERT_TRUE(registry.SetInteger(root, key.Path(), QStringLiteral("linked"), 0xfffffffeu));

    const struct {
        const char* Name;
        TValueKind Kind;
    } kinds[] = {
        { "Port", TValueKind::vkString }, { "expand", TValueKind::vkString }, { "unterminated", TValueKind::vkString },
        { "linked", TValueKind::vkInteger }, { "binary", TValueKind::vkOther }, { "qword", TValueKind::vkOther },
        { "absent", TValueKind::vkNone },
    };
    // The name is attached to each check because all seven share one line, and a failure would not
    // show which value it was about.
    for (const auto& c : kinds)
        EXPECT_EQ(registry.ValueKind(root, key.Path(), QLatin1String(c.Name)), c.Kind) << c.Name;

    EXPECT_EQ(registry.StringValue(root, key.Path(), QStringLiteral("Port")), QStringLiteral("COM3 \u00e9"));
    EXPECT_EQ(registry.StringValue(root, key.Path(), QStringLiteral("expand")), QStringLiteral("%TEMP%\\x"))
        << "read as stored, not expanded";
    EXPECT_EQ(registry.StringValue(root, key.Path(), QStringLiteral("unterminated")), QStringLiteral("abc"));
    EXPECT_EQ(registry.IntegerValue(root, key.Path(), QStringLiteral("linked")), 0xfffffffeu);

    // Absent values: an empty string, a missing integer raises; both in an absent key too.
    EXPECT_EQ(registry.StringValue(root, key.Path(), QStringLiteral("absent")), QString());
    EXPECT_EQ(registry.StringValue(root, key.Path(QStringLiteral("missing")), QStringLiteral("Port")), QString());
    EXPECT_EQ(ErrorOf([&] { registry.IntegerValue(root, key.Path(), QStringLiteral("absent")); }),
              "Failed to get data for 'absent'");
    // An absent key raises the same kind of error as an absent value, so a caller need not check
    // for the key first.
    EXPECT_THROW(registry.IntegerValue(root, key.Path(QStringLiteral("missing")), QStringLiteral("linked")),
                 ERegistryGetFailure);
    // Another type: the registry error for the value, as a type of its own.
    EXPECT_EQ(ErrorOf([&] { registry.StringValue(root, key.Path(), QStringLiteral("binary")); }),
              "Invalid data type for 'binary'");
    EXPECT_THROW(registry.IntegerValue(root, key.Path(), QStringLiteral("Port")), ERegistryInvalidDataType);
    // The stored number is 7 and would fit in 32 bits, yet the type alone decides: a 64-bit value
    // is refused, not narrowed.
    EXPECT_THROW(registry.IntegerValue(root, key.Path(), QStringLiteral("qword")), ERegistryInvalidDataType);
}

TEST(Win32Registry, SubKeysComeInTheRegistrysEnumerationOrder)
{
    TWin32RegistryBackend registry;
    TScratchKey key(rkLocalMachine);
    const TRootKey root = rkLocalMachine;
    // The names are neither in alphabetical order nor in one letter case, so a backend that sorted
    // differently or kept the creation order could be told apart. Each call also creates the
    // levels in between, "#" and then "Control".
    for (const char* name : { "zeta", "Alpha", "##?#USB#Vid_1234&Pid_5678#0002", "mid", "##?#USB#Vid_1234&Pid_5678#0001" })
        ASSERT_TRUE(registry.CreateKey(root, key.Path(QLatin1String(name) + QStringLiteral("\\#\\Control"))));

    // What RegEnumKeyExW gives, index by index, is the order.
    QStringList enumerated;
    HKEY handle = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.Path().toStdWString().c_str(), 0, KEY_READ, &handle), ERROR_SUCCESS);
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        // The length goes in as the buffer's size and comes back as the name's length without its
        // zero. It must be set anew each round: left at 3 after "mid", it would make "zeta" fail
        // and end the loop early.
        DWORD length = 256;
        if (::RegEnumKeyExW(handle, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        enumerated << QString::fromWCharArray(name, int(length));
    }
    ::RegCloseKey(handle);
    EXPECT_EQ(registry.SubKeyNames(root, key.Path()), enumerated);
    // Without this count, two lists that were both empty or cut short would pass as equal.
    EXPECT_EQ(enumerated.size(), 5);
    // Only the immediate subkeys; none of an absent key.
    EXPECT_EQ(registry.SubKeyNames(root, key.Path(QStringLiteral("zeta"))), QStringList { QStringLiteral("#") });
    EXPECT_TRUE(registry.SubKeyNames(root, key.Path(QStringLiteral("absent"))).isEmpty());
    // The key was created as "Alpha"; registry key names are matched without regard to case.
    EXPECT_TRUE(registry.KeyExists(root, key.Path(QStringLiteral("ALPHA\\#"))));
    EXPECT_FALSE(registry.KeyExists(root, key.Path(QStringLiteral("absent"))));
}

// Gives a key an access list of one entry: everyone may do Access, nobody
// anything more.
void SetEveryonesAccess(const TScratchKey& key, const QString& path, DWORD access)
{
    HKEY handle = nullptr;
    // Only the rights to read and replace the access list are asked for. A key's owner holds these
    // whatever the list says, which lets a second call widen a key that the first one cut down to
    // reading.
    ASSERT_EQ(::RegOpenKeyExW(key.Root(), path.toStdWString().c_str(), 0, WRITE_DAC | READ_CONTROL, &handle), ERROR_SUCCESS)
        << path.toStdString();
    EXPLICIT_ACCESSW entry {};
    entry.grfAccessPermissions = access;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // The trustee's name field is a pointer to non-const characters, so the name needs an array
    // and not a literal.
    wchar_t everyone[] = L"EVERYONE";
    entry.Trustee.ptstrName = everyone;
    PACL acl = nullptr;
    // No old list is passed in, so the new one holds this single entry. The system allocates it,
    // hence the LocalFree below.
    ASSERT_EQ(::SetEntriesInAclW(1, &entry, nullptr, &acl), DWORD(ERROR_SUCCESS));
    // The PROTECTED flag keeps the parent key's inheritable entries out, which could otherwise
    // grant more than the one entry does. The check is an EXPECT so that the list and the handle
    // are still released after a failure.
    EXPECT_EQ(::SetSecurityInfo(handle, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, acl, nullptr),
              DWORD(ERROR_SUCCESS));
    ::LocalFree(acl);
    ::RegCloseKey(handle);
}

TEST(Win32Registry, KeysThatAreOnlyReadAreOpenedForReadingOnly)
{
    TWin32RegistryBackend registry;
    TScratchKey key(rkLocalMachine);
    const TRootKey root = rkLocalMachine;
    const QString instance = key.Path(QStringLiteral("##?#USB#Vid_1234&Pid_5678#0001"));
    // Both values have to be written before the access is cut, as the levels refuse changes
    // afterwards.
    ASSERT_TRUE(registry.SetString(root, instance + QStringLiteral("\\#"), QStringLiteral("SymbolicLink"), QStringLiteral("\\\\?\\usb#x")));
    ASSERT_TRUE(registry.SetInteger(root, instance + QStringLiteral("\\#\\Control"), QStringLiteral("linked"), 1));
    // Every level readable and nothing more, as HKEY_LOCAL_MACHINE's keys are
    // for a normal user (set on each: Wine hands an inherited entry to no key
    // that exists already), deepest first.
    const QStringList levels = { instance + QStringLiteral("\\#\\Control"), instance + QStringLiteral("\\#"), instance, key.Path() };
    for (const QString& level : levels)
        SetEveryonesAccess(key, level, KEY_READ);
    HKEY probe = nullptr;
    // Probes whether the access list has any effect. If the key still opens for writing, the
    // checks below would prove nothing and are passed over.
    const LSTATUS writable = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, instance.toStdWString().c_str(), 0, KEY_READ | KEY_WRITE, &probe);
    if (probe)
        ::RegCloseKey(probe);
    if (writable != ERROR_SUCCESS) {
        // Everything discovery does still works...
        EXPECT_TRUE(registry.KeyExists(root, key.Path()));
        EXPECT_EQ(registry.SubKeyNames(root, key.Path()).size(), 1);
        EXPECT_EQ(registry.StringValue(root, instance + QStringLiteral("\\#"), QStringLiteral("SymbolicLink")), QStringLiteral("\\\\?\\usb#x"));
        EXPECT_EQ(registry.IntegerValue(root, instance + QStringLiteral("\\#\\Control"), QStringLiteral("linked")), 1u);
        EXPECT_EQ(registry.ValueKind(root, instance + QStringLiteral("\\#"), QStringLiteral("SymbolicLink")), TValueKind::vkString);
        // ...and a change is refused, with the system's reason.
        EXPECT_THROW(registry.SetString(root, instance + QStringLiteral("\\#"), QStringLiteral("SymbolicLink"), QString()),
                     ERegistryWriteFailure);
    }
    // Everyone's full access back, so the scratch key can go.
    for (auto level = levels.rbegin(); level != levels.rend(); ++level)
        SetEveryonesAccess(key, *level, KEY_ALL_ACCESS);
    if (writable == ERROR_SUCCESS)
        GTEST_SKIP() << "this registry does not enforce the key's access list (an administrator's Wine prefix)";
}

TEST(Win32Registry, ChangesCreateKeysAndDeleteValuesAndKeys)
{
    TWin32RegistryBackend registry;
    TScratchKey key(rkCurrentUser);
    const TRootKey root = rkCurrentUser;
    const QString deep = key.Path(QStringLiteral("a\\b\\c"));
    EXPECT_TRUE(registry.SetString(root, deep, QStringLiteral("x"), QStringLiteral("1")));
    // An empty name stands for the key's default value.
    EXPECT_TRUE(registry.SetString(root, deep, QString(), QStringLiteral("default")));
    EXPECT_EQ(registry.StringValue(root, deep, QString()), QStringLiteral("default"));
    EXPECT_TRUE(registry.DeleteValue(root, deep, QStringLiteral("x")));
    // Deleting what is already gone returns false and raises nothing; the same holds for the key
    // further down.
    EXPECT_FALSE(registry.DeleteValue(root, deep, QStringLiteral("x")));
    EXPECT_EQ(registry.ValueKind(root, deep, QStringLiteral("x")), TValueKind::vkNone);
    // One call takes "a" together with "b" and "c" beneath it.
    EXPECT_TRUE(registry.DeleteKey(root, key.Path(QStringLiteral("a"))));
    EXPECT_FALSE(registry.KeyExists(root, key.Path(QStringLiteral("a"))));
    EXPECT_FALSE(registry.DeleteKey(root, key.Path(QStringLiteral("a"))));
}

TEST(Win32Registry, TheToolUsesTheRegistryUnlessAFolderIsNamed)
{
    TScratchKey key(rkCurrentUser);
    const QByteArray folder = qgetenv("VORLO_FRIM_REGISTRY_DIR");
    // Stops before the first write, which would otherwise go to the user's real registry.
    ASSERT_FALSE(folder.isEmpty()) << "the tests keep their settings in a folder of their own";
    const auto backend = DefaultRegistryBackend();
    ASSERT_TRUE(backend->SetString(rkCurrentUser, key.Path(), QStringLiteral("where"), QStringLiteral("file")));
    EXPECT_FALSE(backend->Location(rkCurrentUser).isEmpty());
    // Asks the registry directly, past the backend under test, to show that the write went to the
    // folder alone.
    EXPECT_EQ(TWin32RegistryBackend().ValueKind(rkCurrentUser, key.Path(), QStringLiteral("where")),
              TValueKind::vkNone);

    // The same backend object is used on purpose: it has to follow the variable at each call, not
    // only when it is made. The variable belongs to the whole process, so it is put back below for
    // the tests that follow.
    qunsetenv("VORLO_FRIM_REGISTRY_DIR");
    EXPECT_TRUE(backend->Location(rkCurrentUser).isEmpty());
    EXPECT_EQ(backend->StringValue(rkCurrentUser, key.Path(), QStringLiteral("where")), QString());
    EXPECT_TRUE(backend->SetString(rkCurrentUser, key.Path(), QStringLiteral("where"), QStringLiteral("registry")));
    EXPECT_EQ(TWin32RegistryBackend().StringValue(rkCurrentUser, key.Path(), QStringLiteral("where")),
              QStringLiteral("registry"));
    qputenv("VORLO_FRIM_REGISTRY_DIR", folder);
    // Still "file": the write of "registry" in between left the folder's value alone.
    EXPECT_EQ(backend->StringValue(rkCurrentUser, key.Path(), QStringLiteral("where")), QStringLiteral("file"));
}

TEST(Win32Registry, PortSettingsTheMachineRefusesGoToTheUsersBranch)
{
    // A normal user's registry: the machine's branch refuses every change.
    const auto registry = std::make_shared<TWin32RegistryBackend>();
    // Wraps the real backend, so what the port stores through it can be checked through registry
    // itself.
    const auto user = std::make_shared<vorlo::test::TUserOnlyBackend>(registry);
    TScratchKey machine(rkLocalMachine);
    // The same path in both branches: the key text names the machine's.
    const QString path = machine.Path();
    const QString keyText = QStringLiteral("HKEY_LOCAL_MACHINE\\") + path;
    const QString comPort = path + QStringLiteral("\\ComPort");

    TComPort port;
    port.Port = QStringLiteral("COM21");
    port.BaudRate = TBaudRate::br57600;
    EXPECT_NO_THROW(port.StoreSettings(keyText, user));
    // Looked up without the wrapper, so it shows that nothing reached the machine's branch.
    EXPECT_FALSE(registry->KeyExists(rkLocalMachine, comPort));
    EXPECT_EQ(registry->ValueKind(rkCurrentUser, comPort, QStringLiteral("Port")), TValueKind::vkString);
    EXPECT_EQ(registry->StringValue(rkCurrentUser, comPort, QStringLiteral("BaudRate")), QStringLiteral("57600"));

    // A fresh object, so COM21 can only come from the store. The key text still names the
    // machine's branch, and loading has to find the user's copy.
    TComPort loaded;
    EXPECT_NO_THROW(loaded.LoadSettings(keyText, user));
    EXPECT_EQ(loaded.Port, QStringLiteral("COM21"));
    EXPECT_EQ(loaded.BaudRate, TBaudRate::br57600);
    // The scratch key clears only the machine's branch, so the copy in the user's branch is
    // removed by hand.
    registry->DeleteKey(rkCurrentUser, path);
}

} // namespace
