// Images of an LDicomDS: frame decoding into bitmaps, native pixel data from bitmaps.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include "toolkit/lbase.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomdsimpl.h"

namespace {

// One decoded frame; far above any radiograph (a 2500 x 7000 stitch is 35 MB), and
// keeps a small hostile header from making the station allocate gigabytes.
constexpr uint64_t kMaxFrameBytes = uint64_t(1) << 30;

// Holds the header values that fix the layout of one frame. FrameSize widens rows to 64 bits
// first, so the product cannot wrap, and divides the bits by 8 in whole bytes; it is exact once
// Describe has accepted 8 or 16 bits allocated.
struct ImageInfo {
    Uint16 rows = 0, columns = 0, samples = 1, bitsAllocated = 0, bitsStored = 0, highBit = 0;
    Uint16 pixelRepresentation = 0, planar = 0;
    Sint32 frames = 1;
    uint64_t FrameSize() const { return uint64_t(rows) * columns * samples * (bitsAllocated / 8); }
};

// Fills info from the header and checks it, so that callers can use sizes and shifts unguarded
// after DS_SUCCESS. On failure info may be partly filled and must not be used to lay out pixels.
int Describe(DcmItem* ds, ImageInfo& info) {
    info = ImageInfo();
    if (ds->findAndGetUint16(DCM_Rows, info.rows).bad() || ds->findAndGetUint16(DCM_Columns, info.columns).bad() ||
        ds->findAndGetUint16(DCM_BitsAllocated, info.bitsAllocated).bad())
        return LDicomDS::DS_ERROR_FORMAT;
    ds->findAndGetUint16(DCM_SamplesPerPixel, info.samples);
    // Missing bit fields are derived from each other in this order: Bits Stored falls back to Bits
    // Allocated, then High Bit to the top stored bit, so 12 stored bits give high bit 11.
    if (ds->findAndGetUint16(DCM_BitsStored, info.bitsStored).bad())
        info.bitsStored = info.bitsAllocated;
    if (ds->findAndGetUint16(DCM_HighBit, info.highBit).bad())
        info.highBit = Uint16(info.bitsStored - 1);
    ds->findAndGetUint16(DCM_PixelRepresentation, info.pixelRepresentation);
    ds->findAndGetUint16(DCM_PlanarConfiguration, info.planar);
    // An absent, unreadable or non-positive count is taken as one frame. DeleteImage writes "0"
    // into an emptied image, which is therefore described as one frame here; NativeFrames still
    // finds none because the value is empty.
    if (ds->findAndGetSint32(DCM_NumberOfFrames, info.frames).bad() || info.frames < 1)
        info.frames = 1;
    if (info.rows == 0 || info.columns == 0)
        return LDicomDS::DS_ERROR_FORMAT;
    if ((info.bitsAllocated != 8 && info.bitsAllocated != 16) || (info.samples != 1 && info.samples != 3) ||
        (info.samples == 3 && info.bitsAllocated != 8))
        return LDicomDS::DS_ERROR_UNSUPPORTED;
    // ToBitmap relies on these bounds: at least one stored bit makes its sign bit valid, and high
    // bit + 1 >= stored keeps its shift from going negative. With 12 stored bits, high bit 11 or
    // 15 passes and 10 is refused.
    if (info.bitsStored == 0 || info.bitsStored > info.bitsAllocated || info.highBit >= info.bitsAllocated ||
        info.highBit + 1 < info.bitsStored)
        return LDicomDS::DS_ERROR_FORMAT;
    // Below this cap a frame size also fits the 32-bit lengths that are handed to the library.
    if (info.FrameSize() > kMaxFrameBytes)
        return LDicomDS::DS_ERROR_LIMIT;
    return LDicomDS::DS_SUCCESS;
}

// Frames a native pixel data element really holds, at most the declared count.
uint32_t NativeFrames(DcmPixelData* pd, const ImageInfo& info) {
    // The length is in bytes, and the division drops an incomplete last frame. The declared count
    // is still needed as a limit: a 1 x 1 image of 8 bits is padded to 2 bytes, which would
    // otherwise count as two frames.
    const uint64_t size = info.FrameSize();
    if (size == 0)
        return 0;
    return uint32_t(std::min<uint64_t>(pd->getLength() / size, uint64_t(info.frames)));
}

// Replaces a value in place so that handles to the element stay valid.
void PutUS(LDicomDS::Impl& d, const DcmTagKey& tag, Uint16 value) {
    // An existing US element gets the new value in place. One with another VR is replaced by the
    // insert below, which deletes the old object, so Forget has to be called while e still points
    // to it.
    DcmElement* e = nullptr;
    if (d.Body()->findAndGetElement(tag, e).good() && e && e->ident() == EVR_US) {
        e->putUint16Array(&value, 1);
        return;
    }
    if (e)
        d.Forget(e);
    d.Body()->putAndInsertUint16(tag, value);
}

// Works as PutUS does, but the VR to match is the one the dictionary gives for the tag.
void PutText(LDicomDS::Impl& d, const DcmTagKey& tag, const std::string& value) {
    DcmElement* e = nullptr;
    if (d.Body()->findAndGetElement(tag, e).good() && e && e->ident() == DcmTag(tag).getEVR()) {
        e->putString(value.c_str());
        return;
    }
    if (e)
        d.Forget(e);
    d.Body()->putAndInsertString(tag, value.c_str());
}

// A single-frame object without Number of Frames does not gain one, while an existing element is
// kept in step: going from 2 frames to 1 writes "1".
void PutFrameCount(LDicomDS::Impl& d, uint32_t frames) {
    if (frames > 1 || d.Body()->tagExists(DCM_NumberOfFrames))
        PutText(d, DCM_NumberOfFrames, std::to_string(frames));
}

int Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Decoded frame bytes to the bitmap's form.
void ToBitmap(const unsigned char* raw, const ImageInfo& info, bool ybr, int bpp, int order, LBitmapBase& out) {
    // For 16-bit gray, raw and dst can be the same memory, because GetImage decodes straight into
    // the bitmap. The loops stay correct since pixel i is read before it is written and has the
    // same width on both sides. Rows are packed without padding.
    const size_t n = size_t(info.rows) * info.columns;
    unsigned char* dst = out.GetHandle();
    if (info.samples == 3) {
        // Step leads to the next pixel and plane to the next component of the same pixel. For a
        // frame of 2 pixels, pixel 1 is read from bytes 1, 3, 5 when planar and from 3, 4, 5 when
        // interleaved.
        const size_t plane = info.planar == 1 ? n : 1, step = info.planar == 1 ? 1 : 3;
        for (size_t i = 0; i < n; ++i) {
            int c0 = raw[i * step], c1 = raw[i * step + plane], c2 = raw[i * step + 2 * plane];
            if (ybr) {  // YCbCr full range to RGB (PS3.3 C.7.6.3.1.2)
                const double y = c0, cb = c1 - 128.0, cr = c2 - 128.0;
                // The sums leave the byte range, hence the clamp: y 200 with cr 100 gives 340 for
                // red, stored as 255. With both chroma samples at 128 the three results equal y.
                c0 = Clamp(int(y + 1.402 * cr + 0.5));
                c1 = Clamp(int(y - 0.344136 * cb - 0.714136 * cr + 0.5));
                c2 = Clamp(int(y + 1.772 * cb + 0.5));
            }
            if (order == LBitmapBase::ORDER_BGR)
                std::swap(c0, c2);
            dst[3 * i] = uint8_t(c0);
            dst[3 * i + 1] = uint8_t(c1);
            dst[3 * i + 2] = uint8_t(c2);
        }
        return;
    }
    // 16-bit frames come from the library in host byte order.
    const uint16_t* words = reinterpret_cast<const uint16_t*>(raw);
    // Moves the stored bits down to bit 0 and cuts off what lies around them. With 12 stored bits
    // and high bit 15, shift is 4, mask 0xFFF and sign 0x800.
    const int shift = info.highBit + 1 - info.bitsStored;
    const uint32_t mask = (1u << info.bitsStored) - 1;
    const uint32_t sign = 1u << (info.bitsStored - 1);
    const bool isSigned = info.pixelRepresentation == 1;
    if (bpp == 16 && info.bitsAllocated == 16 && !isSigned) {
        // The common radiograph: one tight loop the compiler can vectorise.
        auto* out16 = reinterpret_cast<uint16_t*>(dst);
        // When the stored bits fill the word and the frame was decoded in place, neither branch
        // runs: the pixels are already right, and memcpy must not be given the same memory twice.
        if (shift == 0 && mask == 0xFFFF && out16 != words)
            std::memcpy(out16, words, n * 2);
        else if (shift != 0 || mask != 0xFFFF)
            for (size_t i = 0; i < n; ++i)
                out16[i] = uint16_t((words[i] >> shift) & mask);
        return;
    }
    // Values of more than 8 bits lose their low bits: with 12 stored bits down is 4, so 0xABC
    // becomes 0xAB. Narrower values are not scaled up, so a 6-bit 63 stays 63.
    const int down = info.bitsStored > 8 ? info.bitsStored - 8 : 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t v = info.bitsAllocated == 16 ? words[i] : raw[i];
        v = (v >> shift) & mask;
        // For example a 12-bit 0xFFE has its sign bit set and becomes 0xFFFE, which is -2 as a
        // 16-bit value.
        if (isSigned && (v & sign))
            v |= ~mask;  // sign-extend into the 16-bit two's complement
        if (bpp == 16) {
            reinterpret_cast<uint16_t*>(dst)[i] = uint16_t(v);
        } else {
            const uint8_t g = uint8_t(((v & mask) >> down) & 0xFF);
            if (bpp == 8)
                dst[i] = g;
            else
                dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = g;
        }
    }
}

