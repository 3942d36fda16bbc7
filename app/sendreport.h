#pragma once

#include <QMetaType>
#include <string>

// What happened at one destination, for the operator's status line: the send thread reports it,
// the main dialog words it.
struct SendReport {
    // Committed: the archive took responsibility (Storage Commitment); NotCommitted: it did not,
    // did not say in time, or does not commit at all (nRetryMs 0: the image waits in the outbox).
    // QueueNotice: the send queue itself, strText says what was found and done.
    enum class Kind { Waiting, Sending, Sent, Committed, NotCommitted, Failed, Cancelled, QueueNotice };
    int nDest = 0;           // n of [DSEND_n]
    int nDestCount = 0;      // [DSEND] "Cnt"
    std::string strAE;
    std::string strAddress;  // "host:port"
    Kind kind = Kind::Waiting;
    int nRetryMs = 0;        // Failed: the next attempt comes in this many ms; 0 = not retried by itself
    int nPending = 0;        // images still to be sent to this destination
    int nPendingAll = 0;     // images still to be sent, every destination together
    std::string strFile;     // the image concerned ("" for Waiting)
    int nStatus = -1;        // DIMSE status of the answer, -1 without one
    std::string strText;     // the reason, in the station's words

    // The archive as the operator knows it: its AE title, else where it is.
    std::string ArchiveName() const { return strAE.empty() ? strAddress : strAE; }
};

Q_DECLARE_METATYPE(SendReport)
