#pragma once

namespace ul {
class InFlightBudget;
}

// The memory of the receiving side for objects still arriving: one budget that the peers of every
// listening endpoint share ([RECEIVER] MaxInFlightMB), used from the thread that runs them.
ul::InFlightBudget& ReceiveBudget();
// Sets the budget from the settings read at start-up.
void LimitReceiveBudget();
// A peer has gone: once no object is arriving any more, the free memory beyond what the allocator
// keeps for the next image goes back to the system.
void ReturnMemoryAfterPeer();
