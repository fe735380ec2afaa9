// SIGINT and SIGTERM through a self-pipe; see stopsignals.h.

#include "cli/stopsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe's write end for the handler; one set of handlers per process.
volatile sig_atomic_t WriteEnd = -1;
struct sigaction PreviousInt;
struct sigaction PreviousTerm;
struct sigaction PreviousPipe;

extern "C" void OnSignal(int Signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(Signal);
    if (WriteEnd >= 0)
        (void)!::write(WriteEnd, &number, 1);
    errno = saved;
}

} // namespace

TStopSignals::TStopSignals(QObject* parent)
    : QObject(parent)
{
    if (::pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        FPipe[0] = FPipe[1] = -1;
        return;
    }
    WriteEnd = FPipe[1];
    FNotifier = new QSocketNotifier(FPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Readable(); });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the pipe wakes the event loop anyway.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &PreviousInt);
    ::sigaction(SIGTERM, &action, &PreviousTerm);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &PreviousPipe);
}

TStopSignals::~TStopSignals()
{
    if (FPipe[0] < 0)
        return;
    ::sigaction(SIGINT, &PreviousInt, nullptr);
    ::sigaction(SIGTERM, &PreviousTerm, nullptr);
    ::sigaction(SIGPIPE, &PreviousPipe, nullptr);
    WriteEnd = -1;
    ::close(FPipe[0]);
    ::close(FPipe[1]);
}

void TStopSignals::Readable()
{
    unsigned char numbers[16];
    ssize_t got = 0;
    while ((got = ::read(FPipe[0], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < got; ++i)
            if (OnStop)
                OnStop(numbers[i]);
    }
}
