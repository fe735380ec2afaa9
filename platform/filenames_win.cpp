/*
 * Makes a proposed name acceptable to Windows in a fixed order, characters first, then the end of
 * the name, then the device check on what is left, because each step can expose work for the next.
 */
#include "platform/filenames.h"

#include "platform/localfile.h"

#include <QStringView>

namespace vorlo {

namespace {

// The names Windows keeps for devices, in any case, also with an extension.
bool IsDeviceName(QStringView base)
{
    static const QStringView plain[] = { u"CON", u"PRN", u"AUX", u"NUL" };
    for (const QStringView name : plain) {
        if (base.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    if (base.size() == 4 && base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9')) {
        const QStringView prefix = base.left(3);
        return prefix.compare(u"COM", Qt::CaseInsensitive) == 0 || prefix.compare(u"LPT", Qt::CaseInsensitive) == 0;
    }
    return false;
}

} // namespace

QString PlatformFileName(const QString& Name)
{
    static const QStringView refused = u"<>:\"/\\|?*";
    QString name;
    name.reserve(Name.size());
    for (const QChar c : Name) {
        if (c.unicode() < 32)
            continue;
        name.append(refused.contains(c) ? QLatin1Char('_') : c);
    }
    // Runs after the control characters are gone, so one behind the last dot cannot hide it. A
    // name of dots and blanks alone ends up empty.
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    // "CON", "con.txt" and "CON .txt" all name the device.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    QStringView base = QStringView(name).left(dot < 0 ? name.size() : dot);
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    // "CON .txt" has the base "CON", so "_" goes in at index 3 and gives "CON_ .txt".
    if (IsDeviceName(base))
        name.insert(base.size(), QLatin1Char('_'));
    return name;
}

qsizetype FileNameLength(const QString& Name)
{
    return Name.size();
}

QString RenameReplacing(const QString& From, const QString& To)
{
    return RenameLocalFile(From, To).Reason;
}

} // namespace vorlo
