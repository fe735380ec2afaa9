// The scripted player console on a pty's master end, read and answered on a thread of its own.

#include "support/consolepeer.h"


namespace vorlo::test {

QByteArray ConsolePeer::DefaultAnswer(const QByteArray& line)
{
    if (line == "exit")
        return QByteArrayLiteral("starting player\r\n");
    return QByteArrayLiteral("vorlo:/vorlo/bin# ");
}

ConsolePeer::ConsolePeer(PtyPair& pty, Answer answer, bool echo)
    : FPty(pty)
    , FEcho(echo)
    , FAnswer(std::move(answer))
{
    // Started in the body, when every member is ready, because Run uses the locks and buffers at
    // once.
    FThread = std::thread([this] { Run(); });
}

ConsolePeer::~ConsolePeer()
{
    // The flag must be set before the join, or Run would never leave its loop. The pty is held by
    // reference and has to outlive the peer.
    FStop = true;
    FThread.join();
}

void ConsolePeer::SetAnswer(Answer answer)
{
    const std::lock_guard<std::mutex> lock(FLock);
    FAnswer = std::move(answer);
}

void ConsolePeer::Write(const QByteArray& bytes)
{
    // Keeps a reply from the peer's thread and a Write from the test from mixing their bytes.
    const std::lock_guard<std::mutex> lock(FWriteLock);
    FPty.write(bytes);
}

QByteArray ConsolePeer::Received() const
{
    const std::lock_guard<std::mutex> lock(FLock);
    return FReceived;
}

QList<QByteArray> ConsolePeer::Lines() const
{
    const std::lock_guard<std::mutex> lock(FLock);
    return FLines;
}

bool ConsolePeer::WaitForLines(int n, std::chrono::milliseconds timeout) const
{
    return waitUntil([this, n] { return Lines().size() >= n; }, timeout);
}

void ConsolePeer::Run()
{
    while (!FStop) {
        const QByteArray bytes = FPty.readSome(std::chrono::milliseconds(10));
        if (bytes.isEmpty())
            continue;
        QList<QByteArray> complete;
        Answer answer;
        {
            const std::lock_guard<std::mutex> lock(FLock);
            FReceived.append(bytes);
            FPartial.append(bytes);
            qsizetype end;
            // One read may hold several lines or part of one: "ls\rex" completes "ls" and leaves
            // "ex" in FPartial for the next read.
            while ((end = FPartial.indexOf('\r')) >= 0) {
                complete.append(FPartial.left(end));
                FPartial.remove(0, end + 1);
            }
            FLines += complete;
            // Copied so that it is called without FLock held, which lets an answer call Lines or
            // SetAnswer without a deadlock. Lines are recorded before they are answered, so
            // WaitForLines can return before the reply is written.
            answer = FAnswer;
        }
        for (const QByteArray& line : complete) {
            QByteArray reply;
            if (FEcho)
                reply = line + "\r\n";
            if (answer)
                reply += answer(line);
            if (!reply.isEmpty())
                Write(reply);
        }
    }
}

} // namespace vorlo::test
