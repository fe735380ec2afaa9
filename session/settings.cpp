// Reading and writing the tool's own settings in the registry store.

#include "session/settings.h"

#include "platform/bytes.h"
#include "platform/registry.h"

namespace {

const QString kOwnKey = QStringLiteral("Software\\Marvolen\\vorloFrim");

struct TValue {
    const char* Name;
    QString TOwnSettings::*Field;
};

// In the order they are written and read.
constexpr TValue kValues[] = {
    { "ExitCommand", &TOwnSettings::ExitCommand },
    { "ShellPrompt", &TOwnSettings::ShellPrompt },
    { "SerialTimeout", &TOwnSettings::SerialTimeout },
    { "SearchFor", &TOwnSettings::SearchFor },
    { "StartingPlayer", &TOwnSettings::StartingPlayer },
    { "NamePattern", &TOwnSettings::NamePattern },
};

} // namespace

void LoadOwnSettings(const std::function<void(QString TOwnSettings::*Field, const QString& Value)>& Apply)
{
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    reg.OpenKey(kOwnKey, false);
    for (const TValue& value : kValues) {
        const QString text = vorlo::TrimControl(reg.ReadString(QString::fromLatin1(value.Name)));
        if (!text.isEmpty())
            Apply(value.Field, text);
    }
    reg.CloseKey();
}

TOwnSettings LoadOwnSettings()
{
    TOwnSettings settings;
    LoadOwnSettings([&settings](QString TOwnSettings::*Field, const QString& Value) { settings.*Field = Value; });
    return settings;
}

void SaveOwnSettings(const TOwnSettings& Settings)
{
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    reg.OpenKey(kOwnKey, true);
    for (const TValue& value : kValues)
        reg.WriteString(QString::fromLatin1(value.Name), Settings.*value.Field);
    reg.CloseKey();
}
