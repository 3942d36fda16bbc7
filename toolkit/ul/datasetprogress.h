#pragma once

// Follows the elements of a data set as its bytes arrive, without keeping them, to tell how many
// bytes of the element under way are still to come: what the peer must yet send, at the least,
// before its message can be whole. A long value (the pixel data) owes most of the message.
// Sequences of undefined length are walked into, item by item, so that the elements after them
// are still followed; where the top-level pixel value lies is kept once its header is read.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ul {

class DataSetProgress {
public:
    struct PixelValue {
        uint64_t nElement = 0; // offset in the data set of the element's first header byte
        uint64_t nValue = 0;   // offset of its first value byte
        uint32_t nLength = 0;  // the value's length
        char vr[2] = {0, 0};   // the explicit VR as sent ("OB", "OW", ...); {0,0} in implicit VR
    };

    // A new data set in this transfer syntax. One whose elements cannot be followed (a deflated
    // stream) owes nothing that can be told.
    void Start(const std::string& strTransferSyntax);
    void Feed(const uint8_t* p, size_t n);
    // The bytes of the current value (or item of defined length) not yet arrived, at any depth;
    // 0 between elements and once the walk is lost (a value of undefined length that is no
    // sequence, an item or delimiter out of place, nesting too deep).
    uint64_t Owed() const { return m_bLost ? 0 : m_nSkip; }
    // True once the header of the top-level pixel data element (defined length) has been read,
    // and from then on for this data set even after the walk goes on or gets lost.
    bool TopLevelPixels(PixelValue& out) const;

private:
    // Bytes of the header under way, from what has arrived of it.
    size_t HeaderSize() const;
    void ReadHeader();

    bool m_bExplicit = true;
    bool m_bBigEndian = false;
    bool m_bLost = true;
    uint8_t m_header[12] = {};
    size_t m_nHeader = 0;
    uint64_t m_nSkip = 0;
    uint64_t m_nOffset = 0; // bytes of the data set walked through
    // Sequences and items open around the walk: even among elements (the data set or an item),
    // odd among the items of a sequence.
    unsigned m_nNesting = 0;
    bool m_bPixels = false;
    PixelValue m_pixels;
};

} // namespace ul
