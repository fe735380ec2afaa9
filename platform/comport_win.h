#pragma once
// Windows details of the serial port component, for its tests: the port
// settings as a DCB, the line errors ClearCommError reports, the text of a
// failed open, and a stand-in for ClearCommError (Windows only).

#include "platform/comport.h"

#include <windows.h>

#include <functional>

// Base with the component's settings: the rate, the byte's form, the flow
// control, DTR and RTS held off (RTS left to the driver with hardware flow
// control), binary transfers, errors neither abort nor replace anything.
DCB PortSettingsDcb(DCB Base, qint32 Rate, TDataBits DataBits, TStopBits StopBits, TParityBits Parity,
                    TFlowControl FlowControl);

// The line errors of ClearCommError's flags: CE_FRAME, CE_RXPARITY,
// CE_OVERRUN, CE_BREAK, CE_IOE, CE_MODE, CE_RXOVER and CE_TXFULL in the
// component's order.
TComErrors LineErrorsFromCommErrors(DWORD Flags);

// The text of the error raised when a port cannot be opened: the port as the
// user wrote it, its device path, the reason (Error, in the system's words
// SystemText) and, where it helps, the ports that do exist.
QString Win32OpenFailureMessage(const QString& PortName, const QString& DevicePath, DWORD Error,
                                const QString& SystemText, const QStringList& AvailablePorts);

// ClearCommError as the component's watcher calls it: after every completed
// read and every line event. A test that cannot make a line error on a
// pseudo-terminal puts a stand-in here; an empty function restores the
// system's call.
using TClearCommError = std::function<BOOL(HANDLE Port, DWORD* Errors, COMSTAT* Status)>;
void SetClearCommError(TClearCommError Call);
