#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "send/cstorageview.h"
#include "toolkit/ldicomnet.h"

class LDicomAssociate;

// WM_SEND_STATUS values (wParam).
enum : int {
    SEND_STATUS_BUSY = 1,
    SEND_STATUS_OK = 2,
    SEND_STATUS_FAILED = 3,
    SEND_STATUS_DONE = 4,
};

// Timer ids and the steps that TIMER_RESPONSE guards.
enum : int { TIMER_RESPONSE = 1000, TIMER_STARTUP = 1001, TIMER_QUEUE = 1002 };
enum : int { STEP_CONNECT = 0, STEP_ASSOCIATE = 1, STEP_STORE = 2, STEP_ECHO = 3, STEP_RELEASE = 4 };

// The storage SCU of the send thread: the send queue, the current destination, the status line,
// the event tree, its three timers, and the network connection to the archive. It lives on the
// send thread; its window (CStorageWnd) on the GUI thread shows what ViewChanged and
// LogItemAdded report and hands the buttons back through the slots.
class CDlgDStorageSCU : public QObject, public LDicomNet {
    Q_OBJECT
public:
    CDlgDStorageSCU();
    ~CDlgDStorageSCU() override;

    // Reads [DSEND] "Cnt" and the time-outs, arms TIMER_STARTUP and TIMER_QUEUE.
    bool OnInitDialog();
    // The three thread messages as the storage dialog handles them.
    void OnSendFileMessage(const std::string& path);
    void OnShowSenderMessage();
    void OnStopSenderMessage();

    // Queue and window.
    void SetStatusText(const std::string& text);
    void ClearQueue();
    void AddRequest(const std::string& path);
    void RefreshQueue();
    void MarkProcessing(const std::string& path);
    void UpdateData();

    // Send logs and event tree.
    void RecordResult(const std::string& path, int result);
    int AddLogItem(const std::string& text, int code = -1, int parent = 0);
    static std::string GetNetErrorText(int code);
    void DumpAssociate(const LDicomAssociate& associate, int parent);

    // Sending.
    void StartStore();
    void ConnectServer(const std::string& address, const std::string& port);
    void SendNextFile();
    void StartEcho();
    void SendEchoRequest();
    void OnTimer(int id);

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

    // Where WM_SEND_STATUS goes. Unset, it is sent to m_pMainDlg on this thread's terms
    // (SendMessage); the send thread routes it through its own bounded relay.
    std::function<void(int)> m_fnNotify;
    // The clock of the send log (tests pin it).
    std::function<std::time_t()> m_fnNow;

    // State (names as the station has always used them).
    std::vector<CSendRow> m_arrRows;
    std::string m_strServerAE, m_strServerPort, m_strServerIP, m_strStatus;
    std::string m_strLocalAE;
    std::string m_strCurrentFile;
    std::string m_strSOPClassUID, m_strSOPInstanceUID;
    int m_bReady = 0;
    int m_nDebug = 0;
    int m_bEchoMode = 0;
    int m_bStoreMode = 0;
    int m_bConnected = 0;
    int m_bConnecting = 0;    // a connection attempt is pending
    int m_bDestServed = 0;    // the request's file was taken by the current destination
    int m_nAssocDest = 0;     // destination of the sending connection being made or open
    int m_bVisible = 0;
    int m_nPendingStep = STEP_CONNECT;
    LDicomAssociate* m_pAssociate = nullptr;
    uint8_t m_nPresentationID = 0;
    uint16_t m_nMessageID = 0;
    int m_nDestIndex = 1;
    int m_nDestCount = 1;
    QObject* m_pMainDlg = nullptr;
    bool m_bTreeShown = false;

    // Time-outs in ms: [DSEND] "ConnectTimeout", "AssociateTimeout", "StoreTimeout",
    // "EchoTimeout". The release of an association is guarded by the associate time-out.
    int m_nConnectTimeout = 5000;
    int m_nAssociateTimeout = 30000;
    int m_nStoreTimeout = 60000;
    int m_nEchoTimeout = 10000;
    int m_nStartupDelay = 200;
    int m_nQueueInterval = 1000;

    QTimer m_timerResponse, m_timerStartup, m_timerQueue;

public slots:
    void OnOkButton();
    void OnSendButton();
    void OnDeleteButton(const QList<int>& selectedRows);
    void OnWindowClosed();

signals:
    void ViewChanged(const CStorageView& view);
    void LogItemAdded(int id, int parent, const QString& text);
    void ShowRequested(bool shown);
    void CentreRequested();

private:
    void Notify(int status);
    void LoadDestination(int index);
    void ArmResponse(int step, int msec);
    void ArmQueue();
    void FinishAssociation();
    void OnResponseTimeout();
    void SendRelease(bool bShowResult);
    bool HasSendableRow() const;
    int FirstSendableRow() const;
    std::string StatusPath(const char* name) const;

    int m_nLastLogId = 0;
    // The last associate request, kept for as long as its association may need it.
    std::unique_ptr<LDicomAssociate> m_pRequest;
};
