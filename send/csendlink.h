#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "send/destinationlink.h"
#include "send/sendqueue.h"
#include "send/sendstate.h"
#include "toolkit/ldicomnet.h"
#include "toolkit/ldicomstorefile.h"

class SendLinkOwner;
class LDicomAssociate;
struct StationSettings;

// Time-outs of the steps of an association, in ms ([DSEND] "ConnectTimeout", "AssociateTimeout",
// "StoreTimeout", "EchoTimeout"); the release is guarded by the associate time-out.
struct SendTimeouts {
    int nConnect = 5000;
    int nAssociate = 30000;
    int nStore = 60000;
    int nEcho = 10000;
    int nCommit = 300000;  // [DSEND] "CommitTimeout": the wait for a Storage Commitment report
};

// The connection to one destination: it takes that destination's jobs from the queue oldest
// first, sends them over one association, releases it, and after a failed attempt waits on its
// own retry schedule. Lives on the send thread; the toolkit calls its handlers there.
class SendLink : public QObject, public LDicomNet, public DestinationLink {
    Q_OBJECT
public:
    enum class Purpose { Store, Verify };

    SendLink(const StationSettings& settings, int destination, SendLinkOwner& owner, SendQueue& queue,
             const SendTimeouts& timeouts);
    ~SendLink() override;

    // Starts sending when the link is idle and the queue holds something for it; true if it did.
    bool Kick() override;
    // The start-up verification (C-ECHO) of this destination, when idle.
    void StartEcho();
    void TestConnection() override { StartEcho(); }
    // Closes at once, without a release; nothing starts again.
    void Stop() override;
    void CloseIdleConnection() override
    {
        if (IsConnected())
            Close();
    }
    // A commitment of this destination failed or timed out: a failed attempt, so an idle link
    // waits out its retry delay before it sends again. The delay, 0 when the link is busy (the
    // image then goes on the association in progress).
    int CommitmentFailed();

    int Destination() const override { return m_nDest; }
    SendState State() const { return m_state; }
    Purpose CurrentPurpose() const { return m_purpose; }
    const SendDestination& Current() const override { return m_dest; }
    const std::optional<SendJob>& JobInFlight() const { return m_job; }
    int Failures() const { return m_nFailures; }
    bool IsRetryArmed() const override { return m_timerRetry.isActive(); }
    int RetryDelay() const { return m_timerRetry.isActive() ? m_timerRetry.interval() : 0; }

    // What the step time-out and the retry timer do when they fire (tests call them directly).
    void OnResponseTimeout();
    void OnRetryDue() override;

    // Toolkit notifications.
    void OnConnect(int nError) override;
    void OnClose(int nError, LDicomNet* pPeer) override;
    void OnReceiveAssociateRequest(LDicomAssociate* pRequest) override;
    void OnReceiveAssociateAccept(LDicomAssociate* pAccept) override;
    void OnReceiveAssociateReject(uint8_t nResult, uint8_t nSource, uint8_t nReason) override;
    void OnReceiveData(uint8_t, const uint8_t*, uint32_t, const uint8_t*, uint32_t) override {}
    void OnReceiveReleaseRequest() override;
    void OnReceiveReleaseResponse() override;
    void OnReceiveAbort(uint8_t nSource, uint8_t nReason) override;
    void OnReceiveCStoreResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                 const std::string& strClassUID, const std::string& strInstanceUID,
                                 uint16_t nStatus) override;
    void OnReceiveCEchoResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                const std::string& strClassUID, uint16_t nStatus) override;
    void OnReceiveCFindResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                const std::string& strClassUID, uint16_t nStatus, LDicomDS* pDS) override;
    void OnReceiveNActionResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                  const std::string& strClassUID, const std::string& strInstanceUID,
                                  uint16_t nStatus, uint16_t nActionTypeID, LDicomDS* pDS) override;
    void OnReceiveNReportRequest(uint8_t nPresentationID, uint16_t nMessageID,
                                 const std::string& strClassUID, const std::string& strInstanceUID,
                                 uint16_t nEventTypeID, LDicomDS* pDS) override;

private:
    // Moves the state on by the table; false (and nothing changes) when the event does not apply.
    bool Apply(SendEvent event);
    void ConnectServer();
    void SendAssociate();
    void SendNextFile();
    // After the C-STORE success of the job: asks an archive that commits to commit it (the job
    // then waits for the report), or goes on to the next file.
    void AfterStored(const SendJob& job, uint16_t nStatus);
    void SendEchoRequest();
    void SendRelease(bool bShowResult);
    void ArmResponse(int msec) { m_timerResponse.start(msec); }
    void SetStatus(const std::string& text);
    // The attempt is over without the archive taking what it was given: the connection goes,
    // the job in flight waits for the retry, the retry timer starts.
    void FailAttempt(SendEvent event, const std::string& text);
    void EndAssociation();
    std::string StatusPath(const char* name) const;

    const StationSettings& m_settings;
    int m_nDest;
    SendLinkOwner& m_owner;
    SendQueue& m_queue;
    SendTimeouts m_timeouts;
    SendState m_state = SendState::Idle;
    Purpose m_purpose = Purpose::Store;
    SendDestination m_dest;
    std::optional<SendJob> m_job;
    int m_nFailures = 0;
    bool m_bAttemptFailed = false;  // the association goes on to its release, but the attempt failed
    bool m_bCommitRequest = false;  // the request in flight is the job's N-ACTION, not its C-STORE
    QTimer m_timerResponse, m_timerRetry;

    LDicomAssociate* m_pAssociate = nullptr;  // the toolkit's, valid while the association lasts
    std::unique_ptr<LDicomAssociate> m_pRequest;
    std::string m_strSOPClassUID, m_strSOPInstanceUID;
    DicomStoreFile m_file;  // the image being sent; its buffer serves the next one
    uint8_t m_nPresentationID = 0;
    uint16_t m_nMessageID = 0;
};
