// The words for a local disk that stopped a download; see localdisk.h.

#include "operations/localdisk.h"

#include "operations/pullplan.h"

#include <QDir>

namespace {

// The system's reason in brackets, when it gave one worth showing.
QString SystemReason(const TFileError& Error)
{
    const QString reason = Error.Reason.trimmed();
    // The callers put the result straight behind a word of their sentence, so an empty one still
    // reads well: "is read-only." A reason with text brings its own leading blank: "is read-only
    // (Read-only file system)."
    if (reason.isEmpty() || reason.compare(QStringLiteral("Unknown error"), Qt::CaseInsensitive) == 0)
        return QString();
    return QStringLiteral(" (") + reason + QLatin1Char(')');
}

} // namespace

namespace vorlo {

QString DiskStopText(const TFileError& Error, const QString& Folder, qint64 FreeBytes)
{
    const QString folder = QDir::toNativeSeparators(Folder);
    switch (Error.Kind) {
    case TFileError::feNoSpace:
        // Below zero means the free space is unknown; 0 is a real count and is still shown.
        if (FreeBytes < 0)
            return QStringLiteral("The disk holding %1 is full.").arg(folder);
        // Both values go in with one arg call: chained calls would take a "%2" inside the folder's
        // name for the second placeholder.
        return QStringLiteral("The disk holding %1 is full: %2 free.").arg(folder, ByteCountText(FreeBytes));
    case TFileError::feQuota:
        return QStringLiteral("Your quota on the disk holding %1 is used up%2.").arg(folder, SystemReason(Error));
    case TFileError::feReadOnly:
        return QStringLiteral("The folder %1 is read-only%2.").arg(folder, SystemReason(Error));
    case TFileError::feDiskFailed:
        return QStringLiteral("The disk holding %1 failed to write%2.").arg(folder, SystemReason(Error));
    case TFileError::feFolderGone:
        return QStringLiteral("The folder %1 is gone: it was removed, or its disk was unplugged.").arg(folder);
    case TFileError::feThisFile:
        return QStringLiteral("A file in %1 could not be written%2.").arg(folder, SystemReason(Error));
    // With no default label, a compiler can warn here when a new kind is added; feNone ends in the
    // empty text below.
    case TFileError::feNone: break;
    }
    return QString();
}

// These are fragments without capital or full stop, as FailedFileReason passes them on as a file's
// reason. Only feThisFile adds the system's words, since its own say nothing of the cause.
QString CutFileReason(const TFileError& Error)
{
    switch (Error.Kind) {
    case TFileError::feNoSpace: return QStringLiteral("the disk is full");
    case TFileError::feQuota: return QStringLiteral("the disk quota is used up");
    case TFileError::feReadOnly: return QStringLiteral("the folder is read-only");
    case TFileError::feDiskFailed: return QStringLiteral("the disk failed to write");
    case TFileError::feFolderGone: return QStringLiteral("the folder is gone");
    case TFileError::feThisFile: return QStringLiteral("cannot write the file") + SystemReason(Error);
    case TFileError::feNone: break;
    }
    return QString();
}

QString FailedFileReason(const QString& Doing, const TFileError& Error)
{
    // When the error ends the run, Doing is left out: the cause lies with the disk or folder, not
    // with the step that met it.
    return Error.EndsRun() ? CutFileReason(Error) : Doing + QStringLiteral(": ") + Error.Reason;
}

QString DiskStopRemedy(const TFileError& Error)
{
    switch (Error.Kind) {
    case TFileError::feNoSpace:
    case TFileError::feQuota: return QStringLiteral("Free some space on that disk or choose another folder");
    case TFileError::feReadOnly: return QStringLiteral("Make the folder writable or choose another folder");
    case TFileError::feDiskFailed: return QStringLiteral("Check that disk or choose another folder");
    case TFileError::feFolderGone: return QStringLiteral("Plug its disk in again or choose another folder");
    case TFileError::feThisFile:
    case TFileError::feNone: break;
    }
    // Never empty, even for feNone, because DiskStopAdvice continues the sentence with a comma;
    // for the same reason no remedy ends in a full stop.
    return QStringLiteral("Choose another folder");
}

QString DiskStopAdvice(const TFileError& Error)
{
    return DiskStopRemedy(Error) + QStringLiteral(", then run it again: files already complete are skipped.");
}

} // namespace vorlo
