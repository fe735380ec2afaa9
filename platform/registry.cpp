/*
 * Stores registry keys and values in one .reg text file per root and gives callers an object that
 * opens a key and works on its values. A call on that object passes its root and current path to
 * the backend, which normalises the path and loads the whole file afresh. Reads take no lock and
 * search the loaded copy. Changes share one locked load, edit and replace sequence, and they write
 * only when the text really changed. Write failures have an exception type of their own, so the
 * upper layer can turn them into a result or a reason while an unreadable file still reaches the
 * caller.
 */
#include "platform/registry.h"

#include "platform/regfile.h"
#include "platform/storefiles.h"

#include <QDir>
#include <QFile>

#include <chrono>

namespace {

using TValueKind = TRegistryBackend::TValueKind;

// How long a change waits for another program's read-modify-write to finish.
constexpr auto LockTimeout = std::chrono::seconds(10);

} // namespace

// The result names the .reg file, its lock file and the root handed to the parser, so changing a
// string here would leave existing files unfound.
QString RootKeyName(TRootKey root)
{
    return root == TRootKey::HKEY_LOCAL_MACHINE ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                                 : QStringLiteral("HKEY_CURRENT_USER");
}

// toStdString() stores the text as UTF-8; code that takes what() back into a QString must use
// fromUtf8, or a path with accented letters is garbled.
ERegistryException::ERegistryException(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

ERegistryInvalidDataType::ERegistryInvalidDataType(const QString& name)
    : ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name))
{
}

ERegistryGetFailure::ERegistryGetFailure(const QString& name)
    : ERegistryException(QStringLiteral("Failed to get data for '%1'").arg(name))
{
}

// The store's own reason, when it has one, stands on a line below.
ERegistrySetFailure::ERegistrySetFailure(const QString& name, const QString& reason)
    : ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(name)
                         + (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason))
{
}

QString RegistryFolder()
{
    // Used exactly as given, with no subfolder added, whereas the two fallbacks below append
    // "vorlo-frim". Set but empty counts as not set.
    const QString own = qEnvironmentVariable("VORLO_FRIM_REGISTRY_DIR");
    if (!own.isEmpty())
        return own;
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and to be ignored.
    if (!config.isEmpty() && QDir::isAbsolutePath(config))
        return config + QStringLiteral("/vorlo-frim");
    return HomeFolder() + QStringLiteral("/.config/vorlo-frim");
}

// ---- TRegistryFileBackend ----

namespace {

TRegFile LoadFile(const QString& path, TRootKey root)
{
    QFile file(path);
    // No file yet means an empty root, so reads find nothing and the first write starts from a
    // blank TRegFile.
    if (!file.exists())
        return TRegFile(RootKeyName(root));
    if (!file.open(QIODevice::ReadOnly))
        throw ERegistryException(QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString()));
    const QByteArray content = file.readAll();
    // readAll() has no way to report an error in its result. Without this check a half-read file
    // could be parsed as a shorter one, and the next change would write that back and lose the
    // rest.
    if (file.error() != QFileDevice::NoError)
        throw ERegistryException(QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString()));
    TRegParseResult parsed = ParseRegFile(content, RootKeyName(root));
    // Stopping here also protects the file: a change loads before it writes, so text that does not
    // parse is never replaced. The three-argument arg() fills all places in one pass, so a "%2"
    // inside the path stays as it is.
    if (!parsed.Ok)
        throw ERegistryException(QStringLiteral("%1, line %2: %3").arg(path, QString::number(parsed.ErrorLine), parsed.Error));
    // A member of a local is not moved implicitly; without std::move all sections would be copied.
    return std::move(parsed.File);
}

// Only chChanged leads to a write. The other two differ in what the caller gets: chUnchanged is
// success (the value already stood there), chFailed is false (nothing to delete).
enum class TChange { chFailed, chUnchanged, chChanged };

// The read-modify-write of every change, under the root's lock.
template <typename F>
bool ModifyFile(const TRegistryFileBackend& backend, TRootKey root, F change)
{
    const QString folder = backend.Folder();
    // mkpath() also succeeds when the folder exists already. It must come before the lock, whose
    // file lies in this folder.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw ERegistryWriteFailure(QStringLiteral("%1: the settings folder cannot be created").arg(folder));
    // The lock is a separate file because the .reg file itself is replaced: a lock on it would
    // stay with the old file while another program locks the new one. Each root has its own, so
    // changes to one do not wait for the other.
    const QString lockPath = folder + QLatin1Char('/') + RootKeyName(root) + QStringLiteral(".reg.lock");
    const TFileLock lock(lockPath, LockTimeout);
    if (!lock.Locked())
        throw ERegistryWriteFailure(QStringLiteral("%1: cannot be locked: %2").arg(lockPath, lock.ErrorText()));
    const QString path = backend.FilePath(root);
    // Loaded only once the lock is held. Read earlier, the copy could miss a change another
    // program made meanwhile, and the write below would undo it.
    TRegFile file = LoadFile(path, root);
    switch (change(file)) {
    case TChange::chFailed:
        return false;
    case TChange::chUnchanged:
        return true;
    case TChange::chChanged:
        break;
    }
    // Still under the lock, which lasts until the function returns. The result is an error text,
    // empty on success.
    const QString failure = ReplaceFileContent(path, FormatRegFile(file));
    if (!failure.isEmpty())
        throw ERegistryWriteFailure(failure);
    return true;
}

} // namespace

