#pragma once
// Linux details of the device layer, for its tests.

#include "platform/devicefile.h"

// The error an open() failure's errno stands for.
TDeviceOpenError DeviceOpenErrorFromErrno(int ErrorNumber);
