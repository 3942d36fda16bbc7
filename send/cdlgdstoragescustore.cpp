// The sending association: connect, associate, C-STORE, release, and the destination loop.
#include <cstdlib>
#include <iterator>

#include "app/format.h"
#include "send/cdlgdstoragescu.h"
#include "send/csendlog.h"
#include "send/gsendpath.h"
#include "send/sendtexts.h"
#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"

namespace {

constexpr const char* kImplicitLittleEndian = "1.2.840.10008.1.2";
constexpr const char* kVerification = "1.2.840.10008.1.1";
constexpr uint32_t kMaxPduLength = 16384;

// Proposed to every archive, context id 1 + 2k for row k, each with implicit VR little endian.
const char* const kProposedClasses[32] = {
    "1.2.840.10008.1.1",
    "1.2.840.10008.1.20.1",
    "1.2.840.10008.1.20.1.1",
    "1.2.840.10008.3.1.2.3.3",
    "1.2.840.10008.5.1.1.23",
    "1.2.840.10008.5.1.4.1.1.1",
    "1.2.840.10008.5.1.4.1.1.2",
    "1.2.840.10008.5.1.4.1.1.4",
    "1.2.840.10008.5.1.4.1.1.5",
    "1.2.840.10008.5.1.4.1.1.20",
    "1.2.840.10008.5.1.4.1.1.128",
    "1.2.840.10008.5.1.4.1.1.481.1",
    "1.2.840.10008.5.1.4.1.1.7",
    "1.2.840.10008.5.1.4.1.1.6",
    "1.2.840.10008.5.1.4.1.1.6.1",
    "1.2.840.10008.5.1.4.1.1.3",
    "1.2.840.10008.5.1.4.1.1.3.1",
    "1.2.840.10008.5.1.4.1.1.12.1",
    "1.2.840.10008.5.1.4.1.1.12.2",
    "1.2.840.10008.5.1.4.1.1.1.1",
    "1.2.840.10008.5.1.4.1.1.1.1.1",
    "1.2.840.10008.5.1.4.1.1.1.2",
    "1.2.840.10008.5.1.4.1.1.1.2.1",
    "1.2.840.10008.5.1.4.1.1.1.3",
    "1.2.840.10008.5.1.4.1.1.1.3.1",
    "1.2.840.10008.5.1.4.1.1.12.3",
    "1.2.840.10008.5.1.4.1.1.77.1.1",
    "1.2.840.10008.5.1.4.1.1.77.1.2",
    "1.2.840.10008.5.1.4.1.1.77.1.3",
    "1.2.840.10008.5.1.4.1.1.77.1.4",
    "1.2.840.10008.5.1.4.1.1.11.1",
    "1.2.840.10008.5.1.4.1.1.88.59",
};

} // namespace

// Starts a storing association with the current destination. The two mode flags are set as a pair
// because OnConnect and OnReceiveAssociateAccept choose their branch by them.
void CDlgDStorageSCU::StartStore()
{
    // Only a queue with a file still worth trying leads to a connection, and never a second
    // attempt while one is pending.
    if (!HasSendableRow() || m_bConnected || m_bConnecting)
        return;
    m_bStoreMode = 1;
    m_bEchoMode = 0;
    // An empty name marks that no C-STORE is under way; OnReceiveCStoreResponse ignores an answer
    // while it is empty.
    m_strCurrentFile.clear();
    m_nAssocDest = m_nDestIndex;
    ConnectServer(m_strServerIP, m_strServerPort);
}

void CDlgDStorageSCU::ConnectServer(const std::string& address, const std::string& port)
{
    // An association left waiting for its release is dropped before the next one starts.
    if (IsConnected())
        Close();
    m_pAssociate = nullptr;
    // Zero means no more than that the attempt has begun. Its outcome arrives in OnConnect, or the
    // STEP_CONNECT time-out ends the wait. A port text that is not a number becomes 0 through
    // atoi.
    if (Connect(std::string(), 0, address, static_cast<uint32_t>(std::atoi(port.c_str()))) != 0) {
        Notify(SEND_STATUS_BUSY);
        return;
    }
    // Keeps StartStore from opening a second connection until OnConnect, a connect time-out, an
    // abort or a close clears it.
    m_bConnecting = 1;
    ArmResponse(STEP_CONNECT, m_nConnectTimeout);
    AddLogItem("Try to Connect");
}

