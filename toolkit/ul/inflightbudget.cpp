#include "toolkit/ul/inflightbudget.h"

#include <algorithm>

namespace ul {

void InFlightBudget::SetLimit(uint64_t nLimitBytes)
{
    m_nLimit = nLimitBytes;
    Rebalance();
}

void InFlightBudget::Charge(InFlightHolder& holder, uint64_t nBytes)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.pHolder == &holder; });
    if (it == m_entries.end()) {
        if (nBytes == 0)
            return;
        m_entries.push_back(Entry{&holder, 0, false});
        it = m_entries.end() - 1;
    }
    m_nTotal = m_nTotal - it->nBytes + nBytes;
    it->nBytes = nBytes;
    if (nBytes == 0) {
        const bool bHeld = it->bHeld;
        m_entries.erase(it);
        if (bHeld)
            holder.HoldBack(false);
    }
    Rebalance();
}

void InFlightBudget::Rebalance()
{
    // The one that holds the most is furthest into its object: the least memory is added until
    // it completes and gives its share back. The first of equals keeps going, so none alternate.
    const bool bOver = m_nLimit != 0 && m_nTotal > m_nLimit;
    const auto runner = std::max_element(m_entries.begin(), m_entries.end(),
                                         [](const Entry& a, const Entry& b) { return a.nBytes < b.nBytes; });
    bool bNewlyHeld = false;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        const bool bHold = bOver && it != runner;
        if (it->bHeld != bHold) {
            it->bHeld = bHold;
            bNewlyHeld = bNewlyHeld || bHold;
            it->pHolder->HoldBack(bHold);
        }
    }
    if (bNewlyHeld && m_whenPassed)
        m_whenPassed();
}

} // namespace ul
