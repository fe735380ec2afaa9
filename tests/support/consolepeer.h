#pragma once
// A scripted player console on the master end of a pty: it collects the
// command lines typed on the slave end (each ended by a carriage return),
// echoes each one and answers it, like a shell printing its prompt. Runs on a
// thread of its own, so it answers while the session's thread is inside a wait.

#include "support/support.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vorlo::test {

class ConsolePeer {
public:
    // The bytes written back after the echo of a typed line (given without its
    // carriage return). Called on the peer's thread.
    using Answer = std::function<QByteArray(const QByteArray& line)>;

    // "exit" is answered with the starting text, every other line with the prompt.
    static QByteArray DefaultAnswer(const QByteArray& line);

    explicit ConsolePeer(PtyPair& pty, Answer answer = DefaultAnswer, bool echo = true);
    ~ConsolePeer();
    ConsolePeer(const ConsolePeer&) = delete;
    ConsolePeer& operator=(const ConsolePeer&) = delete;

    void SetAnswer(Answer answer);
    // Writes to the console as the player would (thread-safe).
    void Write(const QByteArray& bytes);

    // Every byte typed so far, and the complete lines among them.
    QByteArray Received() const;
    QList<QByteArray> Lines() const;
    // Pumps the Qt event loop until n lines have been typed or the timeout passes.
    bool WaitForLines(int n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    void Run();

    PtyPair& FPty;
    const bool FEcho;
    mutable std::mutex FLock;
    std::mutex FWriteLock;
    Answer FAnswer;
    QByteArray FReceived;
    QByteArray FPartial;
    QList<QByteArray> FLines;
    std::atomic<bool> FStop { false };
    std::thread FThread;
};

} // namespace vorlo::test
