#include "app/controlstate.h"

TControlStates DecideControls(const TControlInputs& in)
{
    const bool links = in.Enable && in.UsbConnected && in.PortOpen;
    const bool ready = links && in.CommandMode;

    TControlStates out;
    out.chkCommandMode = links;
    out.btnSearch = ready;
    out.btnGetFileSizes = ready && in.ListHasEntries;
    // "TBA" is the placeholder of an entry whose size is not known yet; the
    // comparison is exact, so "tba" does not block a download.
    out.btnGetSelected = ready && in.HasSelection && in.SelectedSize != "TBA";
    out.ListViewFiles = ready;
    out.btnSetupSerial = !in.PortOpen;
    out.btnGetConfigIni = ready;
    out.btnSetConfig = out.btnGetConfigIni && in.ConfigHasText;
    return out;
}
