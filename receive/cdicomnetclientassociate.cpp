// Association negotiation of a receiving peer: accept, reject, release, abort, and the handlers
// of the requesting role that only run when a device sends such PDUs unasked.
#include "receive/cdicomnetclient.h"

#include "app/cdir.h"
#include "app/format.h"
#include "app/settings.h"
#include "app/stationsettings.h"
#include "app/stationevents.h"
#include "receive/servedsyntaxes.h"
#include "send/commitment.h"
#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomuid.h"

namespace {

std::string Trimmed(const std::string& strText)
{
    const auto nFirst = strText.find_first_not_of(" \t");
    if (nFirst == std::string::npos)
        return {};
    const auto nLast = strText.find_last_not_of(" \t\0", std::string::npos, 3);
    return strText.substr(nFirst, nLast - nFirst + 1);
}

// The dataset a requesting peer sends after an accept; "C:\store.dcm" on Windows.
std::string StoreFilePath([[maybe_unused]] const std::string& strWorkDir)
{
#ifdef _WIN32
    return "C:\\store.dcm";
#else
    return JoinPath(strWorkDir, "store.dcm");
#endif
}

} // namespace

bool CDicomNetClient::ExamineAssociateRequest(const LDicomAssociate& request, LDicomAssociate& accept,
                                              AssociateReject& reject) const
{
    accept.Reset(false);
    accept.SetCalled(request.GetCalled());
    accept.SetCalling(request.GetCalling());
    accept.SetMaxLength(request.GetMaxLength());
    accept.SetImplementClass(LDICOM_IMPLEMENTATION_CLASS_UID);
    accept.SetImplementVersion(LDICOM_IMPLEMENTATION_VERSION);
    accept.SetAsyncOperations(true, 1, 1);

    // This peer counts itself already (BeginReceiving).
    if (s_nReceivingPeers > m_settings.nMaxAssociations) {
        reject = {2, 3, 2, "Associate Reject sent - Local limit exceeded"};
        return false;
    }
    // Only bit 0 of the protocol version is defined (PS3.8 9.3.2).
    if ((request.GetVersion() & 1) == 0) {
        reject = {1, 1, 1, "Associate Reject sent - Invalid protocol version"};
        return false;
    }
    if (m_nCheckCalledAE != 0 && Trimmed(request.GetCalled()) != Trimmed(m_settings.strLocalAE)) {
        reject = {1, 1, 7, "Associate Reject sent - Invalid Called AE Title"};
        return false;
    }
    if (!m_settings.allowedCallingAE.Allows(request.GetCalling())) {
        reject = {1, 1, 3, "Associate Reject sent - Calling AE Title not recognized"};
        return false;
    }

    for (const LDicomAssociate::Context& context : request.Contexts()) {
        const StationService service = ServiceOf(context.strAbstract);
        if (service == StationService::StorageCommitment) {
            // Reports come back from the archives asked for commitment, in the role they ask for.
            const bool bAccept = AcceptsCommitmentFrom(request.GetCalling()) && !context.transfers.empty();
            accept.AddPresentation(context.nID, bAccept ? PDU_ACCEPT_RESULT_SUCCESS : PDU_ACCEPT_RESULT_USER_REJECT,
                                   context.strAbstract);
            if (bAccept) {
                accept.AddTransfer(context.nID, context.transfers.front());
                if (context.bRoleSelect)
                    accept.SetRoleSelect(context.nID, true, context.nUserRole, context.nProviderRole);
            }
            continue;
        }
        const bool bKnown = LDicomUID::Find(context.strAbstract) != nullptr;
        std::string strTransfer;
        uint8_t nResult = PDU_ACCEPT_RESULT_TRANSFER_SYNTAX;
        // A service the station does not provide is refused here, not met with silence later.
        if (service == StationService::None) {
            nResult = PDU_ACCEPT_RESULT_ABSTRACT_SYNTAX;
        } else if (m_strSyntax.empty()) {
            if (!context.transfers.empty()) {
                strTransfer = context.transfers.front();
                nResult = PDU_ACCEPT_RESULT_SUCCESS;
            }
        } else if (!bKnown) {
            nResult = PDU_ACCEPT_RESULT_ABSTRACT_SYNTAX;
        } else {
            for (const std::string& strProposed : context.transfers) {
                if (strProposed == m_strSyntax) {
                    strTransfer = strProposed;
                    nResult = PDU_ACCEPT_RESULT_SUCCESS;
                    break;
                }
            }
        }
        accept.AddPresentation(context.nID, nResult, context.strAbstract);
        if (nResult == PDU_ACCEPT_RESULT_SUCCESS)
            accept.AddTransfer(context.nID, strTransfer);
    }
    return true;
}

