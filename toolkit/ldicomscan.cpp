#include "toolkit/ldicomscan.h"

#include <algorithm>
#include <cstring>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctag.h>
#include <dcmtk/dcmdata/dcvr.h>

namespace {

constexpr uint32_t kUndefined = 0xFFFFFFFF;
// Tags are held with the group in the high half and the element in the low half, the form in which
// the walk reads them.
constexpr uint32_t kItem = 0xFFFEE000;
constexpr uint32_t kItemEnd = 0xFFFEE00D;
constexpr uint32_t kSequenceEnd = 0xFFFEE0DD;
constexpr uint32_t kPixelData = 0x7FE00010;

class Scanner {
public:
    Scanner(const unsigned char* d, size_t n, bool explicitVR, bool bigEndian, int maxDepth, PixelPlace* pPixels,
            bool stopAtPixels = false)
        : m_data(d), m_size(n), m_bExplicit(explicitVR), m_bBig(bigEndian), m_nMax(maxDepth), m_pPixels(pPixels),
          m_bStopAtPixels(stopAtPixels) {}

    ScanResult Run() {
        size_t pos = 0;
        if (!Items(pos, m_size, 0, m_bExplicit, /*inSequence=*/false))
            return m_result;
        return ScanResult::Ok;
    }

private:
    uint16_t U16(size_t p) const {
        return m_bBig ? uint16_t(m_data[p] << 8 | m_data[p + 1]) : uint16_t(m_data[p] | m_data[p + 1] << 8);
    }
    uint32_t U32(size_t p) const {
        return m_bBig ? uint32_t(U16(p)) << 16 | U16(p + 2) : uint32_t(U16(p + 2)) << 16 | U16(p);
    }
    bool Fail(ScanResult r) {
        m_result = r;
        return false;
    }

    // Elements of one dataset (inSequence false) from pos up to end or the delimiter
    // that closes an undefined length.
    bool Items(size_t& pos, size_t end, int depth, bool explicitVR, bool undefinedEnd) {
        while (pos < end) {
            if (end - pos < 8)
                return Fail(ScanResult::Malformed);
            const uint32_t tag = uint32_t(U16(pos)) << 16 | U16(pos + 2);
            if (tag == kItemEnd || tag == kSequenceEnd) {
                pos += 8;
                if (undefinedEnd)
                    return true;
                continue;  // stray delimiter: the parser decides
            }
            uint32_t length;
            bool sequence = false, unknownContents = false;
            size_t header;
            // Only the item and its delimiters go without a VR: any other tag of group FFFE is
            // read with one, as the parser reads it.
            if (explicitVR && tag != kItem) {
                const char a = char(m_data[pos + 4]), b = char(m_data[pos + 5]);
                // The length form and the reading of the contents as the parser decides them: a
                // VR it does not know is UN, whose undefined-length contents it reads as an
                // implicit VR sequence (CP-246), Pixel Data included.
                const char name[3] = {a, b, 0};
                const DcmVR vr(name);
                const bool longForm = vr.usesExtendedLengthEncoding();
                if (longForm) {
                    if (end - pos < 12)
                        return Fail(ScanResult::Malformed);
                    length = U32(pos + 8);
                    header = 12;
                } else {
                    length = U16(pos + 6);
                    header = 8;
                }
                sequence = a == 'S' && b == 'Q';
                unknownContents = vr.getEVR() == EVR_UN || vr.getEVR() == EVR_UNKNOWN || vr.getEVR() == EVR_UNKNOWN2B;
            } else {
                length = U32(pos + 4);
                header = 8;
                if ((tag >> 16) != 0xFFFE && tag != kPixelData)
                    sequence = length == kUndefined ||
                               DcmTag(uint16_t(tag >> 16), uint16_t(tag & 0xFFFF)).getEVR() == EVR_SQ;
            }
            pos += header;
            if (tag == kItem) {  // an item inside an implicit-length container
                if (!Item(pos, end, depth, explicitVR, length))
                    return false;
                continue;
            }
            if (m_bStopAtPixels && m_nItems == 0 && tag == kPixelData) {
                Place(pos, header, length, explicitVR);
                return false;  // a stop, not a failure: the result stays Ok
            }
            if (length == kUndefined) {
                if (tag == kPixelData && !sequence && !unknownContents) {
                    if (!Fragments(pos, end))
                        return false;
                } else if (!Sequence(pos, end, depth + 1, sequence ? explicitVR : false, true)) {
                    return false;
                }
                continue;
            }
            if (length > end - pos)
                return Fail(ScanResult::Malformed);
            if (m_pPixels && m_nItems == 0 && tag == kPixelData && !sequence)
                Place(pos, header, length, explicitVR);
            if (sequence && !unknownContents) {
                size_t inner = pos;
                if (!Sequence(inner, pos + length, depth + 1, explicitVR, false))
                    return false;
            }
            pos += length;
        }
        if (undefinedEnd)
            return Fail(ScanResult::Malformed);
        return true;
    }

    // Works back from the value to the header: with explicit VR OW, a tag at 1000 gives
    // headerOffset 1000 and valueOffset 1012. With implicit VR both vr characters are 0. m_pPixels
    // must be set.
    void Place(size_t valueOffset, size_t header, uint32_t length, bool explicitVR) {
        m_pPixels->found = true;
        m_pPixels->headerOffset = valueOffset - header;
        m_pPixels->valueOffset = valueOffset;
        m_pPixels->length = length;
        m_pPixels->vr[0] = explicitVR ? char(m_data[valueOffset - header + 4]) : 0;
        m_pPixels->vr[1] = explicitVR ? char(m_data[valueOffset - header + 5]) : 0;
    }

