#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "toolkit/ldicomnet.h"

// An archive played by the toolkit itself, for answers no real archive gives on demand: it
// accepts every context in implicit VR little endian, answers each C-STORE with the next status
// of its script (success once the script is used up), and can send an N-EVENT-REPORT first.
class ScriptedArchive : public LDicomNet {
public:
    ScriptedArchive();
    ~ScriptedArchive() override;
    bool Start(int port);

    void OnAccept(int nError) override;

    std::deque<uint16_t> m_arrStoreStatus;
    bool m_bReportFirst = false;  // an N-EVENT-REPORT with three wrong identifiers first
    // Storage Commitment on the association of the request: each N-ACTION is answered with
    // success and reported at once, committed, or failed with the next reason of this script.
    std::deque<int> m_arrCommitFailures;
    int m_nCommitRequests = 0;
    int m_nAssociations = 0;
    int m_nStores = 0;
    int m_nReportStatus = -1;     // status of the station's N-EVENT-REPORT response
};
