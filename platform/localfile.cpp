// The writer in use and the folder check, the same on every platform; see localfile.h.

#include "platform/localfile.h"

#include <QFileInfo>

namespace {

std::function<std::unique_ptr<TLocalFile>()>& Factory()
{
    static std::function<std::unique_ptr<TLocalFile>()> factory;
    return factory;
}

} // namespace

namespace vorlo {

std::unique_ptr<TLocalFile> NewLocalFile()
{
    return Factory() ? Factory()() : NewPlatformLocalFile();
}

void SetLocalFileFactory(std::function<std::unique_ptr<TLocalFile>()> NewFile)
{
    Factory() = std::move(NewFile);
}

TFileError WithFolderCheck(const TFileError& Error, const QString& Path)
{
    if (!Error.Failed() || QFileInfo(QFileInfo(Path).absolutePath()).isDir())
        return Error;
    return { TFileError::feFolderGone, Error.Reason };
}

} // namespace vorlo
