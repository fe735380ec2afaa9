#pragma once
// Linux details of the serial port component, for its tests: the driver's
// line error counters and the text of a failed open.

#include "platform/comport.h"

#include <QSerialPort>

// The driver's cumulative line error counters (Linux serial_icounter_struct).
struct TLineCounters {
    quint32 Frame = 0;
    quint32 Parity = 0;
    quint32 Overrun = 0;
    quint32 Break = 0;
    quint32 BufOverrun = 0;
};

// The errors that happened between two readings of the counters. The counters
// only ever grow (and wrap), so any change counts.
TComErrors LineErrorsBetween(const TLineCounters& Before, const TLineCounters& After);

// What is known about a failed open: the port's error and text, and the errno
// of access(path, R_OK | W_OK) checked right after (0 when access is granted).
struct TOpenFailure {
    QSerialPort::SerialPortError Error = QSerialPort::UnknownError;
    QString ErrorText;
    int AccessError = 0;
};

// The text of the error raised when a port cannot be opened: the port as the
// user wrote it, its device path, the reason and, where it helps, the fix or
// the serial ports that do exist (AvailablePorts; "none found" when empty).
QString OpenFailureMessage(const QString& PortName, const QString& DevicePath,
                           const TOpenFailure& Failure, const QStringList& AvailablePorts);
