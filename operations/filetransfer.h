#pragma once
// One file's transfer from the player. A size marker travels through the
// player and back over USB; once it is back the local target is opened (the
// user chooses it in the Save dialog, or it has a name of its own), and only
// then is the file's cat typed, so no byte can arrive before the target is
// open. The bytes are written and handed to the system batch by batch. When
// the local file cannot be written, the rest of the file's bytes are still
// taken (and dropped) up to the announced count, so the link and the console
// stay in step, and nothing half-made stays behind. A single download, a run
// of many and the command line's get all fetch their files this way.

#include "platform/localfile.h"
#include "session/dispatch.h"
#include "session/gate.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class TSessionView;
struct TOperation;

// How a transfer shows where it is: a single download in the status bar and
// a progress bar of its own, a file of a run as the run's progress.
class TTransferReporter {
public:
    virtual ~TTransferReporter() = default;
    // A step before the bytes: the size marker typed ("Init"), the cat typed.
    virtual void ShowStep(const QString& Detail) = 0;
    // The target is open for Size bytes.
    virtual void ShowOpened(qint32 Size) = 0;
    // Bytes have come: at most ten times a second, and once the last is in.
    virtual void ShowProgress(qint32 Received, qint32 Size) = 0;
    // Every announced byte is in; Surplus: the batch held more, which was dropped.
    virtual void ShowFinished(qint32 Received, qint32 Size, bool Surplus) = 0;
    // The target is closed, complete or not.
    virtual void ShowClosed() = 0;
};

// The status bar and a progress bar of the download's own.
std::shared_ptr<TTransferReporter> SingleFileReporter(TSessionView& View);

// How one download ended.
struct TDownloadEnd {
    bool Complete = false; // every announced byte is in the local file, under its name
    QString Failure;       // why not, in a few words
    // The local file could not be created, written or renamed: why. A cause
    // that EndsRun (a full disk, ...) ends a run of many.
    TFileError Error;
    // What the disk had free when writing failed, before the partial file
    // was removed (-1: it does not say); none when it was not asked.
    std::optional<qint64> FreeAtFailure;
};

// One file's transfer: the size marker it awaits, the local target, the bytes
// written, and how it ended. Installed in the reply dispatch for the size
// marker (tmIdle) and then for the file's bytes (tmDownload).
class TFileTransfer : public TReplyHandler {
public:
    // Named: the file goes to Target, written as Target.part and renamed to
    // Target once complete. Otherwise Target is the name the Save dialog proposes.
    TFileTransfer(TSessionView& View, std::shared_ptr<TTransferReporter> Reporter, QString Target, bool Named);

    // HandleDownloadHeader while the size marker is awaited, HandleDownloadData while the target is open.
    bool Take(const QByteArray& Data) override;

    // For a named target: the name a complete file takes instead of Target,
    // decided once its bytes are in (the audio type read from them). Given
    // the ".part" file, it returns the path to rename it to.
    void SetFinalName(std::function<QString(const QString& PartFile)> FinalName) { FFinalName = std::move(FinalName); }

    TTransferReporter& Reporter() const { return *FReporter; }
    bool Named() const { return FNamed; }
    void AwaitSizeMarker();
    bool AwaitingMarker() const { return FStep == TStep::tsAwaitingMarker; }
    // The size marker came back with a positive count: the announced size.
    bool Announced() const { return FStep == TStep::tsAnnounced; }
    bool Open() const { return FStep == TStep::tsOpen; }
    // The file's bytes still come: written while the target is open, counted
    // and dropped once writing it has failed.
    bool Receiving() const { return FStep == TStep::tsOpen || FStep == TStep::tsDraining; }
    // The local file could not be created or written: why.
    const TFileError& Error() const { return FError; }

    // The local file's name: the one the user chooses (false when the Save
    // dialog is cancelled), or the target's own as ".part".
    bool ChooseTarget(QString& FileName);
    // Creates it, or empties it if it exists, for the announced bytes; false
    // when it cannot be created (said in the status bar, and in a box when
    // the user chose it).
    bool OpenTarget(const QString& FileName);
    // Ends the transfer early for Reason: an open target is closed and the
    // download reported incomplete; before that, the download cancelled;
    // while the rest is drained, the drain ends.
    void Abort(const QString& Reason);
    // After the transfer: a complete file with a name of its own takes its
    // name; how the download ended (Stopped: why the operation stopped).
    TDownloadEnd Finish(TWaitResult Stopped);

private:
    // tsDraining: writing failed; the rest of the announced bytes are counted and dropped.
    enum class TStep { tsNone, tsAwaitingMarker, tsAnnounced, tsOpen, tsDraining, tsClosed };
    // The size marker, "vorlofrim" + count + ";", gathered when the link cut it.
    bool HandleDownloadHeader(const QByteArray& Data);
    // A batch of the file's bytes, written and flushed before it returns.
    bool HandleDownloadData(const QByteArray& Data);
    // The one way the target is closed, complete or not.
    void CloseTarget();
    // Writing failed for Error: the target is closed and removed (nothing
    // resumes a part file, and a short file must not pass for a whole one),
    // and the rest of the bytes is drained.
    void StopWriting(const TFileError& Error);
    void ShowFileError() const;

    TSessionView& FView;
    std::shared_ptr<TTransferReporter> FReporter;
    QString FTarget;
    bool FNamed;
    std::function<QString(const QString&)> FFinalName;
    TStep FStep = TStep::tsNone;
    QByteArray FHeaderPending; // a size marker still arriving in pieces
    std::unique_ptr<TLocalFile> FFile;
    QString FFileName;         // the local file being written
    qint32 FSize = 0;
    qint32 FReceived = 0;      // of the announced bytes, written or drained
    TFileError FError;
    std::optional<qint64> FFreeAtFailure; // the disk's free bytes when writing failed
    qint64 FShownAt = 0;       // when the progress was last shown (steady clock, ms)
};

namespace vorlo {

// One file of Size bytes at Path on the player, through Transfer: the size
// marker typed and awaited, the target opened, the cat typed, the bytes taken
// until every announced byte is in (or, for a target with a name of its own,
// until the cat has ended and the link stayed quiet), and the cat's prompt
// awaited, so it can never end the first wait of the next operation. A
// Cancel, a lost link or the window closing ends it early, the partial file
// closed and reported incomplete. A local file that cannot be written ends
// it once the rest of the bytes has been drained, the partial file removed.
TDownloadEnd DownloadFile(const TOperation& Op, const QByteArray& Path, qint32 Size,
                          const std::shared_ptr<TFileTransfer>& Transfer);

// Why an operation stopped, in the words of a download's status.
QString StopReason(TWaitResult Stopped);

} // namespace vorlo
