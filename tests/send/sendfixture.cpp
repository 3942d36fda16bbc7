#include "tests/send/sendfixture.h"

#include "tests/send/sendapp.h"
#include "tests/support/sendpeers.h"

#include <fstream>
#include <sstream>

#include "app/settings.h"
#include "send/csendlog.h"
#include "toolkit/ldicomassociate.h"

SendHarness::SendHarness()
{
    SendEnsureApp();
    m_pDlg = new CDlgDStorageSCU(m_folder.settings);
    m_pDlg->m_fnNotify = [this](int s, const std::string& file) {
        m_arrStatus.push_back(s);
        if (s == SEND_STATUS_DONE)
            m_arrDone.push_back(file);
    };
    QObject::connect(m_pDlg, &CDlgDStorageSCU::Reported, [this](const SendReport& r) { m_arrReports.push_back(r); });
    QObject::connect(m_pDlg, &CDlgDStorageSCU::LogItemAdded,
                     [this](int id, int parent, const QString& text) {
                         m_arrLog.push_back({id, parent, text.toStdString()});
                     });
    QObject::connect(m_pDlg, &CDlgDStorageSCU::ViewChanged,
                     [this](const StorageView& v) { m_lastView = v; });
}

SendHarness::~SendHarness() { delete m_pDlg; }

void SendHarness::WriteIni(const std::string& text) const
{
    m_folder.WriteIni(text);
}

std::string SendHarness::Path(const std::string& name) const
{
    return m_folder.Path(name);
}

std::string SendHarness::ReadLog() const
{
    std::ifstream in(DailySendLog(m_folder.settings.strWorkDir).LogPath(m_pDlg->m_fnNow ? m_pDlg->m_fnNow() : std::time(nullptr)));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> SendHarness::Children(int parent) const
{
    std::vector<std::string> out;
    for (const LogEntry& e : m_arrLog)
        if (e.nParent == parent)
            out.push_back(e.strText);
    return out;
}

int SendHarness::FindEntry(const std::string& text) const
{
    for (const LogEntry& e : m_arrLog)
        if (e.strText == text)
            return e.nId;
    return -1;
}

void MakeAccept(LDicomAssociate& accept)
{
    accept.Reset(false);
    for (uint8_t id : {1, 3, 11}) {
        const char* uid = id == 1 ? "1.2.840.10008.1.1" : id == 3 ? "1.2.840.10008.1.20.1" : "1.2.840.10008.5.1.4.1.1.1";
        accept.AddPresentation(id, 0, uid);
        accept.AddTransfer(id, "1.2.840.10008.1.2");
    }
}
