#pragma once

#include <QMetaType>
#include <string>
#include <vector>

// One row of the send queue.
struct CSendRow {
    std::string strImage;   // full path of the file to send
    std::string strStatus;  // "Process" or "Fail"
    // False once the file itself proved unsendable (cannot be loaded, no UIDs, class refused):
    // such a row is never tried again. A row the archive answered with a failure stays sendable.
    bool bSendable = true;
};

// What the storage window shows: the send-thread logic publishes it whole at every
// UpdateData(FALSE), and the window on the GUI thread copies it into its controls.
struct CStorageView {
    std::vector<CSendRow> arrRows;
    std::string strServerAE;
    std::string strServerPort;
    std::string strServerIP;
    std::string strStatus;
    bool bButtonsEnabled = false;  // "Send" and "Delete"; "OK" is never disabled
    bool bTreeVisible = false;     // [DSEND] "Debug" 1: the event tree in place of the queue
};

Q_DECLARE_METATYPE(CStorageView)
