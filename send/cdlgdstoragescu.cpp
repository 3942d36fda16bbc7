#include "send/cdlgdstoragescu.h"

#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/cprofile.h"
#include "app/format.h"
#include "app/settings.h"
#include "app/stationsettings.h"
#include "send/cassociatedump.h"
#include "send/commitment.h"
#include "send/csendlog.h"
#include "send/queuerecovery.h"
#include "send/sendtexts.h"
#include "toolkit/ldicomassociate.h"

namespace {

// GetInt's own default covers a missing key; this also covers a key that is present but useless.
// PositiveOr(0, 5000) and PositiveOr(-1, 5000) both give 5000, so no time-out becomes zero or
// negative.
int PositiveOr(int value, int def) { return value > 0 ? value : def; }

const char* RowStatus(JobState state)
{
    // A job waiting for its next try already reads "Fail", although it is still queued; any other
    // state reads "Process".
    return state == JobState::Failed || state == JobState::FailedWillRetry ? "Fail" : "Process";
}

} // namespace

CDlgDStorageSCU::CDlgDStorageSCU(const StationSettings& settings) : m_settings(settings)
{
    qRegisterMetaType<StorageView>("StorageView");
    qRegisterMetaType<SendReport>("SendReport");
    for (QTimer* t : {&m_timerStartup, &m_timerQueue, &m_timerCommitment})
        t->setSingleShot(true);
    connect(&m_timerStartup, &QTimer::timeout, this, [this] { OnTimer(TIMER_STARTUP); });
    connect(&m_timerQueue, &QTimer::timeout, this, [this] { OnTimer(TIMER_QUEUE); });
    connect(&m_timerCommitment, &QTimer::timeout, this, [this] { OnTimer(TIMER_COMMITMENT); });
}

CDlgDStorageSCU::~CDlgDStorageSCU() = default;

bool CDlgDStorageSCU::OnInitDialog()
{
    const CProfile ini(m_settings.strIniPath);
    // "Cnt" below 1 would never match a destination, so nothing would ever be done.
    m_nDestCount = std::max(1, ini.GetInt("DSEND", "Cnt", 1));
    m_timeouts.nConnect = PositiveOr(ini.GetInt("DSEND", "ConnectTimeout", 5000), 5000);
    m_timeouts.nAssociate = PositiveOr(ini.GetInt("DSEND", "AssociateTimeout", 30000), 30000);
    m_timeouts.nStore = PositiveOr(ini.GetInt("DSEND", "StoreTimeout", 60000), 60000);
    m_timeouts.nEcho = PositiveOr(ini.GetInt("DSEND", "EchoTimeout", 10000), 10000);
    m_timeouts.nCommit = PositiveOr(ini.GetInt("DSEND", "CommitTimeout", 300000), 300000);

    std::string notice;
    const bool opened = OpenStationQueue(m_settings, m_queue, &notice);
    if (!notice.empty()) {
        // A damaged queue was set aside and rebuilt, or (worse) none could be opened: say so
        // wherever someone looks.
        std::fprintf(stderr, "plavex: %s\n", notice.c_str());
        m_strStatus = notice;
    }
    if (!opened) {
        // Sending still works, but nothing survives a restart.
        m_queue.Open(":memory:");
    }
    m_queue.ResumeInterrupted();
    // What a kill kept from the queue is queued now; what every archive has is done again.
    QueueOutbox(m_settings, m_queue, &m_arrDoneAgain);
    m_nLastOutcome = m_queue.LastOutcomeId();
    // Jobs queued for a destination the settings no longer count are still served.
    EnsureLinks(std::max(m_nDestCount, m_queue.HighestDestinationToSend()));
    for (const auto& link : m_links)
        if (const int pending = m_queue.CountToSend(link->Destination()); pending > 0)
            Report(SendReport::Kind::Waiting, link->Current(), std::string(), -1, std::string(), 0);
    if (!notice.empty())
        Report(SendReport::Kind::QueueNotice, SendDestination(), std::string(), -1, notice, 0);
    RefreshQueue();
    m_timerStartup.start(m_nStartupDelay);
    m_timerQueue.start(m_nQueueInterval);
    if (m_queue.CountAwaitingCommitment() > 0)
        m_timerCommitment.start(m_nCommitmentInterval);
    return true;
}

