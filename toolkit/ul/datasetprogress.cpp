#include "toolkit/ul/datasetprogress.h"

#include "toolkit/ul/syntaxes.h"

#include <algorithm>
#include <cstring>

namespace ul {

namespace {

constexpr size_t kShortHeader = 8;
constexpr size_t kLongHeader = 12;
constexpr uint32_t kUndefinedLength = 0xFFFFFFFF;

// Explicit VRs whose header has two reserved bytes and a 32-bit length (PS3.5 7.1.2).
bool HasLongLength(const uint8_t* vr)
{
    static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    return std::any_of(std::begin(kLong), std::end(kLong),
                       [vr](const char* v) { return vr[0] == uint8_t(v[0]) && vr[1] == uint8_t(v[1]); });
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
}

size_t DataSetProgress::HeaderSize() const
{
    if (!m_bExplicit || m_nHeader < kShortHeader)
        return kShortHeader;
    return HasLongLength(m_header + 4) ? kLongHeader : kShortHeader;
}

void DataSetProgress::Feed(const uint8_t* p, size_t n)
{
    while (n > 0 && !m_bLost) {
        if (m_nSkip > 0) {
            const size_t nTake = static_cast<size_t>(std::min<uint64_t>(m_nSkip, n));
            m_nSkip -= nTake;
            p += nTake;
            n -= nTake;
            continue;
        }
        const size_t nTake = std::min(HeaderSize() - m_nHeader, n);
        std::memcpy(m_header + m_nHeader, p, nTake);
        m_nHeader += nTake;
        p += nTake;
        n -= nTake;
        if (m_nHeader < HeaderSize())
            continue;
        const uint32_t nGroup = Read(m_header, 2, m_bBigEndian);
        uint32_t nLength;
        if (!m_bExplicit)
            nLength = Read(m_header + 4, 4, m_bBigEndian);
        else if (m_nHeader == kLongHeader)
            nLength = Read(m_header + 8, 4, m_bBigEndian);
        else
            nLength = Read(m_header + 6, 2, m_bBigEndian);
        m_nHeader = 0;
        // Sequences and encapsulated pixel data of undefined length end where their content says.
        if (nGroup == 0xFFFE || nLength == kUndefinedLength)
            m_bLost = true;
        else
            m_nSkip = nLength;
    }
}

} // namespace ul
