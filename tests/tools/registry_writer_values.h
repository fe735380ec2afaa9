#pragma once
// The settings the crash test's writer rewrites over and over: each value has
// an old and a new state, and a file read after a kill must hold one of the
// two for every value. Strings with line breaks take the multi-line hex(1)
// form, so a torn write would show as a broken continuation.

#include "platform/registry.h"

#include <QString>

#include <vector>

namespace vorlo::test {

struct TCrashValue {
    TRootKey Root;
    QString Key;
    QString Name;
    bool IsString;
    QString OldText;
    QString NewText;
    qint32 OldNumber;
    qint32 NewNumber;
};

inline std::vector<TCrashValue> CrashValues()
{
    const QString own = QStringLiteral("Software\\Marvolen\\vorloFrim\\CrashTest");
    const QString window = own + QStringLiteral("\\Window");
    const QString device = QStringLiteral("Software\\Marvolen\\vorloUSB\\CrashTest");
    const auto text = [](TRootKey root, const QString& key, const char* name, const QString& oldText, const QString& newText) {
        return TCrashValue { root, key, QString::fromLatin1(name), true, oldText, newText, 0, 0 };
    };
    const auto number = [](TRootKey root, const QString& key, const char* name, qint32 oldNumber, qint32 newNumber) {
        return TCrashValue { root, key, QString::fromLatin1(name), false, {}, {}, oldNumber, newNumber };
    };
    constexpr TRootKey user = TRootKey::HKEY_CURRENT_USER;
    return {
        text(user, own, "ComPort", QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/pts/17 \"quoted\" \\ back")),
        number(user, own, "Baud", 115200, 9600),
        text(user, own, "Notes", QStringLiteral("first line\r\nsecond line\r\n") + QString(120, QLatin1Char('n')),
             QStringLiteral("one line")),
        number(user, window, "Left", 10, -20),
        text(user, window, "Caption", QString(400, QLatin1Char('o')), QStringLiteral("Gr\u00fc\u00dfe \u2013 \u2713")),
        text(TRootKey::HKEY_LOCAL_MACHINE, device, "DeviceFile", QStringLiteral("/tmp/usb-a"), QStringLiteral("/tmp/usb-b")),
    };
}

} // namespace vorlo::test
