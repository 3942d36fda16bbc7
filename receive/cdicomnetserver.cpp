#include "receive/cdicomnetserver.h"

#include "app/settings.h"
#include "app/stationsettings.h"

#include <cstdio>
#include "receive/cdicomnetclient.h"
#include "app/auditsink.h"
#include "app/stationevents.h"
#include "receive/diskroom.h"
#include "receive/filingqueue.h"
#include "receive/inflight.h"

CDicomNetServer::CDicomNetServer(const StationSettings& settings)
    : LDicomNet(std::string(), NET_MODE_PLAIN), m_settings(settings), m_pFiling(FilingQueue::Shared()), m_pDiskRoom(DiskRoom::Shared())
{
}

CDicomNetServer::~CDicomNetServer() = default;

void CDicomNetServer::OnAccept(int nError)
{
    if (nError == NET_ERROR_NO_DESCRIPTORS) {
        std::fprintf(stderr, "plavex: open files run short: accepting paused until connections end\n");
        return;
    }
    if (nError == NET_ERROR_CONNECTION_REJECTED) {
        // "<address>: TLS handshake failed: …"
        const std::string strText = GetTlsErrorText();
        std::fprintf(stderr, "plavex: refused %s\n", strText.c_str());
        const size_t nColon = strText.find(": ");
        if (AuditSink* pAudit = m_pOwner ? m_pOwner->Audit() : nullptr)
            pAudit->PeerRefused({std::string(), strText.substr(0, nColon)},
                                nColon == std::string::npos ? strText : strText.substr(nColon + 2));
        return;
    }
    if (nError != 0)
        return;
    auto* pPeer = new CDicomNetClient(m_settings);
    pPeer->m_pOwner = m_pOwner;
    const int nResult = Accept(pPeer);
    pPeer->NotifyOwner("Connection Accepted", nResult, RECEIVE_NOTIFY_TOP);
    if (nResult != 0) {
        delete pPeer;
        return;
    }
    // Turned away before a byte of it is read.
    std::string strAddress;
    pPeer->GetPeerInfo(strAddress);
    if (!m_settings.allowedPeers.Allows(strAddress)) {
        pPeer->LogRefusal("the address is not in [RECEIVER] AllowedPeers");
        pPeer->Close();
        delete pPeer;
    }
}

void CDicomNetServer::OnClose(int, LDicomNet* pPeer)
{
    auto* pClient = dynamic_cast<CDicomNetClient*>(pPeer);
    if (!pClient)
        return;
    // A dropped connection ends the peer's association whatever the toolkit still reports.
    pClient->EndReceiving();
    if (!pPeer->IsAssociated())
        delete pPeer;
    ReturnMemoryAfterPeer();
}

void CDicomNetServer::OnShedConnections(int nClosed, bool bEnded)
{
    if (bEnded)
        std::fprintf(stderr, "plavex: open files suffice again: %d connections that had not asked for an "
                             "association were closed\n", nClosed);
    else
        std::fprintf(stderr, "plavex: open files run short: closing connections that have not asked for an "
                             "association, oldest first\n");
}