TRegistryFileBackend::TRegistryFileBackend(QString folder)
    : FFolder(std::move(folder))
{
}

QString TRegistryFileBackend::Folder() const
{
    return FFolder.isEmpty() ? RegistryFolder() : FFolder;
}

QString TRegistryFileBackend::FilePath(TRootKey root) const
{
    return Folder() + QLatin1Char('/') + RootKeyName(root) + QStringLiteral(".reg");
}

bool TRegistryFileBackend::KeyExists(TRootKey root, const QString& key)
{
    bool ok = false;
    const QString path = NormalizeRegPath(key, &ok);
    return ok && LoadFile(FilePath(root), root).KeyExists(path);
}

bool TRegistryFileBackend::CreateKey(TRootKey root, const QString& key)
{
    bool ok = false;
    const QString path = NormalizeRegPath(key, &ok);
    if (!ok)
        return false;
    return ModifyFile(*this, root, [&path](TRegFile& file) {
        return file.CreateKey(path) ? TChange::chChanged : TChange::chUnchanged;
    });
}

QStringList TRegistryFileBackend::SubKeyNames(TRootKey root, const QString& key)
{
    bool ok = false;
    const QString path = NormalizeRegPath(key, &ok);
    return ok ? LoadFile(FilePath(root), root).SubKeyNames(path) : QStringList();
}

TRegistryBackend::TValueKind TRegistryFileBackend::ValueKind(TRootKey root, const QString& key, const QString& name)
{
    bool ok = false;
    const QString path = NormalizeRegPath(key, &ok);
    if (!ok)
        return TValueKind::vkNone;
    // FindValue returns a pointer into this object, so it needs a named local that outlives the
    // use of the entry.
    const TRegFile file = LoadFile(FilePath(root), root);
    const TRegFileEntry* value = file.FindValue(path, name);
    return value ? value->Kind : TValueKind::vkNone;
}

QString TRegistryFileBackend::StringValue(TRootKey root, const QString& key, const QString& name)
{
    bool ok = false;
    const QString path = NormalizeRegPath(key, &ok);
    if (!ok)
        return {};
    const TRegFile file = LoadFile(FilePath(root), root);
    const TRegFileEntry* value = file.FindValue(path, name);
    if (!value)
        return {};
    if (value->Kind != TValueKind::vkString)
        throw ERegistryInvalidDataType(name);
    return value->Text;
}

quint32 TRegistryFileBackend::IntegerValue(TRootKey root, const QString& key, const QString& name)
{
    bool ok = false;
    const QString path = NormalizeRegPath(key, &ok);
    if (!ok)
        throw ERegistryGetFailure(name);
    const TRegFile file = LoadFile(FilePath(root), root);
    const TRegFileEntry* value = file.FindValue(path, name);
    if (!value)
        throw ERegistryGetFailure(name);
    if (value->Kind != TValueKind::vkInteger)
        throw ERegistryInvalidDataType(name);
    return value->Number;
}

bool TRegistryFileBackend::SetString(TRootKey root, const QString& key, const QString& name, const QString& value)
{
    bool ok = false;
    const QString path = NormalizeRegPath(key, &ok);
    if (!ok || !IsValidRegValueName(name))
        return false;
    // Built before the lock is taken, which keeps the locked stretch short.
    const TRegFileEntry entry = MakeRegStringValue(name, value);
    return ModifyFile(*this, root, [&](TRegFile& file) {
        return file.SetValue(path, entry) ? TChange::chChanged : TChange::chUnchanged;
    });
}

bool TRegistryFileBackend::SetInteger(TRootKey root, const QString& key, const QString& name, quint32 value)
{
    bool ok = false;
    const QString path = NormalizeRegPath(key, &ok);
    if (!ok || !IsValidRegValueName(name))
        return false;
    const TRegFileEntry entry = MakeRegIntegerValue(name, value);
    return ModifyFile(*this, root, [&](TRegFile& file) {
        return file.SetValue(path, entry) ? TChange::chChanged : TChange::chUnchanged;
    });
}

bool TRegistryFileBackend::DeleteValue(TRootKey root, const QString& key, const QString& name)
{
    bool ok = false;
    const QString path = NormalizeRegPath(key, &ok);
    // Without a file there is nothing to delete; returning early avoids creating the folder and a
    // lock file just to find that out.
    if (!ok || !QFile::exists(FilePath(root)))
        return false;
    return ModifyFile(*this, root, [&](TRegFile& file) {
        return file.DeleteValue(path, name) ? TChange::chChanged : TChange::chFailed;
    });
}