// Second stage of the sequence: on success it builds the associate request for the current mode
// and sends it. On failure it resets the state and closes, and the file keeps its row.
void CDlgDStorageSCU::OnConnect(int nError)
{
    m_bConnecting = 0;
    if (nError != 0) {
        m_bConnected = 0;
        SetStatusText("Connection Failed");
        m_timerResponse.stop();
        Notify(SEND_STATUS_FAILED);
        Close();
        return;
    }
    m_bConnected = 1;
    SetStatusText("Connection Open");
    Notify(SEND_STATUS_BUSY);
    AddLogItem(Format("Connection Accepted From IP[%s],AE Title[%s]", m_strServerIP.c_str(),
                      m_strServerAE.c_str()));

    // Held in a member, so the request outlives this method while the answer is awaited.
    m_pRequest = std::make_unique<LDicomAssociate>(true);
    LDicomAssociate& request = *m_pRequest;
    if (m_bEchoMode == 1) {
        request.AddPresentation(1, 0, kVerification);
        request.AddTransfer(1, kImplicitLittleEndian);
    } else if (m_bStoreMode == 1) {
        for (size_t k = 0; k < std::size(kProposedClasses); ++k) {
            // DICOM requires odd context ids. Row 0 gets 1 and row 31 gets 63, well within the 8
            // bits of an id.
            const uint8_t id = static_cast<uint8_t>(1 + 2 * k);
            request.AddPresentation(id, 0, kProposedClasses[k]);
            request.AddTransfer(id, kImplicitLittleEndian);
        }
    }
    request.SetMaxLength(kMaxPduLength);
    request.SetImplementClass(LDICOM_IMPLEMENTATION_CLASS_UID);
    request.SetImplementVersion(LDICOM_IMPLEMENTATION_VERSION);
    // One operation at a time: the next C-STORE goes out after the answer to the previous one,
    // which is why SendNextFile can use message id 1 throughout.
    request.SetAsyncOperations(false);
    request.SetApplication(LDICOM_APPLICATION_CONTEXT);
    request.SetVersion(1);
    request.SetCalling(m_strLocalAE);
    request.SetCalled(m_strServerAE);
    // The low 16 bits of the result decide; the wait for an answer is timed when they are zero.
    if ((SendAssociateRequest(m_pRequest.get()) & 0xFFFF) == 0)
        ArmResponse(STEP_ASSOCIATE, m_nAssociateTimeout);
    // The heading is added first, and its id becomes the parent of the dumped entries.
    DumpAssociate(request, AddLogItem("Send Associate Request"));
}

void CDlgDStorageSCU::OnReceiveAssociateAccept(LDicomAssociate* pAccept)
{
    if (!pAccept)
        return;
    Notify(SEND_STATUS_OK);
    SetStatusText("Association Success");
    DumpAssociate(*pAccept, AddLogItem("Receive Associate Accept"));
    // Has to be set before SendNextFile, which looks up the accepted contexts through it. This
    // class does not delete the object; it drops the pointer when a release response, an abort or
    // a close ends the association.
    m_pAssociate = pAccept;
    if (m_bEchoMode == 1) {
        SendEchoRequest();
    } else if (m_bStoreMode == 1) {
        if (HasSendableRow())
            SendNextFile();
        else
            SendRelease(false);  // the row went while associating: nothing left to send
    }
}

