/*
 * Spaces bytes out in time by tracking when the line next falls free. Piece sizes a transfer, and
 * Wait books it with Reserve and sleeps until it is through.
 */
#include "sim/pacer.h"

#include <algorithm>
#include <thread>

namespace vorlo::sim {

qsizetype TSimPacer::Piece(qsizetype wanted) const
{
    return Limited() ? std::min(wanted, LargestPiece()) : wanted;
}

qsizetype TSimPacer::LargestPiece() const
{
    // 11520 bytes a second gives pieces of 115; below 100 the minimum of 1 keeps callers' loops
    // advancing.
    return std::max<qsizetype>(1, qsizetype(FRate / 100));
}

TSimPacer::TClock::duration TSimPacer::Duration(qsizetype bytes) const
{
    using namespace std::chrono;
    return duration_cast<TClock::duration>(nanoseconds(qint64(double(bytes) * 1e9 / double(FRate))));
}

TSimPacer::TClock::time_point TSimPacer::Reserve(qsizetype bytes, TClock::time_point now)
{
    if (!Limited())
        return now;
    // After a pause FFree lies far back; this limit keeps idle time from adding up to a burst.
    const TClock::time_point earliest = now - Duration(LargestPiece());
    FFree = std::max(FFree, earliest) + Duration(bytes);
    return FFree;
}

bool TSimPacer::Wait(qsizetype bytes, const std::atomic<bool>* stop)
{
    if (!Limited())
        return true;
    const TClock::time_point through = Reserve(bytes, TClock::now());
    // In slices, so a stop is seen within a few milliseconds however long the wait.
    constexpr auto slice = std::chrono::milliseconds(20);
    for (;;) {
        if (stop && stop->load())
            return false;
        const TClock::time_point now = TClock::now();
        if (now >= through)
            return true;
        std::this_thread::sleep_for(std::min<TClock::duration>(through - now, slice));
    }
}

} // namespace vorlo::sim
