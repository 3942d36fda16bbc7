// C-STORE filing, off the event loop and answered in turn; verification; and the responses of the
// requesting role.
#include "receive/cdicomnetclient.h"

#include "app/format.h"
#include "app/settings.h"
#include "receive/arrivingfile.h"
#include "receive/capturefiling.h"
#include "receive/cpdatacapture.h"
#include "receive/creceiveowner.h"
#include "receive/filingqueue.h"
#include "receive/filingreport.h"
#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomprewrite.h"
#include "toolkit/lfilesync.h"
#include "toolkit/ldicomuid.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool CDicomNetClient::CleanInstanceUID(const std::string& strRaw, std::string& strUID)
{
    size_t nEnd = strRaw.size();
    while (nEnd > 0 && (strRaw[nEnd - 1] == '\0' || strRaw[nEnd - 1] == ' '))
        --nEnd;
    // Cut before it is looked at: one byte past the longest UID already refuses it.
    strUID.assign(strRaw, 0, std::min<size_t>(nEnd, 65));
    if (strUID.empty() || strUID.size() > 64)
        return false;
    if (strUID.front() == '.' || strUID.back() == '.' || strUID.find("..") != std::string::npos)
        return false;
    for (char c : strUID)
        if (c != '.' && (c < '0' || c > '9'))
            return false;
    return true;
}

uint16_t CDicomNetClient::StoreDataSet(const std::string& strInstanceUID, LDicomDS* pDS)
{
    m_strReceiveDir = GetReceiveDir();
    FilingReport report;
    const uint16_t nStatus = FileDataSet(strInstanceUID, m_strReceiveDir, pDS, report);
    Tell(report);
    return nStatus;
}

void CDicomNetClient::StampStation(LDicomDS* pDS)
{
    SetElementText(pDS, TAG_IMPLEMENTATION_CLASS_UID, VR_UI, LDICOM_IMPLEMENTATION_CLASS_UID);
    SetElementText(pDS, TAG_IMPLEMENTATION_VERSION_NAME, VR_SH, LDICOM_IMPLEMENTATION_VERSION);
}

uint16_t CDicomNetClient::FileDataSet(const std::string& strInstanceUID, const std::string& strReceiveDir,
                                      LDicomDS* pDS, FilingReport& report, LDicomPrewrite* pArriving)
{
    CreateFolderPath(strReceiveDir);

    std::string strUID;
    if (!CleanInstanceUID(strInstanceUID, strUID)) {
        report.Notify(Format("=> [Error: Invalid SOP Instance UID] %s", Excerpt(strUID).c_str()), RECEIVE_CODE_NONE, 0);
        return STATUS_CANNOT_UNDERSTAND;
    }
    const std::string strName = Format("%s.dcm", strUID.c_str());
    if (!pDS) {
        report.Notify(Format("=> [Error: Cannot Read Data Set] %s", strName.c_str()), RECEIVE_CODE_NONE, 0);
        return STATUS_CANNOT_UNDERSTAND;
    }

    // The folder of this mode is the receive folder itself: its name part is empty.
    report.Log(Format("\r\n\r\n[Received Folder: %s]\r\n", ""));

    StampStation(pDS);

    const fs::path final = fs::path(strReceiveDir) / strName;
    // Written while it arrived, it only needs its last bytes and its name; otherwise, or when
    // that fails, it is saved as usual.
    if (pArriving && pArriving->Finish(*pDS, LDicomDS::SAVE_EXPLICIT_LE, final.string()) == LDicomDS::DS_SUCCESS) {
        report.Notify(Format("[Received...] %s", strName.c_str()), RECEIVE_CODE_NONE, 0);
        return STATUS_SUCCESS;
    }
    const fs::path incoming = fs::path(strReceiveDir) / INCOMING_FOLDER;
    const fs::path partial = incoming / strName;
    std::error_code error;
    fs::create_directories(incoming, error);
    const int nSaved = error ? LDicomDS::DS_ERROR_FILE : pDS->SaveDS(partial.string(), LDicomDS::SAVE_EXPLICIT_LE);
    if (nSaved == LDicomDS::DS_ERROR_UNSUPPORTED) {
        // Pixel data that its transfer syntax cannot hold (compressed in a native one): the
        // object is at fault, not the station's disk.
        report.Notify(Format("=> [Error: Malformed Object] %s", strName.c_str()), RECEIVE_CODE_NONE, 0);
        return STATUS_CANNOT_UNDERSTAND;
    }
    bool bStored = nSaved == 0;
    if (bStored) {
        // Replaces an object of the same instance UID stored before; the device hears "stored"
        // only once the new name is on disk too.
        fs::rename(partial, final, error);
        bStored = !error && SyncFolder(strReceiveDir);
    }
    if (!bStored) {
        fs::remove(partial, error);
        const std::string strLine = Format("=> [Error: Cannot Save DS Pointer] %s", strName.c_str());
        report.Notify(strLine, RECEIVE_CODE_NONE, 0);
        report.Notify(strLine, RECEIVE_CODE_NONE, 0);
        return STATUS_OUT_OF_RESOURCES;
    }
    report.Notify(Format("[Received...] %s", strName.c_str()), RECEIVE_CODE_NONE, 0);
    return STATUS_SUCCESS;
}

