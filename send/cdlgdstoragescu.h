#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/messages.h"
#include "app/sendreport.h"
#include "send/csendlink.h"
#include "send/csendlinkowner.h"
#include "send/destinationlink.h"
#include "send/cstorageview.h"
#include "send/sendqueue.h"

class LDicomAssociate;
struct StationSettings;

// Timer ids of the storage SCU.
enum : int { TIMER_STARTUP = 1001, TIMER_QUEUE = 1002, TIMER_COMMITMENT = 1003 };

// The storage SCU of the send thread: the durable send queue, one connection per destination,
// the status line, the event tree and the send logs. It lives on the send thread; its window
// (StorageWindow) on the GUI thread shows what ViewChanged and LogItemAdded report and hands the
// buttons back through the slots.
class CDlgDStorageSCU : public QObject, public SendLinkOwner {
    Q_OBJECT
public:
    // The station's settings outlive it.
    explicit CDlgDStorageSCU(const StationSettings& settings);
    ~CDlgDStorageSCU() override;

    // Opens the queue (jobs a crash left "sending" become pending again), reads [DSEND] "Cnt"
    // and the time-outs, makes one connection per destination, arms TIMER_STARTUP and TIMER_QUEUE.
    bool OnInitDialog();
    // The three thread messages as the storage dialog handles them.
    void OnSendFileMessage(const std::string& path);
    void OnShowSenderMessage();
    void OnStopSenderMessage();

    void RefreshQueue();
    void UpdateData();
    void OnTimer(int id);

    // Send logs and event tree.
    void RecordResult(const std::string& path, int result, const SendDestination& dest);
    static std::string GetNetErrorText(int code);

    // SendLinkOwner
    void SetStatusText(const std::string& text, const SendDestination& dest) override;
    int AddLogItem(const std::string& text, int code = -1, int parent = 0) override;
    void DumpAssociate(const LDicomAssociate& associate, int parent) override;
    void Notify(int status) override;
    void JobStarted(const SendJob& job) override;
    void JobEnded(const SendJob& job, JobState state, int status, const std::string& text, int retryMs) override;
    void JobAwaitingCommitment(const SendJob& job, int status, const std::string& transactionUID,
                               int64_t dueMs) override;
    void CommitmentReported(const std::string& text) override;
    void AttemptFailed(const SendDestination& dest, const std::string& text, int retryMs) override;
    AuditSink* Audit() const override { return m_pAudit; }
    // Reports overdue now fail their attempt; what reports recorded meanwhile, here or on the
    // station's listener, is told and logged, and an image every archive has is done with.
    void TakeCommitments();

    // The DIMSE connection of a destination; null for one of another kind.
    SendLink* Link(int destination) const;
    SendQueue& Queue() { return m_queue; }

    // Where the SEND_STATUS_* values go: the send thread's bounded relay to the station's events.
    std::function<void(int status, const std::string& file)> m_fnNotify;
    // The station's audit trail (thread-safe), or null.
    AuditSink* m_pAudit = nullptr;
    // The clock of the send log (tests pin it).
    std::function<std::time_t()> m_fnNow;

    int m_bReady = 0;
    int m_nDebug = 0;
    int m_bVisible = 0;
    int m_nDestCount = 1;
    bool m_bTreeShown = false;
    std::string m_strStatus;
    SendDestination m_shown;  // the destination the edits show: the one that spoke last
    SendTimeouts m_timeouts;
    int m_nStartupDelay = 200;
    int m_nQueueInterval = 1000;
    // While a report is awaited: a report the listener records is taken up this soon.
    int m_nCommitmentInterval = 100;
    QTimer m_timerStartup, m_timerQueue, m_timerCommitment;

public slots:
    void OnOkButton();
    void OnSendButton();
    void OnDeleteButton(const QList<int>& selectedRows);
    void OnWindowClosed();

signals:
    void ViewChanged(const StorageView& view);
    void LogItemAdded(int id, int parent, const QString& text);
    void ShowRequested(bool shown);
    void CentreRequested();
    void Reported(const SendReport& report);

private:
    void KickAll();
    void Deliver(int status, const std::string& file);
    void Report(SendReport::Kind kind, const SendDestination& dest, const std::string& file, int status,
                const std::string& text, int retryMs);
    void EnsureLinks(int count);
    std::vector<std::string> m_arrDoneAgain;  // outbox images every archive has, found at start-up
    int64_t m_nLastOutcome = 0;  // the last outcome TakeCommitments looked at

    const StationSettings& m_settings;
    SendQueue m_queue;
    std::vector<std::unique_ptr<DestinationLink>> m_links;
    std::vector<SendJob> m_arrRows;  // what the window lists: every unfinished job
    int m_nLastLogId = 0;
};
