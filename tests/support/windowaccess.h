#pragma once
// The tests' and benchmarks' way into the window's private fields (the window
// befriends this struct) and, through it, the session's. Header only, the same
// in every program that uses it.

#include "app/frmVorloUSBTestUnit.h"
#include "support/sessionaccess.h"

struct TfrmVorloUSBTestAccess : TVorloSessionAccess {
    using TVorloSessionAccess::closed;
    using TVorloSessionAccess::configBuffer;
    using TVorloSessionAccess::mode;
    using TVorloSessionAccess::serialBuffer;
    static TTransferMode& mode(TfrmVorloUSBTest& w) { return TVorloSessionAccess::mode(*w.Session); }
    static QByteArray& serialBuffer(TfrmVorloUSBTest& w) { return TVorloSessionAccess::serialBuffer(*w.Session); }
    static QByteArray& configBuffer(TfrmVorloUSBTest& w) { return TVorloSessionAccess::configBuffer(*w.Session); }
    static QByteArray& logPending(TfrmVorloUSBTest& w) { return w.FLogPending; }
    static void flushLog(TfrmVorloUSBTest& w) { w.FlushSerialLog(); }
    static bool settingsLoaded(TfrmVorloUSBTest& w) { return w.FSettingsLoaded; }
    static bool closed(TfrmVorloUSBTest& w) { return TVorloSessionAccess::closed(*w.Session); }
    // The window as the session sees it.
    static TSessionView& view(TfrmVorloUSBTest& w) { return w; }
};
