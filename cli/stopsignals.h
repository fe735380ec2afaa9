#pragma once
// The requests to stop a run of vorlo-frim-cli, delivered on the event loop,
// where it is safe to cancel the running operation. Linux
// (stopsignals_posix.cpp): SIGINT and SIGTERM, whose handler only writes the
// signal's number into a pipe that a socket notifier reads. Windows
// (stopsignals_win.cpp): Ctrl+C and Ctrl+Break arrive as SIGINT; closing the
// console window, logging off and shutting down, where Windows ends the
// process within seconds, stop it at once.

#include <QObject>

#include <functional>
#include <memory>

class TStopSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers (and on Linux ignores SIGPIPE, so a closed
    // standard output cannot end the run with the player in command mode).
    explicit TStopSignals(QObject* parent = nullptr);
    // Puts the previous handlers back.
    ~TStopSignals() override;

    // Called on the event loop with each request that came: SIGINT or SIGTERM.
    std::function<void(int Signal)> OnStop;

private:
    void Deliver(int Signal);

    struct TPlatform;
    std::unique_ptr<TPlatform> FPlatform;
};
