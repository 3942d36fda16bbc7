#pragma once

#include <string>

// Where capture mode's lines go while an object arrives (its progress, what it could not
// write): to the operator, by way of whoever holds the capture.
class StatusSink {
public:
    virtual ~StatusSink() = default;
    // nCode: a toolkit result, RECEIVE_CODE_NONE or RECEIVE_CODE_PROGRESS (app/stationevents.h).
    virtual void Notify(const std::string& strText, int nCode) = 0;
};
