// C-STORE requests handed to filing, off the event loop and answered in turn with the status it
// returns; verification; and the responses of the requesting role.
#include "receive/cdicomnetclient.h"

#include "app/format.h"
#include "receive/arrivingfile.h"
#include "receive/capturefiling.h"
#include "receive/cpdatacapture.h"
#include "receive/diskroom.h"
#include "app/stationevents.h"
#include "receive/filing.h"
#include "receive/filingqueue.h"
#include "receive/filingreport.h"
#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomprewrite.h"
#include "toolkit/ldicomuid.h"
#include "toolkit/ul/dimse.h"

uint16_t CDicomNetClient::StoreDataSet(const std::string& strInstanceUID, LDicomDS* pDS)
{
    m_filing.strReceiveDir = GetReceiveDir();
    FilingReport report;
    const uint16_t nStatus = FileDataSet(strInstanceUID, pDS, m_filing, report);
    Tell(report);
    m_pDiskRoom->Filed(m_filing.strReceiveDir, nStatus, m_pOwner);
    if (nStatus == ul::STATUS_SUCCESS)
        m_arrStored.push_back(report.instance);
    return nStatus;
}

void CDicomNetClient::OnReceiveCStoreData(DicomStoreRequest& request)
{
    BeginReceiving();
    m_filing.strReceiveDir = GetReceiveDir();
    std::shared_ptr<std::vector<uint8_t>> pData = std::move(request.pData);
    m_filingCharge.Charge(pData->size());
    FileInTurn(request.nPresentationID, request.nMessageID, request.strClassUID, request.strInstanceUID,
               [pData, strUID = request.strInstanceUID, options = m_filing, strSyntax = request.strTransferSyntax,
                pArriving = m_pArriving->Take()](FilingReport& report) {
                   // The data set keeps the received bytes rather than a copy of its long values.
                   LDicomDS ds;
                   const bool bRead = ds.ReadDataSet(pData, strSyntax) == 0;
                   const uint16_t nStatus = FileDataSet(strUID, bRead ? &ds : nullptr, options, report, pArriving.get());
                   if (pArriving)
                       pArriving->Abandon();  // what was not kept goes
                   return nStatus;
               });
    // The settings are read again for the next object.
    ReadObjectSettings();
}

void CDicomNetClient::OnReceiveCStorePixels(const DicomPixelArrival& arrival)
{
    m_pArriving->Arrive(arrival, m_filing.strReceiveDir);
}

void CDicomNetClient::OnReceiveCStoreRequest(uint8_t nPresentationID, uint16_t nMessageID,
                                             const std::string& strClassUID,
                                             const std::string& strInstanceUID, uint16_t,
                                             const std::string&, uint16_t, LDicomDS* pDS)
{
    BeginReceiving();
    // The mode in force when the command arrived took the object, and only it answers for it:
    // without a data set here, the capture has it. The settings are read again for the next.
    CapturedObject object;
    const bool bCaptured = !pDS && m_pCapture->TakeFinished(object);
    if (bCaptured && object.bToFile) {
        FileInTurn(nPresentationID, nMessageID, strClassUID, strInstanceUID,
                   [object](FilingReport& report) {
                       return object.bSpilled ? FileSpilledObject(object, report) : FileCapturedObject(object, report);
                   });
    } else {
        const uint16_t nStatus = bCaptured ? object.nStatus : StoreDataSet(strInstanceUID, pDS);
        if (bCaptured)
            m_pDiskRoom->Filed(m_filing.strReceiveDir, nStatus, m_pOwner);
        AnswerInTurn([this, nPresentationID, nMessageID, strClassUID, strInstanceUID, nStatus] {
            SendCStoreResponse(nPresentationID, nMessageID, strClassUID, strInstanceUID, nStatus);
        });
    }
    ReadObjectSettings();
}

