#pragma once

// Follows the top-level elements of a data set as its bytes arrive, without keeping them, to tell
// how many bytes of the element under way are still to come: what the peer must yet send, at the
// least, before its message can be whole. A long value (the pixel data) owes most of the message.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ul {

class DataSetProgress {
public:
    // A new data set in this transfer syntax. One whose elements cannot be followed (a deflated
    // stream) owes nothing that can be told.
    void Start(const std::string& strTransferSyntax);
    void Feed(const uint8_t* p, size_t n);
    // The bytes of the current element's value not yet arrived; 0 between elements and once the
    // walk is lost (a value of undefined length, an item tag where an element belongs).
    uint64_t Owed() const { return m_bLost ? 0 : m_nSkip; }

private:
    // Bytes of the element header still missing, from what has arrived of it.
    size_t HeaderSize() const;

    bool m_bExplicit = true;
    bool m_bBigEndian = false;
    bool m_bLost = true;
    uint8_t m_header[12] = {};
    size_t m_nHeader = 0;
    uint64_t m_nSkip = 0;
};

} // namespace ul
