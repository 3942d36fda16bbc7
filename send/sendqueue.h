#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QSqlQuery;
struct StationSettings;

// An archive as it was configured when an image was queued for it ([DSEND_n]).
struct SendDestination {
    int nIndex = 1;
    std::string strAE;
    std::string strHost;
    int nPort = 0;
    std::string strLocalAE;
    bool bTls = false;  // [DSEND_n] TLS: the archive is reached over TLS

    std::string Address() const;  // "AE@host:port"
};

enum class JobState {
    Pending,          // not tried yet, or tried and interrupted without an answer
    Sending,          // its C-STORE is out (a crash leaves it so; reopening makes it pending)
    Sent,             // the archive acknowledged it
    Committing,       // acknowledged by an archive that commits; its commitment report is awaited
    Committed,        // the archive took responsibility for it (Storage Commitment)
    FailedWillRetry,  // the archive or the network failed; tried again on the retry schedule
    Failed,           // the file itself cannot go to this archive; waits for the operator
    Cancelled,        // the operator deleted it
};

const char* JobStateName(JobState state);

// The audit line of a commitment that failed or timed out; the job itself is sent again.
constexpr const char* kNotCommitted = "not-committed";

// One image for one destination.
struct SendJob {
    int64_t nId = 0;
    int64_t nBatch = 0;  // the jobs queued together for one image, one per destination
    std::string strInstanceUID;
    std::string strFile;
    SendDestination dest;
    JobState state = JobState::Pending;
    int nAttempts = 0;
    int nLastStatus = -1;  // DIMSE status of the last answer, -1 when none came
    std::string strLastText;
    std::string strQueued, strUpdated;  // local time, "YYYY-MM-DD HH:MM:SS"
    std::string strCommitUID;  // the Transaction UID of its commitment request, "" when none
};

// One outcome of one attempt, as the audit trail keeps it.
struct SendOutcome {
    int64_t nId = 0;
    int64_t nJob = 0;
    std::string strAt;
    std::string strDestination;  // "AE@host:port"
    std::string strInstanceUID;
    std::string strFile;
    std::string strOutcome;      // the job state it led to
    int nStatus = -1;
    std::string strText;
};

// The durable send queue and its audit trail: one SQLite file (WAL, every commit synchronous but
// the mark that a job's C-STORE is out), written only through bound parameters. Each instance is
// one connection and belongs to the thread that opened it; several may be open on the same file
// (the send thread, a save, the `--queue` command).
class SendQueue {
public:
    SendQueue();
    ~SendQueue();
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    // Opens (and creates, or brings an older one up to date) the database and checks it. False
    // with SQLite's reason when it cannot be used; damaged then says the file is unusable as it
    // stands (not a database, failing its check) rather than out of reach for now.
    bool Open(const std::string& path, std::string* error = nullptr, bool* damaged = nullptr);
    bool IsOpen() const;
    void Close();
    // SQLite's quick check of the open database: false with what it found; damaged then says the
    // file is corrupt rather than locked or out of reach for now.
    bool Check(std::string* error = nullptr, bool* damaged = nullptr);

    // One job per destination for the file, committed together: the batch id, 0 on failure.
    int64_t Enqueue(const std::string& file, const std::string& instanceUID,
                    const std::vector<SendDestination>& destinations);
    // A crash leaves jobs "sending" that no archive confirmed: they are pending again. The count.
    int ResumeInterrupted();

    // The oldest job of the destination still to be sent (pending or failed-will-retry).
    std::optional<SendJob> NextFor(int destination) const;
    std::optional<SendJob> Job(int64_t id) const;
    // Pending, sending, failed-will-retry and failed jobs, oldest first.
    std::vector<SendJob> Unfinished() const;
    int CountToSend(int destination) const;  // 0 = every destination
    bool HasUnfinished(const std::string& file) const;
    // The last batch queued for the file, 0 when it was never queued.
    int64_t LatestBatch(const std::string& file) const;
    // True once every archive of the batch has it: acknowledged, or committed where commitment
    // was asked for.
    bool IsBatchDone(int64_t batch) const;
    // The highest destination number with something to send (0 when none).
    int HighestDestinationToSend() const;

    // Not flushed to disk on its own: after a crash the job may be pending instead of sending.
    bool MarkSending(int64_t id);
    // Moves a job to its outcome and writes the audit line, in one transaction. The line names
    // the state, or the outcome given (kNotCommitted).
    bool Record(int64_t id, JobState state, int status, const std::string& text, const char* outcome = nullptr);
    // The same for what a commitment report (or its time-out) says, only while the job still waits
    // for that transaction: 1 recorded, 0 no longer waiting (expired, sent again), -1 not written.
    int RecordCommitment(int64_t id, const std::string& transactionUID, JobState state, int status,
                         const std::string& text, const char* outcome = nullptr);
    // Stored at an archive that commits: the job waits for the report of this transaction until
    // dueMs (ms since the epoch). Written before the request goes, as the report may come first.
    bool RecordCommitting(int64_t id, int status, const std::string& transactionUID, int64_t dueMs);
    // The jobs that wait for the report of this transaction.
    std::vector<SendJob> AwaitingCommitment(const std::string& transactionUID) const;
    int CountAwaitingCommitment() const;
    // The jobs whose report is overdue at nowMs.
    std::vector<SendJob> CommitmentsDue(int64_t nowMs) const;

    std::vector<SendOutcome> LastOutcomes(int count) const;
    // The outcomes recorded after the one with this id (by any connection), oldest first.
    std::vector<SendOutcome> OutcomesAfter(int64_t id) const;
    int64_t LastOutcomeId() const;

private:
    bool Exec(const char* sql);
    bool Migrate();
    // Record and RecordCommitment: with a transaction UID, only a job still committing to it.
    int Write(int64_t id, const std::string* transactionUID, JobState state, int status, const std::string& text,
              const char* outcome);
    // Why the last statement or the database failed, in SQLite's words.
    std::string LastError(const QSqlQuery* query) const;
    std::string m_strConnection;
};

// Where the queue lives: "<SavePath>/sendqueue.db".
std::string SendQueuePath(const StationSettings& settings);
// The destinations [DSEND] "Cnt" and [DSEND_n] name now (Cnt below 1 counts as 1).
std::vector<SendDestination> ReadDestinations(const StationSettings& settings);
SendDestination ReadDestination(const StationSettings& settings, int index);

// The SOP Instance UID of a DICOM file, "" when it cannot be read.
std::string ReadInstanceUID(const std::string& file);

// Queues a saved image for every destination and returns once that is committed. Without
// instanceUID the file's SOP Instance UID is read from it; a file that cannot be read is still
// queued, so that its failure shows in the queue and the logs.
bool QueueForSending(const StationSettings& settings, const std::string& file, const std::string& instanceUID = {}, std::string* error = nullptr);
