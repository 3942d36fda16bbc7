#pragma once

// What stands behind one LDicomNet: its association (or, for a listener, its listener and the
// peers it accepted), and the translation of the association's indications into the
// notifications of the LDicomNet interface.

#include "toolkit/ldicomnet.h"
#include "toolkit/ldicomtls.h"
#include "toolkit/ul/association.h"
#include "toolkit/ul/listener.h"
#include "toolkit/ul/sheddingepisode.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSslConfiguration>

#include <memory>
#include <vector>

class DicomNetPrivate : public ul::Association, private ul::AssociationUser {
public:
    explicit DicomNetPrivate(LDicomNet* pOwner);

    // From ~LDicomNet: forgets the owner, deletes the peers it accepted, and goes.
    void Detach();

    int Listen(const std::string& strAddress, uint32_t nPort, int nBacklog);
    int Accept(LDicomNet* pPeer);
    uint32_t GetListenPort() const { return m_pListener ? m_pListener->GetPort() : 0; }
    int Connect(const std::string& strLocalAddress, uint32_t nLocalPort, const std::string& strPeerAddress,
                uint32_t nPeerPort);
    void Close();
    int SetTls(const DicomTlsSettings& settings);
    std::string GetTlsErrorText() const;

    LDicomNet* q;

private:
    void TakePendingConnections() override;
    // Closes the oldest accepted peers that have not yet sent an A-ASSOCIATE-RQ (ARTIM would end
    // them anyway), a batch at a time, so that a device that associates finds a descriptor;
    // returns how many it closed. Peers accepted a moment ago are spared (pbYoungLeft: some were).
    int ShedAwaitingPeers(bool* pbYoungLeft);
    // Short of open files: sheds, and says whether that freed any. Without a peer to shed it
    // tells once, by OnAccept(NET_ERROR_NO_DESCRIPTORS), that accepting rests until one leaves.
    bool MakeRoom();

    // ul::AssociationUser
    void Connected(int nError) override { q->OnConnect(nError); }
    void Closed(int nError) override;
    void PduSent(uint8_t nPduType, uint32_t nBytes) override { q->OnSend(NET_SUCCESS, nPduType, nBytes); }
    void PduReceived(uint8_t nPduType, const uint8_t* pPdu, uint32_t nBytes) override
    {
        q->OnReceive(NET_SUCCESS, nPduType, pPdu, nBytes);
    }
    void AssociateRequested(LDicomAssociate* pRequest) override { q->OnReceiveAssociateRequest(pRequest); }
    void AssociateAccepted(LDicomAssociate* pAccept) override { q->OnReceiveAssociateAccept(pAccept); }
    void AssociateRejected(uint8_t nResult, uint8_t nSource, uint8_t nReason) override
    {
        q->OnReceiveAssociateReject(nResult, nSource, nReason);
    }
    void ReleaseRequested() override { q->OnReceiveReleaseRequest(); }
    void ReleaseConfirmed() override { q->OnReceiveReleaseResponse(); }
    void Aborted(uint8_t nSource, uint8_t nReason) override { q->OnReceiveAbort(nSource, nReason); }
    void MessageReceived(ul::Message& message) override;
    void DataArriving(const ul::DataArrival& arrival) override;

    // TLS for the listener's connections or this one: unset, plain TCP.
    bool m_bTls = false;
    bool m_bTlsRequirePeer = true;
    QSslConfiguration m_tls;
    std::string m_strTlsError;  // a configuration that did not serve, or the last refused handshake

    std::unique_ptr<ul::Listener> m_pListener; // listener: where connections come from
    std::unique_ptr<ul::SheddingEpisode> m_pShedding; // listener: peers given up, told once an episode
    bool m_bRestTold = false;                  // listener: since the last accept
    std::vector<LDicomNet*> m_peers;            // listener: accepted peers it owns
    QPointer<DicomNetPrivate> m_pAcceptedBy;   // peer: the listener that accepted it
    QElapsedTimer m_accepted;                  // peer: since it was accepted
};

// Raises the notifications of one message (ldicomnet_dimse.cpp).
void DeliverMessage(DicomNetPrivate* d, ul::Message& message);
