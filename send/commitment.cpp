#include "send/commitment.h"

#include <algorithm>
#include <iterator>

#include "app/cprofile.h"
#include "app/format.h"
#include "app/stationsettings.h"
#include "send/sendqueue.h"
#include "send/sendtexts.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomelement.h"

namespace {

constexpr uint32_t kTransactionUID = MakeTag(0x0008, 0x1195);
constexpr uint32_t kFailureReason = MakeTag(0x0008, 0x1197);
constexpr uint32_t kFailedSOPSequence = MakeTag(0x0008, 0x1198);
constexpr uint32_t kReferencedSOPSequence = MakeTag(0x0008, 0x1199);

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

std::string Value(const LDicomDS::TextItem& item, uint32_t tag)
{
    for (const auto& [t, v] : item.values)
        if (t == tag)
            return Trimmed(v);
    return {};
}

} // namespace

bool WantsCommitment(const StationSettings& settings, int destination)
{
    return CProfile(settings.strIniPath).GetInt(Format("DSEND_%d", destination), "StorageCommitment", 0) == 1;
}

bool IsConfiguredArchive(const StationSettings& settings, const std::string& callingAE)
{
    const std::string calling = Trimmed(callingAE);
    const std::vector<SendDestination> archives = ReadDestinations(settings);
    return !calling.empty() && std::any_of(archives.begin(), archives.end(),
                                           [&](const SendDestination& d) { return Trimmed(d.strAE) == calling; });
}

void BuildCommitmentRequest(LDicomDS& ds, const std::string& transactionUID, const std::string& classUID,
                            const std::string& instanceUID)
{
    if (DicomElement* e = ds.InsertElement(nullptr, false, kTransactionUID, VR_UI))
        ds.SetStringValue(e, transactionUID);
    ds.SetTextSequence(kReferencedSOPSequence,
                       {{{{TAG_REFERENCED_SOP_CLASS_UID, classUID}, {TAG_REFERENCED_SOP_INSTANCE_UID, instanceUID}}, {}}});
}

CommitmentReport ReadCommitmentReport(LDicomDS* ds)
{
    CommitmentReport report;
    if (!ds)
        return report;
    if (DicomElement* e = ds->FindFirstElement(nullptr, kTransactionUID))
        report.strTransactionUID = Trimmed(ds->GetStringValue(e, 0, 1));
    for (const LDicomDS::TextItem& item : ds->GetTextSequence(kReferencedSOPSequence))
        report.committed.push_back(Value(item, TAG_REFERENCED_SOP_INSTANCE_UID));
    for (const LDicomDS::TextItem& item : ds->GetTextSequence(kFailedSOPSequence)) {
        const std::string reason = Value(item, kFailureReason);
        report.failed.emplace_back(Value(item, TAG_REFERENCED_SOP_INSTANCE_UID),
                                   reason.empty() ? -1 : std::atoi(reason.c_str()));
    }
    return report;
}

std::string ApplyCommitmentReport(SendQueue& queue, const CommitmentReport& report, bool* recorded)
{
    if (recorded)
        *recorded = true;
    const std::vector<SendJob> jobs = queue.AwaitingCommitment(report.strTransactionUID);
    if (jobs.empty())
        return Format("Storage Commitment report for transaction %s matches nothing waiting (%zu committed, %zu "
                      "failed in it)",
                      Excerpt(report.strTransactionUID).c_str(), report.committed.size(), report.failed.size());
    int committed = 0, failed = 0, late = 0, unwritten = 0;
    for (const SendJob& job : jobs) {
        const bool ok = std::find(report.committed.begin(), report.committed.end(), job.strInstanceUID) !=
                        report.committed.end();
        const auto failure = std::find_if(report.failed.begin(), report.failed.end(),
                                          [&](const auto& f) { return f.first == job.strInstanceUID; });
        const bool isCommitted = ok && failure == report.failed.end();
        // Not committed: the image goes again, as after any failed attempt.
        const std::string why = isCommitted ? "Committed by " + job.dest.strAE
                                : failure != report.failed.end()
                                    ? job.dest.strAE + " did not commit it: " + CommitmentFailureText(failure->second)
                                    : job.dest.strAE + "'s commitment report does not name it";
        const int written =
            isCommitted ? queue.RecordCommitment(job.nId, report.strTransactionUID, JobState::Committed, 0, why)
                        : queue.RecordCommitment(job.nId, report.strTransactionUID, JobState::FailedWillRetry,
                                                 failure != report.failed.end() ? failure->second : -1, why,
                                                 kNotCommitted);
        if (written < 0)
            ++unwritten;
        else if (written == 0)
            ++late;
        else
            ++(isCommitted ? committed : failed);
    }
    if (recorded)
        *recorded = unwritten == 0;
    std::string line = Format("Storage Commitment report for transaction %s: %d committed, %d not committed",
                              report.strTransactionUID.c_str(), committed, failed);
    if (late > 0)
        line += Format("; %d no longer waiting for it (ignored)", late);
    if (unwritten > 0)
        line += Format("; %d cannot be recorded in the send queue", unwritten);
    return line;
}

int ExpireCommitments(SendQueue& queue, int64_t nowMs, int timeoutMs)
{
    const std::vector<SendJob> due = queue.CommitmentsDue(nowMs);
    for (const SendJob& job : due)
        queue.RecordCommitment(job.nId, job.strCommitUID, JobState::FailedWillRetry, -1,
                               Format("No commitment report from %s within %d ms", job.dest.strAE.c_str(), timeoutMs),
                               kNotCommitted);
    return static_cast<int>(due.size());
}

std::string ApplyCommitmentReport(const StationSettings& settings, const CommitmentReport& report, bool* recorded)
{
    SendQueue queue;
    std::string error;
    if (!queue.Open(SendQueuePath(settings), &error)) {
        if (recorded)
            *recorded = false;
        return "Storage Commitment report cannot be recorded: the send queue cannot be opened: " + error;
    }
    return ApplyCommitmentReport(queue, report, recorded);
}
