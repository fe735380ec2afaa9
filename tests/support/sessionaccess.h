#pragma once
// The tests' and benchmarks' way into the session's private fields (the
// session befriends this struct). Header only, the same in every program that uses it.

#include "session/session.h"

struct TVorloSessionAccess {
    static TTransferMode& mode(TVorloSession& s) { return s.FMode; }
    static QByteArray& fileListBuffer(TVorloSession& s) { return s.FFileListBuffer; }
    static QByteArray& fileSizeBuffer(TVorloSession& s) { return s.FFileSizeBuffer; }
    static QByteArray& configBuffer(TVorloSession& s) { return s.FConfigBuffer; }
    static QByteArray& serialBuffer(TVorloSession& s) { return s.FSerialBuffer; }
    static qsizetype& serialSeen(TVorloSession& s) { return s.FSerialSeen; }
    static bool& commandMode(TVorloSession& s) { return s.FCommandMode; }
    static bool usbLinkLost(TVorloSession& s) { return s.FUsbLinkLost; }
    static bool& downloadOpen(TVorloSession& s) { return s.FDownloadOpen; }
    static bool& downloadCancelled(TVorloSession& s) { return s.FDownloadCancelled; }
    static qint32& downloadSize(TVorloSession& s) { return s.FDownloadSize; }
    static qint32& downloadReceived(TVorloSession& s) { return s.FDownloadReceived; }
    static bool downloadAwaitingMarker(TVorloSession& s)
    {
        return s.FDownloadStep == TVorloSession::TDownloadStep::dsAwaitingMarker;
    }
    static bool closed(TVorloSession& s) { return s.FClosed; }
    // Opens a download's local file, as a download does once its size marker
    // has come back announcing Size bytes.
    static void openDownload(TVorloSession& s, qint32 Size)
    {
        s.FDownloadSize = Size;
        s.FDownloadReceived = 0;
        s.OpenDownloadFile(true);
    }
    // Runs Body as an operation of the session would: busy, with Cancel when
    // Cancellable, ended at its waits by closing.
    template <typename F>
    static void runAsOperation(TVorloSession& s, bool Cancellable, F Body)
    {
        const TVorloSession::TOperationScope scope(s, Cancellable ? TVorloSession::ofCancellable : 0);
        Body();
    }
};
