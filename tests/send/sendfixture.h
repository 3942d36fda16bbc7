#pragma once

#include <string>
#include <utility>
#include <vector>

#include "send/cdlgdstoragescu.h"
#include "tests/support/stationfolder.h"

// One event-tree entry as the storage logic reported it.
struct LogEntry {
    int nId;
    int nParent;
    std::string strText;
};

// A storage SCU on the test thread, with its own settings file, working directory and send queue
// (under "<dir>/dcm"), whose notifications, reports, event-tree entries and published views are
// recorded. Its connections' handlers are called directly, as the toolkit would call them.
class SendHarness {
public:
    SendHarness();
    ~SendHarness();

    // Writes the settings file (INI text).
    void WriteIni(const std::string& text) const;
    std::string Path(const std::string& name) const;
    const StationSettings& Settings() const { return m_folder.settings; }
    // Text of the day's send log, "" when missing.
    std::string ReadLog() const;
    // Texts of the entries directly under parent (0 = top level).
    std::vector<std::string> Children(int parent) const;
    int FindEntry(const std::string& text) const;
    StationFolder m_folder;
    CDlgDStorageSCU* m_pDlg;
    std::vector<int> m_arrStatus;
    std::vector<std::string> m_arrDone;  // the files of the SEND_STATUS_DONE notifications
    std::vector<SendReport> m_arrReports;
    std::vector<LogEntry> m_arrLog;
    StorageView m_lastView;
};

// An accept that takes context 11 (CR) and 1 (verification) and 3 (commitment).
void MakeAccept(class LDicomAssociate& accept);
