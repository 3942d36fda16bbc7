#include "toolkit/ldicomnet_private.h"

#include "toolkit/ul/descriptors.h"
#include "toolkit/ul/tls.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

DicomNetPrivate::DicomNetPrivate(LDicomNet* pOwner) : ul::Association(this), q(pOwner) {}

void DicomNetPrivate::Detach()
{
    if (m_pAcceptedBy && q)
        m_pAcceptedBy->m_peers.erase(std::remove(m_pAcceptedBy->m_peers.begin(), m_pAcceptedBy->m_peers.end(), q),
                                     m_pAcceptedBy->m_peers.end());
    q = nullptr;
    std::vector<LDicomNet*> peers;
    peers.swap(m_peers);
    for (LDicomNet* pPeer : peers) {
        pPeer->d->m_pAcceptedBy = nullptr;
        delete pPeer;
    }
    if (m_pListener)
        m_pListener->Close(); // it may be the one raising this: it goes with the object
    DetachAndDelete();
}

void DicomNetPrivate::Closed(int nError)
{
    // A listener owns its peers: it learns of their end.
    if (m_pAcceptedBy && m_pAcceptedBy->q)
        m_pAcceptedBy->q->OnClose(nError, q);
    else
        q->OnClose(nError, q);
}

void DicomNetPrivate::MessageReceived(ul::Message& message) { DeliverMessage(this, message); }

int DicomNetPrivate::Listen(const std::string& strAddress, uint32_t nPort, int nBacklog)
{
    if (HasTransport())
        return NET_ERROR_ALREADY_CONNECTED;
    if (!m_pListener) {
        m_pListener = std::make_unique<ul::Listener>([this] { ConnectionsPending(); },
                                                     [this] { return MakeRoom(); });
        m_pShedding = std::make_unique<ul::SheddingEpisode>([this](int nClosed, bool bEnded) {
            if (q)
                q->OnShedConnections(nClosed, bEnded);
        });
    }
    if (m_bTls)
        m_pListener->SetTls(m_tls, m_bTlsRequirePeer, GetArtimTimeout(), [this](const std::string& strWhy) {
            m_strTlsError = strWhy;
            Notify([this](ul::AssociationUser&) { q->OnAccept(NET_ERROR_CONNECTION_REJECTED); });
            ScheduleDispatch();
        });
    return m_pListener->Listen(strAddress, nPort, nBacklog);
}

int DicomNetPrivate::SetTls(const DicomTlsSettings& settings)
{
    m_strTlsError.clear();
    m_bTls = settings.IsSet();
    m_bTlsRequirePeer = settings.bRequirePeerCertificate;
    if (m_bTls && !ul::MakeTlsConfiguration(settings, m_tls, m_strTlsError)) {
        m_bTls = false;
        GetTransport().SetSocketFactory(nullptr);
        return NET_ERROR_PARAMETER;
    }
    if (!m_bTls) {
        GetTransport().SetSocketFactory(nullptr);
        return NET_SUCCESS;
    }
    const QSslConfiguration config = m_tls;
    GetTransport().SetSocketFactory([config](QObject* pParent) {
        auto* s = new QSslSocket(pParent);
        s->setSslConfiguration(config);
        return s;
    });
    return NET_SUCCESS;
}

std::string DicomNetPrivate::GetTlsErrorText() const
{
    if (!m_strTlsError.empty())
        return m_strTlsError;
    return const_cast<DicomNetPrivate*>(this)->GetTransport().TlsError();
}

void DicomNetPrivate::TakePendingConnections()
{
    while (q && m_pListener && m_pListener->NextPending()) {
        Notify([this](ul::AssociationUser&) { q->OnAccept(NET_SUCCESS); });
        Dispatch();
        // Not taken by the handler: refused.
        if (m_pListener)
            m_pListener->RefusePending();
        m_bRestTold = false;
        if (!q || !m_pListener || !ul::DescriptorsRunningOut() || MakeRoom())
            continue;
        m_pListener->RestIfOutOfDescriptors();
        return;
    }
}

