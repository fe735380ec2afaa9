// A throwaway /dev and /sys for the device list tests; see devicetree.h.

#include "support/devicetree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace vorlo::test {

void FakeDeviceTree::write(const QString& path, const QString& text) const
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

// An empty ordinary file takes the place of the device node.
void FakeDeviceTree::node(const QString& name) const
{
    write(dev() + QLatin1Char('/') + name, QString());
}

// The target is stored as given, so a relative one is resolved from the link's own folder, and it
// need not exist yet.
void FakeDeviceTree::link(const QString& path, const QString& target) const
{
    const QString at = dev() + QLatin1Char('/') + path;
    QDir().mkpath(QFileInfo(at).path());
    (void)::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData());
}

void FakeDeviceTree::usbTty(const QString& Node, const QString& Port, const Usb& usb, bool Acm) const
{
    const QString device = sys() + QStringLiteral("/devices/pci0000:00/0000:00:14.0/usb1/") + Port;
    const auto attribute = [&](const char* name, const QString& text) {
        // An empty field makes no file at all, so the device looks as if it lacked that attribute.
        if (!text.isEmpty())
            write(device + QLatin1Char('/') + QLatin1String(name), text + QLatin1Char('\n'));
    };
    attribute("idVendor", usb.VendorId);
    attribute("idProduct", usb.ProductId);
    attribute("manufacturer", usb.Manufacturer);
    attribute("product", usb.Product);
    attribute("serial", usb.Serial);
    const QString interface = device + QLatin1Char('/') + Port + QStringLiteral(":1.0");
    // An ACM tty hangs directly on the USB interface, other serial ttys on a port folder below it.
    // With Port "1-2" and Node "ttyUSB0" the target ends in "1-2/1-2:1.0/ttyUSB0".
    const QString target = Acm ? interface : interface + QLatin1Char('/') + Node;
    QDir().mkpath(target + QStringLiteral("/tty/") + Node);
    const QString classNode = sys() + QStringLiteral("/class/tty/") + Node;
    // This folder must exist before the "device" link is put in it. The link is relative to it, as
    // in a real /sys.
    QDir().mkpath(classNode);
    (void)::symlink(QFile::encodeName(QDir(classNode).relativeFilePath(target)).constData(),
                    QFile::encodeName(classNode + QStringLiteral("/device")).constData());
}

} // namespace vorlo::test
