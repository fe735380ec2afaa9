#pragma once
// The file writer of the downloads replaced for one test by one whose disk
// gives out: the chosen file takes some bytes, then a write comes back short
// and the system's error code says why, as a disk that fills up (or fails)
// while the file is written.

#include "platform/localfile.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace vorlo::test {

class ScopedFailingWriter {
public:
    // The FailingFile-th file opened (counted from 1) takes FailAfter bytes;
    // the write that would pass them writes what fits and fails with
    // SystemCode (errno on Linux, a Win32 code on Windows), and so does every
    // later write of it. The other files are written as ever.
    ScopedFailingWriter(int FailingFile, qint64 FailAfter, long SystemCode);
    ~ScopedFailingWriter(); // the platform's writer again
    ScopedFailingWriter(const ScopedFailingWriter&) = delete;
    ScopedFailingWriter& operator=(const ScopedFailingWriter&) = delete;

    // Every file opened, in order.
    const QStringList& Opened() const { return FState->Opened; }
    // Bytes handed to the writer for the failing file after it failed.
    qint64 OfferedAfterFailure() const { return FState->OfferedAfterFailure; }

private:
    struct TState {
        int FailingFile;
        qint64 FailAfter;
        long SystemCode;
        QStringList Opened;
        qint64 OfferedAfterFailure = 0;
        int Made = 0;
    };
    std::unique_ptr<TState> FState;
};

} // namespace vorlo::test
