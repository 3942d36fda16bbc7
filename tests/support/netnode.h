#pragma once

// A small DICOM node on LDicomNet for the network tests: it writes every notification into a
// log, answers associations, echoes, stores and releases like a plain storage SCP (each answer
// can be switched off or replaced), and as a listener accepts every connection into a new node
// that it owns and deletes when that connection ends.

#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomnet.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class NetNode : public LDicomNet {
public:
    // Shared by a listener and the peers it accepts, so one log tells the whole story.
    struct Log {
        std::vector<std::string> events;
        int nAccepted = 0;
        int nClosed = 0;
        int nLivePeers = 0;
        bool Has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
        int Count(const std::string& e) const { return int(std::count(events.begin(), events.end(), e)); }
        std::string Joined() const
        {
            std::string s;
            for (const std::string& e : events)
                s += e + "; ";
            return s;
        }
    };

    explicit NetNode(std::shared_ptr<Log> pLog = std::make_shared<Log>()) : m_pLog(std::move(pLog))
    {
        SetArtimTimeout(5000);
    }
    ~NetNode() override
    {
        if (m_bPeer)
            --m_pLog->nLivePeers;
    }

    Log& GetLog() { return *m_pLog; }
    std::shared_ptr<Log> SharedLog() { return m_pLog; }

    // Behaviour of accepted peers (copied into each at accept).
    bool m_bAnswerAssociate = true;
    bool m_bAnswerRelease = true;
    bool m_bAnswerEcho = true;
    bool m_bAnswerStore = true;
    bool m_bLogSend = false;
    bool m_bLogReceive = false;
    // Called with each stored dataset before the response goes out.
    std::function<void(const std::string& strInstance, LDicomDS* pDS)> m_onStore;
    // Replaces the default answer to an associate request when set.
    std::function<void(NetNode* pNode, LDicomAssociate* pRequest)> m_onAssociateRequest;
    std::function<void(NetNode* pNode)> m_onAssociateAccept;
    std::function<void(NetNode* pNode, uint16_t nStatus)> m_onStoreResponse;
    std::function<void(NetNode* pNode)> m_onReleaseResponse;
    std::function<void(NetNode* pNode, int nError)> m_onConnect;
    std::function<void(NetNode* pNode, uint16_t nStatus)> m_onEchoResponse;
    // Makes the peers a listener accepts (a plain NetNode when unset).
    std::function<NetNode*(std::shared_ptr<Log> pLog)> m_makePeer;

    // The accept a plain SCP gives: each context accepted with its first transfer syntax.
    static LDicomAssociate AcceptAll(const LDicomAssociate& rq)
    {
        LDicomAssociate ac(false);
        ac.SetCalled(rq.GetCalled());
        ac.SetCalling(rq.GetCalling());
        ac.SetMaxLength(rq.GetMaxLength());
        ac.SetImplementClass(LDICOM_IMPLEMENTATION_CLASS_UID);
        ac.SetImplementVersion(LDICOM_IMPLEMENTATION_VERSION);
        for (int i = 0; i < rq.GetPresentationCount(); ++i) {
            const uint8_t nID = rq.GetPresentation(i);
            ac.AddPresentation(nID, 0, rq.GetAbstract(nID));
            ac.AddTransfer(nID, rq.GetTransfer(nID, 0));
        }
        return ac;
    }

    void OnAccept(int nError) override
    {
        Add("accept " + std::to_string(nError));
        NetNode* pPeer = m_makePeer ? m_makePeer(m_pLog) : new NetNode(m_pLog);
        pPeer->m_bPeer = true;
        ++m_pLog->nLivePeers;
        pPeer->CopyBehaviour(*this);
        if (Accept(pPeer) != 0) {
            delete pPeer;
            return;
        }
        ++m_pLog->nAccepted;
    }
    void OnClose(int nError, LDicomNet* pPeer) override
    {
        Add("close " + std::to_string(nError));
        ++m_pLog->nClosed;
        if (pPeer && pPeer != this && !pPeer->IsAssociated())
            delete pPeer;
    }
    void OnConnect(int nError) override
    {
        Add("connect " + std::to_string(nError));
        if (m_onConnect)
            m_onConnect(this, nError);
    }
    void OnSend(int, uint8_t nType, uint32_t) override
    {
        if (m_bLogSend)
            Add("send " + std::to_string(nType));
    }
    void OnReceive(int, uint8_t nType, const uint8_t*, uint32_t nBytes) override
    {
        ++m_nPdus;
        m_nPduBytes += nBytes;
        if (m_bLogReceive)
            Add("pdu " + std::to_string(nType));
    }
    void OnReceiveAssociateRequest(LDicomAssociate* pRequest) override
    {
        Add("associate-rq");
        if (m_onAssociateRequest) {
            m_onAssociateRequest(this, pRequest);
            return;
        }
        if (!m_bAnswerAssociate)
            return;
        LDicomAssociate ac = AcceptAll(*pRequest);
        SendAssociateAccept(&ac);
    }
    void OnReceiveAssociateAccept(LDicomAssociate*) override
    {
        Add("associate-ac");
        if (m_onAssociateAccept)
            m_onAssociateAccept(this);
    }
    void OnReceiveAssociateReject(uint8_t r, uint8_t s, uint8_t n) override
    {
        Add("associate-rj " + std::to_string(r) + " " + std::to_string(s) + " " + std::to_string(n));
    }
    void OnReceiveReleaseRequest() override
    {
        Add("release-rq");
        if (m_bAnswerRelease)
            SendReleaseResponse();
    }
    void OnReceiveReleaseResponse() override
    {
        Add("release-rp");
        if (m_onReleaseResponse)
            m_onReleaseResponse(this);
    }
    void OnReceiveAbort(uint8_t s, uint8_t r) override { Add("abort " + std::to_string(s) + " " + std::to_string(r)); }
    void OnReceiveCEchoRequest(uint8_t pc, uint16_t nID, const std::string& strClass) override
    {
        Add("echo-rq");
        if (m_bAnswerEcho)
            SendCEchoResponse(pc, nID, strClass, 0);
    }
    void OnReceiveCEchoResponse(uint8_t, uint16_t, const std::string&, uint16_t nStatus) override
    {
        Add("echo-rsp " + std::to_string(nStatus));
        if (m_onEchoResponse)
            m_onEchoResponse(this, nStatus);
    }
    void OnReceiveCStoreRequest(uint8_t pc, uint16_t nID, const std::string& strClass, const std::string& strInstance,
                                uint16_t, const std::string&, uint16_t, LDicomDS* pDS) override
    {
        Add("store-rq");
        if (m_onStore)
            m_onStore(strInstance, pDS);
        if (m_bAnswerStore)
            SendCStoreResponse(pc, nID, strClass, strInstance, 0);
    }
    void OnReceiveCStoreResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t nStatus) override
    {
        Add("store-rsp " + std::to_string(nStatus));
        if (m_onStoreResponse)
            m_onStoreResponse(this, nStatus);
    }

    uint64_t m_nPdus = 0;
    uint64_t m_nPduBytes = 0;

protected:
    void Add(const std::string& e) { m_pLog->events.push_back(e); }

private:
    void CopyBehaviour(const NetNode& o)
    {
        m_bAnswerAssociate = o.m_bAnswerAssociate;
        m_bAnswerRelease = o.m_bAnswerRelease;
        m_bAnswerEcho = o.m_bAnswerEcho;
        m_bAnswerStore = o.m_bAnswerStore;
        m_bLogSend = o.m_bLogSend;
        m_bLogReceive = o.m_bLogReceive;
        m_onStore = o.m_onStore;
        m_onAssociateRequest = o.m_onAssociateRequest;
        SetArtimTimeout(o.GetArtimTimeout());
    }

    std::shared_ptr<Log> m_pLog;
    bool m_bPeer = false;
};
