#pragma once

#include <cstdint>
#include <string>

#include "send/sendqueue.h"

class AuditSink;
class LDicomAssociate;

// What a destination's connection tells the storage SCU that owns it: the status line, the event
// tree, the main window's lamp, and the outcome of each job (which the owner writes to the queue,
// the audit trail and the day's log).
class SendLinkOwner {
public:
    virtual ~SendLinkOwner() = default;
    virtual void SetStatusText(const std::string& text, const SendDestination& dest) = 0;
    virtual int AddLogItem(const std::string& text, int code = -1, int parent = 0) = 0;
    virtual void DumpAssociate(const LDicomAssociate& associate, int parent) = 0;
    virtual void Notify(int status) = 0;
    virtual void JobStarted(const SendJob& job) = 0;
    // retryMs: when the destination tries again after this outcome (0 = not on its own).
    virtual void JobEnded(const SendJob& job, JobState state, int status, const std::string& text,
                          int retryMs) = 0;
    // Stored at an archive that commits: the job waits for the report of the transaction until
    // dueMs (ms since the epoch); recorded before the request goes.
    virtual void JobAwaitingCommitment(const SendJob& job, int status, const std::string& transactionUID,
                                       int64_t dueMs) = 0;
    // A commitment report was recorded in the queue (on the association of a link).
    virtual void CommitmentReported(const std::string& text) = 0;
    // An attempt failed without a job of its own (no connection, reject, verification).
    virtual void AttemptFailed(const SendDestination& dest, const std::string& text, int retryMs) = 0;
    // Where each image an archive acknowledged is recorded; null: nothing is audited.
    virtual AuditSink* Audit() const { return nullptr; }
};
