// The registry on Windows: the real one, or the .reg files of
// $VORLO_FRIM_REGISTRY_DIR while that is set.

#include "platform/registry_win.h"

#include "platform/win32util.h"

#include <QtEndian>

#include <vector>

using vorlo::win32::SystemMessage;
using vorlo::win32::Wide;

namespace {

using TValueKind = TRegistryBackend::TValueKind;

// Any root other than rkLocalMachine falls to the current user. Both results are predefined
// handles, so they are passed straight to the Win32 calls and need no closing here.
HKEY RootHandle(TRootKey root)
{
    return root == rkLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// "a\\b\c\" -> "a\b\c": empty levels dropped, as the files read them.
QString CleanKey(const QString& key)
{
    // SkipEmptyParts also drops a leading backslash, which the Win32 calls do not take in a subkey
    // path. A key of only backslashes becomes empty and then stands for the root itself.
    return key.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

// Builds the key's full name for error messages. With an empty path the root name stands alone,
// without a trailing backslash.
QString KeyName(TRootKey root, const QString& key)
{
    const QString path = CleanKey(key);
    return path.isEmpty() ? RootKeyName(root) : RootKeyName(root) + QLatin1Char('\\') + path;
}

// An open key, closed on destruction.
class TKey {
public:
    TKey() = default;
    ~TKey()
    {
        // FKey is still null when nothing was opened, so a TKey may go out of scope on any path,
        // including a throw after a failed open.
        if (FKey)
            ::RegCloseKey(FKey);
    }
    // Not copyable, as two copies would close the same handle twice.
    TKey(const TKey&) = delete;
    TKey& operator=(const TKey&) = delete;

    // The error code of the open (ERROR_SUCCESS when open).
    LSTATUS Open(TRootKey root, const QString& key, REGSAM access)
    {
        // Open and Create overwrite FKey without closing what it held, so each TKey is opened
        // once.
        return ::RegOpenKeyExW(RootHandle(root), Wide(CleanKey(key)).c_str(), 0, access, &FKey);
    }
    LSTATUS Create(TRootKey root, const QString& key, REGSAM access)
    {
        // Creates the missing levels of the path as well, and opens the key if it is already
        // there. Non-volatile keys outlive a restart.
        return ::RegCreateKeyExW(RootHandle(root), Wide(CleanKey(key)).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 access, nullptr, &FKey, nullptr);
    }
    HKEY Get() const { return FKey; }

private:
    HKEY FKey = nullptr;
};

// Separates absence from failure: the readers answer these two codes with an empty or false
// result, while others, such as access denied, become exceptions.
bool Missing(LSTATUS status)
{
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

ERegistryException Unreadable(TRootKey root, const QString& key, LSTATUS status)
{
    // The registry calls return their error code instead of setting the last error, so the status
    // is passed along to get the message text.
    return ERegistryException(QStringLiteral("%1: cannot be read: %2").arg(KeyName(root, key), SystemMessage(DWORD(status))));
}

ERegistryWriteFailure Unwritable(TRootKey root, const QString& key, LSTATUS status)
{
    return ERegistryWriteFailure(
        QStringLiteral("%1: cannot be written: %2").arg(KeyName(root, key), SystemMessage(DWORD(status))));
}

struct TRawValue {
    // Check this before the other fields: if a value vanishes between two passes of ReadRaw, Data
    // already has a size but holds nothing read. An existing value can also have empty Data.
    bool Exists = false;
    DWORD Type = REG_NONE;
    std::vector<BYTE> Data;
};

// The value's type and bytes; nothing when the key or the value is absent.
TRawValue ReadRaw(TRootKey root, const QString& key, const QString& name)
{
    TRawValue value;
    TKey handle;
    // Asks for query access only, so a value can be read under a key the user may not change.
    const LSTATUS opened = handle.Open(root, key, KEY_QUERY_VALUE);
    if (Missing(opened))
        return value;
    if (opened != ERROR_SUCCESS)
        throw Unreadable(root, key, opened);
    const std::wstring valueName = Wide(name);
    // The first pass gives no buffer and learns the size, the second fetches the bytes. For 6
    // stored bytes, size goes in as 0 and comes back as 6, Data grows to 6, and the next call
    // fills it. Another pass follows if the value grew in between.
    for (;;) {
        DWORD size = DWORD(value.Data.size());
        const LSTATUS status = ::RegQueryValueExW(handle.Get(), valueName.c_str(), nullptr, &value.Type,
                                                   value.Data.empty() ? nullptr : value.Data.data(), &size);
        // The value can be absent from the start or be deleted between two passes.
        if (Missing(status))
            return value;
        // Without a buffer the call reports success along with the needed size, so success alone
        // does not mean that the bytes were copied. An empty value passes on the first round,
        // since 0 is not less than 0.
        if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && value.Data.size() < size)) {
            value.Data.resize(size);
            continue;
        }
        if (status != ERROR_SUCCESS)
            throw Unreadable(root, key, status);
        // The value may have shrunk since it was measured, so Data is cut to the bytes really
        // delivered.
        value.Data.resize(size);
        value.Exists = true;
        return value;
    }
}

TValueKind KindOf(DWORD type, std::size_t size)
{
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return TValueKind::vkString;
    case REG_DWORD:
        // A REG_DWORD may be stored with any number of bytes. Only one of exactly 4 counts as an
        // integer, which lets IntegerValue read 4 bytes without checking the size again.
        return size == sizeof(DWORD) ? TValueKind::vkInteger : TValueKind::vkOther;
    default:
        return TValueKind::vkOther;
    }
}

// Shared by SetString and SetInteger. A missing key is created on the way, and failures are
// thrown, so the result is true whenever the function returns. The size is in bytes.
bool SetRaw(TRootKey root, const QString& key, const QString& name, DWORD type, const BYTE* data, DWORD size)
{
    TKey handle;
    const LSTATUS created = handle.Create(root, key, KEY_SET_VALUE);
    if (created != ERROR_SUCCESS)
        throw Unwritable(root, key, created);
    const LSTATUS status = ::RegSetValueExW(handle.Get(), Wide(name).c_str(), 0, type, data, size);
    if (status != ERROR_SUCCESS)
        throw Unwritable(root, key, status);
    return true;
}

} // namespace