    bool Sequence(size_t& pos, size_t end, int depth, bool explicitVR, bool undefinedEnd) {
        if (depth > m_nMax)
            return Fail(ScanResult::TooDeep);
        while (pos < end) {
            if (end - pos < 8)
                return Fail(ScanResult::Malformed);
            const uint32_t tag = uint32_t(U16(pos)) << 16 | U16(pos + 2);
            const uint32_t length = U32(pos + 4);
            pos += 8;
            if (tag == kSequenceEnd) {
                if (undefinedEnd)
                    return true;
                continue;
            }
            if (tag != kItem)
                return Fail(ScanResult::Malformed);
            if (!Item(pos, end, depth, explicitVR, length))
                return false;
        }
        if (undefinedEnd)
            return Fail(ScanResult::Malformed);
        return true;
    }

    bool Item(size_t& pos, size_t end, int depth, bool explicitVR, uint32_t length) {
        struct Inside {
            int& n;
            explicit Inside(int& count) : n(count) { ++n; }
            ~Inside() { --n; }
        } inside(m_nItems);
        if (length == kUndefined)
            return Items(pos, end, depth, explicitVR, true);
        if (length > end - pos)
            return Fail(ScanResult::Malformed);
        size_t inner = pos;
        if (!Items(inner, pos + length, depth, explicitVR, false))
            return false;
        pos += length;
        return true;
    }

    // Encapsulated pixel data: items of raw bytes up to the sequence delimiter.
    bool Fragments(size_t& pos, size_t end) {
        while (end - pos >= 8) {
            const uint32_t tag = uint32_t(U16(pos)) << 16 | U16(pos + 2);
            const uint32_t length = U32(pos + 4);
            pos += 8;
            if (tag == kSequenceEnd)
                return true;
            if (tag != kItem || length == kUndefined || length > end - pos)
                return Fail(ScanResult::Malformed);
            pos += length;
        }
        return Fail(ScanResult::Malformed);
    }

    const unsigned char* m_data;
    size_t m_size;
    bool m_bExplicit, m_bBig;
    int m_nMax;
    PixelPlace* m_pPixels;
    bool m_bStopAtPixels;
    int m_nItems = 0;  // items the walk is inside: 0 at the top level
    ScanResult m_result = ScanResult::Ok;
};

}  // namespace

ScanResult LScanDataSet(const unsigned char* data, size_t length, bool explicitVR, bool bigEndian, int maxDepth,
                         bool lenient, PixelPlace* pPixels) {
    if (pPixels)
        *pPixels = PixelPlace();
    const ScanResult result = Scanner(data, length, explicitVR, bigEndian, maxDepth, pPixels).Run();
    return lenient && result == ScanResult::Malformed ? ScanResult::Ok : result;
}

// Writes little endian and returns the bytes used: 12 with explicit VR, 8 without, when vr is not
// read. vr must be one with the long form, since two reserved bytes and a 32-bit length follow it.
// A length of 0x00012345 goes out as 45 23 01 00.
size_t LPutPixelDataHeader(unsigned char (&out)[12], bool explicitVR, const char* vr, uint32_t length) {
    size_t n = 0;
    auto put16 = [&](uint16_t v) {
        out[n++] = uint8_t(v);
        out[n++] = uint8_t(v >> 8);
    };
    put16(0x7FE0);
    put16(0x0010);
    if (explicitVR) {
        out[n++] = uint8_t(vr[0]);
        out[n++] = uint8_t(vr[1]);
        put16(0);
    }
    put16(uint16_t(length));
    put16(uint16_t(length >> 16));
    return n;
}

ScanResult LScanToPixelData(const unsigned char* data, size_t length, bool explicitVR, bool bigEndian, int maxDepth,
                              PixelPlace& place) {
    place = PixelPlace();
    return Scanner(data, length, explicitVR, bigEndian, maxDepth, &place, true).Run();
}

bool LScanFileLayout(const unsigned char* data, size_t length, FileLayout& layout) {
    layout = FileLayout();
    size_t pos;
    if (length >= 132 && std::memcmp(data + 128, "DICM", 4) == 0)
        pos = 132;
    else if (length >= 4 && std::memcmp(data, "DICM", 4) == 0)
        pos = 4;
    else
        return true;  // no meta information: the body starts at 0
    layout.hasMeta = true;
    // Group 0002 is explicit VR little endian by definition.
    while (length - pos >= 8 && data[pos] == 0x02 && data[pos + 1] == 0x00) {
        const uint16_t element = uint16_t(data[pos + 2] | data[pos + 3] << 8);
        const char a = char(data[pos + 4]), b = char(data[pos + 5]);
        size_t header = 8;
        uint32_t len = uint32_t(data[pos + 6] | data[pos + 7] << 8);
        if ((a == 'O' && b == 'B') || (a == 'U' && (b == 'N' || b == 'T')) || (a == 'S' && b == 'Q')) {
            if (length - pos < 12)
                return false;
            len = uint32_t(data[pos + 8]) | uint32_t(data[pos + 9]) << 8 | uint32_t(data[pos + 10]) << 16 |
                  uint32_t(data[pos + 11]) << 24;
            header = 12;
        }
        if (len > length - pos - header)
            return false;
        if (element == 0x0010) {
            size_t n = std::min<size_t>(len, sizeof layout.transferSyntax - 1);
            std::memcpy(layout.transferSyntax, data + pos + header, n);
            while (n > 0 && (layout.transferSyntax[n - 1] == 0 || layout.transferSyntax[n - 1] == ' '))
                layout.transferSyntax[--n] = 0;
        }
        pos += header + len;
    }
    layout.bodyOffset = pos;
    return true;
}
