#pragma once
// Access to the window's private fields for the tests of tests/operations/.
// One definition per test program: every file of this folder includes this one.

#include "app/frmVorloUSBTestUnit.h"

struct TfrmVorloUSBTestAccess {
    static TTransferMode& mode(TfrmVorloUSBTest& w) { return w.FMode; }
    static QByteArray& fileListBuffer(TfrmVorloUSBTest& w) { return w.FFileListBuffer; }
    static QByteArray& fileSizeBuffer(TfrmVorloUSBTest& w) { return w.FFileSizeBuffer; }
    static QByteArray& configBuffer(TfrmVorloUSBTest& w) { return w.FConfigBuffer; }
    static QByteArray& serialBuffer(TfrmVorloUSBTest& w) { return w.FSerialBuffer; }
    static bool usbLinkLost(TfrmVorloUSBTest& w) { return w.FUsbLinkLost; }
    static bool downloadOpen(TfrmVorloUSBTest& w) { return w.FDownloadOpen; }
    static bool downloadWaiting(TfrmVorloUSBTest& w) { return w.FDownloadWaiting; }
};
