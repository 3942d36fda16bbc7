#pragma once

#include <QMetaType>
#include <string>
#include <vector>

#include <cstdint>

// One row of the send queue: one image for one archive.
struct SendRow {
    std::string strImage;    // full path of the file to send
    std::string strArchive;  // the archive's AE title
    std::string strStatus;   // "Process" (waiting or being sent) or "Fail" (the last attempt failed)
    int64_t nJob = 0;
};

// What the storage window shows: the send-thread logic publishes it whole at every
// UpdateData(FALSE), and the window on the GUI thread copies it into its controls.
struct StorageView {
    std::vector<SendRow> arrRows;
    std::string strServerAE;
    std::string strServerPort;
    std::string strServerIP;
    std::string strStatus;
    bool bButtonsEnabled = false;  // "Send" and "Delete"; "OK" is never disabled
    bool bTreeVisible = false;     // [DSEND] "Debug" 1: the event tree in place of the queue
};

Q_DECLARE_METATYPE(StorageView)
