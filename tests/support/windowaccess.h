#pragma once
// The tests' and benchmarks' way into the window's private fields (the window
// befriends this struct). Header only, the same in every program that uses it.

#include "app/frmVorloUSBTestUnit.h"

struct TfrmVorloUSBTestAccess {
    static TTransferMode& mode(TfrmVorloUSBTest& w) { return w.FMode; }
    static QByteArray& fileListBuffer(TfrmVorloUSBTest& w) { return w.FFileListBuffer; }
    static QByteArray& fileSizeBuffer(TfrmVorloUSBTest& w) { return w.FFileSizeBuffer; }
    static QByteArray& configBuffer(TfrmVorloUSBTest& w) { return w.FConfigBuffer; }
    static QByteArray& serialBuffer(TfrmVorloUSBTest& w) { return w.FSerialBuffer; }
    static qsizetype& serialSeen(TfrmVorloUSBTest& w) { return w.FSerialSeen; }
    static QByteArray& logPending(TfrmVorloUSBTest& w) { return w.FLogPending; }
    static void flushLog(TfrmVorloUSBTest& w) { w.FlushSerialLog(); }
    static bool usbLinkLost(TfrmVorloUSBTest& w) { return w.FUsbLinkLost; }
    static bool& downloadOpen(TfrmVorloUSBTest& w) { return w.FDownloadOpen; }
    static bool& downloadWaiting(TfrmVorloUSBTest& w) { return w.FDownloadWaiting; }
    static bool& downloadCancelled(TfrmVorloUSBTest& w) { return w.FDownloadCancelled; }
    static bool settingsLoaded(TfrmVorloUSBTest& w) { return w.FSettingsLoaded; }
    static bool closed(TfrmVorloUSBTest& w) { return w.FClosed; }
};
