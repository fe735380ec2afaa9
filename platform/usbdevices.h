#pragma once
// The devices that may be the player's USB link, and making one of them the
// registered player that the USB link component finds. Plain functions on Qt
// Core, shared by the window's "Choose Device..." and the command line.
//
// Who registers the player differs: on Windows the player's own driver
// registers its device interface when the player is plugged in; on Linux the
// user registers a device node (usbdevices_posix.cpp, usbdevices_win.cpp).

#include "platform/registry.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// One device node that may be the player's USB link.
struct TUsbDeviceNode {
    // The name to register: a stable name in serial/by-id, a node such as
    // ttyUSB0, or the fixed name "vorlo" that the udev rule gives.
    QString Path;
    // The device node Path stands for (Path itself when it is no link).
    QString Node;
    // What sysfs tells of the USB device behind the node; empty where the
    // kernel gives nothing (no USB device, or one without that string).
    QString VendorId;  // "0403", as lsusb shows it
    QString ProductId; // "6001"
    QString Manufacturer;
    QString Product;
    QString Serial;
    // For a registered instance: whether its "linked" is 1 (the player is
    // attached); nothing for a device node.
    std::optional<bool> Linked;
};

// The nodes below DevRoot that may be the player's USB link, in this order:
// the names in serial/by-id (alphabetical; they stay the same from one plug-in
// to the next), then ttyUSB* and ttyACM* (by number), then "vorlo" when it
// exists. A by-id name may stand for a node listed again under its own name.
// Names whose node is gone (a link left behind by an unplugged device) are
// skipped. The USB strings come from SysRoot/class/tty/NODE/device and the USB
// device above it.
QList<TUsbDeviceNode> ListUsbDeviceNodes(const QString& DevRoot = QStringLiteral("/dev"),
                                         const QString& SysRoot = QStringLiteral("/sys"));

// One line about the node's USB device for a list: "FTDI FT232R USB UART,
// serial A50285BI, id 0403:6001", led by the node's name when Path is a link
// ("ttyUSB0: ..."); "no USB information" when sysfs gives none. A registered
// instance adds ", linked" or ", not linked".
QString UsbDeviceDescription(const TUsbDeviceNode& Node);

// The instances registered under the player's interface class, in the
// registry's enumeration order: Path is the "SymbolicLink" (empty when it has
// none), Node the instance's key name, Linked its "linked" state (an absent
// or mistyped value counts as not linked), and the ids and serial number
// those of a Windows device path ("\\?\usb#vid_1234&pid_5678#SERIAL#{...}").
// The store's errors are raised as ERegistryException.
QList<TUsbDeviceNode> ListRegisteredPlayerDevices(std::shared_ptr<TRegistryBackend> Backend = DefaultRegistryBackend());

// What "usb list" shows: on Linux the device nodes that may be the player's
// (ListUsbDeviceNodes), on Windows the registered instances with their linked
// state (ListRegisteredPlayerDevices).
QList<TUsbDeviceNode> ListPlayerDevices();

// Whether the user registers the player's device (Linux: "Choose Device...",
// "usb register"); false on Windows, where the player's driver does.
bool PlayerDeviceRegisteredByUser();

// The registry key below HKEY_LOCAL_MACHINE under which the player's USB
// driver registers its device interface, one subkey per device instance.
QString PlayerInterfaceClassKey();

// The instance under which a device chosen by the user is registered.
inline constexpr char kChosenPlayerInstance[] = "##?#USB#vorlo#1";

// Makes DevicePath the registered player: the instance kChosenPlayerInstance
// of the interface class gets "SymbolicLink" = DevicePath under "#" and
// "linked" = 1 under "#\Control", and every other instance that has a
// "#\Control" key gets "linked" = 0, so discovery, which takes the first
// linked instance, finds the chosen one. Nothing else in the store changes.
// The store's errors (a file that cannot be read or written) are raised as
// ERegistryException.
void RegisterPlayerDevice(const QString& DevicePath,
                          std::shared_ptr<TRegistryBackend> Backend = DefaultRegistryBackend());
