/*
 * Names pass through unchanged and are measured in encoded bytes, while a rename is left to
 * RenameLocalFile and reduced to its reason text.
 */
#include "platform/filenames.h"

#include "platform/localfile.h"

#include <QFile>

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
    return RenameLocalFile(From, To).Reason;
}

} // namespace vorlo