void CDicomNetClient::OnReceiveAssociateRequest(LDicomAssociate* pRequest)
{
    if (!pRequest)
        return;
    BeginReceiving();
    m_auditPeer.strAE = Trimmed(pRequest->GetCalling());
    GetPeerInfo(m_auditPeer.strAddress);
    LDicomAssociate accept(false);
    AssociateReject reject;
    if (!ExamineAssociateRequest(*pRequest, accept, reject)) {
        if (reject.nSource == 1 && reject.nReason == 3)
            LogRefusal(Format("calling AE title \"%s\" is not in [RECEIVER] AllowedCallingAE",
                              Trimmed(pRequest->GetCalling()).c_str()));
        else if (reject.nSource == 3)
            LogRefusal(Format("[RECEIVER] MaxAssociations (%d) associations are open", m_settings.nMaxAssociations));
        SendAssociateReject(reject.nResult, reject.nSource, reject.nReason);
        NotifyOwner(reject.strReport, RECEIVE_CODE_NONE, RECEIVE_NOTIFY_TOP);
        EndReceiving();
        return;
    }
    SendAssociateAccept(&accept);
}

void CDicomNetClient::OnReceiveReleaseRequest()
{
    const int nResult = SendReleaseResponse();
    NotifyOwner("Send Associate Release Response", nResult, RECEIVE_NOTIFY_TOP);
    NotifyOwner("Waiting...", nResult, RECEIVE_NOTIFY_TOP);
    NotifyOwner("Dicom Receiver", RECEIVE_CODE_RECEIVER, RECEIVE_NOTIFY_TOP);
    EndReceiving();

    if (m_settings.nWholeSpineType != 0)
        return;
    CDir dir;
    dir.List(m_filing.strReceiveDir);
    // The folder may hold several examinations; the dialog groups them, whatever the count.
    const int nCount = dir.GetFileCount();
    if (nCount > 0 && m_pOwner)
        m_pOwner->OnReceiveComplete(m_filing.strReceiveDir, nCount);
}

void CDicomNetClient::OnReceiveAbort(uint8_t nSource, uint8_t nReason)
{
    const int hHead = NotifyOwner("Receive Associate Abort", RECEIVE_CODE_NONE, RECEIVE_NOTIFY_TOP);
    for (const std::string& strLine : GetAbortTexts(nSource, nReason))
        NotifyOwner(strLine, RECEIVE_CODE_NONE, static_cast<uint32_t>(hHead));
    // The association is over, whoever aborted it.
    EndReceiving();
}

void CDicomNetClient::OnReceiveAssociateReject(uint8_t nResult, uint8_t nSource, uint8_t nReason)
{
    const int hHead = NotifyOwner("Receive Associate Reject", nResult, RECEIVE_NOTIFY_TOP);
    const uint32_t hParent = static_cast<uint32_t>(hHead);
    for (const std::string& strLine : GetRejectTexts(nResult, nSource, nReason))
        NotifyOwner(strLine, RECEIVE_CODE_NONE, hParent);
    EndReceiving();
    Close();
}

void CDicomNetClient::OnConnect(int nError)
{
    if (nError != 0)
        return;
    NotifyOwner("-->Accept Connection", RECEIVE_CODE_NONE, RECEIVE_NOTIFY_TOP);
    LDicomAssociate request(true);
    request.Default();
    request.SetMaxLength(16384);
    request.SetImplementClass(LDICOM_IMPLEMENTATION_CLASS_UID);
    request.SetImplementVersion(LDICOM_IMPLEMENTATION_VERSION);
    request.SetCalling(m_settings.strLocalAE);
    request.SetCalled(m_settings.strCalledAE);
    const int nResult = SendAssociateRequest(&request);
    NotifyOwner("-->Send Associate Request", nResult, RECEIVE_NOTIFY_TOP);
}

void CDicomNetClient::OnReceiveAssociateAccept(LDicomAssociate* pAccept)
{
    BeginReceiving();
    NotifyOwner("-->Receive Associate Accept", RECEIVE_CODE_NONE, RECEIVE_NOTIFY_TOP);

    LDicomDS ds;
    const int nLoad = ds.LoadDS(StoreFilePath(m_settings.strWorkDir), 6);
    DicomElement* pClass = nLoad == 0 ? ds.FindFirstElement(nullptr, TAG_SOP_CLASS_UID) : nullptr;
    DicomElement* pInstance = nLoad == 0 ? ds.FindFirstElement(nullptr, TAG_SOP_INSTANCE_UID) : nullptr;
    if (nLoad != 0) {
        Close();
        return;
    }
    if (!pClass) {
        NotifyOwner("There is no SOP_Class_UID Field in File", RECEIVE_CODE_NONE, RECEIVE_NOTIFY_TOP);
        Close();
        return;
    }
    if (!pInstance) {
        NotifyOwner("There is no SOP_Class_Instance_UID Field in File", RECEIVE_CODE_NONE,
                    RECEIVE_NOTIFY_TOP);
        Close();
        return;
    }
    const std::string strClass = ds.GetStringValue(pClass);
    const std::string strInstance = ds.GetStringValue(pInstance);
    const uint8_t nContext = pAccept ? pAccept->FindAbstract(strClass) : 0;
    // Nothing in the station sets a move originator message id.
    SendCStoreRequest(nContext, 1, strClass, strInstance, 0, m_settings.strLocalAE, 0, &ds);
}
