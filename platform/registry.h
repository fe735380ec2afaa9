#pragma once
// The registry: two roots, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, their
// keys and values, behind TRegistryBackend.
//
// On Windows it is the real registry (registry_win.cpp). On Linux, and on
// Windows when $VORLO_FRIM_REGISTRY_DIR names a folder, each root is a text
// file in the .reg export format ("Windows Registry Editor Version 5.00")
// inside RegistryFolder(): HKEY_CURRENT_USER.reg and HKEY_LOCAL_MACHINE.reg.
// Other programs write these files too (the simulator registers its USB
// device, a user may edit them), so every write re-reads the file, changes
// only its own value and replaces the file atomically.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

// <windows.h> makes HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE macros; this
// header keeps the roots' names whether it comes before or after, and Windows
// code names the roots rkCurrentUser and rkLocalMachine.
#pragma push_macro("HKEY_CURRENT_USER")
#pragma push_macro("HKEY_LOCAL_MACHINE")
#undef HKEY_CURRENT_USER
#undef HKEY_LOCAL_MACHINE

enum class TRootKey { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };
inline constexpr TRootKey rkCurrentUser = TRootKey::HKEY_CURRENT_USER;
inline constexpr TRootKey rkLocalMachine = TRootKey::HKEY_LOCAL_MACHINE;

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE": the name in the file's [key] lines and of the file itself.
QString RootKeyName(TRootKey root);

// The registry's errors. The texts are the ones a user sees in the error box.
// The base class alone is a store that cannot be read: a file that cannot be
// opened or parsed (its name and line), a registry call that failed.
class ERegistryException : public std::runtime_error {
public:
    explicit ERegistryException(const QString& message);
};

// "Invalid data type for '%s'": the value has another type than the one read.
class ERegistryInvalidDataType : public ERegistryException {
public:
    explicit ERegistryInvalidDataType(const QString& name);
};

// "Failed to get data for '%s'": an integer value that is absent.
class ERegistryGetFailure : public ERegistryException {
public:
    explicit ERegistryGetFailure(const QString& name);
};

// "Failed to set data for '%s'", with the store's own reason on a line below
// when it gave one: a value that could not be written.
class ERegistrySetFailure : public ERegistryException {
public:
    ERegistrySetFailure(const QString& name, const QString& reason);
};

// A change the store could not make: the folder, the lock or the file could
// not be written, or the registry refused it (the text names which and why).
class ERegistryWriteFailure : public ERegistryException {
public:
    using ERegistryException::ERegistryException;
};

// Where a root's values live: the .reg files, or the Windows registry.
class TRegistryBackend {
public:
    enum class TValueKind { vkNone, vkString, vkInteger, vkOther };

    virtual ~TRegistryBackend() = default;
    // Key paths are relative to the root, levels separated by "\"; names compare
    // without regard to case.
    virtual bool KeyExists(TRootKey root, const QString& key) = 0;
    // Returns false for a key path the store cannot hold; raises as the
    // setters do when the file cannot be read or written.
    virtual bool CreateKey(TRootKey root, const QString& key) = 0;
    // Immediate subkey names in the store's enumeration order (the files:
    // alphabetical ignoring case).
    virtual QStringList SubKeyNames(TRootKey root, const QString& key) = 0;
    // The empty name is the key's default value.
    virtual TValueKind ValueKind(TRootKey root, const QString& key, const QString& name) = 0;
    // An absent value (or key) reads as empty; a value of another kind raises
    // ERegistryException("Invalid data type for 'name'").
    virtual QString StringValue(TRootKey root, const QString& key, const QString& name) = 0;
    // An absent value (or key) raises "Failed to get data for 'name'", another
    // kind "Invalid data type for 'name'".
    virtual quint32 IntegerValue(TRootKey root, const QString& key, const QString& name) = 0;
    // Return false for a name or key the store cannot hold; a file that
    // cannot be read raises its ERegistryException, a change that cannot be
    // written its ERegistryWriteFailure. A missing key is created.
    virtual bool SetString(TRootKey root, const QString& key, const QString& name, const QString& value) = 0;
    virtual bool SetInteger(TRootKey root, const QString& key, const QString& name, quint32 value) = 0;
    // Return whether something was removed (a program unregistering its device, say).
    virtual bool DeleteValue(TRootKey, const QString&, const QString&) { return false; }
    // Removes the key with everything below it.
    virtual bool DeleteKey(TRootKey, const QString&) { return false; }
    // The file that holds the root, for a message; empty when the store is no file.
    virtual QString Location(TRootKey) const { return {}; }
};

