/*
 * Wraps another registry store and forwards each call to it. Creating a key and setting a value
 * first go through one check, which throws ERegistryWriteFailure when the change is to be refused.
 * Reads skip that check, so a test can still look at what the wrapped store holds.
 */
#pragma once
// Registry stores for tests: one that refuses what a normal user may not change.

#include "platform/registry.h"

#include <memory>

namespace vorlo::test {

// A store that refuses every change below HKEY_LOCAL_MACHINE, as Windows does
// for a normal user, and passes everything else on.
class TUserOnlyBackend : public TRegistryBackend {
public:
    explicit TUserOnlyBackend(std::shared_ptr<TRegistryBackend> store)
        : FStore(std::move(store))
    {
    }
    bool KeyExists(TRootKey root, const QString& key) override { return FStore->KeyExists(root, key); }
    bool CreateKey(TRootKey root, const QString& key) override
    {
        // The check comes before the forwarding, so a refused change leaves the wrapped store
        // untouched.
        Refuse(root, key);
        return FStore->CreateKey(root, key);
    }
    QStringList SubKeyNames(TRootKey root, const QString& key) override { return FStore->SubKeyNames(root, key); }
    TValueKind ValueKind(TRootKey root, const QString& key, const QString& name) override
    {
        return FStore->ValueKind(root, key, name);
    }
    QString StringValue(TRootKey root, const QString& key, const QString& name) override
    {
        return FStore->StringValue(root, key, name);
    }
    quint32 IntegerValue(TRootKey root, const QString& key, const QString& name) override
    {
        return FStore->IntegerValue(root, key, name);
    }
    bool SetString(TRootKey root, const QString& key, const QString& name, const QString& value) override
    {
        Refuse(root, key);
        return FStore->SetString(root, key, name, value);
    }
    bool SetInteger(TRootKey root, const QString& key, const QString& name, quint32 value) override
    {
        Refuse(root, key);
        return FStore->SetInteger(root, key, name, value);
    }
    QString Location(TRootKey root) const override { return FStore->Location(root); }

    // Refuses changes below every root key while true, not only below rkLocalMachine; a test may
    // switch it between calls.
    bool RefuseUser = false;

private:
    // Throws instead of returning false, so a false from CreateKey or a setter comes from the
    // wrapped store itself.
    void Refuse(TRootKey root, const QString& key) const
    {
        if (root == rkLocalMachine || RefuseUser)
            throw ERegistryWriteFailure(RootKeyName(root) + QLatin1Char('\\') + key + QStringLiteral(": cannot be written: Access is denied."));
    }
    // Shared, so a test may keep its own pointer to the same store and write past the refusals.
    std::shared_ptr<TRegistryBackend> FStore;
};

} // namespace vorlo::test
