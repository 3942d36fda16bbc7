#include "scriptedarchive.h"

#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomelement.h"

namespace {

class ScriptedPeer : public LDicomNet {
public:
    explicit ScriptedPeer(ScriptedArchive* owner) : m_pOwner(owner) {}

    void OnReceiveAssociateRequest(LDicomAssociate* req) override
    {
        LDicomAssociate ac(false);
        for (const LDicomAssociate::Context& c : req->Contexts()) {
            ac.AddPresentation(c.nID, 0, c.strAbstract);
            ac.AddTransfer(c.nID, "1.2.840.10008.1.2");
        }
        ac.SetCalled(req->GetCalled());
        ac.SetCalling(req->GetCalling());
        ac.SetMaxLength(16384);
        ac.SetImplementClass(LDICOM_IMPLEMENTATION_CLASS_UID);
        ac.SetImplementVersion("SCRIPTED");
        SendAssociateAccept(&ac);
        ++m_pOwner->m_nAssociations;
    }

    void OnReceiveCStoreRequest(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                                const std::string& strInstanceUID, uint16_t, const std::string&, uint16_t,
                                LDicomDS*) override
    {
        ++m_pOwner->m_nStores;
        if (m_pOwner->m_bReportFirst) {
            // Wrong context (the image's), wrong class, wrong instance.
            SendNReportRequest(nPresentationID, 77, "1.2.840.10008.5.1.4.1.1.1", "1.2.3.4", 1, nullptr);
        }
        uint16_t status = 0;
        if (!m_pOwner->m_arrStoreStatus.empty()) {
            status = m_pOwner->m_arrStoreStatus.front();
            m_pOwner->m_arrStoreStatus.pop_front();
        }
        SendCStoreResponse(nPresentationID, nMessageID, strClassUID, strInstanceUID, status);
    }

    // The station's start-up verification is answered, as by any archive.
    void OnReceiveCEchoRequest(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID) override
    {
        SendCEchoResponse(nPresentationID, nMessageID, strClassUID, 0);
    }

    void OnReceiveNActionRequest(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                                 const std::string& strInstanceUID, uint16_t nActionTypeID, LDicomDS* pDS) override
    {
        ++m_pOwner->m_nCommitRequests;
        SendNActionResponse(nPresentationID, nMessageID, strClassUID, strInstanceUID, 0, nActionTypeID, nullptr);
        constexpr uint32_t kTransactionUID = MakeTag(0x0008, 0x1195), kFailureReason = MakeTag(0x0008, 0x1197),
                           kFailedSequence = MakeTag(0x0008, 0x1198), kReferencedSequence = MakeTag(0x0008, 0x1199);
        LDicomDS report;
        DicomElement* uid = report.InsertElement(nullptr, false, kTransactionUID, VR_UI);
        report.SetStringValue(uid, pDS->GetStringValue(pDS->FindFirstElement(nullptr, kTransactionUID)));
        std::vector<LDicomDS::TextItem> items = pDS->GetTextSequence(kReferencedSequence);
        uint16_t event = 1;
        if (!m_pOwner->m_arrCommitFailures.empty()) {
            for (LDicomDS::TextItem& item : items)
                item.values.emplace_back(kFailureReason, std::to_string(m_pOwner->m_arrCommitFailures.front()));
            m_pOwner->m_arrCommitFailures.pop_front();
            event = 2;
        }
        report.SetTextSequence(event == 1 ? kReferencedSequence : kFailedSequence, items);
        SendNReportRequest(nPresentationID, 99, strClassUID, strInstanceUID, event, &report);
    }

    void OnReceiveNReportResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t nStatus,
                                  uint16_t, LDicomDS*) override
    {
        m_pOwner->m_nReportStatus = nStatus;
    }

    void OnReceiveReleaseRequest() override { SendReleaseResponse(); }

private:
    ScriptedArchive* m_pOwner;
};

} // namespace

ScriptedArchive::ScriptedArchive() = default;
ScriptedArchive::~ScriptedArchive() { Close(); }

bool ScriptedArchive::Start(int port) { return Listen("127.0.0.1", static_cast<uint32_t>(port), 5) == 0; }

void ScriptedArchive::OnAccept(int nError)
{
    if (nError != 0)
        return;
    auto* peer = new ScriptedPeer(this);
    if (Accept(peer) != 0)
        delete peer;
}
