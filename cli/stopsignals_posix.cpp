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

extern "C" void OnSignal(int Signal)
{
    // The handler can interrupt code that has yet to look at errno after its own call, so a
    // failing write here must not change it.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(Signal);
    // The pipe does not block, so when it is full the number is dropped instead of hanging the
    // handler.
    if (WriteEnd >= 0)
        (void)!::write(WriteEnd, &number, 1);
    errno = saved;
}

} // namespace

struct TStopSignals::TPlatform {
    int Pipe[2] = { -1, -1 };
    QSocketNotifier* Notifier = nullptr;
    struct sigaction PreviousInt {};
    struct sigaction PreviousTerm {};
    struct sigaction PreviousPipe {};
};

TStopSignals::TStopSignals(QObject* parent)
    : QObject(parent)
    , FPlatform(std::make_unique<TPlatform>())
{
    TPlatform& p = *FPlatform;
    if (::pipe2(p.Pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        // The -1 tells the destructor that no handler was installed and there is nothing to put
        // back.
        p.Pipe[0] = p.Pipe[1] = -1;
        return;
    }
    WriteEnd = p.Pipe[1];
    p.Notifier = new QSocketNotifier(p.Pipe[0], QSocketNotifier::Read, this);
    connect(p.Notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char numbers[16];
        ssize_t got = 0;
        // Reads until the pipe is empty, when the non-blocking read returns -1. Two SIGINTs that
        // came before the event loop ran are two bytes of 2, so Deliver(2) runs twice.
        while ((got = ::read(FPlatform->Pipe[0], numbers, sizeof numbers)) > 0) {
            for (ssize_t i = 0; i < got; ++i)
                Deliver(numbers[i]);
        }
    });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the pipe wakes the event loop anyway.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &p.PreviousInt);
    ::sigaction(SIGTERM, &action, &p.PreviousTerm);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &p.PreviousPipe);
}

TStopSignals::~TStopSignals()
{
    TPlatform& p = *FPlatform;
    if (p.Pipe[0] < 0)
        return;
    ::sigaction(SIGINT, &p.PreviousInt, nullptr);
    ::sigaction(SIGTERM, &p.PreviousTerm, nullptr);
    ::sigaction(SIGPIPE, &p.PreviousPipe, nullptr);
    // Cleared after the old handlers are back and before the close, so that OnSignal does not
    // write to a closed descriptor's number.
    WriteEnd = -1;
    ::close(p.Pipe[0]);
    ::close(p.Pipe[1]);
}

void TStopSignals::Deliver(int Signal)
{
    if (OnStop)
        OnStop(Signal);
}
