#pragma once

#include <cstdint>
#include <string>

// What the raw P-DATA capture needs from the receiving peer that owns it.
class ICaptureHost {
public:
    virtual ~ICaptureHost() = default;
    // 1 when the peer files objects from the raw stream.
    virtual int CaptureReceiveType() = 0;
    virtual std::string CaptureReceiveDir() = 0;
    // The transfer syntax accepted for a presentation context; empty when there is none.
    virtual std::string CaptureTransferSyntax(uint8_t contextId) = 0;
    virtual int CaptureNotify(const std::string& text, int code, uint32_t parent) = 0;
    // Appends a receive line to the program log when the log is open and enabled.
    virtual bool CaptureLogEnabled() = 0;
    virtual void CaptureLog(const std::string& line) = 0;
    // Stops reading the peer's connection for ms milliseconds, without blocking the thread.
    virtual void CapturePauseReading(int ms) = 0;
};