bool DicomNetPrivate::MakeRoom()
{
    bool bYoungLeft = false;
    if (ShedAwaitingPeers(&bYoungLeft) > 0)
        return true;
    // Peers too young to be given up go at the rest's next probe: that rest is not worth telling.
    if (!bYoungLeft && !m_bRestTold && q) {
        m_bRestTold = true;
        Notify([this](ul::AssociationUser&) { q->OnAccept(NET_ERROR_NO_DESCRIPTORS); });
        ScheduleDispatch();
    }
    return false;
}

int DicomNetPrivate::ShedAwaitingPeers(bool* pbYoungLeft)
{
    // A batch at a time: room for the next accepts, not only for one.
    constexpr size_t kBatch = 32;
    // A device that has just connected has its request on the way.
    constexpr qint64 kGraceMs = 500;
    std::vector<LDicomNet*> awaiting;
    for (LDicomNet* pPeer : m_peers) {  // in the order they were accepted
        if (pPeer->d->GetState() != ul::Sta2 || !pPeer->d->HasTransport())
            continue;
        if (pPeer->d->m_accepted.elapsed() < kGraceMs) {
            if (pbYoungLeft)
                *pbYoungLeft = true;
            break;  // so are all accepted after it
        }
        awaiting.push_back(pPeer);
        if (awaiting.size() == kBatch)
            break;
    }
    // Their descriptors are free when this returns; the listener's user learns of each end.
    for (LDicomNet* pPeer : awaiting)
        pPeer->Close();
    const int nClosed = static_cast<int>(awaiting.size());
    if (m_pShedding)
        m_pShedding->Closed(nClosed);
    return nClosed;
}

int DicomNetPrivate::Accept(LDicomNet* pPeer)
{
    if (!pPeer || pPeer == q || !pPeer->d)
        return NET_ERROR_PARAMETER;
    if (!m_pListener || !m_pListener->Pending())
        return NET_ERROR_INVALID_CONNECTION;
    DicomNetPrivate* pd = pPeer->d;
    if (pd->thread() != thread())
        return NET_ERROR_PARAMETER;
    if (pd->HasTransport() || pd->m_pListener || pd->GetState() != ul::Sta1)
        return NET_ERROR_ALREADY_CONNECTED;
    pd->m_pAcceptedBy = this;
    pd->SetArtimTimeout(GetArtimTimeout());
    pd->SetIdleTimeout(GetIdleTimeout());
    pd->SetInFlightBudget(GetInFlightBudget());
    m_peers.push_back(pPeer);
    pd->m_accepted.start();
    pd->AcceptTransport(m_pListener->TakePending());
    return NET_SUCCESS;
}

int DicomNetPrivate::Connect(const std::string& strLocalAddress, uint32_t nLocalPort,
                              const std::string& strPeerAddress, uint32_t nPeerPort)
{
    if (m_pListener)
        return NET_ERROR_INVALID_CONNECTION;
    m_pAcceptedBy = nullptr;
    return Association::Connect(strLocalAddress, nLocalPort, strPeerAddress, nPeerPort);
}

void DicomNetPrivate::Close()
{
    if (m_pListener)
        m_pListener->Close();
    const bool bHadConnection = Association::Close();
    // The listener still learns that its peer's connection ended: it owns the peer.
    if (bHadConnection && m_pAcceptedBy && q) {
        QPointer<DicomNetPrivate> pListener = m_pAcceptedBy;
        QPointer<DicomNetPrivate> pSelf = this;
        LDicomNet* pPeer = q;
        QMetaObject::invokeMethod(m_pAcceptedBy, [pListener, pSelf, pPeer] {
            if (!pListener || !pListener->q || !pSelf || pSelf->q != pPeer)
                return;
            DicomNetPrivate* p = pListener.data();
            Busy b(p);
            p->Notify([p, pPeer](ul::AssociationUser&) { p->q->OnClose(NET_SUCCESS, pPeer); });
            p->Dispatch();
        }, Qt::QueuedConnection);
    }
}