// Sends one file and returns; OnReceiveCStoreResponse calls it again for the next one, so several
// files share an association. A file goes out when it loads, carries both UIDs and has an accepted
// context. Otherwise it is marked unsendable and recorded as failed.
void CDlgDStorageSCU::SendNextFile()
{
    const int row = FirstSendableRow();
    m_strCurrentFile = row >= 0 ? m_arrRows[static_cast<size_t>(row)].strImage : std::string();
    MarkProcessing(m_strCurrentFile);

    LDicomDS ds;
    bool bSendable = ds.LoadDS(m_strCurrentFile, 0x200) == 0;
    if (bSendable) {
        m_strSOPClassUID.clear();
        m_strSOPInstanceUID.clear();
        // Tag (0008,0016) is the SOP Class UID, which selects the context; (0008,0018) below is
        // the SOP Instance UID. Both were cleared before, so a missing element leaves an empty
        // string that fails the check further down, not the value of the previous file.
        if (LDicomElement* e = ds.FindFirstElement(nullptr, 0x00080016))
            m_strSOPClassUID = ds.GetStringValue(e, 0, 1);
        if (LDicomElement* e = ds.FindFirstElement(nullptr, 0x00080018))
            m_strSOPInstanceUID = ds.GetStringValue(e, 0, 1);
        // Class "1.2.840.10008.5.1.4.1.1.2" stands in row 6 of the table and was proposed as
        // context 13. Zero stands for no context, as the ids start at 1.
        m_nPresentationID = m_pAssociate ? m_pAssociate->FindAbstract(m_strSOPClassUID) : 0;
        m_nMessageID = 1;
        // An archive may accept the association and still refuse single contexts; result 0 means
        // this one was accepted. Testing the id first also keeps a null m_pAssociate from being
        // used.
        bSendable = m_nPresentationID != 0 && m_pAssociate->GetResult(m_nPresentationID) == 0 &&
                    !m_strSOPClassUID.empty() && !m_strSOPInstanceUID.empty();
    }
    if (bSendable) {
        if (SendCStoreRequest(m_nPresentationID, m_nMessageID, m_strSOPClassUID, m_strSOPInstanceUID, 0,
                              std::string(), 0, &ds) == 0) {
            ArmResponse(STEP_STORE, m_nStoreTimeout);
            SetStatusText("Send Query Request");
        }
        return;
    }
    // The file itself cannot go to this archive: trying it again would only fail again.
    for (CSendRow& r : m_arrRows)
        if (r.strImage == m_strCurrentFile)
            r.bSendable = false;
    RecordResult(m_strCurrentFile, RESULT_FAILED);
    // The association ends here even if other rows could still go; they are left to a later
    // attempt.
    Close();
    m_pAssociate = nullptr;
    ArmQueue();
}

void CDlgDStorageSCU::OnReceiveCStoreResponse(uint8_t, uint16_t, const std::string&, const std::string&,
                                              uint16_t nStatus)
{
    // Stopped before anything else, because SendNextFile and SendRelease below arm it again for
    // their own step.
    m_timerResponse.stop();
    AddLogItem("Receive C-Store Response", nStatus);
    Notify(SEND_STATUS_BUSY);
    if (m_strCurrentFile.empty())
        return;  // no C-STORE of ours is waiting for this answer
    // Only success and the warnings that still mean "stored" count as sent; any other status
    // leaves the file in the queue for the next attempt, and the set is kept.
    const bool bStored = IsStoreStatusStored(nStatus);
    RecordResult(m_strCurrentFile, bStored ? RESULT_SENT : RESULT_FAILED);
    // Only the requested file counts for moving on to the next archive; other rows stored on the
    // way do not set the flag. FinishAssociation reads it when the association ends.
    if (bStored && m_strCurrentFile == g_strSendPath)
        m_bDestServed = 1;
    // One refused file ends the run: the association is released, and the remaining rows wait for
    // the next attempt.
    if (bStored && HasSendableRow()) {
        m_strSOPClassUID.clear();
        m_strSOPInstanceUID.clear();
        SendNextFile();
    } else {
        SendRelease(false);
    }
}

void CDlgDStorageSCU::SendRelease(bool bShowResult)
{
    const int result = SendReleaseRequest();
    // A code of -1 makes AddLogItem leave out the result text.
    AddLogItem("Send Association Release Request", bShowResult ? result : -1);
    // An archive that never answers the release must not hold the connection for ever.
    ArmResponse(STEP_RELEASE, m_nAssociateTimeout);
}

void CDlgDStorageSCU::OnReceiveReleaseResponse()
{
    m_timerResponse.stop();
    AddLogItem("Receive Association Release Response");
    // Cleared before FinishAssociation, which may call StartStore for the next archive at once;
    // StartStore returns without doing anything while the flag is set. The old connection is
    // closed first for the same reason, as closing it afterwards would hit the new one.
    m_bConnected = 0;
    if (IsConnected()) {
        AddLogItem("Connection Closed");
        Close();
    }
    m_pAssociate = nullptr;
    FinishAssociation();
    ArmQueue();
}

