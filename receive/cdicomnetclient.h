#pragma once

#include "app/auditsink.h"
#include "receive/filing.h"
#include "receive/inflight.h"
#include "receive/statussink.h"
#include "toolkit/ldicomnet.h"
#include "toolkit/ldicomwire.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ArrivingFile;
class DiskRoom;
class PDataCapture;
class FilingQueue;
class FilingReport;
class LDicomAssociate;
class LDicomDS;
class StationEvents;
struct StationSettings;

// One accepted connection of a listening endpoint: negotiates the association of an acquisition
// device, hands what it stores to filing (receive/filing.h, receive/capturefiling.h) with the
// options its settings give, answers with the status filing returns, answers verification, and
// announces a complete set at release. Objects are filed on the station's filing thread
// (receive/filingqueue.h) while the event loop goes on; the peer's own input waits meanwhile, so
// its responses, and its release, keep the order of its requests.
class CDicomNetClient : public LDicomNet, public DicomDataSink, public StatusSink {
public:
    // Reads its settings from the INI file and opens the program log when logging is on. The
    // station's settings must outlive the peer.
    explicit CDicomNetClient(const StationSettings& settings);
    ~CDicomNetClient() override;

    // Hands one status line to the owner and returns its answer; 0 without an owner.
    int NotifyOwner(const std::string& strText, int nCode, uint32_t hParent);
    // Appends one line to the program log when logging is on and the log is open.
    void WriteLog(const std::string& strLine);
    // Tells the owner and the program log what a filing gathered, in its order.
    void Tell(const FilingReport& report);
    // Says on standard error, in the program log and to the audit trail that this peer was turned
    // away, and why.
    void LogRefusal(const std::string& strWhy);
    // The owner's audit trail, or null.
    AuditSink* Audit() const;
    // Opens the program log for appending; 1 when open. Two peers may hold it at once.
    int OpenLogFile();
    void CloseLogFile();

    // The receive folder the settings give now.
    std::string GetReceiveDir() const;

    // The answer to an associate request, without sending it: true with accept filled, or false
    // with the reject's result, source and reason and the line to report.
    struct AssociateReject {
        uint8_t nResult = 0, nSource = 0, nReason = 0;
        std::string strReport;
    };
    bool ExamineAssociateRequest(const LDicomAssociate& request, LDicomAssociate& accept,
                                 AssociateReject& reject) const;
    // Files one received data set in mode 0 here and now, into the receive folder in use now,
    // tells its report and gives the C-STORE status to answer.
    uint16_t StoreDataSet(const std::string& strInstanceUID, LDicomDS* pDS);
    // Storage Commitment reports are taken from the configured archives only ([DSEND_n]
    // "ServerAE"): this class stays accepted from them whatever else the station refuses.
    bool AcceptsCommitmentFrom(const std::string& strCallingAE) const;
    // Status for a C-ECHO of the class on this association (0 or 0x0122), reporting a refusal.
    uint16_t EchoStatus(const LDicomAssociate& associate, const std::string& strClassUID);

    // Whether this peer's association is in progress (begun and not yet ended to the owner).
    bool IsReceiving() const { return m_bInAssociation; }
    // Tells the owner this peer's association ended: release, abort and close of the peer.
    void EndReceiving();

