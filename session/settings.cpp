// Reading and writing the tool's own settings in the registry store.

#include "session/settings.h"

#include "platform/bytes.h"
#include "platform/registry.h"

namespace {

const QString kOwnKey = QStringLiteral("Software\\Marvolen\\vorloFrim");

// Ties a value's name in the store to the member that holds it, so loading and saving walk the
// same table and cannot disagree on a name.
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
        // Empty text is not handed on, so a setting saved as empty comes back as its default: a
        // SerialTimeout stored as "" loads as "30".
        if (!text.isEmpty())
            Apply(value.Field, text);
    }
    reg.CloseKey();
}

TOwnSettings LoadOwnSettings()
{
    TOwnSettings settings;
    // Settings starts with the struct's defaults, and only members with a stored, non-empty value
    // are overwritten.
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

namespace {

// The order is x, y, width, height; loading and saving both index their place array by it, so all
// three must change together.
const char* const kPlaceValues[] = { "WindowLeft", "WindowTop", "WindowWidth", "WindowHeight" };

} // namespace

TWindowSettings LoadWindowSettings()
{
    TWindowSettings settings;
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    reg.OpenKey(kOwnKey, false);
    int place[4] = {};
    bool whole = true;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        place[i] = vorlo::TrimControl(reg.ReadString(QString::fromLatin1(kPlaceValues[i]))).toInt(&ok);
        // One missing or non-numeric value is enough to discard the whole place, because toInt
        // fails on empty text too.
        whole = whole && ok;
    }
    // Only the size must be positive; left and top may be negative, as on a screen left of the
    // main one. So -1200, 40, 800, 600 is kept, while a width of 0 leaves Place unset.
    if (whole && place[2] > 0 && place[3] > 0)
        settings.Place = QRect(place[0], place[1], place[2], place[3]);
    // Just "1" means maximized; a missing value or other text reads as false.
    settings.Maximized = vorlo::TrimControl(reg.ReadString(QStringLiteral("WindowMaximized"))) == QLatin1String("1");
    settings.LastFolder = vorlo::TrimControl(reg.ReadString(QStringLiteral("LastFolder")));
    reg.CloseKey();
    return settings;
}

void SaveWindowSettings(const TWindowSettings& Settings)
{
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    reg.OpenKey(kOwnKey, true);
    // Without a Place the four stored numbers are not touched, so the one saved earlier is still
    // there at the next load.
    if (Settings.Place) {
        const int place[4] = { Settings.Place->x(), Settings.Place->y(), Settings.Place->width(), Settings.Place->height() };
        for (int i = 0; i < 4; ++i)
            reg.WriteString(QString::fromLatin1(kPlaceValues[i]), QString::number(place[i]));
    }
    reg.WriteString(QStringLiteral("WindowMaximized"), Settings.Maximized ? QStringLiteral("1") : QStringLiteral("0"));
    reg.WriteString(QStringLiteral("LastFolder"), Settings.LastFolder);
    reg.CloseKey();
}
