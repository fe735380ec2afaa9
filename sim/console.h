#pragma once
// The player's serial console: a pty whose master end the simulator drives.
//
// The PC opens the slave with QSerialPort, which puts it in raw mode, so the
// terminal behaviour a real console's line discipline gives (echo, CR as line
// end, "\r\n" output line ends, the 4095-byte line limit) is done here.

#include "sim/pacer.h"
#include "sim/simio.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace vorlo::sim {

// A canonical-mode line discipline with echo: what a tty does with typed bytes.
class TSimLineDiscipline {
public:
    // A line holds at most this many bytes; what is typed beyond is echoed but lost.
    static constexpr qsizetype MaxLine = 4095;

    // Takes typed bytes; returns their echo and appends every completed line
    // (without its line end). CR and LF both end a line; DEL erases a byte; ^U
    // erases the line; ^C drops the line and gives an empty one (a fresh prompt).
    QByteArray Feed(const QByteArray& typed, std::vector<QByteArray>& lines);

private:
    QByteArray FLine;
};

// Output line ends of a terminal (ONLCR): every "\n" becomes "\r\n".
QByteArray TerminalText(const char* data, qsizetype size);

// A pty pair whose slave the simulator keeps open itself, so the master reads
// no hang-up while no PC program has the slave open. The slave is raw.
struct TSimPty {
    int Master = -1;
    int Slave = -1;
    QByteArray SlavePath;
};
bool OpenSimPty(TSimPty& pty, QString* error);
void CloseSimPty(TSimPty& pty);

// The console pty. As an output it is the terminal: text written to it gets
// "\r\n" line ends. Writers and the closing are serialised.
class TSimConsole : public TSimOutput {
public:
    ~TSimConsole() override { Close(); }
    bool Open(QString* error);
    QByteArray SlavePath() const { return FPty.SlavePath; }
    bool IsOpen() const;

    int Write(const char* data, qsizetype size) override;
    using TSimOutput::Write;
    // Bytes exactly as given (the echo, which already has its line ends).
    void WriteRaw(const QByteArray& bytes);
    // Waits up to `timeoutMs` for typed bytes; returns them (empty on timeout).
    // `closed` is set once the console is gone.
    QByteArray Read(int timeoutMs, bool& closed);
    // The serial cable pulled: both ends closed, the PC's port sees a hang-up.
    void Close();
    // Output leaves at this many bytes a second (0: as fast as the PC reads).
    void SetSpeed(qint64 bytesPerSecond) { FPacer = TSimPacer(bytesPerSecond); }
    // Ends a paced write early: the rest is dropped.
    void SetStopFlag(const std::atomic<bool>* stop) { FStop = stop; }

private:
    // Readers and writers share the descriptors; closing them waits for both.
    // Writes are serialised among themselves, so a write that waits for room
    // does not hold up the reading of typed bytes.
    mutable std::shared_mutex FHandleLock;
    std::mutex FWriteLock;
    TSimPty FPty;
    TSimPacer FPacer; // with FWriteLock held
    const std::atomic<bool>* FStop = nullptr;
};

} // namespace vorlo::sim
