// Connect: finding the device through the registry, opening it, the driver
// probes, and the reason given to the user when it fails.

#include "platform/registry.h"
#include "usb/comVorloUSB.h"
#include "usb_fixtures.h"

#include "support/support.h"

#include <gtest/gtest.h>

using vorlo::test::DeviceClassesRegFile;
using vorlo::test::OneLinkedDevice;
using vorlo::test::PtyPair;
using vorlo::test::RegString;
using vorlo::test::ScopedRegistryDir;
using vorlo::test::ScriptedOpener;
using vorlo::test::TRegInstance;
using vorlo::test::TScriptedDriver;

namespace {

// Checks how TVorloUSB goes from registry entries to an open device. Most tests write device
// instances into the fixture's registry folder, call Connect, and compare Connected, LastError and
// DevicePath with what that registry should give. A pseudo-terminal stands in for the device where
// a real open is wanted, and a replaced opener where the result or the driver's answers must be
// scripted. Win2000 starts out true, which skips the driver probes, so the tests about probes
// clear it first.
const QString Root = QStringLiteral("HKEY_LOCAL_MACHINE");
// Registry file text for the "linked" value: Dword1 marks an instance as linked, Dword0 as not
// linked.
const QString Dword1 = QStringLiteral("dword:00000001");
const QString Dword0 = QStringLiteral("dword:00000000");

// The members are destroyed in reverse order, so usb goes before the terminal and the registry
// folder it works with.
struct UsbConnect : ::testing::Test {
    ScopedRegistryDir registry;
    PtyPair pty;
    TVorloUSB usb;

    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a working
    // terminal.
    void SetUp() override { ASSERT_TRUE(pty.ok()); }
    // Runs even when an ASSERT ends a test early, so a device still held is released.
    void TearDown() override { usb.Disconnect(); }
    // The path in the form a registry file holds it. DevicePath is compared with the plain
    // slavePath instead.
    QString PtyLink() const { return RegString(pty.slavePath()); }
};

TEST_F(UsbConnect, StartsClosedWithTheProbesSkipped)
{
    EXPECT_FALSE(usb.Connected());
    EXPECT_TRUE(usb.Win2000);
    EXPECT_TRUE(usb.LastError().isEmpty());
}

TEST_F(UsbConnect, FindsTheFirstLinkedInstanceInEnumerationOrder)
{
    // Stands in the instances that must not be chosen: picking one would make Connect fail or
    // DevicePath differ from the terminal's path.
    const QString bogus = RegString(QStringLiteral("/dev/vorlo-not-this-one"));
    const struct {
        const char* Name;
        QList<TRegInstance> Instances;
    } cases[] = {
        { "two linked instances: the first by name wins, not the first in the file",
          { { "##?#USB#Vid_1234#b", true, Dword1, bogus }, { "##?#USB#Vid_1234#A", true, Dword1, PtyLink() } } },
        { "an instance without a Control key and one not linked are passed over",
          { { "##?#USB#Vid_1234#a", false, Dword1, bogus },
            { "##?#USB#Vid_1234#b", true, Dword0, bogus },
            { "##?#USB#Vid_1234#c", true, Dword1, PtyLink() },
            { "##?#USB#Vid_1234#d", true, Dword1, bogus } } },
    };
    // In the second case "a" lacks the Control key and "b" is not linked, so "c" is opened. "d" is
    // linked as well, which shows that the search stops at the first match.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        registry.writeFile(Root, DeviceClassesRegFile(c.Instances));
        ASSERT_TRUE(usb.Connect()) << usb.LastError().toStdString();
        EXPECT_TRUE(usb.Connected());
        EXPECT_EQ(usb.DevicePath(), pty.slavePath());
        EXPECT_TRUE(usb.LastError().isEmpty());
        // The same usb object serves both cases, so it has to be closed before the next Connect.
        usb.Disconnect();
        EXPECT_FALSE(usb.Connected());
    }
}

