// The capture mode's side of the receiving peer: every PDU goes to the peer's capture session.
#include "receive/cdicomnetclient.h"

#include "app/settings.h"
#include "receive/cpdatacapture.h"
#include "receive/creceiveowner.h"
#include "receive/icapturehost.h"
#include "toolkit/ldicomassociate.h"

#include <functional>
#include <map>
#include <memory>

namespace {

// The peer as its capture session sees it.
class CPeerCaptureHost : public ICaptureHost {
public:
    CPeerCaptureHost(CDicomNetClient& peer, std::function<void(const std::string&)> log)
        : m_peer(peer), m_log(std::move(log))
    {
    }
    int CaptureReceiveType() override { return m_peer.m_nReceiveType; }
    std::string CaptureReceiveDir() override
    {
        m_peer.m_strReceiveDir = CDicomNetClient::GetReceiveDir();
        return m_peer.m_strReceiveDir;
    }
    std::string CaptureTransferSyntax(uint8_t contextId) override
    {
        LDicomAssociate* associate = m_peer.GetAssociate();
        if (!associate || associate->GetResult(contextId) != PDU_ACCEPT_RESULT_SUCCESS)
            return {};
        return associate->GetTransfer(contextId, 0);
    }
    int CaptureNotify(const std::string& text, int code, uint32_t parent) override
    {
        return m_peer.NotifyOwner(text, code, parent);
    }
    bool CaptureLogEnabled() override { return m_peer.m_pLogFile && m_peer.m_nUseLogFile; }
    void CaptureLog(const std::string& line) override { m_log(line); }
    // Sleeping here would freeze the station; the device is paced by its connection alone.
    void CapturePauseReading(int ms) override { m_peer.PauseReading(ms); }

private:
    CDicomNetClient& m_peer;
    std::function<void(const std::string&)> m_log;
};

struct PeerCapture {
    PeerCapture(CDicomNetClient& peer, std::function<void(const std::string&)> log)
        : host(peer, std::move(log)), capture(host, g_strIniPath)
    {
    }
    CPeerCaptureHost host;
    CPDataCapture capture;
};

// One capture session per peer that has received a PDU, dropped when its association ends.
// Peers live on the GUI thread only, so the table needs no lock.
std::map<const CDicomNetClient*, std::unique_ptr<PeerCapture>>& Sessions()
{
    static auto* sessions = new std::map<const CDicomNetClient*, std::unique_ptr<PeerCapture>>;
    return *sessions;
}

}  // namespace

void CDicomNetClient::CaptureReceive(int nError, uint8_t nPduType, const uint8_t* pPdu, uint32_t nLength)
{
    auto& session = Sessions()[this];
    if (!session)
        session = std::make_unique<PeerCapture>(*this, [this](const std::string& line) { WriteLog(line); });
    session->capture.m_nOverwrite = m_nOverwrite;
    session->capture.m_nRemoveSR = m_nRemoveSR;
    session->capture.OnReceive(nError, nPduType, pPdu, nLength);
}

bool CDicomNetClient::CaptureTakeStatus(const std::string& strInstanceUID, uint16_t& nStatus)
{
    const auto it = Sessions().find(this);
    return it != Sessions().end() && it->second->capture.TakeResult(strInstanceUID, nStatus);
}

void CDicomNetClient::CaptureReset()
{
    Sessions().erase(this);
}
