#pragma once

#include <optional>

// Where one destination's connection stands. Each archive has its own, so one that is down,
// silent or refusing holds up nobody else.
enum class SendState {
    Idle,          // no connection; the next job (or the verification) may start
    Connecting,    // TCP connection asked for
    Associating,   // A-ASSOCIATE-RQ sent
    Associated,    // accepted; nothing outstanding
    Transferring,  // a C-STORE or C-ECHO request waits for its response
    Releasing,     // A-RELEASE-RQ sent
    RetryWait,     // an attempt failed; the retry timer runs
    Stopped,       // the station is stopping; nothing more starts
};

enum class SendEvent {
    Start,            // work is there and the destination is idle
    Connected,
    ConnectFailed,
    Accepted,
    Rejected,
    RequestSent,
    Answered,         // the response of the request in flight
    ReleaseSent,
    ReleaseAnswered,
    Aborted,
    Closed,           // the peer or the network closed the connection
    Timeout,          // the time-out of the step in progress
    Failed,           // the attempt ended without the archive taking what it was given
    RetryDue,
    Stop,
};

// The state an event leads to, or nothing when the event has no meaning in that state (a late
// response after a time-out, a second start): the caller then ignores the event.
std::optional<SendState> NextSendState(SendState state, SendEvent event);

// Delay before the next attempt after `failures` failed attempts in a row (1 or more): 1 s,
// doubling, at most 60 s.
int RetryDelayMs(int failures);

const char* SendStateName(SendState state);
