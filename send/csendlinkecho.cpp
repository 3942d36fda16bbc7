// Verification, and the commitment and query messages an archive may send on its own.
#include "app/format.h"
#include "app/messages.h"
#include "app/settings.h"
#include "send/commitment.h"
#include "send/csendlink.h"
#include "send/csendlinkowner.h"
#include "send/sendtexts.h"
#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ul/dimse.h"

namespace {

constexpr const char* kVerification = "1.2.840.10008.1.1";
constexpr const char* kImplicitLittleEndian = "1.2.840.10008.1.2";

} // namespace

void SendLink::SendEchoRequest()
{
    SetStatus("Send C-CHO Request");
    const uint8_t id = m_pAssociate ? m_pAssociate->FindAbstract(kVerification) : 0;
    m_nMessageID = 1;
    // Not sent: the associate time-out still armed ends the attempt.
    if (SendCEchoRequest(id, m_nMessageID, kVerification) == 0) {
        Apply(SendEvent::RequestSent);
        ArmResponse(m_timeouts.nEcho);
    }
}

void SendLink::OnReceiveCEchoResponse(uint8_t, uint16_t, const std::string&, uint16_t nStatus)
{
    m_owner.AddLogItem("Receive C-ECHO Response", nStatus);
    if (m_purpose != Purpose::Verify || !Apply(SendEvent::Answered))
        return;
    m_timerResponse.stop();
    if (nStatus == 0) {
        SetStatus("DICOM Storage SCP is running");
        m_owner.Notify(SEND_STATUS_OK);
    } else {
        SetStatus(EchoStatusText(nStatus));
        m_owner.Notify(SEND_STATUS_FAILED);
    }
    SendRelease(true);
}

void SendLink::OnReceiveCFindResponse(uint8_t, uint16_t, const std::string&, uint16_t nStatus,
                                             LDicomDS* pDS)
{
    m_owner.AddLogItem("Receive C-FIND Response", nStatus);
    if (nStatus == 0) {
        if (SendReleaseRequest() == 0)
            SetStatus("Association Released");
        m_owner.AddLogItem("Send Association Release Request");
    } else if (nStatus == 0xFF00 || nStatus == 0xFF01) {
        if (!pDS)
            return;
        // Every pending match overwrites the same file; a save that fails is of no consequence.
        pDS->SaveDS(StatusPath(JoinPath("dicom", Format("%d", 1)).c_str()), 0);
    }
    if (pDS)
        SetStatus("SUCCESS: Receive C-Find Response");
}

void SendLink::OnReceiveNReportRequest(uint8_t nPresentationID, uint16_t nMessageID,
                                              const std::string& strClassUID,
                                              const std::string& strInstanceUID, uint16_t nEventTypeID,
                                              LDicomDS* pDS)
{
    m_owner.AddLogItem("Receive N-EVENT-REPORT");
    LDicomAssociate* associate = GetAssociate();
    const uint8_t id = associate ? associate->FindAbstract(kCommitmentClass) : 0;
    // The checks only tell the operator. A report the queue cannot take is answered with a failure,
    // so that the archive sends it again.
    if (nPresentationID != id)
        m_owner.AddLogItem("You do Select the wrong Presentation Context ID for Storage Commitment PUSH SOP Class");
    if (strClassUID != kCommitmentClass)
        m_owner.AddLogItem("You do Select the wrong Storage Commitment PUSH SOP Class UID");
    if (strInstanceUID != kCommitmentInstance)
        m_owner.AddLogItem("You do Select the wrong Storage Commitment PUSH SOP Instances UID");
    bool recorded = true;
    if (strClassUID == kCommitmentClass && (nEventTypeID == kCommitmentSucceeded || nEventTypeID == kCommitmentFailures))
        m_owner.CommitmentReported(ApplyCommitmentReport(m_queue, ReadCommitmentReport(pDS), &recorded));
    m_owner.Notify(SEND_STATUS_BUSY);
    m_owner.AddLogItem("Send N-EVENT-REPORT Response",
                       SendNReportResponse(id, nMessageID, kCommitmentClass, kCommitmentInstance,
                                           recorded ? ul::STATUS_SUCCESS : ul::STATUS_PROCESSING_FAILURE,
                                           nEventTypeID, nullptr));
}

void SendLink::OnReceiveAssociateRequest(LDicomAssociate* pRequest)
{
    if (!pRequest)
        return;
    m_dest.strAE = pRequest->GetCalling();
    m_dest.strLocalAE = pRequest->GetCalled();
    std::string address;
    GetPeerInfo(address);
    m_owner.DumpAssociate(*pRequest, m_owner.AddLogItem(Format("Receive Associate Request From IP[%s],AE Title[%s]",
                                               address.c_str(), m_dest.strAE.c_str())));
    if (pRequest->GetVersion() != 1) {
        SendAssociateReject(1, 1, 1);
        m_owner.AddLogItem("Associate Reject sent - Invalid protocol version");
        m_owner.Notify(SEND_STATUS_FAILED);
        return;
    }
    LDicomAssociate accept(false);
    for (const LDicomAssociate::Context& c : pRequest->Contexts()) {
        std::string transfer;
        for (const std::string& t : c.transfers)
            if (t == kImplicitLittleEndian) {
                transfer = t;
                break;
            }
        if (transfer.empty() && !c.transfers.empty())
            transfer = c.transfers.back();
        accept.AddPresentation(c.nID, transfer == kImplicitLittleEndian ? 0 : 4, c.strAbstract);
        accept.AddTransfer(c.nID, transfer);
        if (c.strAbstract == kCommitmentClass && c.bRoleSelect && c.nUserRole == 1 && c.nProviderRole == 1)
            accept.SetRoleSelect(c.nID, true, 1, 0);
    }
    accept.SetAsyncOperations(true, 1, 1);
    accept.SetCalled(pRequest->GetCalled());
    accept.SetCalling(pRequest->GetCalling());
    accept.SetMaxLength(16384);
    accept.SetImplementClass(LDICOM_IMPLEMENTATION_CLASS_UID);
    accept.SetImplementVersion(LDICOM_IMPLEMENTATION_VERSION);
    m_owner.DumpAssociate(accept, m_owner.AddLogItem("Send Associate Response", SendAssociateAccept(&accept)));
}
