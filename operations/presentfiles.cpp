// Complete files of a run found under any extension, each folder read once.

#include "operations/presentfiles.h"

#include "operations/transfer.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

// The regular files of one folder: each one's size, and the names of the
// form STEM.EXT by their stem.
struct TFolderFiles {
    QHash<QString, qint64> Sizes;
    QHash<QString, QStringList> ByStem;

    TFolderFiles() = default;
    explicit TFolderFiles(const QString& Folder)
    {
        const QFileInfoList files = QDir(Folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted);
        for (const QFileInfo& file : files) {
            const QString name = file.fileName();
            Sizes.insert(name, file.size());
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            if (dot <= 0 || dot == name.size() - 1)
                continue;
            const QString ext = name.mid(dot + 1);
            // A part file is never complete.
            if (ext.compare(QLatin1String(vorlo::kPartSuffix + 1), Qt::CaseInsensitive) == 0)
                continue;
            ByStem[name.left(dot)].append(name);
        }
        for (QStringList& names : ByStem)
            names.sort();
    }

    QString FindComplete(const QString& Base, qint64 Size, const QSet<QString>& Others) const
    {
        if (Size < 0)
            return {};
        const auto complete = [&](const QString& name) {
            const auto size = Sizes.constFind(name);
            return size != Sizes.cend() && *size == Size;
        };
        if (complete(Base))
            return Base;
        for (const QString& name : ByStem.value(Base))
            if (!Others.contains(name) && complete(name))
                return name;
        return {};
    }
};

} // namespace

QString vorlo::FindCompleteFile(const QString& Folder, const QString& Base, qint64 Size, const QSet<QString>& Others)
{
    if (Size < 0)
        return {};
    return TFolderFiles(Folder).FindComplete(Base, Size, Others);
}

QStringList vorlo::CompleteFiles(const QString& Root, const QList<TLocalName>& Names, const QList<qint64>& Sizes)
{
    // The run's own bases in each folder, by the folder's relative path.
    QHash<QString, QSet<QString>> bases;
    for (const TLocalName& name : Names)
        bases[name.FolderPath()].insert(name.Base);
    QHash<QString, TFolderFiles> folders;
    QStringList found;
    found.reserve(Names.size());
    for (qsizetype i = 0; i < Names.size(); ++i) {
        const TLocalName& name = Names[i];
        const QString folderPath = name.FolderPath();
        auto folder = folders.find(folderPath);
        if (folder == folders.end())
            folder = folders.insert(folderPath, TFolderFiles(folderPath.isEmpty() ? Root : QDir(Root).filePath(folderPath)));
        // An item's own Base is never one of its candidates with an
        // extension, so the folder's whole set serves as the others.
        const QString file = i < Sizes.size() ? folder->FindComplete(name.Base, Sizes[i], bases[folderPath]) : QString();
        found.append(file.isEmpty() || folderPath.isEmpty() ? file : folderPath + QLatin1Char('/') + file);
    }
    return found;
}
