// Storage Commitment reports that an archive sends on an association of its own.
#include "receive/cdicomnetclient.h"

#include "app/format.h"
#include "app/stationevents.h"
#include "send/commitment.h"
#include "toolkit/ldicomassociate.h"
#include "toolkit/ul/dimse.h"

bool CDicomNetClient::AcceptsCommitmentFrom(const std::string& strCallingAE) const
{
    return IsConfiguredArchive(m_settings, strCallingAE);
}

void CDicomNetClient::OnReceiveNReportRequest(uint8_t nPresentationID, uint16_t nMessageID,
                                              const std::string& strClassUID, const std::string& strInstanceUID,
                                              uint16_t nEventTypeID, LDicomDS* pDS)
{
    LDicomAssociate* pAssociate = GetAssociate();
    if (!pAssociate)
        return;
    NotifyOwner("Receive N-EVENT-REPORT", RECEIVE_CODE_NONE, RECEIVE_NOTIFY_TOP);
    const uint8_t nContext = pAssociate->FindAbstract(kCommitmentClass);
    const bool bOurs = strClassUID == kCommitmentClass && nContext == nPresentationID &&
                       pAssociate->GetResult(nContext) == PDU_ACCEPT_RESULT_SUCCESS &&
                       (nEventTypeID == kCommitmentSucceeded || nEventTypeID == kCommitmentFailures);
    // Not recorded: a failure, so that the archive sends the report again rather than the job waiting
    // out its time. A report that matches nothing is answered success: resending it changes nothing.
    bool bRecorded = true;
    const std::string strLine = bOurs ? ApplyCommitmentReport(m_settings, ReadCommitmentReport(pDS), &bRecorded)
                                      : Format("N-EVENT-REPORT of class %s, event %u, not a commitment report: ignored",
                                               Excerpt(strClassUID).c_str(), nEventTypeID);
    NotifyOwner(strLine, RECEIVE_CODE_NONE, RECEIVE_NOTIFY_TOP);
    WriteLog("\r\n" + strLine + "\r\n");
    const uint16_t nStatus = bRecorded ? ul::STATUS_SUCCESS : ul::STATUS_PROCESSING_FAILURE;
    AnswerInTurn([this, nPresentationID, nMessageID, strClassUID, strInstanceUID, nEventTypeID, nStatus] {
        const int nResult = SendNReportResponse(nPresentationID, nMessageID, strClassUID, strInstanceUID, nStatus,
                                                nEventTypeID, nullptr);
        NotifyOwner("Sent N-EVENT-REPORT Response", nResult, RECEIVE_NOTIFY_TOP);
    });
}
