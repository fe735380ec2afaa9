// Registering a chosen device as the player: the entry the README shows, the
// other instances unlinked but kept, and discovery finding the chosen one.

#include "platform/registry.h"
#include "platform/usbdevices.h"
#include "usb/comVorloUSB.h"
#include "usb_fixtures.h"

#include "support/support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

using vorlo::test::DeviceClassesRegFile;
using vorlo::test::PtyPair;
using vorlo::test::RegString;
using vorlo::test::ScopedRegistryDir;
using vorlo::test::TRegInstance;

namespace {

// Checks how RegisterPlayerDevice rewrites the HKEY_LOCAL_MACHINE store and how
// ListRegisteredPlayerDevices reads such a store. The tests work in scoped registry directories,
// fill the store where they need content, make the call and then judge the result by the file's
// text, by keys read through TRegistry or by the device that Connect finds. Unrelated keys placed
// beside the player's instances must come through unchanged, and a store that cannot be parsed
// must stay byte for byte as it was.
const QString Root = QStringLiteral("HKEY_LOCAL_MACHINE");
const QString Dword1 = QStringLiteral("dword:00000001");
const QString Chosen = QString::fromLatin1(kChosenPlayerInstance);
// Sorts before the chosen instance, as the simulator's does: discovery would take it first.
const QString SimInstance = QStringLiteral("##?#USB#Vid_1209&Pid_0001#sim#{248f0d00-0f88-11d3-9129-00104b62b7d4}");
// Appended before the call and searched for as one piece afterwards, so a change in order, spacing
// or value shows.
const QByteArray PortSection = "[HKEY_LOCAL_MACHINE\\Software\\Marvolen\\vorlocontrol\\ComPort]\n"
                               "\"Port\"=\"/dev/ttyUSB0\"\n"
                               "\"BaudRate\"=\"115200\"\n";

TEST(UsbRegister, OnAnEmptyStoreWritesTheEntryTheReadmeShows)
{
    QFile readme(QStringLiteral(VORLO_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QByteArray text = readme.readAll();
    // The fence and the header are searched together, which passes over other code blocks.
    const qsizetype start = text.indexOf("```\nWindows Registry Editor Version 5.00\n");
    ASSERT_GE(start, 0) << "the README's example entry";
    // The 4 skips the opening fence and its newline, as a search from start would find that fence
    // again. With start 100 and end 350, the example is the 246 bytes from 104 to 349.
    const qsizetype end = text.indexOf("```", start + 4);
    const QByteArray example = text.mid(start + 4, end - start - 4);

    ScopedRegistryDir registry;
    RegisterPlayerDevice(QStringLiteral("/dev/vorlo"));
    EXPECT_EQ(registry.readFile(Root).trimmed(), example.trimmed());
}

// What one instance holds afterwards; no Linked: it has no Control key.
struct TInstanceAfter {
    QString Name;
    std::optional<qint32> Linked;
    QString SymbolicLink;
};

// An ASSERT that fails leaves only this function, so the caller's loop goes on to the next
// instance, and the trace names the one that failed.
void ExpectInstance(const TInstanceAfter& expected)
{
    SCOPED_TRACE(expected.Name.toStdString());
    const QString key = PlayerInterfaceClassKey() + QLatin1Char('\\') + expected.Name;
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly(key + QStringLiteral("\\#")));
    EXPECT_EQ(reg.ReadString(QStringLiteral("SymbolicLink")), expected.SymbolicLink);
    EXPECT_EQ(reg.KeyExists(key + QStringLiteral("\\#\\Control")), expected.Linked.has_value());
    // If an expected Control key is missing, the check above has reported it and the value is not
    // read.
    if (expected.Linked && reg.OpenKeyReadOnly(key + QStringLiteral("\\#\\Control"))) {
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("linked")), *expected.Linked);
    }
}