void CDicomNetClient::FileInTurn(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                                 const std::string& strInstanceUID, std::function<uint16_t(FilingReport&)> file)
{
    m_answers.push_back(Answer{});
    // Nothing more of this peer is read until its object is filed.
    StopReading();
    const std::weak_ptr<const bool> pAlive = m_pLifetime;
    m_pFiling->Post(
        [file] {
            FilingOutcome outcome;
            outcome.nStatus = file(outcome.report);
            return outcome;
        },
        [this, pAlive, nPresentationID, nMessageID, strClassUID, strInstanceUID](FilingOutcome& outcome) {
            if (pAlive.expired())
                return;
            Tell(outcome.report);
            m_pDiskRoom->Filed(m_filing.strReceiveDir, outcome.nStatus, m_pOwner);
            if (outcome.nStatus == ul::STATUS_SUCCESS)
                m_arrStored.push_back(outcome.report.instance);
            // Filings come back in the order they were handed over: this is the first still waiting.
            for (Answer& answer : m_answers) {
                if (answer.bReady)
                    continue;
                const uint16_t nStatus = outcome.nStatus;
                answer.bReady = true;
                answer.send = [this, nPresentationID, nMessageID, strClassUID, strInstanceUID, nStatus] {
                    SendCStoreResponse(nPresentationID, nMessageID, strClassUID, strInstanceUID, nStatus);
                };
                break;
            }
            SendReadyAnswers();
            m_filingCharge.Release();
            ResumeReading();
        });
}

void CDicomNetClient::AnswerInTurn(std::function<void()> send)
{
    if (m_answers.empty()) {
        send();
        return;
    }
    m_answers.push_back(Answer{true, std::move(send)});
}

void CDicomNetClient::SendReadyAnswers()
{
    while (!m_answers.empty() && m_answers.front().bReady) {
        const std::function<void()> send = std::move(m_answers.front().send);
        m_answers.pop_front();
        send();
    }
}

uint16_t CDicomNetClient::EchoStatus(const LDicomAssociate& associate, const std::string& strClassUID)
{
    const DicomUIDEntry* pEntry = LDicomUID::Find(strClassUID);
    if (!pEntry)
        return ul::STATUS_SOP_CLASS_NOT_SUPPORTED;
    const uint8_t nContext = associate.FindAbstract(strClassUID);
    if (nContext != 0 && associate.GetResult(nContext) == PDU_ACCEPT_RESULT_SUCCESS)
        return ul::STATUS_SUCCESS;
    NotifyOwner(Format("C-ECHO-REQUEST-Abstract Syntax [%s] Not Supported by Association", pEntry->pszName),
                RECEIVE_CODE_NONE, RECEIVE_NOTIFY_TOP);
    return ul::STATUS_SOP_CLASS_NOT_SUPPORTED;
}

void CDicomNetClient::OnReceiveCEchoRequest(uint8_t nPresentationID, uint16_t nMessageID,
                                            const std::string& strClassUID)
{
    LDicomAssociate* pAssociate = GetAssociate();
    if (!pAssociate)
        return;
    NotifyOwner("Receive C-ECHO Request", RECEIVE_CODE_NONE, RECEIVE_NOTIFY_TOP);
    const uint16_t nStatus = EchoStatus(*pAssociate, strClassUID);
    AnswerInTurn([this, nPresentationID, nMessageID, strClassUID, nStatus] {
        const int nResult = SendCEchoResponse(nPresentationID, nMessageID, strClassUID, nStatus);
        NotifyOwner("Sent C-ECHO Response", nResult, RECEIVE_NOTIFY_TOP);
    });
}

void CDicomNetClient::OnReceiveCStoreResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                              const std::string& strClassUID,
                                              const std::string& strInstanceUID, uint16_t)
{
    NotifyOwner("-->Receive C-STORE Response", RECEIVE_CODE_NONE, RECEIVE_NOTIFY_TOP);
    SendCStoreResponse(nPresentationID, nMessageID, strClassUID, strInstanceUID, ul::STATUS_SUCCESS);
}

void CDicomNetClient::OnReceiveCEchoResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                             const std::string& strClassUID, uint16_t nStatus)
{
    const int nResult = SendCEchoResponse(nPresentationID, nMessageID, strClassUID, nStatus);
    NotifyOwner("Sent C-ECHO Response", nResult, RECEIVE_NOTIFY_TOP);
}
