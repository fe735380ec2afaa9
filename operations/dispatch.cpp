// Routes every USB batch to the reply handler of the current transfer mode.

#include "session/session.h"

void TVorloSession::VorloUSBDataReceived(const QByteArray& TheData)
{
    // Each batch goes to exactly one handler, the one of the mode at this
    // moment; a handler that changes the mode affects the next batch only.
    switch (FMode) {
    case tmIdle: HandleDownloadHeader(TheData); break;
    case tmFileList: HandleFileListData(TheData); break;
    case tmFileSizes: HandleFileSizeData(TheData); break;
    case tmDownload: HandleDownloadData(TheData); break;
    case tmConfigDownload: HandleConfigData(TheData); break;
    case tmConfigUpload:
    case tmClosing:
        return;
    }
    // A wait for a reply looks again; it ends only when the reply is complete.
    Wake();
}
