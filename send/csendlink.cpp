// One destination's association: connect, associate, C-STORE its jobs, release, retry.
#include "send/csendlink.h"

#include <QDateTime>
#include <iterator>

#include "app/auditsink.h"
#include "app/format.h"
#include "app/messages.h"
#include "app/settings.h"
#include "app/stationsettings.h"
#include "toolkit/ldicomtls.h"
#include "send/commitment.h"
#include "send/csendlinkowner.h"
#include "send/sendtexts.h"
#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomstorefile.h"
#include "toolkit/ldicomuid.h"

namespace {

constexpr const char* kImplicitLittleEndian = "1.2.840.10008.1.2";
constexpr const char* kVerification = "1.2.840.10008.1.1";
constexpr uint32_t kMaxPduLength = 16384;
constexpr const char* kTransactionBranch = "5";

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

SendLink::SendLink(const StationSettings& settings, int destination, SendLinkOwner& owner, SendQueue& queue,
                   const SendTimeouts& timeouts)
    : LDicomNet(std::string(), NET_MODE_PLAIN), m_settings(settings), m_nDest(destination), m_owner(owner), m_queue(queue),
      m_timeouts(timeouts)
{
    m_dest = ReadDestination(m_settings, destination);
    m_timerResponse.setSingleShot(true);
    m_timerRetry.setSingleShot(true);
    connect(&m_timerResponse, &QTimer::timeout, this, &SendLink::OnResponseTimeout);
    connect(&m_timerRetry, &QTimer::timeout, this, &SendLink::OnRetryDue);
}

SendLink::~SendLink() = default;

bool SendLink::Apply(SendEvent event)
{
    const std::optional<SendState> next = NextSendState(m_state, event);
    if (!next)
        return false;
    m_state = *next;
    return true;
}

bool SendLink::Kick()
{
    if (m_state != SendState::Idle)
        return false;
    const std::optional<SendJob> job = m_queue.NextFor(m_nDest);
    if (!job)
        return false;
    m_purpose = Purpose::Store;
    // The archive as it was configured when the image was queued; whether it is reached over TLS
    // is read for every attempt, as the queue does not keep it.
    m_dest = job->dest;
    m_dest.bTls = ReadDestination(m_settings, m_nDest).bTls;
    ConnectServer();
    return true;
}

void SendLink::StartEcho()
{
    if (m_state != SendState::Idle)
        return;
    m_purpose = Purpose::Verify;
    m_dest = ReadDestination(m_settings, m_nDest);
    ConnectServer();
}

void SendLink::Stop()
{
    m_timerResponse.stop();
    m_timerRetry.stop();
    Close();
    m_pAssociate = nullptr;
    Apply(SendEvent::Stop);
}

int SendLink::CommitmentFailed()
{
    if (!Apply(SendEvent::Failed))
        return 0;
    ++m_nFailures;
    const int delay = RetryDelayMs(m_nFailures);
    m_timerRetry.start(delay);
    return delay;
}

void SendLink::SetStatus(const std::string& text) { m_owner.SetStatusText(text, m_dest); }

void SendLink::ConnectServer()
{
    m_bAttemptFailed = false;
    m_bCommitRequest = false;
    m_pAssociate = nullptr;
    Close();  // also a connection attempt still pending
    Apply(SendEvent::Start);
    if (SetTls(m_dest.bTls ? m_settings.tls : DicomTlsSettings()) != 0) {
        const std::string text = "TLS cannot be used: " + GetTlsErrorText();
        SetStatus(text);
        m_owner.AddLogItem(text);
        m_owner.Notify(SEND_STATUS_FAILED);
        FailAttempt(SendEvent::ConnectFailed, text);
        return;
    }
    if (Connect(std::string(), 0, m_dest.strHost, static_cast<uint32_t>(m_dest.nPort)) != 0) {
        m_owner.Notify(SEND_STATUS_BUSY);
        FailAttempt(SendEvent::ConnectFailed, "Connection Failed");
        return;
    }
    ArmResponse(m_timeouts.nConnect);
    m_owner.AddLogItem("Try to Connect");
}

void SendLink::OnConnect(int nError)
{
    if (m_state != SendState::Connecting)
        return;
    if (nError != 0) {
        // A refused handshake or certificate says what was wrong with it.
        const std::string tls = m_dest.bTls ? GetTlsErrorText() : std::string();
        const std::string text = tls.empty() ? std::string("Connection Failed") : "TLS handshake failed: " + tls;
        SetStatus(text);
        if (!tls.empty())
            m_owner.AddLogItem(text);
        m_owner.Notify(SEND_STATUS_FAILED);
        FailAttempt(SendEvent::ConnectFailed, text);
        return;
    }
    Apply(SendEvent::Connected);
    SetStatus("Connection Open");
    m_owner.Notify(SEND_STATUS_BUSY);
    m_owner.AddLogItem(Format("Connection Accepted From IP[%s],AE Title[%s]", m_dest.strHost.c_str(),
                              m_dest.strAE.c_str()));
    SendAssociate();
}

void SendLink::SendAssociate()
{
    m_pRequest = std::make_unique<LDicomAssociate>(true);
    LDicomAssociate& request = *m_pRequest;
    if (m_purpose == Purpose::Verify) {
        request.AddPresentation(1, 0, kVerification);
        request.AddTransfer(1, kImplicitLittleEndian);
    } else {
        for (size_t k = 0; k < std::size(kProposedClasses); ++k) {
            const uint8_t id = static_cast<uint8_t>(1 + 2 * k);
            request.AddPresentation(id, 0, kProposedClasses[k]);
            request.AddTransfer(id, kImplicitLittleEndian);
        }
    }
    request.SetMaxLength(kMaxPduLength);
    request.SetImplementClass(LDICOM_IMPLEMENTATION_CLASS_UID);
    request.SetImplementVersion(LDICOM_IMPLEMENTATION_VERSION);
    request.SetAsyncOperations(false);
    request.SetApplication(LDICOM_APPLICATION_CONTEXT);
    request.SetVersion(1);
    request.SetCalling(m_dest.strLocalAE);
    request.SetCalled(m_dest.strAE);
    // Not sent: the connect time-out still armed ends the attempt.
    if ((SendAssociateRequest(m_pRequest.get()) & 0xFFFF) == 0)
        ArmResponse(m_timeouts.nAssociate);
    m_owner.DumpAssociate(request, m_owner.AddLogItem("Send Associate Request"));
}

void SendLink::OnReceiveAssociateAccept(LDicomAssociate* pAccept)
{
    if (!pAccept || !Apply(SendEvent::Accepted))
        return;
    m_owner.Notify(SEND_STATUS_OK);
    SetStatus("Association Success");
    m_owner.DumpAssociate(*pAccept, m_owner.AddLogItem("Receive Associate Accept"));
    m_pAssociate = pAccept;
    if (m_purpose == Purpose::Verify)
        SendEchoRequest();
    else
        SendNextFile();
}

void SendLink::SendNextFile()
{
    // Every job of this destination that waits goes on the one association, oldest first; a file
    // that can never go to this archive is set aside and the next one follows.
    for (;;) {
        std::optional<SendJob> job = m_queue.NextFor(m_nDest);
        if (!job || !(job->dest.strHost == m_dest.strHost && job->dest.nPort == m_dest.nPort &&
                      job->dest.strAE == m_dest.strAE && job->dest.strLocalAE == m_dest.strLocalAE)) {
            // Nothing left, or the next was queued for this destination as configured otherwise:
            // a fresh association serves it.
            SendRelease(false);
            return;
        }
        LDicomDS& ds = m_file.DataSet();
        std::string why;
        if (m_file.Load(job->strFile) != 0) {
            why = "Cannot load the file";
        } else {
            m_strSOPClassUID.clear();
            m_strSOPInstanceUID.clear();
            if (DicomElement* e = ds.FindFirstElement(nullptr, 0x00080016))
                m_strSOPClassUID = ds.GetStringValue(e, 0, 1);
            if (DicomElement* e = ds.FindFirstElement(nullptr, 0x00080018))
                m_strSOPInstanceUID = ds.GetStringValue(e, 0, 1);
            m_nPresentationID = m_pAssociate ? m_pAssociate->FindAbstract(m_strSOPClassUID) : 0;
            m_nMessageID = 1;
            if (m_strSOPClassUID.empty() || m_strSOPInstanceUID.empty())
                why = "No SOP Class UID or SOP Instance UID";
            else if (m_nPresentationID == 0 || m_pAssociate->GetResult(m_nPresentationID) != 0)
                why = "SOP Class not accepted by the archive";
        }
        if (!why.empty()) {
            m_owner.JobEnded(*job, JobState::Failed, -1, why, 0);
            continue;
        }
        m_queue.MarkSending(job->nId);
        m_job = job;
        m_owner.JobStarted(*job);
        if (SendCStoreRequest(m_nPresentationID, m_nMessageID, m_strSOPClassUID, m_strSOPInstanceUID, 0,
                              std::string(), 0, &m_file) == 0) {
            Apply(SendEvent::RequestSent);
            ArmResponse(m_timeouts.nStore);
            SetStatus("Send Query Request");
        } else {
            FailAttempt(SendEvent::Closed, "The C-STORE request could not be sent");
        }
        return;
    }
}

void SendLink::OnReceiveCStoreResponse(uint8_t, uint16_t, const std::string&, const std::string&,
                                        uint16_t nStatus)
{
    m_owner.AddLogItem("Receive C-Store Response", nStatus);
    m_owner.Notify(SEND_STATUS_BUSY);
    if (m_purpose != Purpose::Store || !m_job || m_bCommitRequest || !Apply(SendEvent::Answered))
        return;  // no C-STORE of ours is waiting for this answer
    m_timerResponse.stop();
    const SendJob job = *m_job;
    m_job.reset();
    // Only success and the warnings that still mean "stored" count as sent; any other status
    // leaves the image in the queue for the retry.
    if (IsStoreStatusStored(nStatus)) {
        m_nFailures = 0;
        if (AuditSink* audit = m_owner.Audit())
            audit->InstanceSent({m_dest.strAE, m_dest.strHost}, ReadAuditInstance(m_file.DataSet()));
        AfterStored(job, nStatus);
    } else {
        m_bAttemptFailed = true;
        ++m_nFailures;
        m_owner.JobEnded(job, JobState::FailedWillRetry, nStatus, Format("Status 0x%04X", nStatus),
                         RetryDelayMs(m_nFailures));
        SendRelease(false);
    }
}

void SendLink::AfterStored(const SendJob& job, uint16_t nStatus)
{
    if (!WantsCommitment(m_settings, m_nDest)) {
        m_owner.JobEnded(job, JobState::Sent, nStatus, GetNetErrorText(nStatus), 0);
        SendNextFile();
        return;
    }
    const uint8_t id = m_pAssociate ? m_pAssociate->FindAbstract(kCommitmentClass) : 0;
    if (id == 0 || m_pAssociate->GetResult(id) != 0) {
        // Stored, but nobody answers for it: it stays in the outbox until the operator decides.
        m_owner.JobEnded(job, JobState::Failed, nStatus, m_dest.strAE + " does not commit", 0);
        SendNextFile();
        return;
    }
    const std::string transaction = LDicomUID::Generate(kTransactionBranch);
    m_owner.JobAwaitingCommitment(job, nStatus, transaction,
                                  QDateTime::currentMSecsSinceEpoch() + m_timeouts.nCommit);
    LDicomDS request;
    BuildCommitmentRequest(request, transaction, m_strSOPClassUID, m_strSOPInstanceUID);
    m_job = job;
    m_bCommitRequest = true;
    if (SendNActionRequest(id, ++m_nMessageID, kCommitmentClass, kCommitmentInstance, kCommitmentRequestAction,
                           &request) == 0) {
        Apply(SendEvent::RequestSent);
        ArmResponse(m_timeouts.nStore);
        SetStatus("Send N-ACTION Request");
        m_owner.AddLogItem("Send N-ACTION Request (Storage Commitment)");
    } else {
        FailAttempt(SendEvent::Closed, "The N-ACTION request could not be sent");
    }
}

void SendLink::OnReceiveNActionResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t nStatus,
                                        uint16_t, LDicomDS*)
{
    m_owner.AddLogItem("Receive N-ACTION Response", nStatus);
    if (!m_bCommitRequest || !m_job || !Apply(SendEvent::Answered))
        return;  // no request of ours waits for it
    m_timerResponse.stop();
    m_bCommitRequest = false;
    const SendJob job = *m_job;
    m_job.reset();
    if (nStatus == 0) {
        SendNextFile();
        return;
    }
    m_bAttemptFailed = true;
    ++m_nFailures;
    m_owner.JobEnded(job, JobState::FailedWillRetry, nStatus,
                     Format("%s refused the commitment request (status 0x%04X)", m_dest.strAE.c_str(), nStatus),
                     RetryDelayMs(m_nFailures));
    SendRelease(false);
}