// Stores total bytes of little-endian frames (bytes holds one spare byte) as native
// pixel data: OW for 16 bits allocated, OB padded to even length for 8.
OFCondition PutNativeFrames(DcmPixelData* pd, std::vector<unsigned char>& bytes, size_t total, Uint16 bitsAllocated) {
    OFCondition cond;
    if (bitsAllocated == 16) {
        // The words are put together from their bytes because the library takes them in host
        // order: bytes 0x34 0x12 become 0x1234 on any host.
        std::vector<Uint16> words(total / 2);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = Uint16(bytes[2 * i] | bytes[2 * i + 1] << 8);
        cond = pd->putUint16Array(words.data(), Uint32(words.size()));
        pd->setVR(EVR_OW);
    } else {
        // The spare byte becomes the padding when total is odd: 9 bytes of pixels are stored as
        // 10. Callers must supply total + 1 bytes even for an even total, since it is written
        // regardless.
        bytes[total] = 0;
        cond = pd->putUint8Array(bytes.data(), Uint32(total + (total & 1)));
        pd->setVR(EVR_OB);
    }
    return cond;
}

// The library's RLE decoder trusts the 64-byte segment header of each fragment; a
// fragment too short for it, or offsets past its end, are refused here first.
bool RleFramesSound(DcmPixelData* pd, const ImageInfo& info, E_TransferSyntax xfer) {
    // Other transfer syntaxes pass unexamined.
    if (xfer != EXS_RLELossless)
        return true;
    DcmPixelSequence* seq = nullptr;
    if (pd->getEncapsulatedRepresentation(xfer, nullptr, seq).bad() || !seq)
        return false;
    // Item 0 is the offset table, so fragments start at item 1. When their number equals the frame
    // count, each fragment starts with its own header and each is checked.
    const unsigned long items = seq->card();
    const bool onePerFrame = items - 1 == static_cast<unsigned long>(info.frames);
    // RLE keeps each byte of a sample in a segment of its own: 16-bit gray has 2 segments, 8-bit
    // RGB has 3.
    const uint32_t segments = uint32_t(info.samples) * (info.bitsAllocated / 8);
    for (unsigned long i = 1; i < items; ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* bytes = nullptr;
        if (seq->getItem(item, i).bad() || !item)
            return false;
        const Uint32 length = item->getLength();
        // The length is tested before word() reads the header, which is made of little-endian
        // 32-bit numbers: the segment count first, then the segment offsets.
        if (length < 64 || item->getUint8Array(bytes).bad() || !bytes)
            return false;
        auto word = [&](int k) {
            return uint32_t(bytes[4 * k]) | uint32_t(bytes[4 * k + 1]) << 8 | uint32_t(bytes[4 * k + 2]) << 16 |
                   uint32_t(bytes[4 * k + 3]) << 24;
        };
        // The count must match the image layout, and the first segment must begin right behind the
        // 64-byte header.
        if (word(0) != segments || word(1) != 64)
            return false;
        // Offsets must rise strictly and stay inside the fragment, so no segment has a negative or
        // zero length. In a fragment of 500 bytes, 64 and 300 pass, while 64 and 500 are refused.
        for (uint32_t k = 2; k <= segments; ++k)
            if (word(int(k)) <= word(int(k) - 1) || word(int(k)) >= length)
                return false;
        if (!onePerFrame)
            break;  // later fragments continue the first frame's segments
    }
    return true;
}

