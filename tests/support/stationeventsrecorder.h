#pragma once

#include "app/stationevents.h"

#include <functional>
#include <string>
#include <vector>

// Stands in for the station's window: records what the receiving and the sending side tell it.
class StationEventsRecorder : public StationEvents {
public:
    struct Line {
        std::string strText;
        int nCode;
        uint32_t hParent;
    };

    int OnReceiveNotify(const ReceiveNotifyInfo& info) override
    {
        m_arrLines.push_back({info.pszText, info.nCode, info.hParent});
        if (m_onLine)
            m_onLine(m_arrLines.back());
        return m_nAnswer;
    }
    void OnReceivingStarted() override { ++m_nReceiving; }
    void OnReceivingEnded() override { --m_nReceiving; }
    void OnReceiveComplete(const std::string&, int nFileCount) override { m_arrComplete.push_back(nFileCount); }
    void OnSendStatus(int status, const std::string&) override
    {
        m_arrStatus.push_back(status);
        if (m_onStatus)
            m_onStatus();
    }
    void OnSendReport(const SendReport& report) override { m_arrReports.push_back(report); }
    void OnDiskRoom(bool bFull, const std::string&) override { m_arrDiskFull.push_back(bFull); }

    bool Saw(const std::string& strText) const
    {
        for (const Line& line : m_arrLines)
            if (line.strText == strText)
                return true;
        return false;
    }
    bool Receiving() const { return m_nReceiving > 0; }

    std::vector<Line> m_arrLines;
    int m_nAnswer = 0;
    // Sees each line as it comes, for tests that interleave it with other events.
    std::function<void(const Line&)> m_onLine;
    int m_nReceiving = 0;             // associations begun and not yet ended
    std::vector<int> m_arrComplete;   // the file count of every released association
    std::vector<int> m_arrStatus;     // every SEND_STATUS_* value
    std::vector<SendReport> m_arrReports;
    std::vector<bool> m_arrDiskFull;  // every episode's start (true) and end (false)
    // After each status, for a loop that sleeps until the next one.
    std::function<void()> m_onStatus;
};
