#pragma once

#include "toolkit/ul/inflightbudget.h"

#include <cstdint>

// The memory of the receiving side for objects still arriving: one budget that the peers of every
// listening endpoint share ([RECEIVER] MaxInFlightMB), used from the thread that runs them.
ul::InFlightBudget& ReceiveBudget();
// Sets the budget to [RECEIVER] MaxInFlightMB.
void LimitReceiveBudget(int nMaxInFlightMB);
// An object whose bytes have gone to the filing thread: they are held there, read and written,
// until its filing comes back, and stay charged to the budget until then. It reads nothing, so
// holding it back does nothing: its filing ends by itself and gives the share back.
class FilingCharge : public ul::InFlightHolder {
public:
    FilingCharge() = default;
    FilingCharge(const FilingCharge&) = delete;
    FilingCharge& operator=(const FilingCharge&) = delete;
    ~FilingCharge() override { Release(); }
    void Charge(uint64_t nBytes) { ReceiveBudget().Charge(*this, nBytes); }
    void Release() { ReceiveBudget().Release(*this); }

private:
    void HoldBack(bool) override {}
};

// A peer has gone: once no object is arriving any more, the free memory beyond what the allocator
// keeps for the next image goes back to the system.
void ReturnMemoryAfterPeer();
