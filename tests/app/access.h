/*
 * Hands a test references to a window's private fields, so that it can read or preset the window's
 * state without going through the controls. settingsLoaded returns a copy and can only be read. A
 * reference is valid only while its window lives.
 */
#pragma once
// Access to the window's private fields for the tests of tests/app/.

#include "app/frmVorloUSBTestUnit.h"

struct TfrmVorloUSBTestAccess {
    static TTransferMode& mode(TfrmVorloUSBTest& w) { return w.FMode; }
    static QByteArray& fileListBuffer(TfrmVorloUSBTest& w) { return w.FFileListBuffer; }
    static QByteArray& fileSizeBuffer(TfrmVorloUSBTest& w) { return w.FFileSizeBuffer; }
    static QByteArray& configBuffer(TfrmVorloUSBTest& w) { return w.FConfigBuffer; }
    static QByteArray& serialBuffer(TfrmVorloUSBTest& w) { return w.FSerialBuffer; }
    static bool& downloadOpen(TfrmVorloUSBTest& w) { return w.FDownloadOpen; }
    static bool& downloadCancelled(TfrmVorloUSBTest& w) { return w.FDownloadCancelled; }
    static bool settingsLoaded(TfrmVorloUSBTest& w) { return w.FSettingsLoaded; }
};
