// The USB link on a device another open holds: refused as busy and named so,
// and a device held after failed probes is let go by Disconnect. (Linux: the
// device layer's flock and TIOCEXCL refuse the second open. Windows refuses it
// with the share mode, which Wine does not apply to serial devices.)

#include "platform/registry.h"
#include "usb/comVorloUSB.h"
#include "usb_fixtures.h"

#include "support/support.h"

#include <gtest/gtest.h>

using vorlo::test::OneLinkedDevice;
using vorlo::test::PtyPair;
using vorlo::test::ScopedRegistryDir;

namespace {

struct UsbExclusive : ::testing::Test {
    ScopedRegistryDir registry;
    PtyPair pty;
    TVorloUSB usb;

    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        registry.writeFile(QStringLiteral("HKEY_LOCAL_MACHINE"), OneLinkedDevice(pty.slavePath()));
    }
    void TearDown() override { usb.Disconnect(); }
};

TEST_F(UsbExclusive, ADeviceWhoseProbesFailedIsHeldUntilDisconnect)
{
    usb.Win2000 = false;
    EXPECT_FALSE(usb.Connect());
    EXPECT_EQ(OpenDeviceFile(pty.slavePath()).Error, TDeviceOpenError::doeBusy) << "the device should still be held";
    usb.Disconnect();
    EXPECT_NE(OpenDeviceFile(pty.slavePath()).Device, nullptr) << "Disconnect should have closed it";
}

TEST_F(UsbExclusive, ABusyDeviceIsNamedAsSuch)
{
    const TDeviceOpenResult other = OpenDeviceFile(pty.slavePath());
    ASSERT_NE(other.Device, nullptr);
    EXPECT_FALSE(usb.Connect());
    EXPECT_TRUE(usb.LastError().contains(pty.slavePath() + QStringLiteral(" is busy")))
        << usb.LastError().toStdString();
    EXPECT_TRUE(usb.LastError().contains(QStringLiteral("another program")));
}

} // namespace
