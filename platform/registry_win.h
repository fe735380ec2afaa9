#pragma once
// The Windows registry behind TRegistryBackend (Windows only).

#include "platform/registry.h"

// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE through the Win32 calls. A key is
// opened with the access its call needs and closed again: reads and
// enumerations ask for reading only, so keys a user may not change (the
// device classes, the machine's port settings) can still be read; only
// changes ask for write access. Strings are REG_SZ (REG_EXPAND_SZ reads as a
// string, unexpanded), integers REG_DWORD; any other type reads as vkOther.
// Subkeys come in the order the registry enumerates them.
class TWin32RegistryBackend : public TRegistryBackend {
public:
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
};