// Before it decodes a JPEG fragment the library walks its markers for the bit depth, and a TEM
// marker (FF01) met before the frame header stops that walk from moving: it would never return.
// The walk is repeated here and such a fragment refused.
bool JpegFragmentWalkEnds(const Uint8* d, Uint32 n) {
    Uint32 at = 0;
    while (at + 4 < n) {
        const unsigned marker = unsigned(d[at]) << 8 | d[at + 1];
        const Uint32 length = Uint32(d[at + 2]) << 8 | d[at + 3];
        if (marker == 0xFF01)
            return false;
        if (marker >= 0xFFC0 && marker <= 0xFFCF && marker != 0xFFC4 && marker != 0xFFC8 && marker != 0xFFCC)
            return true;  // a frame header: the walk returns its bit depth
        if (marker == 0xFFFF)
            at += 1;
        else if ((marker >= 0xFFD0 && marker <= 0xFFD9) || (d[at] == 0xFF && d[at + 1] > 2 && d[at + 1] <= 0xBF))
            at += 2;
        else if (marker >= 0xFFC4)
            at += length + 2;
        else
            return true;  // not a marker: the walk gives up
    }
    return true;
}

bool JpegFramesSound(DcmPixelData* pd, E_TransferSyntax xfer) {
    if (xfer < EXS_JPEGProcess1 || xfer > EXS_JPEGProcess14SV1)  // the JPEG processes, in the enumeration's order
        return true;
    DcmPixelSequence* seq = nullptr;
    if (pd->getEncapsulatedRepresentation(xfer, nullptr, seq).bad() || !seq)
        return false;
    for (unsigned long i = 1; i < seq->card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* bytes = nullptr;
        if (seq->getItem(item, i).bad() || !item)
            return false;
        if (item->getLength() > 0 && (item->getUint8Array(bytes).bad() || !bytes))
            return false;
        if (bytes && !JpegFragmentWalkEnds(bytes, item->getLength()))
            return false;
    }
    return true;
}

}  // namespace

