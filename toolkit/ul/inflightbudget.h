#pragma once

// One memory budget shared by the connections of a receiving side: what their objects not yet
// finished (still arriving, or handed on and not yet filed) hold together. Past it, every connection that holds some stops reading its socket
// (TCP then keeps the peer waiting) but the one that holds the most, which goes on alone so that
// memory always frees again; all read again once the total is back within the budget.

#include <cstdint>
#include <functional>
#include <vector>

namespace ul {

// A connection as the budget sees it.
class InFlightHolder {
public:
    virtual ~InFlightHolder() = default;
    // Stop reading the peer (true), or read again (false). Called from inside Charge and Release
    // of any holder: only flags may change here, nothing may be read or raised.
    virtual void HoldBack(bool bHold) = 0;
};

class InFlightBudget {
public:
    explicit InFlightBudget(uint64_t nLimitBytes = 0) : m_nLimit(nLimitBytes) {}
    InFlightBudget(const InFlightBudget&) = delete;
    InFlightBudget& operator=(const InFlightBudget&) = delete;

    // 0: no limit.
    void SetLimit(uint64_t nLimitBytes);
    uint64_t Total() const { return m_nTotal; }
    // Whether nMore bytes beyond what is held would pass the limit.
    bool WouldPass(uint64_t nMore) const { return m_nLimit != 0 && m_nTotal + nMore > m_nLimit; }

    // What the holder holds now of its object still arriving (0: nothing, as after Release).
    void Charge(InFlightHolder& holder, uint64_t nBytes);
    // The holder's object is whole or dropped, or the holder goes: it holds nothing and reads.
    void Release(InFlightHolder& holder) { Charge(holder, 0); }
    // Called each time the budget is passed and another holder is held back (to give back memory
    // that the allocator keeps free, say); never from a holder's HoldBack.
    void SetWhenPassed(std::function<void()> fn) { m_whenPassed = std::move(fn); }

private:
    struct Entry {
        InFlightHolder* pHolder;
        uint64_t nBytes;
        bool bHeld;
    };
    // Holds back or lets go, as the total now requires.
    void Rebalance();

    uint64_t m_nLimit;
    uint64_t m_nTotal = 0;
    std::vector<Entry> m_entries; // holders that hold some, or are held back
    std::function<void()> m_whenPassed;
};

} // namespace ul
