#include "platform/filenames.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vorlo {

QString PlatformFileName(const QString& Name)
{
    return Name;
}

qsizetype FileNameLength(const QString& Name)
{
    return QFile::encodeName(Name).size();
}

QString RenameReplacing(const QString& From, const QString& To)
{
    if (std::rename(QFile::encodeName(From).constData(), QFile::encodeName(To).constData()) == 0)
        return {};
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace vorlo