// A key that exists but may not be opened raises an exception and is not reported as absent.
bool TWin32RegistryBackend::KeyExists(TRootKey root, const QString& key)
{
    TKey handle;
    const LSTATUS status = handle.Open(root, key, KEY_READ);
    if (status == ERROR_SUCCESS)
        return true;
    if (Missing(status))
        return false;
    throw Unreadable(root, key, status);
}

// An existing key also gives true, so the result does not tell whether the key is new.
bool TWin32RegistryBackend::CreateKey(TRootKey root, const QString& key)
{
    TKey handle;
    const LSTATUS status = handle.Create(root, key, KEY_READ | KEY_WRITE);
    if (status != ERROR_SUCCESS)
        throw Unwritable(root, key, status);
    return true;
}

QStringList TWin32RegistryBackend::SubKeyNames(TRootKey root, const QString& key)
{
    TKey handle;
    // Enumerating needs the first right, RegQueryInfoKeyW the second.
    const LSTATUS opened = handle.Open(root, key, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE);
    if (Missing(opened))
        return {};
    if (opened != ERROR_SUCCESS)
        throw Unreadable(root, key, opened);
    DWORD count = 0;
    DWORD longest = 0;
    LSTATUS status = ::RegQueryInfoKeyW(handle.Get(), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS)
        throw Unreadable(root, key, status);
    QStringList names;
    // The longest length is counted in characters without the closing zero, hence one more. It is
    // also 0 for a key without subkeys, and the buffer then still has one element.
    std::vector<wchar_t> name(std::size_t(longest) + 1);
    for (DWORD index = 0;; ++index) {
        // Set anew on each pass, because the call replaces the buffer size with the length of the
        // name it found, closing zero not counted.
        DWORD length = DWORD(name.size());
        status = ::RegEnumKeyExW(handle.Get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status == ERROR_MORE_DATA) {
            // A key added since the count was taken has a longer name.
            name.resize(name.size() * 2);
            // Cancels the loop's increment so that the same subkey is tried again with the larger
            // buffer. At index 0 the unsigned value wraps around and the increment brings it back
            // to 0.
            --index;
            continue;
        }
        if (status != ERROR_SUCCESS)
            throw Unreadable(root, key, status);
        names.append(QString::fromWCharArray(name.data(), int(length)));
    }
    return names;
}

TRegistryBackend::TValueKind TWin32RegistryBackend::ValueKind(TRootKey root, const QString& key, const QString& name)
{
    const TRawValue value = ReadRaw(root, key, name);
    return value.Exists ? KindOf(value.Type, value.Data.size()) : TValueKind::vkNone;
}

// An absent value reads as an empty string, whereas IntegerValue throws for one; callers that must
// tell absent from empty ask ValueKind.
QString TWin32RegistryBackend::StringValue(TRootKey root, const QString& key, const QString& name)
{
    const TRawValue value = ReadRaw(root, key, name);
    if (!value.Exists)
        return {};
    if (KindOf(value.Type, value.Data.size()) != TValueKind::vkString)
        throw ERegistryInvalidDataType(name);
    // Stored strings need not end in a zero; the first zero ends one.
    QString text = QString::fromWCharArray(reinterpret_cast<const wchar_t*>(value.Data.data()),
                                           int(value.Data.size() / sizeof(wchar_t)));
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0)
        text.truncate(zero);
    return text;
}

