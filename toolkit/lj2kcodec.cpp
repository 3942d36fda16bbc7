#include "toolkit/lj2kcodec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcvrpobw.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <openjpeg.h>

namespace {

// In-memory source for OpenJPEG; every read is clipped to what is left.
struct MemoryStream {
    const unsigned char* data;
    size_t length;
    size_t pos;
};

OPJ_SIZE_T ReadBytes(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    if (s->pos >= s->length)
        return OPJ_SIZE_T(-1);
    const size_t count = std::min<size_t>(n, s->length - s->pos);
    std::memcpy(buffer, s->data + s->pos, count);
    s->pos += count;
    return count;
}

OPJ_OFF_T SkipBytes(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    if (n < 0) {
        const size_t back = std::min<size_t>(size_t(-n), s->pos);
        s->pos -= back;
        return -OPJ_OFF_T(back);
    }
    const size_t fwd = std::min<size_t>(size_t(n), s->length - s->pos);
    s->pos += fwd;
    return OPJ_OFF_T(fwd);
}

OPJ_BOOL SeekBytes(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    if (n < 0 || size_t(n) > s->length)
        return OPJ_FALSE;
    s->pos = size_t(n);
    return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

struct CodecDeleter { void operator()(opj_codec_t* c) const { opj_destroy_codec(c); } };
struct StreamDeleter { void operator()(opj_stream_t* s) const { opj_stream_destroy(s); } };
struct ImageDeleter { void operator()(opj_image_t* i) const { opj_image_destroy(i); } };

class LJ2KCodecParameter : public DcmCodecParameter {
public:
    DcmCodecParameter* clone() const override { return new LJ2KCodecParameter; }
    const char* className() const override { return "LJ2KCodecParameter"; }
};

bool IsJ2K(E_TransferSyntax xfer) {
    return xfer == EXS_JPEG2000LosslessOnly || xfer == EXS_JPEG2000;
}

// The image description of the dataset that holds the pixel data.
struct Frame {
    Uint16 rows = 0, columns = 0, samples = 0, bitsAllocated = 0;
    Sint32 frames = 1;
    size_t Size() const { return size_t(rows) * columns * samples * (bitsAllocated / 8); }
};

OFCondition Describe(DcmItem* dataset, Frame& f) {
    if (!dataset)
        return EC_IllegalCall;
    if (dataset->findAndGetUint16(DCM_Rows, f.rows).bad() ||
        dataset->findAndGetUint16(DCM_Columns, f.columns).bad() ||
        dataset->findAndGetUint16(DCM_SamplesPerPixel, f.samples).bad() ||
        dataset->findAndGetUint16(DCM_BitsAllocated, f.bitsAllocated).bad())
        return EC_MissingAttribute;
    if (dataset->findAndGetSint32(DCM_NumberOfFrames, f.frames).bad() || f.frames < 1)
        f.frames = 1;
    if (f.rows == 0 || f.columns == 0 || (f.samples != 1 && f.samples != 3) ||
        (f.bitsAllocated != 8 && f.bitsAllocated != 16))
        return EC_InvalidValue;
    return EC_Normal;
}

// Gathers the fragments of one frame from fragment on: all of them for a single frame,
// one per frame when the counts agree, else those up to the one ending in EOC.
OFCondition CollectFrame(DcmPixelSequence* seq, Sint32 frames, Uint32& fragment, std::vector<unsigned char>& out) {
    out.clear();
    const unsigned long items = seq->card();
    if (fragment == 0 || fragment >= items)
        return EC_CorruptedData;
    const bool onePerFrame = items - 1 == static_cast<unsigned long>(frames);
    while (fragment < items) {
        DcmPixelItem* item = nullptr;
        if (seq->getItem(item, fragment).bad() || !item)
            return EC_CorruptedData;
        ++fragment;
        Uint8* bytes = nullptr;
        const Uint32 len = item->getLength();
        if (len > 0 && (item->getUint8Array(bytes).bad() || !bytes))
            return EC_CorruptedData;
        out.insert(out.end(), bytes, bytes + len);
        if (frames == 1)
            continue;
        if (onePerFrame)
            break;
        size_t end = out.size();
        while (end > 0 && out[end - 1] == 0)
            --end;  // fragments are padded to even length
        if (end >= 2 && out[end - 2] == 0xFF && out[end - 1] == 0xD9)
            break;
    }
    return out.empty() ? EC_CorruptedData : EC_Normal;
}

class LJ2KDecoder : public DcmCodec {
public:
    OFCondition decode(const DcmRepresentationParameter*, DcmPixelSequence* seq, DcmPolymorphOBOW& pixels,
                       const DcmCodecParameter*, const DcmStack& objStack, OFBool& removeOldRep) const override {
        removeOldRep = OFFalse;
        DcmStack stack(objStack);
        stack.pop();  // the pixel data element
        DcmObject* top = stack.top();
        DcmItem* dataset = top && (top->ident() == EVR_dataset || top->ident() == EVR_item)
                               ? static_cast<DcmItem*>(top) : nullptr;
        Frame f;
        OFCondition cond = Describe(dataset, f);
        if (cond.bad())
            return cond;
        const size_t frameSize = f.Size();
        const size_t total = frameSize * size_t(f.frames);
        if (total > 0xFFFFFFF0u)
            return EC_ElemLengthExceeds32BitField;
        Uint16* words = nullptr;
        cond = pixels.createUint16Array(Uint32((total + 1) / 2), words);
        if (cond.bad())
            return cond;
        if (total & 1)
            reinterpret_cast<unsigned char*>(words)[total] = 0;
        Uint32 fragment = 1;
        std::vector<unsigned char> stream;
        for (Sint32 i = 0; i < f.frames; ++i) {
            cond = CollectFrame(seq, f.frames, fragment, stream);
            if (cond.bad())
                return cond;
            if (!LJ2KDecodeFrame(stream.data(), stream.size(), f.rows, f.columns, f.samples, f.bitsAllocated,
                                 reinterpret_cast<unsigned char*>(words) + frameSize * size_t(i), frameSize))
                return EC_CorruptedData;
        }
        if (f.bitsAllocated == 8)
            pixels.setVR(EVR_OB);
        if (f.samples == 3) {
            dataset->putAndInsertUint16(DCM_PlanarConfiguration, 0);
            dataset->putAndInsertString(DCM_PhotometricInterpretation, ColorModel(dataset).c_str());
        }
        return EC_Normal;
    }

    OFCondition decodeFrame(const DcmRepresentationParameter*, DcmPixelSequence* seq, const DcmCodecParameter*,
                            DcmItem* dataset, Uint32 frameNo, Uint32& startFragment, void* buffer, Uint32 bufSize,
                            OFString& colorModel) const override {
        Frame f;
        OFCondition cond = Describe(dataset, f);
        if (cond.bad())
            return cond;
        if (frameNo >= Uint32(f.frames) || bufSize < f.Size())
            return EC_IllegalCall;
        if (startFragment == 0 && determineStartFragment(frameNo, f.frames, seq, startFragment).bad())
            return EC_CorruptedData;
        std::vector<unsigned char> stream;
        cond = CollectFrame(seq, f.frames, startFragment, stream);
        if (cond.bad())
            return cond;
        if (!LJ2KDecodeFrame(stream.data(), stream.size(), f.rows, f.columns, f.samples, f.bitsAllocated,
                             static_cast<unsigned char*>(buffer), bufSize))
            return EC_CorruptedData;
        colorModel = ColorModel(dataset);
        return EC_Normal;
    }

    OFCondition encode(const Uint16*, const Uint32, const DcmRepresentationParameter*, DcmPixelSequence*&,
                       const DcmCodecParameter*, DcmStack&, OFBool&) const override {
        return EC_IllegalCall;
    }
    OFCondition encode(const E_TransferSyntax, const DcmRepresentationParameter*, DcmPixelSequence*,
                       const DcmRepresentationParameter*, DcmPixelSequence*&, const DcmCodecParameter*, DcmStack&,
                       OFBool&) const override {
        return EC_IllegalCall;
    }

    OFBool canChangeCoding(const E_TransferSyntax oldRep, const E_TransferSyntax newRep) const override {
        return IsJ2K(oldRep) && DcmXfer(newRep).isNotEncapsulated();
    }

    OFCondition determineDecompressedColorModel(const DcmRepresentationParameter*, DcmPixelSequence*,
                                                const DcmCodecParameter*, DcmItem* dataset,
                                                OFString& colorModel) const override {
        if (!dataset)
            return EC_IllegalCall;
        colorModel = ColorModel(dataset);
        return EC_Normal;
    }

private:
    // The decoder undoes the component transform, so YBR_ICT / YBR_RCT come out as RGB.
    static OFString ColorModel(DcmItem* dataset) {
        OFString pi;
        dataset->findAndGetOFString(DCM_PhotometricInterpretation, pi);
        if (pi == "YBR_ICT" || pi == "YBR_RCT")
            return "RGB";
        return pi;
    }
};

std::mutex g_registration;
LJ2KDecoder* g_pDecoder = nullptr;
LJ2KCodecParameter* g_pParameter = nullptr;

}  // namespace

bool LJ2KDecodeFrame(const unsigned char* data, size_t length, unsigned rows, unsigned columns, unsigned samples,
                     unsigned bitsAllocated, unsigned char* out, size_t outSize) {
    const size_t bytes = bitsAllocated / 8;
    const size_t pixels = size_t(rows) * columns;
    if (!data || length < 12 || (bytes != 1 && bytes != 2) || outSize < pixels * samples * bytes)
        return false;
    static const unsigned char kJp2Signature[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' '};
    OPJ_CODEC_FORMAT format;
    if (data[0] == 0xFF && data[1] == 0x4F)
        format = OPJ_CODEC_J2K;
    else if (std::memcmp(data, kJp2Signature, sizeof kJp2Signature) == 0)
        format = OPJ_CODEC_JP2;
    else
        return false;

    std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_decompress(format));
    if (!codec)
        return false;
    opj_set_error_handler(codec.get(), Quiet, nullptr);
    opj_set_warning_handler(codec.get(), Quiet, nullptr);
    opj_set_info_handler(codec.get(), Quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(codec.get(), &params))
        return false;
    // A truncated code stream must fail rather than decode to a partly empty picture.
    opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);
    // Code blocks decode in parallel; a radiograph of 15 MB is otherwise the slowest load.
    const unsigned threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    if (opj_has_thread_support())
        opj_codec_set_threads(codec.get(), int(threads));

    MemoryStream source{data, length, 0};
    std::unique_ptr<opj_stream_t, StreamDeleter> stream(opj_stream_create(64 * 1024, OPJ_TRUE));
    if (!stream)
        return false;
    opj_stream_set_user_data(stream.get(), &source, nullptr);
    opj_stream_set_user_data_length(stream.get(), length);
    opj_stream_set_read_function(stream.get(), ReadBytes);
    opj_stream_set_skip_function(stream.get(), SkipBytes);
    opj_stream_set_seek_function(stream.get(), SeekBytes);

    opj_image_t* raw = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &raw))
        return false;
    std::unique_ptr<opj_image_t, ImageDeleter> image(raw);
    // Check the header against the dataset before decoding anything into our buffer.
    if (image->numcomps != samples || image->x1 - image->x0 != columns || image->y1 - image->y0 != rows)
        return false;
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return false;
    for (unsigned c = 0; c < samples; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        if (!comp.data || comp.w != columns || comp.h != rows || comp.dx != 1 || comp.dy != 1 ||
            comp.prec == 0 || comp.prec > bitsAllocated)
            return false;
    }
    for (unsigned c = 0; c < samples; ++c) {
        const OPJ_INT32* src = image->comps[c].data;
        if (bytes == 2) {
            auto* dst = reinterpret_cast<Uint16*>(out) + c;
            for (size_t i = 0; i < pixels; ++i)
                dst[i * samples] = Uint16(src[i]);
        } else {
            unsigned char* dst = out + c;
            for (size_t i = 0; i < pixels; ++i)
                dst[i * samples] = static_cast<unsigned char>(src[i]);
        }
    }
    return true;
}

void J2KDecoderRegistration::registerCodecs() {
    std::lock_guard<std::mutex> lock(g_registration);
    if (g_pDecoder)
        return;
    g_pDecoder = new LJ2KDecoder;
    g_pParameter = new LJ2KCodecParameter;
    if (DcmCodecList::registerCodec(g_pDecoder, nullptr, g_pParameter).bad()) {
        delete g_pDecoder;
        delete g_pParameter;
        g_pDecoder = nullptr;
        g_pParameter = nullptr;
    }
}

void J2KDecoderRegistration::cleanup() {
    std::lock_guard<std::mutex> lock(g_registration);
    if (!g_pDecoder)
        return;
    DcmCodecList::deregisterCodec(g_pDecoder);
    delete g_pDecoder;
    delete g_pParameter;
    g_pDecoder = nullptr;
    g_pParameter = nullptr;
}
