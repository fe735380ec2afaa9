// Windows: the player's driver registers its device interface.

#include "platform/usbdevices.h"

QList<TUsbDeviceNode> ListPlayerDevices()
{
    return ListRegisteredPlayerDevices();
}

bool PlayerDeviceRegisteredByUser()
{
    return false;
}
