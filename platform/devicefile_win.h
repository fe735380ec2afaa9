#pragma once
// Windows details of the device layer: the driver probes through replaceable
// calls, so a test can stand in for a driver that answers them (Windows only).

#include "platform/devicefile.h"

#include <windows.h>

#include <functional>

// The two calls a driver probe makes: the control request without data, and
// the question for its result.
struct TDeviceControlCalls {
    std::function<BOOL(HANDLE Device, DWORD Code, DWORD* Returned, OVERLAPPED* Record)> IoControl;
    std::function<BOOL(HANDLE Device, OVERLAPPED* Record, DWORD* Returned, BOOL Wait)> OverlappedResult;
};

// DeviceIoControl and GetOverlappedResult.
TDeviceControlCalls SystemDeviceControlCalls();

// Sends Code without input or output data with Record, whatever the call
// itself answers, then asks for the result without waiting: true exactly when
// the driver has completed the request, successfully, by then. A request still
// pending counts as a failure.
bool ProbeDevice(const TDeviceControlCalls& Calls, HANDLE Device, DWORD Code, OVERLAPPED& Record);

// OpenDeviceFile with the probes (Control) sent through Calls.
TDeviceOpenResult OpenDeviceFileWith(const QString& Path, TDeviceControlCalls Calls);

// The open error a CreateFileW failure stands for.
TDeviceOpenError DeviceOpenErrorFromWin32(DWORD Error);

// A read's or write's error that means the device has gone: unplugged,
// failed, or its far end closed; an abort nobody asked for counts too.
bool DeviceGoneError(DWORD Error, bool CancelRequested);