void CDlgDStorageSCU::EnsureLinks(int count)
{
    while (static_cast<int>(m_links.size()) < count)
        m_links.push_back(MakeDestinationLink(m_settings, static_cast<int>(m_links.size()) + 1, *this, m_queue, m_timeouts));
}

SendLink* CDlgDStorageSCU::Link(int destination) const
{
    return destination >= 1 && destination <= static_cast<int>(m_links.size())
               ? dynamic_cast<SendLink*>(m_links[static_cast<size_t>(destination - 1)].get())
               : nullptr;
}

void CDlgDStorageSCU::KickAll()
{
    if (!m_bReady)
        return;
    for (const auto& link : m_links)
        link->Kick();
}

void CDlgDStorageSCU::OnSendFileMessage(const std::string& path)
{
    if (!m_bReady)
        return;
    m_nDebug = CProfile(m_settings.strIniPath).GetInt("DSEND", "Debug", 0);
    if (m_nDebug == 1)
        m_bTreeShown = true;
    // A save has queued its image already; anyone else who only names a file gets it queued
    // here. Without a file the message means "try now".
    if (!path.empty() && !m_queue.HasUnfinished(path)) {
        m_queue.Enqueue(path, ReadInstanceUID(path), ReadDestinations(m_settings));
        EnsureLinks(m_queue.HighestDestinationToSend());
    }
    RefreshQueue();
    KickAll();
}

void CDlgDStorageSCU::OnShowSenderMessage()
{
    if (!m_bReady)
        return;
    if (m_bVisible) {
        m_bVisible = 0;
        emit ShowRequested(false);
    } else {
        RefreshQueue();
        m_bVisible = 1;
        emit ShowRequested(true);
    }
}

void CDlgDStorageSCU::OnStopSenderMessage()
{
    // Whatever is in flight stays "sending" in the queue and is sent again after the restart.
    for (const auto& link : m_links)
        link->Stop();
    for (QTimer* t : {&m_timerStartup, &m_timerQueue, &m_timerCommitment})
        t->stop();
}

void CDlgDStorageSCU::OnWindowClosed() { m_bVisible = 0; }

void CDlgDStorageSCU::SetStatusText(const std::string& text, const SendDestination& dest)
{
    m_strStatus = text;
    m_shown = dest;
    UpdateData();
}

void CDlgDStorageSCU::RefreshQueue()
{
    m_arrRows = m_queue.Unfinished();
    UpdateData();
}

void CDlgDStorageSCU::UpdateData()
{
    StorageView view;
    for (const SendJob& job : m_arrRows)
        view.arrRows.push_back({job.strFile, job.dest.strAE, RowStatus(job.state), job.nId});
    view.strServerAE = m_shown.strAE;
    view.strServerPort = m_shown.nPort ? std::to_string(m_shown.nPort) : std::string();
    view.strServerIP = m_shown.strHost;
    view.strStatus = m_strStatus;
    view.bButtonsEnabled = !m_arrRows.empty();
    view.bTreeVisible = m_bTreeShown;
    emit ViewChanged(view);
}

// With jobs left, OK tries them and keeps the window open; it hides the window when the queue is
// empty.
void CDlgDStorageSCU::OnOkButton()
{
    RefreshQueue();
    if (!m_arrRows.empty()) {
        KickAll();
    } else if (m_bVisible) {
        m_bVisible = 0;
        emit ShowRequested(false);
    }
}

void CDlgDStorageSCU::OnSendButton()
{
    RefreshQueue();
    if (m_arrRows.empty()) {
        for (const auto& link : m_links)
            link->CloseIdleConnection();
        SetStatusText("Connection Closed", m_shown);
        return;
    }
    // The operator asks for it now: no destination waits out its retry delay.
    for (const auto& link : m_links)
        if (link->IsRetryArmed())
            link->OnRetryDue();
    KickAll();
}

