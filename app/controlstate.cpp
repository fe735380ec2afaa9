#include "app/controlstate.h"

TControlStates DecideControls(const TControlInputs& in)
{
    const bool links = in.Enable && !in.Busy && in.UsbConnected && in.PortOpen;
    const bool ready = links && in.CommandMode;

    TControlStates out;
    out.chkCommandMode = links;
    out.btnSearch = ready;
    out.btnGetFileSizes = ready && in.ListHasEntries;
    // "TBA" is the placeholder of an entry whose size is not known yet; the
    // comparison is exact, so "tba" does not block a download.
    out.btnGetSelected = ready && in.HasSelection && in.SelectedSize != "TBA";
    out.ListViewFiles = ready;
    out.btnSetupSerial = !in.PortOpen && !in.Busy;
    out.btnGetConfigIni = ready;
    out.btnSetConfig = out.btnGetConfigIni && in.ConfigHasText;
    out.btnReadCatalog = ready;
    out.btnLibraryGetSelected = ready && in.LibraryHasSelection;

    // Nothing that could start another operation or change a link while one runs.
    out.btnSimpleConnect = !in.Busy && !in.SimpleConnected;
    out.btnSimpleDisconnect = !in.Busy && in.SimpleConnected;
    out.btnConnectUSB = !in.Busy;
    out.btnConnectSerial = !in.Busy;
    out.chkWindows2000 = !in.Busy;
    return out;
}

TControlTips DisabledTips(const TControlInputs& in)
{
    const TControlStates states = DecideControls(in);
    const QString running = QStringLiteral("Enabled once the running operation has ended");
    // Why the links do not count as up: a link that is closed, else the
    // running operation (with both links up, Enable is False only as an
    // operation starts).
    QString links;
    if (in.Busy || (in.UsbConnected && in.PortOpen))
        links = running;
    else if (!in.UsbConnected && !in.PortOpen)
        links = QStringLiteral("Connect to the player first (Connect under Simple Connect on the Connection page)");
    else if (!in.UsbConnected)
        links = QStringLiteral("Connect the USB link first (Connect under Usb Port on the Connection page)");
    else
        links = QStringLiteral("Open the serial port first (Connect under Serial Port on the Connection page)");
    const bool linksUp = states.chkCommandMode;
    const QString ready = !linksUp ? links : QStringLiteral("Tick Command Mode first");

    TControlTips tips;
    tips.chkCommandMode = links;
    tips.btnSearch = ready;
    tips.ListViewFiles = ready;
    tips.btnGetConfigIni = ready;
    tips.btnGetFileSizes = !states.btnSearch ? ready : QStringLiteral("Search first: the sizes are fetched for the listed entries");
    tips.btnGetSelected = !states.btnSearch ? ready
        : !in.HasSelection                  ? QStringLiteral("Select an entry in the list first")
                                            : QStringLiteral("The selected entry's size is not known yet: press Get File Sizes first");
    tips.btnSetConfig = !states.btnGetConfigIni ? ready
                                                : QStringLiteral("Get Config first, or type the new config.ini in the editor");
    tips.btnSetupSerial = in.Busy ? running
                                  : QStringLiteral("Close the serial port to change its settings (Disconnect under Serial "
                                                   "Port on the Connection page)");
    tips.btnSimpleConnect = in.Busy ? running : QStringLiteral("Connected: press Disconnect first to connect again");
    tips.btnSimpleDisconnect = in.Busy ? running : QStringLiteral("Nothing to disconnect: Connect first");
    tips.btnConnectUSB = running;
    tips.btnConnectSerial = running;
    tips.chkWindows2000 = running;
    tips.btnReadCatalog = ready;
    tips.btnLibraryGetSelected = !states.btnReadCatalog ? ready : QStringLiteral("Select entries in the table first");

    // An enabled control has no tip.
    for (const TControlField& field : kControlFields)
        if (states.*field.State)
            (tips.*field.Tip).clear();
    return tips;
}
