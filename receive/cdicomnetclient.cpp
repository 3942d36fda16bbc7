#include "receive/cdicomnetclient.h"

#include "app/cprofile.h"
#include "app/format.h"
#include "app/settings.h"
#include "app/stationsettings.h"
#include "app/stationevents.h"
#include "receive/arrivingfile.h"
#include "receive/cpdatacapture.h"
#include "receive/diskroom.h"
#include "receive/filingqueue.h"
#include "receive/filingreport.h"

int CDicomNetClient::s_nReceivingPeers = 0;

CDicomNetClient::CDicomNetClient(const StationSettings& settings)
    : LDicomNet(std::string(), NET_MODE_PLAIN), m_settings(settings), m_pFiling(FilingQueue::Shared()), m_pDiskRoom(DiskRoom::Shared())
{
    const CProfile profile(m_settings.strIniPath);
    m_filing.strReceiveDir = GetReceiveDir();
    m_filing.strIniPath = m_settings.strIniPath;
    m_strSyntax = profile.GetString("TRANSYNTAX", "Syntax", "");
    m_filing.bOverwrite = profile.GetInt("storage", "overwrite", 0) != 0;
    m_nUseLogFile = profile.GetInt("ETC", "Use LogFile", 0);
    m_nReceiveType = profile.GetInt("CONTROL", "Receive Type", 0);
    m_filing.bRemoveSR = profile.GetInt("CONTROL", "Remove SR", 0) != 0;
    m_nCheckCalledAE = profile.GetInt("RECEIVER", "CheckCalledAE", 1);
    m_nDelayTime = profile.GetInt("RECEIVER", "DelayTime", 0);
    m_pCapture =
        std::make_unique<PDataCapture>(*this, [this](std::function<void()> write) { WriteOffLoop(std::move(write)); });
    m_pArriving = std::make_unique<ArrivingFile>(m_pFiling);
    SetDataSink(this);
    // Without logging the log stays closed: a connection costs one descriptor, not two.
    if (m_nUseLogFile != 0)
        OpenLogFile();
}

CDicomNetClient::~CDicomNetClient()
{
    m_pLifetime.reset();
    SetDataSink(nullptr);
    EndReceiving();
    CloseLogFile();
}

int CDicomNetClient::NotifyOwner(const std::string& strText, int nCode, uint32_t hParent)
{
    if (!m_pOwner)
        return 0;
    const ReceiveNotifyInfo info{strText.c_str(), nCode, hParent};
    return m_pOwner->OnReceiveNotify(info);
}

void CDicomNetClient::Notify(const std::string& strText, int nCode) { NotifyOwner(strText, nCode, 0); }

std::string CDicomNetClient::GetReceiveDir() const { return m_settings.strReceiveDir; }

int CDicomNetClient::OpenLogFile()
{
    CloseLogFile();
    // Append mode: every write lands at the end, so two peers holding the log never overwrite
    // each other's lines.
    m_pLogFile = std::fopen(m_settings.strLogPath.c_str(), "ab");
    return m_pLogFile ? 1 : 0;
}

void CDicomNetClient::CloseLogFile()
{
    if (m_pLogFile) {
        std::fclose(m_pLogFile);
        m_pLogFile = nullptr;
    }
}

void CDicomNetClient::WriteLog(const std::string& strLine)
{
    if (!m_pLogFile || m_nUseLogFile == 0)
        return;
    std::fwrite(strLine.data(), 1, strLine.size(), m_pLogFile);
    // One line, one write: another peer's lines cannot land inside it.
    std::fflush(m_pLogFile);
}

void CDicomNetClient::Tell(const FilingReport& report)
{
    for (const FilingReport::Line& line : report.Lines()) {
        if (line.bLog)
            WriteLog(line.strText);
        else
            NotifyOwner(line.strText, line.nCode, line.hParent);
    }
}

void CDicomNetClient::LogRefusal(const std::string& strWhy)
{
    std::string strAddress;
    GetPeerInfo(strAddress);
    const std::string strLine = Format("refused %s: %s", strAddress.c_str(), strWhy.c_str());
    std::fprintf(stderr, "plavex: %s\n", strLine.c_str());
    WriteLog("\r\n" + strLine + "\r\n");
    if (AuditSink* pAudit = Audit())
        pAudit->PeerRefused({m_auditPeer.strAE, strAddress}, strWhy);
}

AuditSink* CDicomNetClient::Audit() const { return m_pOwner ? m_pOwner->Audit() : nullptr; }

void CDicomNetClient::BeginReceiving()
{
    if (!m_bInAssociation) {
        m_bInAssociation = true;
        ++s_nReceivingPeers;
        if (m_pOwner)
            m_pOwner->OnReceivingStarted();
    }
}

void CDicomNetClient::EndReceiving()
{
    m_pCapture->Abandon();
    m_pArriving->Drop();
    if (AuditSink* pAudit = Audit(); pAudit && !m_arrStored.empty())
        pAudit->InstancesReceived(m_auditPeer, m_arrStored);
    m_arrStored.clear();
    if (!m_bInAssociation)
        return;
    m_bInAssociation = false;
    --s_nReceivingPeers;
    if (m_pOwner)
        m_pOwner->OnReceivingEnded();
}