void CDlgDStorageSCU::OnDeleteButton(const QList<int>& selectedRows)
{
    // The operator's way out of an image that keeps failing: every selected job is cancelled,
    // recorded as such and taken off the queue.
    std::vector<SendJob> jobs;
    for (int index : selectedRows)
        if (index >= 0 && index < static_cast<int>(m_arrRows.size()))
            jobs.push_back(m_arrRows[static_cast<size_t>(index)]);
    // Works on copies, because the rows the indices refer to are replaced by the refresh below.
    // Indices outside the list were passed over.
    for (const SendJob& job : jobs) {
        m_queue.Record(job.nId, JobState::Cancelled, -1, "Cancelled by the operator");
        RecordResult(job.strFile, RESULT_CANCELLED, job.dest);
        Report(SendReport::Kind::Cancelled, job.dest, job.strFile, -1, "Cancelled by the operator", 0);
    }
    RefreshQueue();
}

void CDlgDStorageSCU::JobStarted(const SendJob& job)
{
    RefreshQueue();
    Report(SendReport::Kind::Sending, job.dest, job.strFile, -1, std::string(), 0);
}

void CDlgDStorageSCU::JobEnded(const SendJob& job, JobState state, int status, const std::string& text,
                               int retryMs)
{
    m_queue.Record(job.nId, state, status, text);
    const bool sent = state == JobState::Sent;
    // The day's log keeps what it always kept, outcomes of the file: an answer of the archive,
    // or a file that cannot go. A lost connection is in the audit trail only.
    if (status >= 0 || state == JobState::Failed)
        RecordResult(job.strFile, sent ? RESULT_SENT : RESULT_FAILED, job.dest);
    RefreshQueue();
    // Set aside with a status that means "stored": the archive has it but will not commit it.
    const bool uncommitted = state == JobState::Failed && status >= 0 && IsStoreStatusStored(static_cast<uint16_t>(status));
    Report(sent ? SendReport::Kind::Sent : uncommitted ? SendReport::Kind::NotCommitted : SendReport::Kind::Failed,
           job.dest, job.strFile, status, text, retryMs);
    // The image is done with only when every destination has it.
    if (sent && m_queue.IsBatchDone(job.nBatch))
        Deliver(SEND_STATUS_DONE, job.strFile);
}

void CDlgDStorageSCU::JobAwaitingCommitment(const SendJob& job, int status, const std::string& transactionUID,
                                            int64_t dueMs)
{
    m_queue.RecordCommitting(job.nId, status, transactionUID, dueMs);
    RecordResult(job.strFile, RESULT_SENT, job.dest);
    AddLogItem("Storage Commitment asked of " + job.dest.strAE + ", transaction " + transactionUID);
    if (!m_timerCommitment.isActive())
        m_timerCommitment.start(m_nCommitmentInterval);
    RefreshQueue();
    Report(SendReport::Kind::Sent, job.dest, job.strFile, status, "waiting for the commitment report", 0);
}

void CDlgDStorageSCU::CommitmentReported(const std::string& text)
{
    AddLogItem(text);
    TakeCommitments();
}

void CDlgDStorageSCU::TakeCommitments()
{
    ExpireCommitments(m_queue, QDateTime::currentMSecsSinceEpoch(), m_timeouts.nCommit);
    bool changed = false;
    for (const SendOutcome& o : m_queue.OutcomesAfter(m_nLastOutcome)) {
        m_nLastOutcome = o.nId;
        const bool committed = o.strOutcome == JobStateName(JobState::Committed);
        if (!committed && o.strOutcome != kNotCommitted)
            continue;
        const std::optional<SendJob> job = m_queue.Job(o.nJob);
        if (!job)
            continue;
        changed = true;
        AddLogItem(o.strText);
        RecordResult(job->strFile, committed ? RESULT_COMMITTED : RESULT_FAILED, job->dest);
        if (committed) {
            Report(SendReport::Kind::Committed, job->dest, job->strFile, o.nStatus, o.strText, 0);
            if (m_queue.IsBatchDone(job->nBatch))
                Deliver(SEND_STATUS_DONE, job->strFile);
        } else {
            SendLink* link = Link(job->dest.nIndex);
            const int delay = link ? link->CommitmentFailed() : 0;
            Report(SendReport::Kind::NotCommitted, job->dest, job->strFile, o.nStatus, o.strText,
                   delay > 0 ? delay : m_nQueueInterval);
        }
    }
    if (changed)
        RefreshQueue();
}

