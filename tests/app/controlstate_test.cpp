// The control-state rule as a table of cases.

#include "app/controlstate.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    TControlInputs in;
    TControlStates out;
};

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
    return { cmd, search, sizes, selected, list, setup, getConfig, setConfig };
}

class ControlRule : public ::testing::TestWithParam<Case> {};

TEST_P(ControlRule, DecidesEveryControl)
{
    const Case& c = GetParam();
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

} // namespace
