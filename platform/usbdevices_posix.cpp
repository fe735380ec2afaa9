// Linux: the user registers the player's device node.

#include "platform/usbdevices.h"

QList<TUsbDeviceNode> ListPlayerDevices()
{
    return ListUsbDeviceNodes();
}

bool PlayerDeviceRegisteredByUser()
{
    return true;
}
