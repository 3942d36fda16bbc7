#pragma once

#include <cstdint>

// One status line of the receiving side, handed to the owner for the duration of the call.
struct ReceiveNotifyInfo {
    const char* pszText; // valid during the call only
    int nCode;           // toolkit result or status, -1 for none, or a marker below
    uint32_t hParent;    // RECEIVE_NOTIFY_TOP, the owner's answer for a head line, or 0 for progress
};

enum : int {
    RECEIVE_CODE_NONE = -1,
    RECEIVE_CODE_PROGRESS = -9999,
    RECEIVE_CODE_RECEIVER = -10000,
};
constexpr uint32_t RECEIVE_NOTIFY_TOP = 0xFFFF0000u;

// What a receiving peer needs of the main dialog: it hears every status line synchronously, on
// the thread of the peer, and its answer becomes the parent value of the detail lines that follow.
class CReceiveOwner {
public:
    virtual ~CReceiveOwner() = default;
    virtual int OnReceiveNotify(const ReceiveNotifyInfo& info) = 0;
};
