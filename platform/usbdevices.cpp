// Listing the device nodes that may be the player's USB link, and registering
// the chosen one in the registry store.

#include "platform/usbdevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

QString ReadSysfsText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The kernel names a node's device, and walking up from it finds the USB
// device (the folder with idVendor): for usbserial the node's parent is the
// interface, for cdc-acm the device link points at the interface itself.
void ReadUsbStrings(const QString& sysRoot, TUsbDeviceNode& node)
{
    const QString name = QFileInfo(node.Node).fileName();
    const QString sys = QFileInfo(sysRoot).canonicalFilePath();
    QString folder = QFileInfo(sysRoot + QStringLiteral("/class/tty/") + name + QStringLiteral("/device"))
                         .canonicalFilePath();
    if (sys.isEmpty())
        return;
    while (folder.startsWith(sys + QLatin1Char('/'))) {
        if (QFileInfo::exists(folder + QStringLiteral("/idVendor"))) {
            node.VendorId = ReadSysfsText(folder + QStringLiteral("/idVendor"));
            node.ProductId = ReadSysfsText(folder + QStringLiteral("/idProduct"));
            node.Manufacturer = ReadSysfsText(folder + QStringLiteral("/manufacturer"));
            node.Product = ReadSysfsText(folder + QStringLiteral("/product"));
            node.Serial = ReadSysfsText(folder + QStringLiteral("/serial"));
            return;
        }
        folder = QFileInfo(folder).path();
    }
}

// A name that exists, with the node it stands for; nothing for a link whose
// node has gone.
bool AddNode(const QString& path, const QString& sysRoot, QList<TUsbDeviceNode>& nodes)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    TUsbDeviceNode node;
    node.Path = path;
    node.Node = info.isSymLink() ? info.canonicalFilePath() : path;
    if (node.Node.isEmpty())
        return false;
    ReadUsbStrings(sysRoot, node);
    nodes.append(node);
    return true;
}

