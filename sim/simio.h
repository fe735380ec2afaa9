#pragma once
// Byte sinks of the simulated player, the descriptor helpers that move bytes
// through ptys, and the simulator's log.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>

namespace vorlo::sim {

// Where a command's output goes: the console, the USB link, a player file or a
// test buffer. Write returns 0, or the errno of a write that failed.
class TSimOutput {
public:
    virtual ~TSimOutput() = default;
    virtual int Write(const char* data, qsizetype size) = 0;
    int Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }
    virtual int Flush() { return 0; }
};

class TSimBufferOutput : public TSimOutput {
public:
    int Write(const char* data, qsizetype size) override
    {
        Data.append(data, size);
        return 0;
    }
    using TSimOutput::Write;
    QByteArray Data;
};

class TSimNullOutput : public TSimOutput {
public:
    int Write(const char*, qsizetype) override { return 0; }
    using TSimOutput::Write;
};

// Collects small writes into blocks, as a program's stdio buffer does when its
// output is not a terminal, so a command's many short lines leave in few writes.
class TSimBufferedOutput : public TSimOutput {
public:
    TSimBufferedOutput(TSimOutput& target, qsizetype capacity) : FTarget(target), FCapacity(capacity) {}
    ~TSimBufferedOutput() override { Flush(); }
    int Write(const char* data, qsizetype size) override;
    using TSimOutput::Write;
    int Flush() override;

private:
    TSimOutput& FTarget;
    qsizetype FCapacity;
    QByteArray FBuffer;
};

// A player file opened by a redirection; owns the descriptor.
class TSimFileOutput : public TSimOutput {
public:
    explicit TSimFileOutput(int handle) : FHandle(handle) {}
    ~TSimFileOutput() override;
    int Write(const char* data, qsizetype size) override;
    using TSimOutput::Write;

private:
    int FHandle;
};

// Writes `data` to a non-blocking descriptor, waiting for room with poll().
// Gives up when no byte could be written for `stallLimit`, when the descriptor
// fails, or when `stop` is set. Returns the number of bytes written.
qsizetype WriteWithStallLimit(int handle, const char* data, qsizetype size,
                              std::chrono::milliseconds stallLimit, const std::atomic<bool>* stop);

// Writes all of `data` to a blocking or non-blocking descriptor; returns 0 or errno.
int WriteAll(int handle, const char* data, qsizetype size);

// Removes a host file or folder with everything in it; returns 0 or errno.
int RemoveTree(const QByteArray& hostPath);

// The log: RUN/sim.log for a daemon, also standard error in the foreground.
void SimLogOpen(const QString& path, bool alsoToStderr);
void SimLog(const QByteArray& line);
void SimLog(const QString& line);
// A short printable rendering of player bytes for the log.
QByteArray LogText(const QByteArray& bytes, qsizetype maxLength = 160);

} // namespace vorlo::sim
