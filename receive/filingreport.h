#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/auditsink.h"

// What the filing of one object has to tell: status lines for the dialog and lines for the program
// log, in the order they came. Gathered on the filing thread, told by the peer from the event
// loop (CDicomNetClient::Tell), where the dialog and the log live.
class FilingReport {
public:
    struct Line {
        std::string strText;
        int nCode;        // of a status line (ReceiveNotifyInfo)
        uint32_t hParent; // of a status line
        bool bLog;        // a program log line instead
    };

    void Notify(std::string strText, int nCode, uint32_t hParent)
    {
        m_lines.push_back({std::move(strText), nCode, hParent, false});
    }
    void Log(std::string strLine) { m_lines.push_back({std::move(strLine), 0, 0, true}); }
    const std::vector<Line>& Lines() const { return m_lines; }

    // The object filed, as the audit trail names it.
    AuditInstance instance;

private:
    std::vector<Line> m_lines;
};

// A finished filing: the C-STORE status to answer and what to tell.
struct FilingOutcome {
    uint16_t nStatus = 0;
    FilingReport report;
};
