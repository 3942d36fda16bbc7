#include "toolkit/ul/datasetprogress.h"

#include "toolkit/ul/syntaxes.h"

#include <algorithm>
#include <cstring>

namespace ul {

namespace {

constexpr size_t kShortHeader = 8;
constexpr size_t kLongHeader = 12;
constexpr uint32_t kUndefinedLength = 0xFFFFFFFF;
constexpr uint32_t kItemGroup = 0xFFFE;
constexpr uint32_t kItem = 0xE000;
constexpr uint32_t kItemDelimitation = 0xE00D;
constexpr uint32_t kSequenceDelimitation = 0xE0DD;
constexpr uint32_t kPixelData = 0x7FE00010;
// Sequences nested deeper than any real data set does are taken for a stream that is not one.
constexpr unsigned kMaxNesting = 2 * 64;

bool IsVR(const uint8_t* vr, const char* v) { return vr[0] == uint8_t(v[0]) && vr[1] == uint8_t(v[1]); }

// Explicit VRs whose header has two reserved bytes and a 32-bit length (PS3.5 7.1.2).
bool HasLongLength(const uint8_t* vr)
{
    static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    return std::any_of(std::begin(kLong), std::end(kLong), [vr](const char* v) { return IsVR(vr, v); });
}

uint32_t Read(const uint8_t* p, size_t n, bool bBigEndian)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= uint32_t(p[i]) << (8 * (bBigEndian ? n - 1 - i : i));
    return v;
}

} // namespace

void DataSetProgress::Start(const std::string& strTransferSyntax)
{
    m_bExplicit = strTransferSyntax != kImplicitLittle;
    m_bBigEndian = strTransferSyntax == kExplicitBig;
    m_bLost = strTransferSyntax == kDeflatedExplicitLittle;
    m_nHeader = 0;
    m_nSkip = 0;
    m_nOffset = 0;
    m_nNesting = 0;
    m_bPixels = false;
    m_pixels = PixelValue();
}

bool DataSetProgress::TopLevelPixels(PixelValue& out) const
{
    if (m_bPixels)
        out = m_pixels;
    return m_bPixels;
}

size_t DataSetProgress::HeaderSize() const
{
    // Items and delimiters have no VR, even in explicit VR.
    if (!m_bExplicit || m_nHeader < kShortHeader || Read(m_header, 2, m_bBigEndian) == kItemGroup)
        return kShortHeader;
    return HasLongLength(m_header + 4) ? kLongHeader : kShortHeader;
}

void DataSetProgress::Feed(const uint8_t* p, size_t n)
{
    while (n > 0 && !m_bLost) {
        if (m_nSkip > 0) {
            const size_t nTake = static_cast<size_t>(std::min<uint64_t>(m_nSkip, n));
            m_nSkip -= nTake;
            m_nOffset += nTake;
            p += nTake;
            n -= nTake;
            continue;
        }
        const size_t nTake = std::min(HeaderSize() - m_nHeader, n);
        std::memcpy(m_header + m_nHeader, p, nTake);
        m_nHeader += nTake;
        m_nOffset += nTake;
        p += nTake;
        n -= nTake;
        if (m_nHeader == HeaderSize())
            ReadHeader();
    }
}

void DataSetProgress::ReadHeader()
{
    const uint32_t nGroup = Read(m_header, 2, m_bBigEndian);
    const uint32_t nTag = nGroup << 16 | Read(m_header + 2, 2, m_bBigEndian);
    const bool bVR = m_bExplicit && nGroup != kItemGroup;
    uint32_t nLength;
    if (!bVR)
        nLength = Read(m_header + 4, 4, m_bBigEndian);
    else if (m_nHeader == kLongHeader)
        nLength = Read(m_header + 8, 4, m_bBigEndian);
    else
        nLength = Read(m_header + 6, 2, m_bBigEndian);
    const size_t nHeader = m_nHeader;
    m_nHeader = 0;

    const bool bAmongItems = m_nNesting % 2 == 1;
    if (nGroup == kItemGroup) {
        const uint32_t nElement = nTag & 0xFFFF;
        if (bAmongItems && nElement == kItem && nLength != kUndefinedLength)
            m_nSkip = nLength;
        else if (bAmongItems && nElement == kItem)
            ++m_nNesting;
        else if ((bAmongItems && nElement == kSequenceDelimitation) ||
                 (!bAmongItems && m_nNesting > 0 && nElement == kItemDelimitation))
            --m_nNesting;
        else
            m_bLost = true;
        return;
    }
    if (bAmongItems) {
        m_bLost = true;
        return;
    }
    if (nLength != kUndefinedLength) {
        if (nTag == kPixelData && m_nNesting == 0 && !m_bPixels) {
            m_bPixels = true;
            m_pixels.nValue = m_nOffset;
            m_pixels.nElement = m_nOffset - nHeader;
            m_pixels.nLength = nLength;
            m_pixels.vr[0] = bVR ? char(m_header[4]) : 0;
            m_pixels.vr[1] = bVR ? char(m_header[5]) : 0;
        }
        m_nSkip = nLength;
        return;
    }
    // Of undefined length, only a sequence ends where its content says in a way worth following:
    // encapsulated pixel data and UN (implicit VR inside) are left unfollowed.
    const bool bSequence = bVR ? IsVR(m_header + 4, "SQ") : nTag != kPixelData;
    if (bSequence && m_nNesting + 2 <= kMaxNesting)
        ++m_nNesting;
    else
        m_bLost = true;
}

} // namespace ul
