#pragma once

// A storage requestor on LDicomNet for tests and benchmarks: connects, proposes verification and
// one storage class, sends an optional C-ECHO and one C-STORE per file on one association, then
// releases. m_bDone tells the end, m_bFailed whether anything went wrong on the way.

#include "tests/support/netnode.h"

#include "toolkit/ldicomds.h"
#include "toolkit/ldicomelement.h"

#include <string>
#include <vector>

class NetStoreRequestor : public NetNode {
public:
    std::string m_strCalled = "STORESCP";
    std::string m_strClass = "1.2.840.10008.5.1.4.1.1.1";
    std::vector<std::string> m_transfers = {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2"};
    std::vector<std::string> m_files;
    bool m_bEcho = false;
    bool m_bDone = false;
    bool m_bFailed = false;
    std::vector<uint16_t> m_statuses; // of every response, in order

    int Start(int nPort) { return Connect("", 0, "127.0.0.1", uint32_t(nPort)); }

    void OnConnect(int nError) override
    {
        NetNode::OnConnect(nError);
        if (nError != 0)
            return Fail();
        LDicomAssociate rq(true);
        rq.SetCalled(m_strCalled);
        rq.SetCalling("PLAVEX");
        rq.SetMaxLength(16384);
        rq.SetImplementClass(LDICOM_IMPLEMENTATION_CLASS_UID);
        rq.SetImplementVersion(LDICOM_IMPLEMENTATION_VERSION);
        rq.AddPresentation(1, 0, "1.2.840.10008.1.1");
        rq.AddTransfer(1, "1.2.840.10008.1.2");
        rq.AddPresentation(3, 0, m_strClass);
        for (const std::string& t : m_transfers)
            rq.AddTransfer(3, t);
        if (SendAssociateRequest(&rq) != 0)
            Fail();
    }
    void OnReceiveAssociateAccept(LDicomAssociate* pAccept) override
    {
        NetNode::OnReceiveAssociateAccept(pAccept);
        Next();
    }
    void OnReceiveCEchoResponse(uint8_t pc, uint16_t nID, const std::string& strClass, uint16_t nStatus) override
    {
        NetNode::OnReceiveCEchoResponse(pc, nID, strClass, nStatus);
        m_statuses.push_back(nStatus);
        Next();
    }
    void OnReceiveCStoreResponse(uint8_t pc, uint16_t nID, const std::string& c, const std::string& i,
                                 uint16_t nStatus) override
    {
        NetNode::OnReceiveCStoreResponse(pc, nID, c, i, nStatus);
        m_statuses.push_back(nStatus);
        Next();
    }
    void OnReceiveReleaseResponse() override
    {
        NetNode::OnReceiveReleaseResponse();
        m_bDone = true;
    }
    void OnReceiveAbort(uint8_t s, uint8_t r) override
    {
        NetNode::OnReceiveAbort(s, r);
        Fail();
    }
    void OnReceiveAssociateReject(uint8_t r, uint8_t s, uint8_t n) override
    {
        NetNode::OnReceiveAssociateReject(r, s, n);
        Fail();
    }
    void OnClose(int nError, LDicomNet* pPeer) override
    {
        NetNode::OnClose(nError, pPeer);
        if (!m_bDone)
            Fail();
    }

private:
    void Next()
    {
        if (m_bEcho) {
            m_bEcho = false;
            if (SendCEchoRequest(1, 1, "1.2.840.10008.1.1") != 0)
                Fail();
            return;
        }
        if (m_nNext == m_files.size()) {
            if (SendReleaseRequest() != 0)
                Fail();
            return;
        }
        LDicomDS ds;
        if (ds.LoadDS(m_files[m_nNext]) != 0)
            return Fail();
        DicomElement* e = ds.FindFirstElement(nullptr, TAG_SOP_INSTANCE_UID);
        ++m_nNext;
        if (!e || SendCStoreRequest(3, uint16_t(m_nNext + 1), m_strClass, ds.GetStringValue(e), 0, "", 0, &ds) != 0)
            Fail();
    }
    void Fail()
    {
        m_bFailed = true;
        m_bDone = true;
    }

    size_t m_nNext = 0;
};
