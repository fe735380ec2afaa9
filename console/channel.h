#pragma once
// The serial console channel: the port, the console text that has come in
// since the last wait took it, and typing a command line. Every arrival is
// reported as it comes; line errors and a lost port are reported from the
// event loop, never from inside the port's own signal.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <stdexcept>

class TComPort;

// Thrown to end an operation quietly: it can type nothing more (the port has
// closed under it). The front ends show no box for it.
class EOperationAborted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TConsoleChannel : public QObject {
    Q_OBJECT
    friend struct TVorloSessionAccess; // tests put console text in without a port

public:
    explicit TConsoleChannel(QObject* parent = nullptr);

    TComPort* Port() const { return FComPort; }
    bool Connected() const;

    // Types Command and one carriage return, nothing else. On a closed port
    // (its loss has been reported) the operation that types ends quietly.
    void SendSerialCommand(const QByteArray& Command);

    // The console text that came in since the last wait ended. Only arrivals
    // add to it; only a wait drops it.
    const QByteArray& SerialText() const { return FSerialBuffer; }
    void DropSerialText() { FSerialBuffer.clear(); }

signals:
    // One arrival, already added to SerialText.
    void OnText(const QByteArray& Chunk);
    void OnLineErrors(unsigned Errors);
    // The port went away and has been closed.
    void OnPortLost(const QString& Message);

private:
    void ComPortRxChar(int Count);

    TComPort* FComPort;
    QByteArray FSerialBuffer;
};
