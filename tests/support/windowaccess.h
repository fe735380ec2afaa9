#pragma once
// The tests' and benchmarks' way into the window's private fields (the window
// befriends this struct) and, through it, the session's parts. Header only,
// the same in every program that uses it.

#include "app/frmVorloUSBTestUnit.h"
#include "support/sessionaccess.h"

struct TfrmVorloUSBTestAccess : TVorloSessionAccess {
    using TVorloSessionAccess::closed;
    using TVorloSessionAccess::mode;
    using TVorloSessionAccess::serialBuffer;
    using TVorloSessionAccess::setSerialBuffer;
    static TTransferMode mode(TfrmVorloUSBTest& w) { return TVorloSessionAccess::mode(*w.Session); }
    static const QByteArray& serialBuffer(TfrmVorloUSBTest& w) { return TVorloSessionAccess::serialBuffer(*w.Session); }
    static void setSerialBuffer(TfrmVorloUSBTest& w, const QByteArray& Text)
    {
        TVorloSessionAccess::setSerialBuffer(*w.Session, Text);
    }
    static QByteArray& logPending(TfrmVorloUSBTest& w) { return w.FLogPending; }
    static void flushLog(TfrmVorloUSBTest& w) { w.FlushSerialLog(); }
    static bool settingsLoaded(TfrmVorloUSBTest& w) { return w.FSettingsLoaded; }
    static bool closed(TfrmVorloUSBTest& w) { return TVorloSessionAccess::closed(*w.Session); }
    // The window as the session sees it.
    static TSessionView& view(TfrmVorloUSBTest& w) { return w; }
};