// Entries of a folder, device nodes and dangling links included.
QStringList EntryNames(const QString& folder, const QStringList& patterns = {})
{
    return QDir(folder).entryList(patterns, QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// ttyUSB0, ttyUSB1, ... ttyUSB10 in the order of their numbers.
QStringList NumberedNodes(const QString& devRoot, const QString& prefix)
{
    QList<std::pair<qulonglong, QString>> numbered;
    for (const QString& name : EntryNames(devRoot, { prefix + QLatin1Char('*') })) {
        bool ok = false;
        const qulonglong number = name.mid(prefix.size()).toULongLong(&ok);
        if (ok && name.size() > prefix.size() && name.at(prefix.size()).isDigit())
            numbered.append({ number, name });
    }
    std::sort(numbered.begin(), numbered.end());
    QStringList names;
    for (const auto& entry : numbered)
        names.append(entry.second);
    return names;
}

} // namespace

QList<TUsbDeviceNode> ListUsbDeviceNodes(const QString& DevRoot, const QString& SysRoot)
{
    const QString dev = QDir::cleanPath(DevRoot);
    const QString sys = QDir::cleanPath(SysRoot);
    QList<TUsbDeviceNode> nodes;
    const QString byId = dev + QStringLiteral("/serial/by-id");
    for (const QString& name : EntryNames(byId))
        AddNode(byId + QLatin1Char('/') + name, sys, nodes);
    for (const QString& prefix : { QStringLiteral("ttyUSB"), QStringLiteral("ttyACM") }) {
        for (const QString& name : NumberedNodes(dev, prefix))
            AddNode(dev + QLatin1Char('/') + name, sys, nodes);
    }
    AddNode(dev + QStringLiteral("/vorlo"), sys, nodes);
    return nodes;
}

QString UsbDeviceDescription(const TUsbDeviceNode& Node)
{
    QStringList names;
    for (const QString& name : { Node.Manufacturer, Node.Product }) {
        if (!name.isEmpty())
            names.append(name);
    }
    QStringList parts;
    if (!names.isEmpty())
        parts.append(names.join(QLatin1Char(' ')));
    if (!Node.Serial.isEmpty())
        parts.append(QStringLiteral("serial ") + Node.Serial);
    if (!Node.VendorId.isEmpty() || !Node.ProductId.isEmpty())
        parts.append(QStringLiteral("id %1:%2").arg(Node.VendorId, Node.ProductId));
    if (Node.Linked)
        parts.append(*Node.Linked ? QStringLiteral("linked") : QStringLiteral("not linked"));
    QString text = parts.isEmpty() ? QStringLiteral("no USB information") : parts.join(QStringLiteral(", "));
    if (Node.Node != Node.Path && !Node.Linked)
        text = QFileInfo(Node.Node).fileName() + QStringLiteral(": ") + text;
    return text;
}

QList<TUsbDeviceNode> ListRegisteredPlayerDevices(std::shared_ptr<TRegistryBackend> Backend)
{
    const QString classKey = PlayerInterfaceClassKey();
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE, std::move(Backend));
    QList<TUsbDeviceNode> devices;
    if (!reg.OpenKeyReadOnly(classKey))
        return devices;
    const QStringList instances = reg.GetKeyNames();
    reg.CloseKey();
    // "\\?\usb#vid_1234&pid_5678#0001#{248f0d00-...}": the ids and the serial number.
    static const QRegularExpression windowsPath(QStringLiteral(R"(^\\\\[?.]\\usb#vid_([0-9a-f]{4})&pid_([0-9a-f]{4})#([^#]*)#)"),
                                                QRegularExpression::CaseInsensitiveOption);
    for (const QString& instance : instances) {
        TUsbDeviceNode device;
        device.Node = instance;
        const QString key = classKey + QLatin1Char('\\') + instance;
        if (reg.OpenKeyReadOnly(key + QStringLiteral("\\#"))) {
            try {
                device.Path = reg.ReadString(QStringLiteral("SymbolicLink"));
            } catch (const ERegistryInvalidDataType&) {
            }
            reg.CloseKey();
        }
        device.Linked = false;
        if (reg.OpenKeyReadOnly(key + QStringLiteral("\\#\\Control"))) {
            try {
                device.Linked = reg.ReadInteger(QStringLiteral("linked")) == 1;
            } catch (const ERegistryInvalidDataType&) {
            } catch (const ERegistryGetFailure&) {
            }
            reg.CloseKey();
        }
        if (const QRegularExpressionMatch match = windowsPath.match(device.Path); match.hasMatch()) {
            device.VendorId = match.captured(1).toLower();
            device.ProductId = match.captured(2).toLower();
            device.Serial = match.captured(3);
        }
        devices.append(device);
    }
    return devices;
}

QString PlayerInterfaceClassKey()
{
    return QStringLiteral(
        "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{248f0d00-0f88-11d3-9129-00104b62b7d4}");
}

void RegisterPlayerDevice(const QString& DevicePath, std::shared_ptr<TRegistryBackend> Backend)
{
    const QString classKey = PlayerInterfaceClassKey();
    const QString chosen = QString::fromLatin1(kChosenPlayerInstance);
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE, std::move(Backend));
    const auto open = [&reg](const QString& key) {
        if (!reg.OpenKey(key, true))
            throw ERegistryException(QStringLiteral("Cannot create the key HKEY_LOCAL_MACHINE\\%1").arg(key));
    };

    QStringList instances;
    if (reg.OpenKeyReadOnly(classKey)) {
        instances = reg.GetKeyNames();
        reg.CloseKey();
    }
    // Discovery takes the first linked instance in name order, so every other
    // one is unlinked; an instance without a Control key is never taken anyway.
    for (const QString& instance : std::as_const(instances)) {
        if (instance.compare(chosen, Qt::CaseInsensitive) == 0)
            continue;
        const QString control = classKey + QLatin1Char('\\') + instance + QStringLiteral("\\#\\Control");
        if (!reg.KeyExists(control))
            continue;
        open(control);
        reg.WriteInteger(QStringLiteral("linked"), 0);
        reg.CloseKey();
    }

    // The instance key first, so a new entry has the sections in the order a
    // user pasting it by hand would write them.
    const QString instanceKey = classKey + QLatin1Char('\\') + chosen;
    open(instanceKey);
    open(instanceKey + QStringLiteral("\\#"));
    reg.WriteString(QStringLiteral("SymbolicLink"), DevicePath);
    open(instanceKey + QStringLiteral("\\#\\Control"));
    reg.WriteInteger(QStringLiteral("linked"), 1);
    reg.CloseKey();
}