void SendLink::SendRelease(bool bShowResult)
{
    const int result = SendReleaseRequest();
    m_owner.AddLogItem("Send Association Release Request", bShowResult ? result : -1);
    Apply(SendEvent::ReleaseSent);
    // An archive that never answers the release must not hold the connection for ever.
    ArmResponse(m_timeouts.nAssociate);
}

void SendLink::OnReceiveReleaseResponse()
{
    m_owner.AddLogItem("Receive Association Release Response");
    if (m_state != SendState::Releasing)
        return;
    m_timerResponse.stop();
    if (IsConnected()) {
        m_owner.AddLogItem("Connection Closed");
        Close();
    }
    Apply(SendEvent::ReleaseAnswered);
    EndAssociation();
}

void SendLink::EndAssociation()
{
    m_pAssociate = nullptr;
    if (m_bAttemptFailed) {
        // The failure was already reported with its job; only the wait is left.
        Apply(SendEvent::Failed);
        m_timerRetry.start(RetryDelayMs(m_nFailures));
        return;
    }
    Kick();  // what was queued meanwhile
}

void SendLink::FailAttempt(SendEvent event, const std::string& text)
{
    m_timerResponse.stop();
    m_bCommitRequest = false;
    Close();
    m_pAssociate = nullptr;
    if (!Apply(event))
        return;
    ++m_nFailures;
    const bool retries = m_purpose == Purpose::Store || m_queue.CountToSend(m_nDest) > 0;
    const int delay = RetryDelayMs(m_nFailures);
    if (m_job) {
        const SendJob job = *m_job;
        m_job.reset();
        m_owner.JobEnded(job, JobState::FailedWillRetry, -1, text, delay);
    } else {
        m_owner.AttemptFailed(m_dest, text, retries ? delay : 0);
    }
    if (m_state == SendState::RetryWait)
        m_timerRetry.start(delay);
}

