#pragma once
// SIGINT and SIGTERM for a run of vorlo-frim-cli: the handler only writes the
// signal's number into a pipe; the event loop reads it (a socket notifier)
// and calls OnStop there, where it is safe to cancel the running operation.

#include <QObject>

#include <functional>

class QSocketNotifier;

class TStopSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers (and ignores SIGPIPE, so a closed standard
    // output cannot end the run with the player in command mode).
    explicit TStopSignals(QObject* parent = nullptr);
    // Puts the previous handlers back.
    ~TStopSignals() override;

    // Called on the event loop with each signal that came: SIGINT or SIGTERM.
    std::function<void(int Signal)> OnStop;

private:
    void Readable();

    int FPipe[2] = { -1, -1 };
    QSocketNotifier* FNotifier = nullptr;
};