TEST(UsbRegister, DiscoveryFindsTheChosenDeviceAndTheOtherEntriesStay)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const QString device = pty.slavePath();
    const QString old = QStringLiteral("/dev/vorlo-old");
    const struct {
        const char* Name;
        QList<TRegInstance> Before;
        QList<TInstanceAfter> After;
    } cases[] = {
        { "no other instance", {}, { { Chosen, 1, device } } },
        { "the simulator's instance linked and before it, one without a Control key, one whose linked "
          "is a string (discovery would stop there with an error)",
          { { SimInstance, true, Dword1, RegString(QStringLiteral("/dev/pts/99")) },
            { QStringLiteral("##?#USB#Vid_1111#a"), false, Dword1, RegString(old) },
            { QStringLiteral("##?#USB#Vid_2222#b"), true, QStringLiteral("\"1\""), RegString(old) } },
          { { SimInstance, 0, QStringLiteral("/dev/pts/99") },
            { QStringLiteral("##?#USB#Vid_1111#a"), std::nullopt, old },
            { QStringLiteral("##?#USB#Vid_2222#b"), 0, old },
            { Chosen, 1, device } } },
        { "the chosen instance there already, unlinked, with another path",
          { { Chosen, true, QStringLiteral("dword:00000000"), RegString(old) } },
          { { Chosen, 1, device } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new directory for each case, so no entry of an earlier one can be found.
        ScopedRegistryDir registry;
        QByteArray before = DeviceClassesRegFile(c.Before);
        before += "[HKEY_LOCAL_MACHINE\\SYSTEM\\Other]\n\"Keep\"=\"me\"\n\n" + PortSection;
        registry.writeFile(Root, before);

        RegisterPlayerDevice(device);

        const QByteArray after = registry.readFile(Root);
        EXPECT_TRUE(after.contains("[HKEY_LOCAL_MACHINE\\SYSTEM\\Other]\n\"Keep\"=\"me\"\n\n" + PortSection))
            << after.toStdString();
        for (const TInstanceAfter& instance : c.After)
            ExpectInstance(instance);

        TVorloUSB usb;
        // In the second case SimInstance sorts first and points elsewhere, and the string value
        // would stop discovery with an error; reaching the terminal shows that neither stands in
        // the way any more.
        ASSERT_TRUE(usb.Connect()) << usb.LastError().toStdString();
        EXPECT_EQ(usb.DevicePath(), device);
        usb.Disconnect();
    }
}

TEST(UsbRegister, AnUnreadableStoreIsReportedAndLeftAsItIs)
{
    ScopedRegistryDir registry;
    const QByteArray broken = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SYSTEM]\nnot a value\n";
    registry.writeFile(Root, broken);
    try {
        RegisterPlayerDevice(QStringLiteral("/dev/vorlo"));
        ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("HKEY_LOCAL_MACHINE.reg, line 4"))) << e.what();
    }
    // The failure has to come before anything is written, or text the parser could not read would
    // be lost.
    EXPECT_EQ(registry.readFile(Root), broken);
}

TEST(UsbRegister, TheRegisteredPlayersAreListedWithTheirLinkedState)
{
    ScopedRegistryDir registry;
    // In memory the path begins with two backslashes; RegString doubles each again for the file,
    // so getting windowsPath back shows that reading undoes the escaping.
    const QString windowsPath = QStringLiteral("\\\\?\\usb#vid_1209&pid_0001#A1B2#{248f0d00-0f88-11d3-9129-00104b62b7d4}");
    registry.writeFile(Root, DeviceClassesRegFile({
        { QStringLiteral("##?#USB#Vid_1209&Pid_0001#A1B2"), true, Dword1, RegString(windowsPath) },
        { QStringLiteral("##?#USB#Vid_1209&Pid_0001#0002"), true, QStringLiteral("dword:00000000"),
          RegString(QStringLiteral("\\\\?\\usb#vid_1209&pid_0001#0002#{248f0d00-0f88-11d3-9129-00104b62b7d4}")) },
        { QStringLiteral("no-control"), false, QString(), RegString(QStringLiteral("/dev/vorlo")) },
        { QStringLiteral("no-link"), true, Dword1, QString() },
    }));
    const QList<TUsbDeviceNode> devices = ListRegisteredPlayerDevices();
    ASSERT_EQ(devices.size(), 4);
    // The registry's order (the files': alphabetical).
    EXPECT_EQ(devices[0].Node, QStringLiteral("##?#USB#Vid_1209&Pid_0001#0002"));
    EXPECT_EQ(devices[0].Linked, false);
    EXPECT_EQ(UsbDeviceDescription(devices[0]), QStringLiteral("serial 0002, id 1209:0001, not linked"));
    EXPECT_EQ(devices[1].Path, windowsPath);
    EXPECT_EQ(devices[1].Linked, true);
    EXPECT_EQ(devices[1].VendorId, QStringLiteral("1209"));
    EXPECT_EQ(devices[1].ProductId, QStringLiteral("0001"));
    EXPECT_EQ(devices[1].Serial, QStringLiteral("A1B2"));
    EXPECT_EQ(UsbDeviceDescription(devices[1]), QStringLiteral("serial A1B2, id 1209:0001, linked"));
    EXPECT_EQ(devices[2].Node, QStringLiteral("no-control"));
    // A missing Control key counts as not linked, the same as a linked value of 0.
    EXPECT_EQ(devices[2].Linked, false);
    EXPECT_EQ(UsbDeviceDescription(devices[2]), QStringLiteral("not linked"));
    // An instance without a SymbolicLink is still listed, with an empty path.
    EXPECT_EQ(devices[3].Path, QString());
    EXPECT_EQ(devices[3].Linked, true);

    ScopedRegistryDir empty;
    EXPECT_TRUE(ListRegisteredPlayerDevices().isEmpty());
}

} // namespace
