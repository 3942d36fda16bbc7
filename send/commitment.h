#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class LDicomDS;
class SendQueue;
struct SendDestination;
struct StationSettings;

// Storage Commitment (push model) as the station asks for it: one request for each image an
// archive stored, the report matched to the jobs in the queue by its Transaction UID, on the
// association of the request or a new one the archive opens to the station.

constexpr const char* kCommitmentClass = "1.2.840.10008.1.20.1";
constexpr const char* kCommitmentInstance = "1.2.840.10008.1.20.1.1";
constexpr uint16_t kCommitmentRequestAction = 1;
constexpr uint16_t kCommitmentSucceeded = 1;  // event types of the report
constexpr uint16_t kCommitmentFailures = 2;

// [DSEND_n] "StorageCommitment": the archive is asked to commit what it stored.
bool WantsCommitment(const StationSettings& settings, int destination);
// Whether the calling AE title is that of a configured archive ([DSEND_n] "ServerAE"): only
// they may send the station commitment reports.
bool IsConfiguredArchive(const StationSettings& settings, const std::string& callingAE);

// The N-ACTION-RQ data set: the Transaction UID and one referenced SOP instance.
void BuildCommitmentRequest(LDicomDS& ds, const std::string& transactionUID, const std::string& classUID,
                            const std::string& instanceUID);

struct CommitmentReport {
    std::string strTransactionUID;
    std::vector<std::string> committed;                 // SOP Instance UIDs
    std::vector<std::pair<std::string, int>> failed;    // SOP Instance UID, Failure Reason (-1 none)
};
CommitmentReport ReadCommitmentReport(LDicomDS* ds);

// Records what the report says about the jobs awaiting its transaction: committed, or sent again
// on the retry; a job no longer waiting for it (expired, being sent again) is left alone. Returns
// the line for the logs, naming what matched and what did not. recorded: false when the queue
// could not take it (the archive should send the report again).
std::string ApplyCommitmentReport(SendQueue& queue, const CommitmentReport& report, bool* recorded = nullptr);
// Jobs whose report did not come by their time: a failed attempt each, sent again. The count.
int ExpireCommitments(SendQueue& queue, int64_t nowMs, int timeoutMs);
// The same with the station's queue opened for it (a report on a new association).
std::string ApplyCommitmentReport(const StationSettings& settings, const CommitmentReport& report,
                                  bool* recorded = nullptr);