TEST_F(UsbConnect, FailsWithAReasonWhenNoUsableDeviceIsFound)
{
    // "/dev/" and 1030 more characters make 1035, above the limit of 1024 that the expected
    // message names.
    const QString longPath = RegString(QStringLiteral("/dev/") + QString(1030, QLatin1Char('x')));
    const struct {
        const char* Name;
        QByteArray RegFile; // empty: no file at all
        QString Reason;
    } cases[] = {
        { "no registry file", QByteArray(), QStringLiteral("No vorlo player is registered") },
        { "no interface class key", QByteArray("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SYSTEM]\n"),
          QStringLiteral("No vorlo player is registered") },
        { "no linked instance",
          DeviceClassesRegFile({ { "one", true, Dword0, PtyLink() }, { "two", false, Dword1, PtyLink() } }),
          QStringLiteral("no linked player") },
        { "class key without instances", DeviceClassesRegFile({}), QStringLiteral("no linked player") },
        { "linked instance without a device path", DeviceClassesRegFile({ { "one", true, Dword1, QString() } }),
          QStringLiteral("has no device path") },
        { "device path longer than 1024 characters", DeviceClassesRegFile({ { "one", true, Dword1, longPath } }),
          QStringLiteral("longer than 1024 characters") },
        { "device path that does not exist", OneLinkedDevice(QStringLiteral("/dev/vorlo-xyz")),
          QStringLiteral("The vorlo player's USB device /dev/vorlo-xyz does not exist.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A folder for each case keeps one case's file from being found by another, which matters
        // most for the case that has no file.
        ScopedRegistryDir fresh;
        if (!c.RegFile.isEmpty())
            fresh.writeFile(Root, c.RegFile);
        EXPECT_FALSE(usb.Connect());
        EXPECT_FALSE(usb.Connected());
        // Reason is only a part of the message, so the wording around it may change without
        // breaking the test.
        EXPECT_TRUE(usb.LastError().contains(c.Reason)) << usb.LastError().toStdString();
    }
    // Nothing was left open: the terminal can be opened exclusively.
    EXPECT_NE(OpenDeviceFile(pty.slavePath()).Device, nullptr);
}

TEST_F(UsbConnect, AGivenDevicePathIsOpenedInsteadOfTheRegisteredOne)
{
    // The registry names another device; the given path wins and the store stays as it was.
    registry.writeFile(Root, OneLinkedDevice(QStringLiteral("/dev/vorlo-registered")));
    // Compared again after Disconnect, so a change to the file by either Connect or Disconnect
    // would show.
    const QByteArray stored = registry.readFile(Root);
    usb.GivenDevicePath = pty.slavePath();
    ASSERT_TRUE(usb.Connect()) << usb.LastError().toStdString();
    EXPECT_EQ(usb.DevicePath(), pty.slavePath());
    usb.Disconnect();
    EXPECT_EQ(registry.readFile(Root), stored);
}

TEST_F(UsbConnect, AGivenDevicePathThatDoesNotExistIsNamedAndNoRegistrationCanMendIt)
{
    // No registry file at all: it is not asked.
    usb.GivenDevicePath = QStringLiteral("/dev/vorlo-given-xyz");
    EXPECT_FALSE(usb.Connect());
    EXPECT_FALSE(usb.Connected());
    EXPECT_EQ(usb.LastError(), QStringLiteral("The vorlo player's USB device /dev/vorlo-given-xyz does not exist."));
    // The message has the same wording as for a missing registered path, so this flag, not the
    // text, has to tell that registering a device would not help.
    EXPECT_FALSE(usb.PlayerNotFound()) << "Choose Device... would register a node the run does not use";
}

// Badly typed values, and an absent "linked", leave Connect as exceptions. An absent device path
// is different: it makes Connect return false with a reason, as the test of failure reasons shows.
TEST_F(UsbConnect, MalformedRegistryValuesRaiseTheStoresErrorsAndOpenNothing)
{
    const struct {
        const char* Name;
        TRegInstance Instance;
        const char* Message;
    } cases[] = {
        { "linked is a string", { "one", true, QStringLiteral("\"1\""), PtyLink() },
          "Invalid data type for 'linked'" },
        { "linked is absent", { "one", true, QString(), PtyLink() }, "Failed to get data for 'linked'" },
        { "SymbolicLink is an integer", { "one", true, Dword1, QStringLiteral("dword:00000007") },
          "Invalid data type for 'SymbolicLink'" },
    };
    // Shared with the opener, which usb keeps after this test body has ended, so the list must not
    // be a plain local captured by reference.
    auto opened = std::make_shared<QStringList>();
    // Notes each path and then opens it as usual, so watching does not alter what Connect does.
    usb.SetDeviceOpener([opened](const QString& path) {
        opened->append(path);
        return OpenDeviceFile(path);
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        registry.writeFile(Root, DeviceClassesRegFile({ c.Instance }));
        try {
            usb.Connect();
            ADD_FAILURE() << "Connect returned instead of raising";
        } catch (const ERegistryException& error) {
            EXPECT_STREQ(error.what(), c.Message);
        }
        EXPECT_FALSE(usb.Connected());
    }
    // Checked once after the loop, for all the cases together: the values are read and judged
    // before any device is opened.
    EXPECT_TRUE(opened->isEmpty());
}

TEST_F(UsbConnect, ProbesOnATerminalFailAndTheDeviceIsHeldUntilDisconnect)
{
    registry.writeFile(Root, OneLinkedDevice(pty.slavePath()));
    // With the probes on, Connect sends driver requests that a terminal does not complete, so the
    // first one, for read access, is the one named in the error.
    usb.Win2000 = false;
    EXPECT_FALSE(usb.Connect());
    EXPECT_FALSE(usb.Connected());
    EXPECT_TRUE(usb.LastError().contains(QStringLiteral("did not complete the read access request (0x00224000)")))
        << usb.LastError().toStdString();
    EXPECT_TRUE(usb.LastError().contains(QStringLiteral("\"Win 2000\"")));
    // usb_exclusive_test.cpp: the device is held until Disconnect.
}

TEST_F(UsbConnect, ConnectAfterFailedProbesOpensTheHeldDeviceAgain)
{
    registry.writeFile(Root, OneLinkedDevice(pty.slavePath()));
    usb.Win2000 = false;
    ASSERT_FALSE(usb.Connect());
    // No Disconnect comes before the second Connect, so Connect itself must cope with the device
    // still held from the failed attempt. Its success must also clear the earlier error.
    usb.Win2000 = true;
    EXPECT_TRUE(usb.Connect()) << usb.LastError().toStdString();
    EXPECT_TRUE(usb.LastError().isEmpty());
}

// Completed lists the requests the scripted driver grants, and Sent the ones that must reach it,
// in order. When only W is granted, Sent is just R: the refused read request ends the probing
// before W is tried.
TEST_F(UsbConnect, ProbesAreSentInOrderAndStopAtTheFirstFailure)
{
    const std::uint32_t R = TVorloUSB::ReadAccessCode;
    const std::uint32_t W = TVorloUSB::WriteAccessCode;
    const struct {
        const char* Name;
        bool Win2000;
        std::set<std::uint32_t> Completed;
        bool Connects;
        std::vector<std::uint32_t> Sent;
        const char* Reason;
    } cases[] = {
        { "Win 2000: no request reaches the driver", true, {}, true, {}, "" },
        { "both completed", false, { R, W }, true, { R, W }, "" },
        { "read access refused: write access never sent", false, { W }, false, { R },
          "read access request (0x00224000)" },
        { "write access refused", false, { R }, false, { R, W }, "write access request (0x00228000)" },
    };
    registry.writeFile(Root, OneLinkedDevice(QStringLiteral("/dev/vorlo-scripted")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new driver for each case, so SentControls and Closed tell only of that case.
        auto driver = std::make_shared<TScriptedDriver>();
        driver->CompletedControls = c.Completed;
        usb.SetDeviceOpener(ScriptedOpener(driver));
        usb.Win2000 = c.Win2000;
        EXPECT_EQ(usb.Connect(), c.Connects);
        EXPECT_EQ(usb.Connected(), c.Connects);
        EXPECT_EQ(driver->SentControls(), c.Sent);
        EXPECT_TRUE(usb.LastError().contains(QString::fromLatin1(c.Reason))) << usb.LastError().toStdString();
        EXPECT_FALSE(driver->Closed) << "the device is held until Disconnect";
        // Needed after a failed Connect too: refused probes leave the device open, and only this
        // call closes it.
        usb.Disconnect();
        EXPECT_TRUE(driver->Closed);
    }
    // The cases compare codes through R and W themselves, so a changed constant could pass there.
    // These two lines pin the actual values.
    EXPECT_EQ(QString::number(R, 16), QStringLiteral("224000"));
    EXPECT_EQ(QString::number(W, 16), QStringLiteral("228000"));
}

TEST_F(UsbConnect, ExplainsADeviceThatIsForbidden)
{
    // usb_exclusive_test.cpp: a busy device.
    registry.writeFile(Root, OneLinkedDevice(pty.slavePath()));

    // The platform's remedy (usb_devicefile_test.cpp: the Linux one's words).
    for (const QString& group : { QStringLiteral("dialout"), QStringLiteral("plugdev"), QString() }) {
        // Returns a refusal without a device, so no node with special permissions is needed. The
        // group is captured by value because usb keeps the opener beyond this statement.
        usb.SetDeviceOpener([group](const QString&) {
            TDeviceOpenResult result;
            result.Error = TDeviceOpenError::doeAccessDenied;
            result.OwnerGroup = group;
            result.SystemMessage = QStringLiteral("Permission denied");
            return result;
        });
        EXPECT_FALSE(usb.Connect());
        const QString text = usb.LastError();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Permission denied opening the vorlo player's USB device ")
                                    + pty.slavePath()))
            << text.toStdString();
        // The last group is a null string, so the advice is also checked for a device whose owning
        // group is not known.
        EXPECT_TRUE(text.endsWith(DeviceAccessAdvice(group))) << text.toStdString();
    }

    // An empty opener brings back the normal way of opening, so the registered terminal opens and
    // the refusal's text is cleared.
    usb.SetDeviceOpener({});
    EXPECT_TRUE(usb.Connect());
    EXPECT_TRUE(usb.LastError().isEmpty());
}

TEST_F(UsbConnect, SendDataWhileClosedSendsNothing)
{
    registry.writeFile(Root, OneLinkedDevice(pty.slavePath()));
    // Sent before Connect, this text must be dropped and not kept for later.
    usb.SendData("lost");
    ASSERT_TRUE(usb.Connect());
    usb.SendData("sent");
    // Reads just the four bytes of "sent". Had "lost" been queued and written on connecting, it
    // would arrive first and the comparison would fail.
    EXPECT_EQ(pty.read(4, std::chrono::seconds(10)), QByteArray("sent"));
}

} // namespace
