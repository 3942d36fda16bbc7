// The data set in memory: its elements, and its bytes as a C-STORE carries them.
#include "toolkit/ldicomds.h"

#include <atomic>
#include <memory>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "toolkit/ldicomdsimpl.h"
#include "toolkit/ldicomloadstream.h"
#include "toolkit/ldicomscan.h"

namespace {

// Parses body bytes in a known syntax into a new dataset after the structure check; with the
// owner of the bytes given, long values are left in them. pixels learns where the check found
// the top-level Pixel Data.
int ParseBody(const unsigned char* data, size_t length, E_TransferSyntax xfer, DcmDataset& into,
              const std::shared_ptr<const std::vector<unsigned char>>& owner = nullptr,
              PixelPlace* pixels = nullptr) {
    const DcmXfer info(xfer);
    if (info.getStreamCompression() != ESC_none)
        return LDicomDS::DS_ERROR_UNSUPPORTED;
    switch (LScanDataSet(data, length, info.isExplicitVR(), info.isBigEndian(), LDicomDS::kMaxNestingDepth, false,
                         pixels)) {
    case ScanResult::TooDeep:
        return LDicomDS::DS_ERROR_LIMIT;
    case ScanResult::Malformed:
        return LDicomDS::DS_ERROR_FORMAT;
    case ScanResult::Ok:
        break;
    }
    auto read = [&](DcmInputBufferStream& stream) {
        into.transferInit();
        const OFCondition cond = into.read(stream, xfer, EGL_noChange, DCM_MaxReadLength);
        into.transferEnd();
        return cond.good() ? LDicomDS::DS_SUCCESS : LDicomDS::DS_ERROR_FORMAT;
    };
    if (owner) {
        DicomLoadStream stream(owner);
        return read(stream);
    }
    DcmInputBufferStream stream;
    stream.setBuffer(data, offile_off_t(length));
    stream.setEos();
    const int result = read(stream);
    stream.releaseBuffer();
    return result;
}

// The sequence `tag` of these items, their nested sequences made the same way; null with
// *status on failure.
std::unique_ptr<DcmSequenceOfItems> MakeTextSequence(uint32_t tag, const std::vector<LDicomDS::TextItem>& items,
                                                     int* status) {
    if (TagGroup(tag) == 0x0002 || TagGroup(tag) == 0xFFFE) {
        *status = LDicomDS::DS_ERROR_PARAMETER;
        return nullptr;
    }
    auto sequence = std::make_unique<DcmSequenceOfItems>(DcmTag(TagGroup(tag), TagElement(tag)));
    for (const LDicomDS::TextItem& values : items) {
        auto item = std::make_unique<DcmItem>();
        for (const auto& [itemTag, text] : values.values)
            if (item->putAndInsertString(DcmTag(TagGroup(itemTag), TagElement(itemTag)), text.c_str()).bad()) {
                *status = LDicomDS::DS_ERROR_PARAMETER;
                return nullptr;
            }
        for (const auto& [nestedTag, nestedItems] : values.sequences) {
            std::unique_ptr<DcmSequenceOfItems> nested = MakeTextSequence(nestedTag, nestedItems, status);
            if (!nested)
                return nullptr;
            if (item->insert(nested.get(), OFTrue).bad()) {
                *status = LDicomDS::DS_ERROR_MEMORY;
                return nullptr;
            }
            nested.release();
        }
        if (sequence->append(item.get()).bad()) {
            *status = LDicomDS::DS_ERROR_MEMORY;
            return nullptr;
        }
        item.release();
    }
    return sequence;
}

// The items of a sequence as text, nested sequences alike.
std::vector<LDicomDS::TextItem> ReadTextSequence(DcmSequenceOfItems& sequence) {
    std::vector<LDicomDS::TextItem> items;
    for (unsigned long i = 0; i < sequence.card(); ++i) {
        DcmItem* item = sequence.getItem(i);
        LDicomDS::TextItem out;
        for (unsigned long e = 0; item && e < item->card(); ++e) {
            DcmElement* element = item->getElement(e);
            const DcmTag& tag = element->getTag();
            const uint32_t number = MakeTag(tag.getGroup(), tag.getElement());
            if (element->ident() == EVR_SQ) {
                out.sequences.emplace_back(number, ReadTextSequence(*static_cast<DcmSequenceOfItems*>(element)));
            } else {
                OFString text;
                element->getOFStringArray(text);
                out.values.emplace_back(number, text.c_str());
            }
        }
        items.push_back(std::move(out));
    }
    return items;
}

}  // namespace

DcmItem* LDicomDS::Impl::Holder(uint32_t tag) const {
    // Group 0002 is the file meta information; every other group lives in the data set.
    if (TagGroup(tag) == 0x0002)
        return Meta();
    return Body();
}