// Makes the codecs available before a compressed frame is touched. If they are loaded already, no
// unloading is registered here and that stays with whoever loaded them.
void EnsureDecoders() {
    static std::once_flag once;
    if (LBase::CodecsLoaded() && LBase::J2KLoaded())
        return;
    // Concurrent callers wait here until the first has finished loading. A failed load is not
    // tried again and is not reported; it shows up later as a frame that cannot be decoded.
    std::call_once(once, [] {
        if (LBase::LoadLibraries(LBase::LIB_CODECS | LBase::LIB_J2K) == 0)
            std::atexit([] { LBase::UnloadLibraries(LBase::LIB_CODECS | LBase::LIB_J2K); });
    });
}

static DcmPixelData* PixelsOf(const LDicomDS::Impl& d, const DicomElement* element) {
    DcmElement* e = ElementOf(element);
    if (!e || e->ident() != EVR_PixelData || element->GetTag() != TAG_PIXEL_DATA)
        return nullptr;
    DcmElement* top = nullptr;
    if (d.Body()->findAndGetElement(DCM_PixelData, top, OFFalse).bad() || top != e)
        return nullptr;
    return static_cast<DcmPixelData*>(e);
}

uint32_t LDicomDS::GetImageCount(const DicomElement* pixelData) const {
    DcmPixelData* pd = PixelsOf(*m_pImpl, pixelData);
    ImageInfo info;
    if (!pd || Describe(m_pImpl->Body(), info) != DS_SUCCESS)
        return 0;
    if (PixelDataEncapsulated(pd))
        return uint32_t(info.frames);
    return NativeFrames(pd, info);
}

