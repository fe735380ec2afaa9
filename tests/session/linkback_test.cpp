// A lost link's status lasts only until the link is back: the USB link lost,
// disconnected and connected again through a new device node; the serial
// port lost and opened again.

#include "platform/comport.h"
#include "session/session.h"
#include "support/searchplayer.h"
#include "support/support.h"
#include "usb/comVorloUSB.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using vorlo::test::PtyPair;
using vorlo::test::TLinkedSession;
using vorlo::test::waitUntil;

namespace {

QString Status(const TLinkedSession& f)
{
    return f.View.Action + QStringLiteral(" | ") + f.View.Detail;
}

} // namespace

TEST(LinkBack, TheUsbLinksLossIsToldUntilItIsConnectedAgain)
{
    TLinkedSession f;
    ASSERT_TRUE(f.Ok());
    f.Usb.closeMaster();
    ASSERT_TRUE(waitUntil([&f] { return f.Session.UsbLinkLost(); }));
    EXPECT_EQ(Status(f), QStringLiteral("USB link lost | Disconnect and connect again"));

    f.Session.ConnectUSB();
    EXPECT_FALSE(f.Session.VorloUSB->Connected());
    EXPECT_EQ(Status(f), QStringLiteral("USB link lost | Connect again")) << "disconnected: connecting is left";

    PtyPair replugged;
    ASSERT_TRUE(replugged.ok());
    f.Registry.writePlayerUsb(replugged.slavePath());
    f.Session.ConnectUSB();
    ASSERT_TRUE(f.Session.VorloUSB->Connected());
    EXPECT_FALSE(f.Session.UsbLinkLost());
    EXPECT_EQ(Status(f), QStringLiteral("Waiting for Command | USB link connected"));

    // A connect with nothing lost before leaves the status alone.
    f.Session.ConnectUSB();
    f.View.ShowStatus(QStringLiteral("Waiting"), QStringLiteral("as it was"));
    f.Session.ConnectUSB();
    EXPECT_EQ(Status(f), QStringLiteral("Waiting | as it was"));
}

TEST(LinkBack, TheSerialPortsLossIsToldUntilItIsOpenAgain)
{
    TLinkedSession f;
    ASSERT_TRUE(f.Ok());
    f.View.AllowUnexpectedBoxes = true; // the port's loss is also said in a box
    f.Console.closeMaster();
    ASSERT_TRUE(waitUntil([&f] { return !f.Session.ComPort->Connected(); }));
    ASSERT_TRUE(waitUntil([&f] { return !f.View.Boxes.isEmpty(); }));
    EXPECT_EQ(Status(f), QStringLiteral("Serial port lost | Connect again"));

    PtyPair replugged;
    ASSERT_TRUE(replugged.ok());
    f.Session.ComPort->Port = replugged.slavePath();
    f.Session.ConnectSerial();
    ASSERT_TRUE(f.Session.ComPort->Connected());
    EXPECT_EQ(Status(f), QStringLiteral("Waiting | Serial port open"));
}
