/*
 * Converts between Qt strings and what wide Win32 calls take or return: error codes become text,
 * and paths get the prefix that suits their kind.
 */
#include "platform/win32util.h"

#include <QDir>

namespace vorlo::win32 {

QString SystemMessage(DWORD Error)
{
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, Error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = length > 0 ? QString::fromWCharArray(buffer, int(length)).trimmed()
                              : QStringLiteral("error %1").arg(Error);
    // The system allocated this buffer, so it is freed here, after its text has been copied.
    if (buffer)
        ::LocalFree(buffer);
    return text;
}

std::wstring Wide(const QString& Text)
{
    return Text.toStdWString();
}

std::wstring LongPath(const QString& Path)
{
    QString native = QDir::toNativeSeparators(Path);
    // Tested first, because these prefixes also begin with the two backslashes of a network path.
    if (native.startsWith(QLatin1String("\\\\?\\")) || native.startsWith(QLatin1String("\\\\.\\")))
        return native.toStdWString();
    if (native.startsWith(QLatin1String("\\\\")))
        return (QStringLiteral("\\\\?\\UNC\\") + native.mid(2)).toStdWString();
    // The prefix turns off the system's own path clean-up, so "C:/a/../b" is resolved first,
    // giving "\\?\C:\b".
    if (native.size() >= 3 && native.at(1) == QLatin1Char(':') && native.at(2) == QLatin1Char('\\'))
        return (QStringLiteral("\\\\?\\") + QDir::toNativeSeparators(QDir::cleanPath(Path))).toStdWString();
    return native.toStdWString();
}

} // namespace vorlo::win32
