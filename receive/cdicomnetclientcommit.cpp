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
    const std::string strLine = bOurs ? ApplyCommitmentReport(m_settings, ReadCommitmentReport(pDS))
                                      : Format("N-EVENT-REPORT of class %s, event %u, not a commitment report: ignored",
                                               Excerpt(strClassUID).c_str(), nEventTypeID);
    NotifyOwner(strLine, RECEIVE_CODE_NONE, RECEIVE_NOTIFY_TOP);
    WriteLog("\r\n" + strLine + "\r\n");
    AnswerInTurn([this, nPresentationID, nMessageID, strClassUID, strInstanceUID, nEventTypeID] {
        const int nResult = SendNReportResponse(nPresentationID, nMessageID, strClassUID, strInstanceUID,
                                                ul::STATUS_SUCCESS, nEventTypeID, nullptr);
        NotifyOwner("Sent N-EVENT-REPORT Response", nResult, RECEIVE_NOTIFY_TOP);
    });
}
