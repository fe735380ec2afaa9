#pragma once
// What arriving USB bytes currently mean. The bytes carry no framing of their
// own, so the session keeps this one piece of state and routes every batch by it.

#include <QtGlobal>

enum TTransferMode : quint8 {
    tmIdle = 0,           // a download may be waiting for its size marker
    tmFileList = 1,       // a title search collects grep lines
    tmFileSizes = 2,      // a size query collects ls -lQ lines
    tmDownload = 3,       // a file's bytes go to the open local target
    tmConfigDownload = 4, // config.ini is being fetched
    tmConfigUpload = 5,   // config.ini is being written back; batches are dropped
    tmClosing = 6,        // the window is closing; batches are dropped
    tmCatalog = 7,        // the catalogue collects grep and ls -lQ lines whole
};