    // Toolkit notifications.
    void OnConnect(int nError) override;
    void OnReceive(int nError, uint8_t nPduType, const uint8_t* pPdu, uint32_t nLength) override;
    void OnReceiveAssociateRequest(LDicomAssociate* pRequest) override;
    void OnReceiveAssociateAccept(LDicomAssociate* pAccept) override;
    void OnReceiveAssociateReject(uint8_t nResult, uint8_t nSource, uint8_t nReason) override;
    void OnReceiveReleaseRequest() override;
    void OnReceiveAbort(uint8_t nSource, uint8_t nReason) override;
    // The ordinary mode's data set, unread: it is read and filed on the filing thread.
    void OnReceiveCStoreData(DicomStoreRequest& request) override;
    // Its pixel value arriving: written meanwhile on the filing thread.
    void OnReceiveCStorePixels(const DicomPixelArrival& arrival) override;
    void OnReceiveCStoreRequest(uint8_t nPresentationID, uint16_t nMessageID,
                                const std::string& strClassUID, const std::string& strInstanceUID,
                                uint16_t nPriority, const std::string& strMoveAE,
                                uint16_t nMoveMessageID, LDicomDS* pDS) override;
    void OnReceiveCStoreResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                 const std::string& strClassUID, const std::string& strInstanceUID,
                                 uint16_t nStatus) override;
    void OnReceiveCEchoRequest(uint8_t nPresentationID, uint16_t nMessageID,
                               const std::string& strClassUID) override;
    void OnReceiveCEchoResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                const std::string& strClassUID, uint16_t nStatus) override;
    // An archive's Storage Commitment report on an association it opened: recorded in the send
    // queue against the transaction it names, logged, and answered with success.
    void OnReceiveNReportRequest(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                                 const std::string& strInstanceUID, uint16_t nEventTypeID, LDicomDS* pDS) override;

    // What filing takes from this association: "overwrite" and "Remove SR" as read at the
    // start, and the receive folder in use, counted at release, so that it starts as the
    // receive folder itself.
    FilingOptions m_filing;
    int m_nReceiveType = 0;
    int m_nUseLogFile = 0;
    std::FILE* m_pLogFile = nullptr;
    StationEvents* m_pOwner = nullptr;
    std::string m_strSyntax;
    // [RECEIVER] CheckCalledAE: reject a called AE title other than this station's.
    int m_nCheckCalledAE = 1;
    // [RECEIVER] DelayTime: milliseconds the device's connection is paused after each PDU.
    int m_nDelayTime = 0;

protected:
    // Marks this peer's association as in progress (idempotent).
    void BeginReceiving();

private:
    // The capture's lines, to the owner.
    void Notify(const std::string& strText, int nCode) override;
    // Reads the settings that apply from the next object on: "Receive Type" and "DelayTime".
    void ReadObjectSettings();
    // The toolkit offers every C-STORE data set; capture mode ([CONTROL] "Receive Type" 1) takes it
    // raw (receive/capture.cmake).
    bool BeginDataSet(uint8_t nContextID, const ul::Command& command, const std::string& strTransferSyntax) override;
    void DataFragment(const uint8_t* pData, size_t nLength, bool bLast) override;
    void AbandonDataSet() override;
    // Past the memory budget an object of the ordinary mode goes on into its work file rather than
    // waiting for others to complete (receive/cpdatacapture.h).
    bool TakeDataSetSoFar(uint8_t nContextID, const ul::Command& command, const std::string& strTransferSyntax,
                          std::shared_ptr<const std::vector<uint8_t>> pSoFar) override;
    // A capture's write, on the filing thread; while a few megabytes of them wait, this peer's
    // input waits too, so that a slow disk holds the device back rather than filling memory.
    void WriteOffLoop(std::function<void()> write);
    static constexpr int kMaxWritesWaiting = 8;
    int m_nWritesWaiting = 0;

    // Sends an answer now, or after those that wait for their filing.
    void AnswerInTurn(std::function<void()> send);
    // Hands one object's filing to the filing thread; its report is told and its C-STORE status
    // answered in turn when it comes back.
    void FileInTurn(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                    const std::string& strInstanceUID, std::function<uint16_t(FilingReport&)> file);
    void SendReadyAnswers();

    struct Answer {
        bool bReady = false;       // false: its filing has not come back yet
        std::function<void()> send;
    };
    std::deque<Answer> m_answers;  // in the order of their requests
    const StationSettings& m_settings;
    std::shared_ptr<FilingQueue> m_pFiling;
    std::shared_ptr<DiskRoom> m_pDiskRoom;
    FilingCharge m_filingCharge;  // the bytes of the object its filing thread holds
    // Expires with the peer: a filing that comes back later finds it gone.
    std::shared_ptr<const bool> m_pLifetime = std::make_shared<const bool>(true);
    std::unique_ptr<PDataCapture> m_pCapture;
    std::unique_ptr<ArrivingFile> m_pArriving;
    bool m_bInAssociation = false;
    static int s_nReceivingPeers;
    // The device and what its association stored, for the audit trail as the association ends.
    AuditPeer m_auditPeer;
    std::vector<AuditInstance> m_arrStored;
};