void CDicomNetClient::OnReceiveCStoreData(LDicomStoreRequest& request)
{
    BeginReceiving();
    m_strReceiveDir = GetReceiveDir();
    std::shared_ptr<std::vector<uint8_t>> pData = std::move(request.pData);
    m_filingCharge.Charge(pData->size());
    FileInTurn(request.nPresentationID, request.nMessageID, request.strClassUID, request.strInstanceUID,
               [pData, strUID = request.strInstanceUID, strDir = m_strReceiveDir, strSyntax = request.strTransferSyntax,
                pArriving = m_pArriving->Take()](FilingReport& report) {
                   // The data set keeps the received bytes rather than a copy of its long values.
                   LDicomDS ds;
                   const bool bRead = ds.ReadDataSet(pData, strSyntax) == 0;
                   const uint16_t nStatus = FileDataSet(strUID, strDir, bRead ? &ds : nullptr, report, pArriving.get());
                   if (pArriving)
                       pArriving->Abandon();  // what was not kept goes
                   return nStatus;
               });
    // The settings are read again for the next object.
    ReadObjectSettings();
}

void CDicomNetClient::OnReceiveCStorePixels(const LDicomPixelArrival& arrival)
{
    m_pArriving->Arrive(arrival, m_strReceiveDir);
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
                   [object](FilingReport& report) { return FileCapturedObject(object, report); });
    } else {
        const uint16_t nStatus = bCaptured ? object.nStatus : StoreDataSet(strInstanceUID, pDS);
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
    const LDicomUIDEntry* pEntry = LDicomUID::Find(strClassUID);
    if (!pEntry)
        return STATUS_SOP_CLASS_NOT_SUPPORTED;
    const uint8_t nContext = associate.FindAbstract(strClassUID);
    if (nContext != 0 && associate.GetResult(nContext) == PDU_ACCEPT_RESULT_SUCCESS)
        return STATUS_SUCCESS;
    NotifyOwner(Format("C-ECHO-REQUEST-Abstract Syntax [%s] Not Supported by Association", pEntry->pszName),
                RECEIVE_CODE_NONE, RECEIVE_NOTIFY_TOP);
    return STATUS_SOP_CLASS_NOT_SUPPORTED;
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
    SendCStoreResponse(nPresentationID, nMessageID, strClassUID, strInstanceUID, STATUS_SUCCESS);
}

void CDicomNetClient::OnReceiveCEchoResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                             const std::string& strClassUID, uint16_t nStatus)
{
    const int nResult = SendCEchoResponse(nPresentationID, nMessageID, strClassUID, nStatus);
    NotifyOwner("Sent C-ECHO Response", nResult, RECEIVE_NOTIFY_TOP);
}