bool TRegistryFileBackend::DeleteKey(TRootKey root, const QString& key)
{
    bool ok = false;
    const QString path = NormalizeRegPath(key, &ok);
    // An empty path is the root itself: a key of "\" normalises to "", and going on would aim the
    // deletion at everything in the file.
    if (!ok || path.isEmpty() || !QFile::exists(FilePath(root)))
        return false;
    return ModifyFile(*this, root, [&](TRegFile& file) {
        return file.DeleteKey(path) ? TChange::chChanged : TChange::chFailed;
    });
}

// ---- TRegistry ----

TRegistry::TRegistry(TRootKey root, std::shared_ptr<TRegistryBackend> backend)
    : FRoot(root)
    , FBackend(std::move(backend))
{
}

// With CanCreate an existing key also succeeds, since the backend reports an unchanged file as
// true. The reason of an earlier failure is dropped first, so FOpenFailure always belongs to the
// latest open.
bool TRegistry::OpenKey(const QString& Key, bool CanCreate)
{
    const QString path = NormalizeRegPath(Key);
    bool ok = false;
    FOpenFailure.clear();
    try {
        ok = CanCreate ? FBackend->CreateKey(FRoot, path) : FBackend->KeyExists(FRoot, path);
    } catch (const ERegistryWriteFailure& e) {
        // Kept for the error of the first write that needs the key; a file
        // that cannot be read is an error of the open itself.
        FOpenFailure = QString::fromUtf8(e.what());
    }
    // A failed open leaves the key that was open before, as the Windows registry class does.
    if (!ok)
        return false;
    FCurrentPath = path;
    // A flag of its own is needed because an empty FCurrentPath is valid: it is the root.
    FOpen = true;
    FReadOnly = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& Key)
{
    if (!OpenKey(Key, false))
        return false;
    // Must follow OpenKey, which resets the flag to false on success. When the open fails, the key
    // opened before keeps its own mode.
    FReadOnly = true;
    return true;
}

// FOpenFailure is left alone, so a write after closing can still report why the last open failed.
void TRegistry::CloseKey()
{
    FCurrentPath.clear();
    FOpen = false;
    FReadOnly = false;
}

// Looks from the root, not from the open key.
bool TRegistry::KeyExists(const QString& Key)
{
    return FBackend->KeyExists(FRoot, NormalizeRegPath(Key));
}

QStringList TRegistry::GetKeyNames()
{
    return FOpen ? FBackend->SubKeyNames(FRoot, FCurrentPath) : QStringList();
}

bool TRegistry::ValueExists(const QString& Name)
{
    return FOpen && FBackend->ValueKind(FRoot, FCurrentPath, Name) != TRegistryBackend::TValueKind::vkNone;
}

QString TRegistry::ReadString(const QString& Name)
{
    return FOpen ? FBackend->StringValue(FRoot, FCurrentPath, Name) : QString();
}

qint32 TRegistry::ReadInteger(const QString& Name)
{
    if (!FOpen)
        throw ERegistryGetFailure(Name);
    // The file holds unsigned numbers, so the bits are reinterpreted: dword:ffffffff reads as -1,
    // and WriteInteger turns -1 back into ffffffff.
    return qint32(FBackend->IntegerValue(FRoot, FCurrentPath, Name));
}

void TRegistry::WriteString(const QString& Name, const QString& Value)
{
    Write(Name, [&] { return FBackend->SetString(FRoot, FCurrentPath, Name, Value); });
}

void TRegistry::WriteInteger(const QString& Name, qint32 Value)
{
    Write(Name, [&] { return FBackend->SetInteger(FRoot, FCurrentPath, Name, quint32(Value)); });
}

// Ends in an exception unless Set returned true. No open key, a read-only key and a refused name
// all arrive here as "not written"; a reason is added only when the store gave one. An
// ERegistryException of another kind, such as a file that does not parse, passes through
// unchanged.
void TRegistry::Write(const QString& Name, const std::function<bool()>& Set)
{
    // No key open: the reason its open failed, if the store gave one.
    QString reason = FOpen ? QString() : FOpenFailure;
    bool written = false;
    if (FOpen && !FReadOnly) {
        try {
            written = Set();
        } catch (const ERegistryWriteFailure& e) {
            reason = QString::fromUtf8(e.what());
        }
    }
    if (!written)
        throw ERegistrySetFailure(Name, reason);
}

// False covers nothing removed, no writable key open and a failed write alike; a file that cannot
// be read still raises.
bool TRegistry::DeleteValue(const QString& Name)
{
    try {
        return FOpen && !FReadOnly && FBackend->DeleteValue(FRoot, FCurrentPath, Name);
    } catch (const ERegistryWriteFailure&) {
        return false;
    }
}

// Works from the root whether or not a key is open, and ignores read-only mode. If the open key is
// among those removed it stays open here, and a later write creates it again.
bool TRegistry::DeleteKey(const QString& Key)
{
    try {
        return FBackend->DeleteKey(FRoot, NormalizeRegPath(Key));
    } catch (const ERegistryWriteFailure&) {
        return false;
    }
}
