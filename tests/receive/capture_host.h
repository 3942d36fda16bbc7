/*
 * Lets capture code run without a network peer. A test sets the public fields that answer the
 * capture's questions, runs the capture, then reads what it reported. Notifications split by code:
 * progress goes to one list as lengths, other lines to another with code and parent.
 */
#pragma once

#include "receive/creceiveowner.h"
#include "receive/icapturehost.h"

#include <map>
#include <string>
#include <vector>

// The receiving peer as the capture sees it, recording what it is told.
class FakeCaptureHost : public ICaptureHost {
public:
    struct Line {
        std::string text;
        int code;
        uint32_t parent;
    };

    int CaptureReceiveType() override { return receiveType; }
    std::string CaptureReceiveDir() override { return receiveDir; }
    std::string CaptureTransferSyntax(uint8_t contextId) override
    {
        const auto it = syntaxes.find(contextId);
        // An unknown context gives an empty string.
        return it == syntaxes.end() ? std::string() : it->second;
    }
    int CaptureNotify(const std::string& text, int code, uint32_t parent) override
    {
        // The progress line grows by one star per piece: its length tells it all.
        if (code == RECEIVE_CODE_PROGRESS)
            progress.push_back(text.size());
        else
            lines.push_back({text, code, parent});
        return 0;
    }
    bool CaptureLogEnabled() override { return logEnabled; }
    void CaptureLog(const std::string& line) override { log += line; }
    // Just notes the requested pause, so tests do not wait for it.
    void CapturePauseReading(int ms) override { pauses.push_back(ms); }

    // Progress lines are not kept as text and cannot be found here.
    bool Reported(const std::string& prefix) const
    {
        for (const Line& l : lines)
            if (l.text.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

    int receiveType = 1;
    std::string receiveDir;
    // Context 1 starts as explicit VR little endian.
    std::map<uint8_t, std::string> syntaxes{{1, "1.2.840.10008.1.2.1"}};
    bool logEnabled = false;
    std::vector<Line> lines;
    std::vector<size_t> progress;
    std::string log;
    std::vector<int> pauses;
};