// Passes the requested file from archive to archive. With m_nDestCount 2, success at index 1 moves
// to index 2, adds the file again and starts the next association. Success at index 2 sets the
// index back to 1 and sends SEND_STATUS_DONE.
void CDlgDStorageSCU::FinishAssociation()
{
    // Only an archive that has taken the file moves the request on; a verification, a failure or
    // a time-out leaves it with the same archive for the queue tick to try again.
    if (!m_bStoreMode || !m_bDestServed)
        return;
    // Several endings lead here, among them a release response, an abort and a close. Clearing the
    // flag at once means a second call for the same association finds nothing to do and cannot
    // skip an archive.
    m_bDestServed = 0;
    if (m_nDestIndex >= m_nDestCount) {
        m_nDestIndex = 1;
        Notify(SEND_STATUS_DONE);
        ArmQueue();
    } else {
        ++m_nDestIndex;
        // StartStore needs a sendable row, so the file is entered anew for the next archive.
        AddRequest(g_strSendPath);
        StartStore();
    }
}

// One timer serves all steps, and m_nPendingStep tells which answer failed to come. No result is
// recorded for a file here.
void CDlgDStorageSCU::OnResponseTimeout()
{
    const char* ae = m_strServerAE.c_str();
    switch (m_nPendingStep) {
    case STEP_CONNECT:
        m_bConnected = 0;
        // Left set, this flag would make StartStore refuse all later attempts.
        m_bConnecting = 0;
        Close();
        SetStatusText(Format("No Accept Reponse From DICOM SCP[%s]. Connection Failed", ae));
        Notify(SEND_STATUS_FAILED);
        break;
    case STEP_ASSOCIATE:
        m_bConnected = 0;
        Close();
        m_pAssociate = nullptr;
        SetStatusText(Format("No ASSOCIATE-RSP From DICOM SCP[%s]. Connection Closed.", ae));
        Notify(SEND_STATUS_FAILED);
        break;
    case STEP_STORE:
        m_bConnected = 0;
        SendReleaseRequest();
        SetStatusText(Format("No C-FIND-RSP From DICOM SCP[%s]. Association Released", ae));
        Notify(SEND_STATUS_FAILED);
        break;
    case STEP_ECHO:
        m_bConnected = 0;
        SendReleaseRequest();
        break;
    case STEP_RELEASE:
        m_bConnected = 0;
        Close();
        m_pAssociate = nullptr;
        AddLogItem("No Association Release Response, Connection Closed");
        // A missing release answer does not undo a store already acknowledged, so the request
        // still moves on.
        FinishAssociation();
        break;
    }
}

void CDlgDStorageSCU::OnReceiveAssociateReject(uint8_t nResult, uint8_t nSource, uint8_t nReason)
{
    SetStatusText("Receive Associate Reject");
    const int entry = AddLogItem("Receive Associate Reject", nResult);
    for (const std::string& text : GetRejectTexts(nResult, nSource, nReason)) {
        // The status line ends up showing the last text; the tree keeps all of them under the
        // entry.
        SetStatusText(text);
        AddLogItem(text, -1, entry);
    }
    Notify(SEND_STATUS_FAILED);
    Close();
    m_pAssociate = nullptr;
}

void CDlgDStorageSCU::OnReceiveAbort(uint8_t nSource, uint8_t nReason)
{
    m_bConnected = 0;
    m_bConnecting = 0;
    SetStatusText("Receive Associate Abort");
    const int entry = AddLogItem("Receive Associate Abort");
    // The peer has ended the association, so a time-out for the old step would report a failure
    // that no longer applies.
    m_timerResponse.stop();
    for (const std::string& text : GetAbortTexts(nSource, nReason)) {
        SetStatusText(text);
        AddLogItem(text, -1, entry);
    }
    m_pAssociate = nullptr;
    // If the archive acknowledged the requested file before aborting, the next archive still gets
    // its turn.
    FinishAssociation();
}

void CDlgDStorageSCU::OnClose(int, LDicomNet*)
{
    // The flags and the pointer are reset first, because FinishAssociation may begin a new
    // association before it returns.
    m_bConnected = 0;
    m_bConnecting = 0;
    m_pAssociate = nullptr;
    AddLogItem("Connection Closed");
    Notify(SEND_STATUS_BUSY);
    FinishAssociation();
    ArmQueue();
}

// The archive asks for the release here. It is answered and logged, and the state stays unchanged
// until the connection closes and OnClose runs.
void CDlgDStorageSCU::OnReceiveReleaseRequest()
{
    AddLogItem("Receive Associate Release Request");
    AddLogItem("Send Associate Release Response", SendReleaseResponse());
}
