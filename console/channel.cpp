/*
 * Moves bytes between the serial port and the code that waits on console text. Arrivals collect in
 * one buffer until DropSerialText empties it, and each is then announced through OnText. Commands
 * go out with a carriage return added, or throw when the port is closed.
 */
#include "console/channel.h"

#include "platform/comport.h"

TConsoleChannel::TConsoleChannel(QObject* parent)
    : QObject(parent)
    , FComPort(new TComPort(this))
{
    FComPort->setObjectName(QStringLiteral("ComPort"));
    connect(FComPort, &TComPort::OnRxChar, this, [this](int count) { ComPortRxChar(count); });
    // Boxes never open from inside the port's own signal: both are queued.
    connect(FComPort, &TComPort::OnError, this, [this](TComErrors errors) { emit OnLineErrors(errors); },
            Qt::QueuedConnection);
    connect(FComPort, &TComPort::OnPortLost, this, [this](const QString& message) { emit OnPortLost(message); },
            Qt::QueuedConnection);
}

bool TConsoleChannel::Connected() const
{
    return FComPort->Connected();
}

void TConsoleChannel::SendSerialCommand(const QByteArray& Command)
{
    if (!FComPort->Connected())
        throw EOperationAborted("the serial port is closed");
    FComPort->WriteStr(Command + '\r');
}

void TConsoleChannel::ComPortRxChar(int Count)
{
    const QByteArray chunk = FComPort->ReadStr(Count);
    if (chunk.isEmpty())
        return;
    // Added before the signal, so a directly connected slot already finds the chunk in SerialText.
    FSerialBuffer += chunk;
    emit OnText(chunk);
}
