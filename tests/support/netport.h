#pragma once

#include <functional>

// A TCP port free on 127.0.0.1 right now (bound to port 0, read, closed); 0 when none.
int FreePort();

// Runs the calling thread's event loop until the condition holds or the time is up; returns the
// condition's last value. The tests' waits go through here (or Qt's own qWaitFor), so none is
// unbounded and none spins a core while it waits.
bool NetWaitUntil(const std::function<bool()>& condition, int nTimeoutMs);