int LDicomDS::GetImage(const DicomElement* pixelData, LBitmapBase& bitmap, uint32_t index, int bitsPerPixel,
                       int colorOrder, unsigned) const {
    DcmPixelData* pd = PixelsOf(*m_pImpl, pixelData);
    if (!pd || (bitsPerPixel != 0 && bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24))
        return DS_ERROR_PARAMETER;
    DcmDataset* body = m_pImpl->Body();
    ImageInfo info;
    if (const int rc = Describe(body, info))
        return rc;
    if (index >= uint32_t(info.frames))
        return DS_ERROR_PARAMETER;
    const bool encapsulated = PixelDataEncapsulated(pd);
    const uint64_t frameSize = info.FrameSize();
    if (encapsulated) {
        EnsureDecoders();
        if (!RleFramesSound(pd, info, m_pImpl->xfer) || !JpegFramesSound(pd, m_pImpl->xfer))
            return DS_ERROR_DECODE;
    } else if (pd->getLength() < (uint64_t(index) + 1) * frameSize)
        return DS_ERROR_FORMAT;

    const bool gray = info.samples == 1;
    int bpp = bitsPerPixel;
    if (!gray)
        bpp = 24;
    else if (bpp == 0)
        bpp = 16;
    LBitmapBase out;
    if (out.Initialize(info.columns, info.rows, bpp) || out.Allocate())
        return DS_ERROR_MEMORY;
    // 16-bit gray frames decode straight into the bitmap and are fixed up in place.
    const bool direct = gray && bpp == 16 && info.bitsAllocated == 16;
    std::vector<unsigned char> raw;
    unsigned char* target = out.GetHandle();
    if (!direct) {
        try {
            raw.resize(size_t(frameSize) + 1);  // the library wants odd frames padded
        } catch (const std::bad_alloc&) {
            return DS_ERROR_MEMORY;
        }
        target = raw.data();
    }
    OFString colorModel;
    Uint32 start = 0;
    const OFCondition cond =
        pd->getUncompressedFrame(body, index, start, target, Uint32(direct ? frameSize : raw.size()), colorModel, nullptr);
    if (cond.bad()) {
        if (cond == EC_CannotChangeRepresentation)
            return DS_ERROR_UNSUPPORTED;
        return encapsulated ? DS_ERROR_DECODE : DS_ERROR_FORMAT;
    }
    const bool ybr = !gray && colorModel.substr(0, 8) == "YBR_FULL";
    ToBitmap(target, info, ybr, bpp, colorOrder, out);
    if (gray) {
        out.SetColorOrder(LBitmapBase::ORDER_GRAY);
        out.SetSignificantBits(bpp == 16 ? info.bitsStored : 8);
        out.SetSigned(info.pixelRepresentation == 1 && bpp == 16);
    } else {
        out.SetColorOrder(colorOrder == LBitmapBase::ORDER_BGR ? LBitmapBase::ORDER_BGR : LBitmapBase::ORDER_RGB);
        out.SetSignificantBits(8);
    }
    bitmap = std::move(out);
    return DS_SUCCESS;
}

