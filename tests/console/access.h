#pragma once
// Access to the window's private fields for the tests of tests/console/.

#include "app/frmVorloUSBTestUnit.h"

struct TfrmVorloUSBTestAccess {
    static QByteArray& serialBuffer(TfrmVorloUSBTest& w) { return w.FSerialBuffer; }
    static qsizetype& serialSeen(TfrmVorloUSBTest& w) { return w.FSerialSeen; }
    static TTransferMode& mode(TfrmVorloUSBTest& w) { return w.FMode; }
    static QByteArray& logPending(TfrmVorloUSBTest& w) { return w.FLogPending; }
    static bool closed(TfrmVorloUSBTest& w) { return w.FClosed; }
    static void flushLog(TfrmVorloUSBTest& w) { w.FlushSerialLog(); }
};