DicomElement* LDicomDS::Impl::Handle(DcmElement* element) {
    if (!element)
        return nullptr;
    auto it = handles.find(element);
    if (it != handles.end())
        return it->second.get();
    const DcmTag& tag = element->getTag();
    DicomElement* handle = DicomElementAccess::Make(MakeTag(tag.getGroup(), tag.getElement()), element);
    handles.emplace(element, std::unique_ptr<DicomElement>(handle));
    return handle;
}

void LDicomDS::Impl::SetXfer(E_TransferSyntax syntax) {
    xfer = syntax;
    DcmElement* ts = nullptr;
    // Only an existing Transfer Syntax UID is rewritten; none is added when the meta information
    // lacks it.
    if (Meta()->findAndGetElement(DCM_TransferSyntaxUID, ts).good() && ts)
        ts->putString(DcmXfer(syntax).getXferID());
}

DcmElement* DicomElementAccess::Get(const DicomElement* element) {
    return element ? static_cast<DcmElement*>(element->m_pObject) : nullptr;
}

DicomElement* DicomElementAccess::Make(uint32_t tag, DcmElement* element) {
    return new DicomElement(tag, element);
}

LDicomDS::LDicomDS(const char*) : m_pImpl(std::make_unique<Impl>()) {}

LDicomDS::~LDicomDS() = default;
namespace {
std::atomic<uint64_t> g_nReadCount{0};
} // namespace

uint64_t LDicomDS::GetReadCount() { return g_nReadCount.load(); }

int LDicomDS::ReadDataSet(const unsigned char* data, size_t length, const std::string& transferSyntaxUID) {
    return ReadBody(data, length, transferSyntaxUID, nullptr);
}

int LDicomDS::ReadDataSet(std::shared_ptr<const std::vector<unsigned char>> bytes,
                          const std::string& transferSyntaxUID) {
    // Returns before ReadBody, so a null pointer does not raise the read count; calls that
    // ReadBody itself rejects do.
    if (!bytes)
        return DS_ERROR_PARAMETER;
    return ReadBody(bytes->data(), bytes->size(), transferSyntaxUID, bytes);
}

int LDicomDS::ReadBody(const unsigned char* data, size_t length, const std::string& transferSyntaxUID,
                       const std::shared_ptr<const std::vector<unsigned char>>& owner) {
    ++g_nReadCount;
    const E_TransferSyntax xfer = XferOf(transferSyntaxUID);
    if (xfer == EXS_Unknown)
        return DS_ERROR_UNSUPPORTED;
    if (length > kMaxDataSetBytes)
        return DS_ERROR_LIMIT;
    if (!data && length > 0)
        return DS_ERROR_PARAMETER;
    auto file = std::make_unique<KeptMetaFileFormat>();
    PixelPlace pixels;
    if (length > 0) {
        const int result = ParseBody(data, length, xfer, *file->getDataset(), owner, owner ? &pixels : nullptr);
        if (result != DS_SUCCESS)
            return result;
    }
    *file->getMetaInfo() = *m_pImpl->Meta();
    m_pImpl->ForgetAll();
    DcmElement* pixelData = nullptr;
    if (pixels.found && file->getDataset()->findAndGetElement(DCM_PixelData, pixelData, OFFalse).good())
        m_pImpl->heldPixels = {pixelData, owner, pixels.valueOffset, pixels.length, xfer};
    m_pImpl->file = std::move(file);
    m_pImpl->bValuesHeld = owner != nullptr;
    m_pImpl->SetXfer(xfer);
    return DS_SUCCESS;
}