int LDicomDS::InsertImage(DicomElement* pixelData, const LBitmapBase& bitmap, uint32_t index, int compression,
                          int photometric, int bitsPerPixel, int, unsigned) {
    Impl& d = *m_pImpl;
    DcmPixelData* pd = PixelsOf(d, pixelData);
    if (!pd || !bitmap.IsAllocated())
        return DS_ERROR_PARAMETER;
    const int bpp = bitmap.GetBitsPerPixel();
    if (compression != COMPRESSION_NONE || (bitsPerPixel != 0 && bitsPerPixel != bpp))
        return DS_ERROR_UNSUPPORTED;
    const bool gray = bpp != 24;
    std::string pi;
    if (gray && photometric == PHOTOMETRIC_MONOCHROME1)
        pi = "MONOCHROME1";
    else if (gray && photometric == PHOTOMETRIC_MONOCHROME2)
        pi = "MONOCHROME2";
    else if (!gray && photometric == PHOTOMETRIC_RGB)
        pi = "RGB";
    else
        return DS_ERROR_PARAMETER;
    if (PixelDataEncapsulated(pd))
        if (const int rc = MakeNative())
            return rc;

    ImageInfo now;
    now.rows = Uint16(bitmap.GetHeight());
    now.columns = Uint16(bitmap.GetWidth());
    now.samples = gray ? 1 : 3;
    now.bitsAllocated = gray ? Uint16(bpp) : 8;
    if (bitmap.GetHeight() > 0xFFFF || bitmap.GetWidth() > 0xFFFF || now.FrameSize() > kMaxFrameBytes)
        return DS_ERROR_LIMIT;
    ImageInfo old;
    uint32_t frames = 0;
    if (pd->getLength() > 0 && Describe(d.Body(), old) == DS_SUCCESS)
        frames = NativeFrames(pd, old);
    if (frames > 0 && (old.rows != now.rows || old.columns != now.columns || old.samples != now.samples ||
                       old.bitsAllocated != now.bitsAllocated))
        return DS_ERROR_PARAMETER;
    Uint16 stored = 0;
    if (frames > 0)
        stored = old.bitsStored;
    else if (bitmap.GetSignificantBits() > 0 && bitmap.GetSignificantBits() <= now.bitsAllocated)
        stored = Uint16(bitmap.GetSignificantBits());
    else if (d.Body()->findAndGetUint16(DCM_BitsStored, stored).bad() || stored == 0 || stored > now.bitsAllocated)
        stored = now.bitsAllocated;
    index = std::min(index, frames);

    const size_t frameSize = size_t(now.FrameSize());
    std::vector<unsigned char> all;
    try {
        all.resize(frameSize * (frames + 1) + 1);
    } catch (const std::bad_alloc&) {
        return DS_ERROR_MEMORY;
    }
    if (frames > 0 && pd->getPartialValue(all.data(), 0, Uint32(frameSize * frames), nullptr, EBO_LittleEndian).bad())
        return DS_ERROR_FORMAT;
    unsigned char* slot = all.data() + frameSize * index;
    std::memmove(slot + frameSize, slot, frameSize * (frames - index));
    const unsigned char* src = bitmap.GetHandle();
    if (gray && bpp == 16) {
        for (size_t i = 0; i < frameSize / 2; ++i) {  // stored little endian whatever the host
            const uint16_t v = reinterpret_cast<const uint16_t*>(src)[i];
            slot[2 * i] = uint8_t(v & 0xFF);
            slot[2 * i + 1] = uint8_t(v >> 8);
        }
    } else if (!gray && bitmap.GetColorOrder() == LBitmapBase::ORDER_BGR) {
        for (size_t i = 0; i < frameSize; i += 3) {
            slot[i] = src[i + 2];
            slot[i + 1] = src[i + 1];
            slot[i + 2] = src[i];
        }
    } else {
        std::memcpy(slot, src, frameSize);
    }
    if (PutNativeFrames(pd, all, frameSize * (frames + 1), now.bitsAllocated).bad())
        return DS_ERROR_ENCODE;

    PutUS(d, DCM_Rows, now.rows);
    PutUS(d, DCM_Columns, now.columns);
    PutUS(d, DCM_BitsAllocated, now.bitsAllocated);
    PutUS(d, DCM_BitsStored, stored);
    PutUS(d, DCM_HighBit, Uint16(stored - 1));
    PutUS(d, DCM_PixelRepresentation, gray && bitmap.IsSigned() ? 1 : 0);
    PutUS(d, DCM_SamplesPerPixel, now.samples);
    PutText(d, DCM_PhotometricInterpretation, pi);
    if (!gray)
        PutUS(d, DCM_PlanarConfiguration, 0);
    PutFrameCount(d, frames + 1);
    if (DcmXfer(d.xfer).isEncapsulated())
        d.SetXfer(EXS_LittleEndianExplicit);
    return DS_SUCCESS;
}

