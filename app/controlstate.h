#pragma once
// The one rule that decides which operation controls are enabled, from the
// two links, command mode and what the list and the editor hold.

#include <QByteArray>

struct TControlInputs {
    bool Enable = false;          // the caller's argument
    bool UsbConnected = false;
    bool PortOpen = false;
    bool CommandMode = false;     // chkCommandMode is ticked (also while it is disabled)
    bool ListHasEntries = false;
    bool HasSelection = false;
    QByteArray SelectedSize;      // the selected entry's "Size" column
    bool ConfigHasText = false;   // memConfigIni holds at least one character
};

struct TControlStates {
    bool chkCommandMode = false;
    bool btnSearch = false;
    bool btnGetFileSizes = false;
    bool btnGetSelected = false;
    bool ListViewFiles = false;
    bool btnSetupSerial = false;
    bool btnGetConfigIni = false;
    bool btnSetConfig = false;

    bool operator==(const TControlStates&) const = default;
};

TControlStates DecideControls(const TControlInputs& in);