int LDicomDS::WriteDataSet(std::vector<unsigned char>& out, const std::string& transferSyntaxUID) const {
    const E_TransferSyntax xfer = XferOf(transferSyntaxUID);
    if (xfer == EXS_Unknown || DcmXfer(xfer).getStreamCompression() != ESC_none)
        return DS_ERROR_UNSUPPORTED;
    DcmDataset* body = m_pImpl->Body();
    // Decoders are needed only when encapsulated pixels must be written in a native syntax.
    if (DcmXfer(xfer).isNotEncapsulated() && DcmXfer(m_pImpl->xfer).isEncapsulated())
        EnsureDecoders();
    // Although the method is const, this can change the held data set, because DCMTK stores the
    // converted representation in it.
    if (body->chooseRepresentation(xfer, nullptr).bad() || !body->canWriteXfer(xfer, m_pImpl->xfer))
        return DS_ERROR_UNSUPPORTED;
    if (body->loadAllDataIntoMemory().bad())  // else a value that can no longer be read goes empty
        return DS_ERROR_FILE;
    // The failures above leave the caller's buffer untouched; from here on its old content is
    // gone.
    out.clear();
    std::vector<unsigned char> chunk(64 * 1024);
    DcmOutputBufferStream stream(chunk.data(), offile_off_t(chunk.size()));
    // flushBuffer returns a pointer into chunk and frees that space for the next write, so the
    // bytes are copied out at once.
    auto drain = [&]() {
        void* p = nullptr;
        offile_off_t n = 0;
        stream.flushBuffer(p, n);
        if (n > 0)
            out.insert(out.end(), static_cast<unsigned char*>(p), static_cast<unsigned char*>(p) + n);
    };
    body->transferInit();
    OFCondition cond;
    // The stream hands back a full buffer as "notify client": drain it and go on.
    for (;;) {
        // Each call resumes where the last one stopped, using the state set up by transferInit. A
        // body of 150 KB thus passes through the 64 KB buffer in about three portions. Sequences
        // are written with explicit lengths and existing group lengths are recalculated, so the
        // bytes may differ from those that were read.
        cond = body->write(stream, xfer, EET_ExplicitLength, nullptr, EGL_recalcGL, EPD_noChange);
        if (cond != EC_StreamNotifyClient)
            break;
        drain();
    }
    body->transferEnd();
    if (cond.bad()) {
        // No partly encoded body is left for the caller to send.
        out.clear();
        return DS_ERROR_ENCODE;
    }
    // The last portion rarely fills the buffer, so the loop ends without having drained it.
    stream.flush();
    drain();
    return DS_SUCCESS;
}

void LDicomDS::ResetDS() {
    m_pImpl->ForgetAll();
    m_pImpl->file = std::make_unique<KeptMetaFileFormat>();
    m_pImpl->bValuesHeld = false;
    m_pImpl->xfer = EXS_LittleEndianExplicit;
}

std::string LDicomDS::GetTransferSyntax() const { return DcmXfer(m_pImpl->xfer).getXferID(); }

DicomElement* LDicomDS::FindFirstElement(DicomElement* parent, uint32_t tag, bool) {
    if (parent)
        return nullptr;
    DcmElement* element = nullptr;
    const DcmTagKey key(TagGroup(tag), TagElement(tag));
    if (m_pImpl->Holder(tag)->findAndGetElement(key, element, OFFalse).bad())
        return nullptr;
    return m_pImpl->Handle(element);
}

DicomElement* LDicomDS::InsertElement(DicomElement* neighbor, bool child, uint32_t tag, uint16_t vr,
                                       bool sequence, uint32_t) {
    if (neighbor && child)
        return nullptr;  // nested elements are not offered
    if (DicomElement* existing = FindFirstElement(nullptr, tag))
        return existing;
    DcmTag dtag(TagGroup(tag), TagElement(tag));
    if (sequence)
        vr = VR_SQ;
    if (vr != 0) {
        const DcmEVR evr = EVROf(vr);
        if (evr == EVR_UNKNOWN)
            return nullptr;
        dtag.setVR(DcmVR(evr));
    }
    if (TagGroup(tag) == 0xFFFE)
        return nullptr;
    DcmElement* element = nullptr;
    if (DcmItem::newDicomElement(element, dtag).bad() || !element)
        return nullptr;
    if (m_pImpl->Holder(tag)->insert(element, OFFalse).bad()) {
        delete element;
        return nullptr;
    }
    return m_pImpl->Handle(element);
}

int LDicomDS::SetTextSequence(uint32_t tag, const std::vector<TextItem>& items) {
    int status = DS_SUCCESS;
    std::unique_ptr<DcmSequenceOfItems> sequence = MakeTextSequence(tag, items, &status);
    if (!sequence)
        return status;
    if (DicomElement* existing = FindFirstElement(nullptr, tag))
        DeleteElement(existing);
    if (m_pImpl->Body()->insert(sequence.get(), OFTrue).bad())
        return DS_ERROR_MEMORY;
    sequence.release();
    return DS_SUCCESS;
}

std::vector<LDicomDS::TextItem> LDicomDS::GetTextSequence(uint32_t tag) const {
    DcmSequenceOfItems* sequence = nullptr;
    if (m_pImpl->Body()->findAndGetSequence(DcmTagKey(TagGroup(tag), TagElement(tag)), sequence).bad() || !sequence)
        return {};
    return ReadTextSequence(*sequence);
}

int LDicomDS::DeleteElement(DicomElement* element) {
    DcmElement* e = ElementOf(element);
    if (!e)
        return DS_ERROR_PARAMETER;
    DcmItem* holder = m_pImpl->Holder(element->GetTag());
    DcmElement* removed = holder->remove(static_cast<DcmObject*>(e));
    if (!removed)
        return DS_ERROR_PARAMETER;
    m_pImpl->Forget(e);
    delete removed;
    return DS_SUCCESS;
}
