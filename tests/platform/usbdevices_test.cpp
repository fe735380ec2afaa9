// The device nodes offered as the player's USB link: their order, the USB
// strings from sysfs, and names whose node is gone.

#include "platform/usbdevices.h"

#include "support/devicetree.h"

#include <gtest/gtest.h>

using vorlo::test::FakeDeviceTree;

namespace {

struct TExpectedNode {
    QString Path; // below dev
    QString Node; // below dev
    // Starts with the node's name when Path is a link to it, as in "ttyUSB1: FTDI ...", and goes
    // without it when Path is the node itself.
    QString Description;
};

TEST(UsbDevices, ByIdNamesFirstThenNodesByNumberThenTheFixedName)
{
    FakeDeviceTree tree;
    const FakeDeviceTree::Usb ftdi { "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI" };
    // Has neither manufacturer nor serial number; the description must leave both out without
    // stray commas.
    const FakeDeviceTree::Usb player { "1209", "0001", QString(), "vorlo player", QString() };
    // ttyUSB10 comes before ttyUSB2 in text order but after it by number. ttyS0, ttyUSBx and
    // ttyACM must not be offered: the first is no USB name, the others lack a number.
    for (const char* node : { "ttyUSB10", "ttyUSB2", "ttyUSB1", "ttyACM0", "ttyS0", "ttyUSBx", "ttyACM" })
        tree.node(QLatin1String(node));
    tree.usbTty("ttyUSB1", "1-2", ftdi, false);
    tree.usbTty("ttyACM0", "1-3", player, true);
    // The target is relative to the link's own folder, two levels below dev.
    tree.link("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB1");
    // An adapter that was unplugged: its link stays behind for a moment, its node is gone.
    tree.link("serial/by-id/usb-Prolific_PL2303-if00-port0", "../../ttyUSB7");
    tree.link("vorlo", "ttyACM0");

    const QString ftdiText = QStringLiteral("FTDI FT232R USB UART, serial A50285BI, id 0403:6001");
    const QString playerText = QStringLiteral("vorlo player, id 1209:0001");
    // One node may appear more than once: ttyUSB1 by its by-id link and by itself, ttyACM0 by
    // itself and as vorlo. The Prolific link has no entry.
    const QList<TExpectedNode> expected {
        { "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB1", "ttyUSB1: " + ftdiText },
        { "ttyUSB1", "ttyUSB1", ftdiText },
        { "ttyUSB2", "ttyUSB2", "no USB information" },
        { "ttyUSB10", "ttyUSB10", "no USB information" },
        { "ttyACM0", "ttyACM0", playerText },
        { "vorlo", "ttyACM0", "ttyACM0: " + playerText },
    };

    const QList<TUsbDeviceNode> nodes = ListUsbDeviceNodes(tree.dev(), tree.sys());
    // An ASSERT, because the loop indexes the expected list by the number of nodes found.
    ASSERT_EQ(nodes.size(), expected.size());
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(expected[i].Path.toStdString());
        EXPECT_EQ(nodes[i].Path, tree.dev() + QLatin1Char('/') + expected[i].Path);
        EXPECT_EQ(nodes[i].Node, tree.dev() + QLatin1Char('/') + expected[i].Node);
        EXPECT_EQ(UsbDeviceDescription(nodes[i]), expected[i].Description);
    }
    EXPECT_EQ(nodes[1].VendorId, QStringLiteral("0403"));
    EXPECT_EQ(nodes[1].ProductId, QStringLiteral("6001"));
    EXPECT_EQ(nodes[1].Manufacturer, QStringLiteral("FTDI"));
    EXPECT_EQ(nodes[1].Product, QStringLiteral("FT232R USB UART"));
    EXPECT_EQ(nodes[1].Serial, QStringLiteral("A50285BI"));
}

TEST(UsbDevices, NothingToOfferGivesAnEmptyList)
{
    FakeDeviceTree tree;
    tree.node(QStringLiteral("ttyS0"));
    tree.link(QStringLiteral("vorlo"), QStringLiteral("ttyUSB0")); // the udev rule's name, its node gone
    EXPECT_TRUE(ListUsbDeviceNodes(tree.dev(), tree.sys()).isEmpty());
    // A device folder that does not exist counts as having nothing to offer.
    EXPECT_TRUE(ListUsbDeviceNodes(tree.dev() + QStringLiteral("/missing"), tree.sys()).isEmpty());
}

} // namespace