void SendLink::OnRetryDue()
{
    m_timerRetry.stop();
    if (Apply(SendEvent::RetryDue))
        Kick();
}

void SendLink::OnResponseTimeout()
{
    m_timerResponse.stop();
    const char* ae = m_dest.strAE.c_str();
    switch (m_state) {
    case SendState::Connecting: {
        const std::string text = Format("No Accept Reponse From DICOM SCP[%s]. Connection Failed", ae);
        SetStatus(text);
        m_owner.Notify(SEND_STATUS_FAILED);
        FailAttempt(SendEvent::Timeout, text);
        break;
    }
    case SendState::Associating:
    case SendState::Associated: {
        const std::string text = Format("No ASSOCIATE-RSP From DICOM SCP[%s]. Connection Closed.", ae);
        SetStatus(text);
        m_owner.Notify(SEND_STATUS_FAILED);
        FailAttempt(SendEvent::Timeout, text);
        break;
    }
    case SendState::Transferring:
        if (m_purpose == Purpose::Store) {
            // The store's own words are the station's of old; a commitment request is named as such.
            const std::string text = m_bCommitRequest
                                         ? Format("No N-ACTION-RSP From DICOM SCP[%s]. Association Released", ae)
                                         : Format("No C-FIND-RSP From DICOM SCP[%s]. Association Released", ae);
            SetStatus(text);
            m_owner.Notify(SEND_STATUS_FAILED);
            // The archive may still be busy with it: the image waits for the retry.
            m_bCommitRequest = false;
            if (m_job) {
                ++m_nFailures;
                m_bAttemptFailed = true;
                const SendJob job = *m_job;
                m_job.reset();
                m_owner.JobEnded(job, JobState::FailedWillRetry, -1, text, RetryDelayMs(m_nFailures));
            }
        }
        SendReleaseRequest();
        Apply(SendEvent::ReleaseSent);
        ArmResponse(m_timeouts.nAssociate);
        break;
    case SendState::Releasing:
        m_owner.AddLogItem("No Association Release Response, Connection Closed");
        if (IsConnected())
            Close();
        Apply(SendEvent::Timeout);
        EndAssociation();
        break;
    default:
        break;
    }
}