quint32 TWin32RegistryBackend::IntegerValue(TRootKey root, const QString& key, const QString& name)
{
    const TRawValue value = ReadRaw(root, key, name);
    if (!value.Exists)
        throw ERegistryGetFailure(name);
    if (KindOf(value.Type, value.Data.size()) != TValueKind::vkInteger)
        throw ERegistryInvalidDataType(name);
    // The bytes are read as little-endian, the order in which REG_DWORD is stored.
    return qFromLittleEndian<quint32>(value.Data.data());
}

bool TWin32RegistryBackend::SetString(TRootKey root, const QString& key, const QString& name, const QString& value)
{
    const std::wstring text = Wide(value);
    // The size covers the closing zero and is in bytes: "COM3" gives (4 + 1) * 2 = 10.
    return SetRaw(root, key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  DWORD((text.size() + 1) * sizeof(wchar_t)));
}

bool TWin32RegistryBackend::SetInteger(TRootKey root, const QString& key, const QString& name, quint32 value)
{
    const DWORD number = value;
    return SetRaw(root, key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

// Unlike the setters this never throws for a failed call: an absent key, an absent value and a
// denied access all give false.
bool TWin32RegistryBackend::DeleteValue(TRootKey root, const QString& key, const QString& name)
{
    TKey handle;
    if (handle.Open(root, key, KEY_SET_VALUE) != ERROR_SUCCESS)
        return false;
    return ::RegDeleteValueW(handle.Get(), Wide(name).c_str()) == ERROR_SUCCESS;
}

bool TWin32RegistryBackend::DeleteKey(TRootKey root, const QString& key)
{
    const QString path = CleanKey(key);
    // An empty path would aim the tree deletion at the root itself, so it is refused first.
    if (path.isEmpty())
        return false;
    // With a subkey named, RegDeleteTreeW removes that key itself as well.
    return ::RegDeleteTreeW(RootHandle(root), Wide(path).c_str()) == ERROR_SUCCESS;
}

namespace {

// The registry, or the .reg files while $VORLO_FRIM_REGISTRY_DIR names a
// folder (a portable set of settings; the tests' throwaway ones), decided at
// every call.
class TDefaultBackend final : public TRegistryBackend {
public:
    bool KeyExists(TRootKey root, const QString& key) override { return Current().KeyExists(root, key); }
    bool CreateKey(TRootKey root, const QString& key) override { return Current().CreateKey(root, key); }
    QStringList SubKeyNames(TRootKey root, const QString& key) override { return Current().SubKeyNames(root, key); }
    TValueKind ValueKind(TRootKey root, const QString& key, const QString& name) override
    {
        return Current().ValueKind(root, key, name);
    }
    QString StringValue(TRootKey root, const QString& key, const QString& name) override
    {
        return Current().StringValue(root, key, name);
    }
    quint32 IntegerValue(TRootKey root, const QString& key, const QString& name) override
    {
        return Current().IntegerValue(root, key, name);
    }
    bool SetString(TRootKey root, const QString& key, const QString& name, const QString& value) override
    {
        return Current().SetString(root, key, name, value);
    }
    bool SetInteger(TRootKey root, const QString& key, const QString& name, quint32 value) override
    {
        return Current().SetInteger(root, key, name, value);
    }
    bool DeleteValue(TRootKey root, const QString& key, const QString& name) override
    {
        return Current().DeleteValue(root, key, name);
    }
    bool DeleteKey(TRootKey root, const QString& key) override { return Current().DeleteKey(root, key); }
    QString Location(TRootKey root) const override
    {
        // Being const, this cannot go through Current() and asks UseFiles() itself. The real
        // registry has no folder to show, hence the empty text.
        return UseFiles() ? FFiles.Location(root) : QString();
    }

private:
    // A variable that is set but empty counts as unset, so the registry is used.
    static bool UseFiles() { return !qEnvironmentVariableIsEmpty("VORLO_FRIM_REGISTRY_DIR"); }
    TRegistryBackend& Current()
    {
        if (UseFiles())
            return FFiles;
        return FRegistry;
    }

    // Both backends exist for the object's whole life, so switching between them needs no setup.
    // If the variable changes between two calls, the second goes to the other store.
    TRegistryFileBackend FFiles;
    TWin32RegistryBackend FRegistry;
};

} // namespace

std::shared_ptr<TRegistryBackend> DefaultRegistryBackend()
{
    // Created on the first call and then shared by all callers.
    static const auto backend = std::make_shared<TDefaultBackend>();
    return backend;
}
