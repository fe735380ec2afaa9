// The control-state rule as a table of cases, and the tooltips that say
// what enables each control the rule disables.

#include "app/controlstate.h"

#include <gtest/gtest.h>

namespace {

// Tests the rule on plain values, without a window: DecideControls turns a TControlInputs into
// on/off states, and DisabledTips turns the same input into texts. One table of cases feeds both
// parameterized tests, the first comparing states, the second checking that a tip is there exactly
// when its control is off. Separate tables cover running operations, the library page and the
// wording of the tips. The rows are built by position through Inputs and States, so the order of
// arguments carries the meaning.
struct Case {
    const char* name;
    TControlInputs in;
    TControlStates out;
};

// The first four arguments are the general conditions; the rest default to an empty list, no
// selection and an empty editor. Inputs(true, true, true, true) is thus a player ready for
// commands with nothing loaded. Busy, SimpleConnected and LibraryHasSelection are not parameters:
// tests that need them set them on the result.
TControlInputs Inputs(bool enable, bool usb, bool port, bool cmd, bool entries = false, bool selected = false,
                      QByteArray size = {}, bool config = false)
{
    TControlInputs in;
    in.Enable = enable;
    in.UsbConnected = usb;
    in.PortOpen = port;
    in.CommandMode = cmd;
    in.ListHasEntries = entries;
    in.HasSelection = selected;
    in.SelectedSize = size;
    in.ConfigHasText = config;
    return in;
}

// Order: chkCommandMode, btnSearch, btnGetFileSizes, btnGetSelected, ListViewFiles,
// btnSetupSerial, btnGetConfigIni, btnSetConfig.
TControlStates States(bool cmd, bool search, bool sizes, bool selected, bool list, bool setup, bool getConfig,
                      bool setConfig)
{
    // Filled in the order of the struct's fields, so moving a field there would silently shift the
    // values here. Fields after these eight keep their defaults and are not compared by
    // DecidesEveryControl.
    return { cmd, search, sizes, selected, list, setup, getConfig, setConfig };
}

class ControlRule : public ::testing::TestWithParam<Case> {};

TEST_P(ControlRule, DecidesEveryControl)
{
    const Case& c = GetParam();
    // Compared field by field with EXPECT, so one run reports all wrong controls of a case and
    // names them.
    const TControlStates got = DecideControls(c.in);
    EXPECT_EQ(got.chkCommandMode, c.out.chkCommandMode) << c.name;
    EXPECT_EQ(got.btnSearch, c.out.btnSearch) << c.name;
    EXPECT_EQ(got.btnGetFileSizes, c.out.btnGetFileSizes) << c.name;
    EXPECT_EQ(got.btnGetSelected, c.out.btnGetSelected) << c.name;
    EXPECT_EQ(got.ListViewFiles, c.out.ListViewFiles) << c.name;
    EXPECT_EQ(got.btnSetupSerial, c.out.btnSetupSerial) << c.name;
    EXPECT_EQ(got.btnGetConfigIni, c.out.btnGetConfigIni) << c.name;
    EXPECT_EQ(got.btnSetConfig, c.out.btnSetConfig) << c.name;
}

// The cases go from closed links to everything ready. Both links enable the check box, command
// mode adds Search, the list and Get Config, and the others need something of their own: entries,
// a selection with a known size, or text in the editor. Only the exact text "TBA" counts as an
// unknown size, so "tba" and an empty size pass. Setup Port goes by the port alone here, even with
// Enable false. The tests are named by index because gtest allows just letters, digits and
// underscores in names; the descriptions appear in the failure messages instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlRule,
    ::testing::Values(
        Case { "both links closed", Inputs(true, false, false, false),
               States(false, false, false, false, false, true, false, false) },
        Case { "both links closed, command mode still ticked", Inputs(true, false, false, true, true, true, "12", true),
               States(false, false, false, false, false, true, false, false) },
        Case { "port open, USB closed: Setup Port off at once", Inputs(true, false, true, false),
               States(false, false, false, false, false, false, false, false) },
        Case { "both open, command mode off", Inputs(true, true, true, false, true, true, "12", true),
               States(true, false, false, false, false, false, false, false) },
        Case { "both open, command mode on, empty list, empty editor", Inputs(true, true, true, true),
               States(true, true, false, false, true, false, true, false) },
        Case { "editor holds a lone line break", Inputs(true, true, true, true, false, false, {}, true),
               States(true, true, false, false, true, false, true, true) },
        Case { "entries but none selected", Inputs(true, true, true, true, true, false),
               States(true, true, true, false, true, false, true, false) },
        Case { "selected entry still TBA", Inputs(true, true, true, true, true, true, "TBA"),
               States(true, true, true, false, true, false, true, false) },
        Case { "lower-case tba is not the placeholder", Inputs(true, true, true, true, true, true, "tba"),
               States(true, true, true, true, true, false, true, false) },
        Case { "selected entry with a size", Inputs(true, true, true, true, true, true, "4194304"),
               States(true, true, true, true, true, false, true, false) },
        Case { "selected entry with an empty size", Inputs(true, true, true, true, true, true, ""),
               States(true, true, true, true, true, false, true, false) },
        Case { "Enable false switches all off but Setup Port", Inputs(false, true, true, true, true, true, "1", true),
               States(false, false, false, false, false, false, false, false) },
        Case { "Enable false with the port closed", Inputs(false, true, false, true),
               States(false, false, false, false, false, true, false, false) }),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST_P(ControlRule, EveryDisabledControlAndNoOtherHasATip)
{
    const Case& c = GetParam();
    // Runs each case idle and busy, so the tips are also checked where a running operation is the
    // reason for a disabled control.
    for (const bool busy : { false, true }) {
        TControlInputs in = c.in;
        in.Busy = busy;
        // States and tips must come from the same input, Busy included, or the comparison below
        // would mean nothing.
        const TControlStates states = DecideControls(in);
        const TControlTips tips = DisabledTips(in);
        // Each entry of kControlFields pairs a control's tip with its state through member
        // pointers, so a control added there is checked without a change here. An empty tip has to
        // mean enabled, and a filled one disabled.
        for (const TControlField& field : kControlFields)
            EXPECT_EQ((tips.*field.Tip).isEmpty(), states.*field.State) << c.name << (busy ? ", busy: " : ": ") << field.Name;
    }
}

TEST(ControlRuleWhileBusy, AnOperationSwitchesOffEverythingThatCouldStartAnotherOrChangeALink)
{
    // Each row has three inputs followed by six expected states, in the order given inside.
    const struct {
        const char* name;
        bool busy, simpleConnected, portOpen;
        // btnSimpleConnect, btnSimpleDisconnect, btnConnectUSB, btnConnectSerial, chkWindows2000, btnSetupSerial
        bool simpleConnect, simpleDisconnect, usb, serial, win2000, setup;
    } cases[] = {
        { "idle, not connected", false, false, false, true, false, true, true, true, true },
        { "idle, connected by Simple Connect", false, true, true, false, true, true, true, true, false },
        { "busy, not connected", true, false, false, false, false, false, false, false, false },
        { "busy, connected by Simple Connect", true, true, true, false, false, false, false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One flag opens or closes both links together. All other conditions are met, so in the
        // connected rows nothing but the running operation can switch a control off.
        TControlInputs in = Inputs(true, c.portOpen, c.portOpen, true, true, true, "12", true);
        in.Busy = c.busy;
        in.SimpleConnected = c.simpleConnected;
        const TControlStates got = DecideControls(in);
        EXPECT_EQ(got.btnSimpleConnect, c.simpleConnect);
        EXPECT_EQ(got.btnSimpleDisconnect, c.simpleDisconnect);
        EXPECT_EQ(got.btnConnectUSB, c.usb);
        EXPECT_EQ(got.btnConnectSerial, c.serial);
        EXPECT_EQ(got.chkWindows2000, c.win2000);
        // Setup Port needs both a closed port and no running operation, so it is on in the first
        // row alone.
        EXPECT_EQ(got.btnSetupSerial, c.setup);
        if (c.busy) {
            // Compares the whole struct with a default one, which also covers the operation
            // controls that have no column in the table.
            EXPECT_EQ(got, TControlStates()) << "nothing at all is enabled";
        }
    }
}

TEST(ControlRule, TheLibraryPagesOperationsAreEnabledAsTheFileListsAre)
{
    // The library page has its own selection: a selected File List entry, even one with a known
    // size, leaves its Get Selected off. LibraryHasSelection is not an argument of Inputs, so
    // those rows set it in a lambda that is called on the spot.
    const struct {
        const char* name;
        TControlInputs in;
        bool read, getSelected;
    } cases[] = {
        { "both links closed", Inputs(true, false, false, true), false, false },
        { "command mode off", Inputs(true, true, true, false), false, false },
        { "ready, nothing selected in the table", Inputs(true, true, true, true), true, false },
        { "ready, entries selected", [] { TControlInputs in = Inputs(true, true, true, true); in.LibraryHasSelection = true; return in; }(), true, true },
        { "a File List selection does not count", Inputs(true, true, true, true, true, true, "12"), true, false },
        { "Enable false", [] { TControlInputs in = Inputs(false, true, true, true); in.LibraryHasSelection = true; return in; }(), false, false },
    };
    for (const auto& c : cases) {
        const TControlStates got = DecideControls(c.in);
        EXPECT_EQ(got.btnReadCatalog, c.read) << c.name;
        EXPECT_EQ(got.btnLibraryGetSelected, c.getSelected) << c.name;
    }
    // Everything is ready except a selection in the table, so the tip names that last missing
    // step.
    TControlInputs selected = Inputs(true, true, true, true);
    EXPECT_EQ(DisabledTips(selected).btnLibraryGetSelected, QStringLiteral("Select entries in the table first"));
}

TEST(DisabledTips, SayWhatEnablesTheControl)
{
    const QString running = QStringLiteral("Enabled once the running operation has ended");
    // Takes the input by value and returns the changed copy, so a row of the table can stay a
    // single expression. The next helper works the same way.
    const auto busy = [](TControlInputs in) {
        in.Busy = true;
        return in;
    };
    const auto simple = [](TControlInputs in) {
        in.SimpleConnected = true;
        return in;
    };
    // Each row picks one tip by member pointer. When several things are missing, the tip names the
    // one to do first: a closed link comes before command mode, and command mode before the
    // control's own need. With command mode off, Set Config therefore says "Tick Command Mode
    // first" although the editor has text. A running operation overrides the other reasons, as the
    // Search row shows with everything else ready.
    const struct {
        const char* name;
        TControlInputs in;
        QString TControlTips::*tip;
        QString text;
    } cases[] = {
        { "both links closed", Inputs(true, false, false, false), &TControlTips::chkCommandMode,
          QStringLiteral("Connect to the player first (Connect under Simple Connect on the Connection page)") },
        { "the USB link closed", Inputs(true, false, true, true), &TControlTips::btnSearch,
          QStringLiteral("Connect the USB link first (Connect under Usb Port on the Connection page)") },
        { "the serial port closed", Inputs(true, true, false, true), &TControlTips::btnGetConfigIni,
          QStringLiteral("Open the serial port first (Connect under Serial Port on the Connection page)") },
        { "command mode off", Inputs(true, true, true, false), &TControlTips::btnSearch,
          QStringLiteral("Tick Command Mode first") },
        { "command mode off: the list", Inputs(true, true, true, false), &TControlTips::ListViewFiles,
          QStringLiteral("Tick Command Mode first") },
        { "command mode off: Set Config says what Get Config needs", Inputs(true, true, true, false, false, false, {}, true),
          &TControlTips::btnSetConfig, QStringLiteral("Tick Command Mode first") },
        { "an empty list", Inputs(true, true, true, true), &TControlTips::btnGetFileSizes,
          QStringLiteral("Search first: the sizes are fetched for the listed entries") },
        { "nothing selected", Inputs(true, true, true, true, true, false), &TControlTips::btnGetSelected,
          QStringLiteral("Select an entry in the list first") },
        { "a selected entry without its size", Inputs(true, true, true, true, true, true, "TBA"), &TControlTips::btnGetSelected,
          QStringLiteral("The selected entry's size is not known yet: press Get File Sizes first") },
        { "an empty editor", Inputs(true, true, true, true), &TControlTips::btnSetConfig,
          QStringLiteral("Get Config first, or type the new config.ini in the editor") },
        { "the serial port open", Inputs(true, false, true, false), &TControlTips::btnSetupSerial,
          QStringLiteral("Close the serial port to change its settings (Disconnect under Serial Port on the Connection page)") },
        { "connected by Simple Connect", simple(Inputs(true, true, true, true)), &TControlTips::btnSimpleConnect,
          QStringLiteral("Connected: press Disconnect first to connect again") },
        { "not connected by Simple Connect", Inputs(true, false, false, false), &TControlTips::btnSimpleDisconnect,
          QStringLiteral("Nothing to disconnect: Connect first") },
        { "an operation runs", busy(Inputs(true, true, true, true, true, true, "12", true)), &TControlTips::btnSearch, running },
        { "an operation runs: a link button", busy(Inputs(true, true, true, true)), &TControlTips::btnConnectUSB, running },
        { "an operation runs: Setup Port with the port closed", busy(Inputs(true, true, false, false)),
          &TControlTips::btnSetupSerial, running },
        { "an operation runs: Simple Connect", busy(Inputs(true, false, false, false)), &TControlTips::btnSimpleConnect,
          running },
        { "enabled: no tip", Inputs(true, true, true, true, true, true, "12", true), &TControlTips::btnGetSelected, QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are converted to std::string so that gtest prints a wrong tip as readable
        // text.
        EXPECT_EQ((DisabledTips(c.in).*c.tip).toStdString(), c.text.toStdString());
    }
}

} // namespace
