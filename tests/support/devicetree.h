#pragma once
// A throwaway /dev and /sys holding USB serial nodes laid out as the kernel
// lays them out, for the tests of the device list.

#include <QString>
#include <QTemporaryDir>

namespace vorlo::test {

class FakeDeviceTree {
public:
    QString dev() const { return FDir.path() + QStringLiteral("/dev"); }
    QString sys() const { return FDir.path() + QStringLiteral("/sys"); }

    // A device node below dev (a plain file stands in for it).
    void node(const QString& name) const;
    // A symbolic link below dev, its target as written ("../../ttyUSB0").
    void link(const QString& path, const QString& target) const;

    // What sysfs tells of a USB device; an empty text is a file the kernel
    // does not make (a device without a serial number, say).
    struct Usb {
        QString VendorId, ProductId, Manufacturer, Product, Serial;
    };
    // The USB device at port Port (e.g. "1-2") of bus 1 with a tty Node:
    // usbserial puts the tty below the device's interface, cdc-acm's device
    // link names the interface itself.
    void usbTty(const QString& Node, const QString& Port, const Usb& usb, bool Acm) const;

private:
    void write(const QString& path, const QString& text) const;
    QTemporaryDir FDir;
};

} // namespace vorlo::test
