#pragma once
// The speed of a line: a serial console carries about 11,520 bytes a second
// each way at 115200 baud, a real player's USB link about 1 MB a second,
// however fast the simulator could write. Unlimited unless a rate is given.

#include <QtGlobal>

#include <atomic>
#include <chrono>

namespace vorlo::sim {

class TSimPacer {
public:
    using TClock = std::chrono::steady_clock;

    // Bytes a second; 0 is unlimited.
    explicit TSimPacer(qint64 bytesPerSecond = 0) : FRate(bytesPerSecond > 0 ? bytesPerSecond : 0) {}
    bool Limited() const { return FRate > 0; }
    qint64 Rate() const { return FRate; }

    // How many of `wanted` bytes to pass on at once: about 10 ms of the line
    // (at least one byte), so output trickles as it does on a real line
    // instead of coming in bursts with pauses between.
    qsizetype Piece(qsizetype wanted) const;

    // Counts `bytes` as going out from `now`, or once the bytes before them
    // are through, and returns when the last of them is through. A pause
    // earns the line at most one piece of head start, so the rate holds over
    // any stretch longer than a piece.
    TClock::time_point Reserve(qsizetype bytes, TClock::time_point now);

    // Reserve, then sleep until the bytes are through. Returns false, early,
    // once `stop` is set; an unlimited line never waits.
    bool Wait(qsizetype bytes, const std::atomic<bool>* stop);

private:
    TClock::duration Duration(qsizetype bytes) const;
    qsizetype LargestPiece() const;

    qint64 FRate;
    TClock::time_point FFree {};
};

} // namespace vorlo::sim