void CDlgDStorageSCU::AttemptFailed(const SendDestination& dest, const std::string& text, int retryMs)
{
    Report(SendReport::Kind::Failed, dest, std::string(), -1, text, retryMs);
}

void CDlgDStorageSCU::Report(SendReport::Kind kind, const SendDestination& dest, const std::string& file,
                             int status, const std::string& text, int retryMs)
{
    SendReport r;
    r.nDest = dest.nIndex;
    r.nDestCount = m_nDestCount;
    r.strAE = dest.strAE;
    r.strAddress = Format("%s:%d", dest.strHost.c_str(), dest.nPort);
    r.kind = kind;
    r.nRetryMs = retryMs;
    r.nPending = m_queue.CountToSend(dest.nIndex);
    // Index 0 asks for the total over all destinations.
    r.nPendingAll = m_queue.CountToSend(0);
    r.strFile = file;
    r.nStatus = status;
    r.strText = text;
    emit Reported(r);
}

void CDlgDStorageSCU::RecordResult(const std::string& path, int result, const SendDestination& dest)
{
    Notify(SEND_STATUS_BUSY);
    DailySendLog(m_settings.strWorkDir).Write(result, path, m_fnNow ? m_fnNow() : std::time(nullptr), dest.Address());
    Notify(result == RESULT_SENT ? SEND_STATUS_OK : SEND_STATUS_FAILED);
}

int CDlgDStorageSCU::AddLogItem(const std::string& text, int code, int parent)
{
    // Ids start at 1, which leaves 0, the default parent, free to mean the top level.
    const int id = ++m_nLastLogId;
    emit LogItemAdded(id, parent,
                      QString::fromStdString(code == -1 ? text : text + ": " + GetNetErrorText(code)));
    return id;
}

std::string CDlgDStorageSCU::GetNetErrorText(int code) { return LDicomNet::GetNetErrorText(code); }

void CDlgDStorageSCU::DumpAssociate(const LDicomAssociate& associate, int parent)
{
    ::DumpAssociate(associate, parent,
                    [this](const std::string& text, int under) { return AddLogItem(text, -1, under); });
}

void CDlgDStorageSCU::Notify(int status) { Deliver(status, std::string()); }

void CDlgDStorageSCU::Deliver(int status, const std::string& file)
{
    if (m_fnNotify)
        m_fnNotify(status, file);
}

void CDlgDStorageSCU::OnTimer(int id)
{
    switch (id) {
    case TIMER_STARTUP:
        m_timerStartup.stop();
        if (!m_links.empty())
            m_links.front()->TestConnection();
        m_bReady = 1;
        KickAll();  // recovery: what a restart found queued goes at once
        for (const std::string& file : m_arrDoneAgain)
            Deliver(SEND_STATUS_DONE, file);
        m_arrDoneAgain.clear();
        emit CentreRequested();
        break;
    case TIMER_QUEUE:
        m_timerQueue.stop();
        // Picks up what another connection queued (a save) and any destination gone idle.
        if (m_bReady)
            KickAll();
        if (m_bVisible)
            RefreshQueue();
        m_timerQueue.start(m_nQueueInterval);
        break;
    case TIMER_COMMITMENT:
        TakeCommitments();
        if (m_queue.CountAwaitingCommitment() > 0)
            m_timerCommitment.start(m_nCommitmentInterval);
        break;
    }
}
