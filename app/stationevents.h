#pragma once

#include <cstdint>
#include <string>

#include "app/sendreport.h"

class AuditSink;

// Markers of the receiving side's status lines.
enum : int {
    RECEIVE_CODE_NONE = -1,
    RECEIVE_CODE_PROGRESS = -9999,
    RECEIVE_CODE_RECEIVER = -10000,
};
constexpr uint32_t RECEIVE_NOTIFY_TOP = 0xFFFF0000u;

// One status line of the receiving side, handed over for the duration of the call.
struct ReceiveNotifyInfo {
    const char* pszText; // valid during the call only
    int nCode;           // toolkit result or status, -1 for none, or one of the markers above
    uint32_t hParent;    // RECEIVE_NOTIFY_TOP, the answer to a head line, or 0 for progress
};

// What the receiving and the sending side tell the station's window. The window implements it and
// hands it to its listening endpoints and to the send thread it starts; every call comes on the
// GUI thread. Other programs still reach the window by message number (app/messages.h).
class StationEvents {
public:
    virtual ~StationEvents() = default;

    // A receiving peer's status line; the answer becomes the parent value of the detail lines
    // that follow.
    virtual int OnReceiveNotify(const ReceiveNotifyInfo& info) = 0;
    // One peer's association began, or ended (released, aborted, refused or dropped): the station
    // is receiving while more have begun than ended.
    virtual void OnReceivingStarted() = 0;
    virtual void OnReceivingEnded() = 0;
    // A peer released its association and its folder holds nFileCount (> 0) files; not told
    // when the station only receives ([SYSTEM] WholeSpineType other than 0).
    virtual void OnReceiveComplete(const std::string& strFolder, int nFileCount) = 0;
    // The disk under the receive folder has just run full (images are refused 0xA700), or has
    // room again; text says so in plain words. Once per episode each.
    virtual void OnDiskRoom(bool bFull, const std::string& text) = 0;
    // SEND_STATUS_* of app/messages.h; with SEND_STATUS_DONE, file is the image every archive now
    // has. The send thread waits until it was handled, except while the station stops.
    virtual void OnSendStatus(int status, const std::string& file) = 0;
    // What happened at one destination.
    virtual void OnSendReport(const SendReport& report) = 0;
    // Where the receiving and the sending side record what the audit trail keeps; null: nothing
    // is audited. Unlike the calls above it may be asked and used from any thread.
    virtual AuditSink* Audit() { return nullptr; }
};
