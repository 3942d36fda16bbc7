#include "send/sendstate.h"

#include <algorithm>

std::optional<SendState> NextSendState(SendState state, SendEvent event)
{
    using S = SendState;
    using E = SendEvent;
    if (event == E::Stop)
        return S::Stopped;
    // Whatever ends a connection before its work is done is a failed attempt.
    const bool lost = event == E::Aborted || event == E::Closed || event == E::Timeout;
    switch (state) {
    case S::Idle:
        if (event == E::Start) return S::Connecting;
        if (event == E::Failed) return S::RetryWait;
        break;
    case S::Connecting:
        if (event == E::Connected) return S::Associating;
        if (event == E::ConnectFailed || lost) return S::RetryWait;
        break;
    case S::Associating:
        if (event == E::Accepted) return S::Associated;
        if (event == E::Rejected || lost) return S::RetryWait;
        break;
    case S::Associated:
        if (event == E::RequestSent) return S::Transferring;
        if (event == E::ReleaseSent) return S::Releasing;
        if (lost) return S::RetryWait;
        break;
    case S::Transferring:
        if (event == E::Answered) return S::Associated;
        // A request left unanswered is given up with a release rather than a dropped line.
        if (event == E::ReleaseSent) return S::Releasing;
        if (event == E::Aborted || event == E::Closed) return S::RetryWait;
        break;
    case S::Releasing:
        // The work of the association is over: however the release ends, nothing is lost.
        if (event == E::ReleaseAnswered || lost) return S::Idle;
        break;
    case S::RetryWait:
        if (event == E::RetryDue) return S::Idle;
        break;
    case S::Stopped:
        break;
    }
    return std::nullopt;
}

int RetryDelayMs(int failures)
{
    const int doublings = std::clamp(failures - 1, 0, 6);
    return std::min(1000 << doublings, 60000);
}

const char* SendStateName(SendState state)
{
    switch (state) {
    case SendState::Idle: return "idle";
    case SendState::Connecting: return "connecting";
    case SendState::Associating: return "associating";
    case SendState::Associated: return "associated";
    case SendState::Transferring: return "transferring";
    case SendState::Releasing: return "releasing";
    case SendState::RetryWait: return "waiting to retry";
    case SendState::Stopped: return "stopped";
    }
    return "?";
}