int LDicomDS::SetImage(DicomElement* pixelData, const LBitmapBase& bitmap, int compression, int photometric,
                       int bitsPerPixel, int quality, unsigned flags) {
    Impl& d = *m_pImpl;
    DcmPixelData* pd = PixelsOf(d, pixelData);
    if (!pd || !bitmap.IsAllocated())
        return DS_ERROR_PARAMETER;
    if (compression != COMPRESSION_NONE)
        return DS_ERROR_UNSUPPORTED;
    // Only a single-frame image may change its size; frames of one object share one.
    ImageInfo old;
    if (Describe(d.Body(), old) == DS_SUCCESS && old.frames > 1 &&
        (old.rows != bitmap.GetHeight() || old.columns != bitmap.GetWidth()))
        return DS_ERROR_PARAMETER;
    if (const int rc = DeleteImage(pixelData, 0, old.frames > 1 ? 1 : 0xFFFFFFFF))
        return rc;
    return InsertImage(pixelData, bitmap, 0, compression, photometric, bitsPerPixel, quality, flags);
}

int LDicomDS::DeleteImage(DicomElement* pixelData, uint32_t index, uint32_t count) {
    Impl& d = *m_pImpl;
    DcmPixelData* pd = PixelsOf(d, pixelData);
    if (!pd)
        return DS_ERROR_PARAMETER;
    ImageInfo info;
    const bool described = Describe(d.Body(), info) == DS_SUCCESS;
    const bool all = index == 0 && (count == 0xFFFFFFFF || !described || count >= uint32_t(info.frames));
    if (all) {
        // Every frame goes: compressed data need not be decoded first.
        pd->putUint16Array(nullptr, 0);
        pd->setVR(EVR_OW);
        if (d.Body()->tagExists(DCM_NumberOfFrames))
            PutText(d, DCM_NumberOfFrames, "0");
        if (DcmXfer(d.xfer).isEncapsulated())
            d.SetXfer(EXS_LittleEndianExplicit);
        return DS_SUCCESS;
    }
    if (!described)
        return DS_ERROR_FORMAT;
    if (PixelDataEncapsulated(pd))
        if (const int rc = MakeNative())
            return rc;
    const uint32_t frames = NativeFrames(pd, info);
    if (index >= frames || count == 0)
        return DS_ERROR_PARAMETER;
    const uint32_t n = std::min(count, frames - index);
    const size_t frameSize = size_t(info.FrameSize());
    std::vector<unsigned char> bytes(frameSize * frames + 1);
    if (pd->getPartialValue(bytes.data(), 0, Uint32(frameSize * frames), nullptr, EBO_LittleEndian).bad())
        return DS_ERROR_FORMAT;
    bytes.erase(bytes.begin() + frameSize * index, bytes.begin() + frameSize * (index + n));
    if (PutNativeFrames(pd, bytes, frameSize * (frames - n), info.bitsAllocated).bad())
        return DS_ERROR_ENCODE;
    PutFrameCount(d, frames - n);
    return DS_SUCCESS;
}

int LDicomDS::MakeNative() {
    Impl& d = *m_pImpl;
    DcmDataset* body = d.Body();
    DcmElement* e = nullptr;
    // A Pixel Data element sent with another VR (OF, OV, UN ...) is not a DcmPixelData object.
    if (body->findAndGetElement(DCM_PixelData, e, OFFalse).good() && e && e->ident() == EVR_PixelData &&
        PixelDataEncapsulated(static_cast<DcmPixelData*>(e))) {
        EnsureDecoders();
        auto* pd = static_cast<DcmPixelData*>(e);
        ImageInfo info;
        if (const int rc = Describe(body, info))
            return rc;
        if (!RleFramesSound(pd, info, d.xfer) || !JpegFramesSound(pd, d.xfer))
            return DS_ERROR_DECODE;
        if (body->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
            !body->canWriteXfer(EXS_LittleEndianExplicit, d.xfer) || PixelDataEncapsulated(pd))
            return DS_ERROR_DECODE;
        pd->removeAllButCurrentRepresentations();
    }
    if (DcmXfer(d.xfer).isEncapsulated())
        d.SetXfer(EXS_LittleEndianExplicit);
    return DS_SUCCESS;
}
