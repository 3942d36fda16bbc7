#pragma once

#include <memory>

struct SendDestination;
struct SendTimeouts;
class SendLinkOwner;
class SendQueue;
struct StationSettings;

// What the storage SCU asks of one destination's connection, whatever the archive speaks: DIMSE
// (SendLink) or DICOMweb STOW-RS (StowLink). Each takes its destination's jobs from the queue and
// tells its owner every outcome, so the queue, the retry schedule, the status line, the lamp and
// the logs treat both alike. Lives on the send thread.
class DestinationLink {
public:
    virtual ~DestinationLink() = default;

    virtual int Destination() const = 0;
    // The archive as the last attempt saw it.
    virtual const SendDestination& Current() const = 0;
    // Starts sending when idle and the queue holds something for it; true if it did.
    virtual bool Kick() = 0;
    // The start-up check that the archive answers, when idle; it stores nothing.
    virtual void TestConnection() = 0;
    // Ends what is in flight at once (it stays "sending" in the queue); nothing starts again.
    virtual void Stop() = 0;
    // Lets go of a connection held while nothing is to be sent.
    virtual void CloseIdleConnection() = 0;
    virtual bool IsRetryArmed() const = 0;
    virtual void OnRetryDue() = 0;
};

// The link [DSEND_n] "Type" asks for.
std::unique_ptr<DestinationLink> MakeDestinationLink(const StationSettings& settings, int destination,
                                                     SendLinkOwner& owner, SendQueue& queue,
                                                     const SendTimeouts& timeouts);
