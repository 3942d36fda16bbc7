#pragma once

#include <cstdint>

// Markers of the receiving side's status lines (StationEvents::OnReceiveNotify, app/stationevents.h).
enum : int {
    RECEIVE_CODE_NONE = -1,
    RECEIVE_CODE_PROGRESS = -9999,
    RECEIVE_CODE_RECEIVER = -10000,
};
constexpr uint32_t RECEIVE_NOTIFY_TOP = 0xFFFF0000u;