void SendLink::OnReceiveAssociateReject(uint8_t nResult, uint8_t nSource, uint8_t nReason)
{
    SetStatus("Receive Associate Reject");
    const int entry = m_owner.AddLogItem("Receive Associate Reject", nResult);
    std::string last;
    for (const std::string& text : GetRejectTexts(nResult, nSource, nReason)) {
        SetStatus(text);
        m_owner.AddLogItem(text, -1, entry);
        last = text;
    }
    m_owner.Notify(SEND_STATUS_FAILED);
    FailAttempt(SendEvent::Rejected, "Associate Reject: " + last);
}

void SendLink::OnReceiveAbort(uint8_t nSource, uint8_t nReason)
{
    SetStatus("Receive Associate Abort");
    const int entry = m_owner.AddLogItem("Receive Associate Abort");
    m_timerResponse.stop();
    for (const std::string& text : GetAbortTexts(nSource, nReason)) {
        SetStatus(text);
        m_owner.AddLogItem(text, -1, entry);
    }
    if (m_state == SendState::Releasing) {
        Apply(SendEvent::Aborted);
        EndAssociation();
    } else {
        FailAttempt(SendEvent::Aborted, "Receive Associate Abort");
    }
}

void SendLink::OnClose(int, LDicomNet*)
{
    m_owner.AddLogItem("Connection Closed");
    m_owner.Notify(SEND_STATUS_BUSY);
    if (m_state == SendState::Releasing) {
        m_timerResponse.stop();
        Apply(SendEvent::Closed);
        EndAssociation();
    } else {
        FailAttempt(SendEvent::Closed, "Connection Closed");
    }
}

void SendLink::OnReceiveReleaseRequest()
{
    m_owner.AddLogItem("Receive Associate Release Request");
    m_owner.AddLogItem("Send Associate Release Response", SendReleaseResponse());
}

std::string SendLink::StatusPath(const char* name) const
{
#ifdef _WIN32
    return std::string("c:\\") + name;
#else
    return JoinPath(m_settings.strWorkDir, name);
#endif
}
