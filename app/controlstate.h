#pragma once
// The one rule that decides which controls are enabled, from the two links,
// command mode, what the list and the editor hold and whether an operation
// runs; and, beside it, what a disabled control's tooltip says enables it.

#include <QByteArray>
#include <QString>

struct TControlInputs {
    bool Enable = false;          // the caller's argument
    bool UsbConnected = false;
    bool PortOpen = false;
    bool CommandMode = false;     // chkCommandMode is ticked (also while it is disabled)
    bool ListHasEntries = false;
    bool HasSelection = false;
    QByteArray SelectedSize;      // the selected entry's "Size" column
    bool ConfigHasText = false;   // memConfigIni holds at least one character
    bool Busy = false;            // an operation runs
    bool SimpleConnected = false; // a Simple Connect has completed, no Simple Disconnect since
    bool LibraryHasSelection = false; // an entry of the Library page's table is selected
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
    // Outside the rule above: off only while an operation runs, and Simple
    // Connect's two buttons by its state.
    bool btnSimpleConnect = false;
    bool btnSimpleDisconnect = false;
    bool btnConnectUSB = false;
    bool btnConnectSerial = false;
    bool chkWindows2000 = false;
    // The Library page's operations, enabled as the File List's are.
    bool btnReadCatalog = false;
    bool btnLibraryGetSelected = false;

    bool operator==(const TControlStates&) const = default;
};

TControlStates DecideControls(const TControlInputs& in);

// The tooltip of each control of TControlStates: what enables it while it is
// disabled, empty while it is enabled.
struct TControlTips {
    QString chkCommandMode;
    QString btnSearch;
    QString btnGetFileSizes;
    QString btnGetSelected;
    QString ListViewFiles;
    QString btnSetupSerial;
    QString btnGetConfigIni;
    QString btnSetConfig;
    QString btnSimpleConnect;
    QString btnSimpleDisconnect;
    QString btnConnectUSB;
    QString btnConnectSerial;
    QString chkWindows2000;
    QString btnReadCatalog;
    QString btnLibraryGetSelected;

    bool operator==(const TControlTips&) const = default;
};

TControlTips DisabledTips(const TControlInputs& in);

// Every control of the two structs, by its name, for code that goes through all of them.
struct TControlField {
    const char* Name;
    bool TControlStates::*State;
    QString TControlTips::*Tip;
};
inline constexpr TControlField kControlFields[] = {
    { "chkCommandMode", &TControlStates::chkCommandMode, &TControlTips::chkCommandMode },
    { "btnSearch", &TControlStates::btnSearch, &TControlTips::btnSearch },
    { "btnGetFileSizes", &TControlStates::btnGetFileSizes, &TControlTips::btnGetFileSizes },
    { "btnGetSelected", &TControlStates::btnGetSelected, &TControlTips::btnGetSelected },
    { "ListViewFiles", &TControlStates::ListViewFiles, &TControlTips::ListViewFiles },
    { "btnSetupSerial", &TControlStates::btnSetupSerial, &TControlTips::btnSetupSerial },
    { "btnGetConfigIni", &TControlStates::btnGetConfigIni, &TControlTips::btnGetConfigIni },
    { "btnSetConfig", &TControlStates::btnSetConfig, &TControlTips::btnSetConfig },
    { "btnSimpleConnect", &TControlStates::btnSimpleConnect, &TControlTips::btnSimpleConnect },
    { "btnSimpleDisconnect", &TControlStates::btnSimpleDisconnect, &TControlTips::btnSimpleDisconnect },
    { "btnConnectUSB", &TControlStates::btnConnectUSB, &TControlTips::btnConnectUSB },
    { "btnConnectSerial", &TControlStates::btnConnectSerial, &TControlTips::btnConnectSerial },
    { "chkWindows2000", &TControlStates::chkWindows2000, &TControlTips::chkWindows2000 },
    { "btnReadCatalog", &TControlStates::btnReadCatalog, &TControlTips::btnReadCatalog },
    { "btnLibraryGetSelected", &TControlStates::btnLibraryGetSelected, &TControlTips::btnLibraryGetSelected },
};
