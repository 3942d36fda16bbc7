#include "receive/inflight.h"

#include "toolkit/lmemory.h"
#include "toolkit/ul/inflightbudget.h"

ul::InFlightBudget& ReceiveBudget()
{
    static ul::InFlightBudget budget;
    return budget;
}

void LimitReceiveBudget(int nMaxInFlightMB)
{
    ul::InFlightBudget& budget = ReceiveBudget();
    budget.SetLimit(static_cast<uint64_t>(nMaxInFlightMB) << 20);
    // Past the budget, the blocks that growing objects left free count against the machine as
    // much as the data held: a buffer grown by doubling leaves its smaller selves behind.
    budget.SetWhenPassed([] { ReturnFreeMemory(); });
}

void ReturnMemoryAfterPeer()
{
    if (ReceiveBudget().Total() == 0)
        ReturnFreeMemory(kFreeMemoryKept);
}
