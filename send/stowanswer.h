#pragma once

#include <QByteArray>
#include <string>

#include "send/sendqueue.h"

// What one STOW-RS answer means for the job: the archive's HTTP status, its DICOM JSON body
// (Referenced SOP Sequence, Failed SOP Sequence with Failure Reason) and its Retry-After.
struct StowOutcome {
    JobState state = JobState::FailedWillRetry;  // Sent, FailedWillRetry or Failed
    int nStatus = -1;        // the DICOM status the archive gave the image (0, a warning or failure reason); -1 without one
    std::string strText;     // for the send window, the queue and the status line
    int nRetryAfterMs = 0;   // how long the archive asked to be left alone, 0 when it did not
};

struct StowAnswer {
    int nHttpStatus = 0;
    std::string strReason;   // the reason phrase, "" when none came (HTTP/2)
    QByteArray body;
    QByteArray retryAfter;   // the Retry-After header as it came
};

// archive: how the texts name the archive (its ServerAE).
StowOutcome ReadStowAnswer(const StowAnswer& answer, const std::string& archive, const std::string& instanceUID);

// An HTTP status that is no success, in the station's words ("ARCHIVE refused the credentials
// (401)"); the start-up check words its failures the same way.
std::string HttpRefusalText(const std::string& archive, int httpStatus, const std::string& reason);

// Retry-After as delta-seconds or an HTTP date, in ms from now; 0 when absent or unreadable.
// Capped, so that an archive cannot silence the station for days.
int RetryAfterMs(const QByteArray& value);