// The .reg files HKEY_CURRENT_USER.reg and HKEY_LOCAL_MACHINE.reg of one folder.
// Nothing is kept between calls: every call reads the file again. A change
// takes the lock file "<root>.reg.lock" (flock), re-reads the file, applies
// itself and replaces the file atomically, so two programs sharing the folder
// keep each other's changes. A file that cannot be read or parsed raises
// ERegistryException naming the file (and line) and is never written over.
class TRegistryFileBackend : public TRegistryBackend {
public:
    // An empty folder means RegistryFolder(), looked up at each call.
    explicit TRegistryFileBackend(QString folder = {});

    QString Folder() const;
    QString FilePath(TRootKey root) const;

    bool KeyExists(TRootKey root, const QString& key) override;
    bool CreateKey(TRootKey root, const QString& key) override;
    QStringList SubKeyNames(TRootKey root, const QString& key) override;
    TValueKind ValueKind(TRootKey root, const QString& key, const QString& name) override;
    QString StringValue(TRootKey root, const QString& key, const QString& name) override;
    quint32 IntegerValue(TRootKey root, const QString& key, const QString& name) override;
    bool SetString(TRootKey root, const QString& key, const QString& name, const QString& value) override;
    bool SetInteger(TRootKey root, const QString& key, const QString& name, quint32 value) override;
    bool DeleteValue(TRootKey root, const QString& key, const QString& name) override;
    bool DeleteKey(TRootKey root, const QString& key) override;
    QString Location(TRootKey root) const override { return FilePath(root); }

private:
    QString FFolder;
};

// The folder of the .reg files: $VORLO_FRIM_REGISTRY_DIR, else
// $XDG_CONFIG_HOME/vorlo-frim, else ~/.config/vorlo-frim.
QString RegistryFolder();

// The backend every TRegistry uses unless given another: on Linux the .reg
// files in RegistryFolder(); on Windows the registry, or those files while
// $VORLO_FRIM_REGISTRY_DIR is set. Looked up again at each access, so a test
// can change the folder.
std::shared_ptr<TRegistryBackend> DefaultRegistryBackend();

// Registry access object: open a key below a root, read and write its values,
// close it. Mirrors the calls the tool makes; nothing is cached between calls.
class TRegistry {
public:
    explicit TRegistry(TRootKey root = TRootKey::HKEY_CURRENT_USER,
                       std::shared_ptr<TRegistryBackend> backend = DefaultRegistryBackend());

    TRootKey RootKey() const { return FRoot; }
    void SetRootKey(TRootKey root) { CloseKey(); FRoot = root; }

    // Opens "a\b\c" below the root (a leading "\" is ignored); creates it when
    // CanCreate is true. Returns whether the key is open.
    bool OpenKey(const QString& Key, bool CanCreate);
    bool OpenKeyReadOnly(const QString& Key);
    void CloseKey();
    bool KeyExists(const QString& Key);
    QString CurrentPath() const { return FCurrentPath; }
    bool HasCurrentKey() const { return FOpen; }

    // Subkeys of the open key, in the registry's enumeration order.
    QStringList GetKeyNames();
    bool ValueExists(const QString& Name);

    // An absent value, or no open key, reads as empty; a value of another type
    // raises "Invalid data type for 'Name'".
    QString ReadString(const QString& Name);
    // An absent value raises "Failed to get data for 'Name'", another type
    // "Invalid data type for 'Name'".
    qint32 ReadInteger(const QString& Name);
    // A write that cannot be done raises "Failed to set data for 'Name'".
    void WriteString(const QString& Name, const QString& Value);
    void WriteInteger(const QString& Name, qint32 Value);
    bool DeleteValue(const QString& Name);
    // Removes a key below the root with all its subkeys.
    bool DeleteKey(const QString& Key);

private:
    // Raises ERegistrySetFailure when Set fails, with the store's own reason
    // (a file that cannot be read or written, with its line) below.
    void Write(const QString& Name, const std::function<bool()>& Set);

    TRootKey FRoot;
    std::shared_ptr<TRegistryBackend> FBackend;
    QString FCurrentPath;
    bool FOpen = false;
    bool FReadOnly = false;
    QString FOpenFailure; // why the last OpenKey failed, when the store said
};

#pragma pop_macro("HKEY_LOCAL_MACHINE")
#pragma pop_macro("HKEY_CURRENT_USER")
