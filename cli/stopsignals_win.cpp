// Ctrl+C, Ctrl+Break and the console's end through a console control
// handler; see stopsignals.h.

#include "cli/stopsignals_win.h"

#include "cli/commandline.h"

#include <QMetaObject>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include <windows.h>

namespace {

// The object the handler posts to; one per process.
std::atomic<TStopSignals*> gReceiver { nullptr };

} // namespace

struct TStopSignals::TPlatform {
    // Runs on a thread Windows starts for the event.
    static BOOL WINAPI OnConsoleControl(DWORD Event);
    bool Installed = false;
};

TConsoleEventAction ConsoleEventAction(DWORD Event)
{
    switch (Event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return TConsoleEventAction::ceaStop;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return TConsoleEventAction::ceaEndNow;
    default:
        return TConsoleEventAction::ceaNone;
    }
}

BOOL WINAPI TStopSignals::TPlatform::OnConsoleControl(DWORD Event)
{
    TStopSignals* const receiver = gReceiver.load();
    if (receiver == nullptr)
        return FALSE;
    switch (ConsoleEventAction(Event)) {
    case TConsoleEventAction::ceaStop:
        // A queued call to a receiver that is gone by then is dropped.
        QMetaObject::invokeMethod(receiver, [receiver] { receiver->Deliver(SIGINT); }, Qt::QueuedConnection);
        return TRUE;
    case TConsoleEventAction::ceaEndNow:
        // Stopping here types nothing more; the next run leaves command mode.
        std::_Exit(vorlo::cli::ExitStatusForSignal(SIGTERM));
    case TConsoleEventAction::ceaNone:
        break;
    }
    return FALSE;
}

TStopSignals::TStopSignals(QObject* parent)
    : QObject(parent)
    , FPlatform(std::make_unique<TPlatform>())
{
    gReceiver.store(this);
    FPlatform->Installed = ::SetConsoleCtrlHandler(TPlatform::OnConsoleControl, TRUE) != FALSE;
}

TStopSignals::~TStopSignals()
{
    if (FPlatform->Installed)
        ::SetConsoleCtrlHandler(TPlatform::OnConsoleControl, FALSE);
    gReceiver.store(nullptr);
}

void TStopSignals::Deliver(int Signal)
{
    if (OnStop)
        OnStop(Signal);
}
