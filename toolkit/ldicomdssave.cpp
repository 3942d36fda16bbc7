// Writing the data set: the whole file, or its head before the pixel value.
#include "toolkit/ldicomds.h"
#include "toolkit/lfilesync.h"

#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcwcache.h>

#include "toolkit/ldicomdsimpl.h"
#include "toolkit/ldicomfilesink.h"
#include "toolkit/ldicomscan.h"

namespace {

void CopyIfPresent(DcmItem* from, const DcmTagKey& fromTag, DcmItem* to, const DcmTagKey& toTag) {
    OFString value;
    if (from->findAndGetOFString(fromTag, value).bad() || value.empty())
        return;
    DcmElement* target = nullptr;
    if (to->findAndGetElement(toTag, target).good() && target)
        target->putString(value.c_str());  // in place: handles to it stay valid
    else
        to->putAndInsertString(toTag, value.c_str());
}

}  // namespace

int LDicomDS::Impl::ChooseSaveXfer(unsigned flags, E_TransferSyntax& xfer) {
    switch (flags) {
    case SAVE_IMPLICIT_LE: xfer = EXS_LittleEndianImplicit; break;
    case SAVE_EXPLICIT_LE:
        // Compressed pixel data is already explicit VR little endian in its own syntax:
        // kept so, a received image is never decoded, or lost, by being saved.
        xfer = DcmXfer(this->xfer).isEncapsulated() ? this->xfer : EXS_LittleEndianExplicit;
        break;
    case SAVE_EXPLICIT_BE: xfer = EXS_BigEndianExplicit; break;
    case SAVE_AS_LOADED: xfer = this->xfer; break;
    case SAVE_AS_IS: {
        OFString uid;
        xfer = this->xfer;
        if (Meta()->findAndGetOFString(DCM_TransferSyntaxUID, uid).good() && !uid.empty()) {
            xfer = XferOf(uid.c_str());
            if (xfer == EXS_Unknown)
                return DS_ERROR_UNSUPPORTED;
        }
        break;
    }
    default:
        return DS_ERROR_PARAMETER;
    }
    DcmDataset* body = Body();
    if (DcmXfer(xfer).isNotEncapsulated() && DcmXfer(this->xfer).isEncapsulated())
        EnsureDecoders();
    if (body->chooseRepresentation(xfer, nullptr).bad() || !body->canWriteXfer(xfer, this->xfer))
        return DS_ERROR_UNSUPPORTED;
    return DS_SUCCESS;
}

bool LDicomDS::CanSave(unsigned flags) {
    E_TransferSyntax xfer;
    return m_pImpl->ChooseSaveXfer(flags, xfer) == DS_SUCCESS;
}

int LDicomDS::Impl::PrepareSave(unsigned flags, E_TransferSyntax& xfer) {
    if (const int error = ChooseSaveXfer(flags, xfer))
        return error;
    // A value left in a file that can no longer be read would be written empty, as a success.
    if (!bValuesHeld && file->loadAllDataIntoMemory().bad())
        return DS_ERROR_FILE;
    DcmDataset* body = Body();
    DcmMetaInfo* meta = Meta();
    DcmElement* version = nullptr;
    if (meta->findAndGetElement(DCM_FileMetaInformationVersion, version).bad() || !version ||
        version->getLength() == 0) {
        const Uint8 v[2] = {0, 1};
        if (version)
            version->putUint8Array(v, 2);
        else
            meta->putAndInsertUint8Array(DCM_FileMetaInformationVersion, v, 2);
    }
    DcmElement* ts = nullptr;
    if (meta->findAndGetElement(DCM_TransferSyntaxUID, ts).good() && ts)
        ts->putString(DcmXfer(xfer).getXferID());
    else
        meta->putAndInsertString(DCM_TransferSyntaxUID, DcmXfer(xfer).getXferID());
    if (!meta->tagExists(DCM_ImplementationClassUID))
        meta->putAndInsertString(DCM_ImplementationClassUID, OFFIS_IMPLEMENTATION_CLASS_UID);
    if (!meta->tagExists(DCM_ImplementationVersionName))
        meta->putAndInsertString(DCM_ImplementationVersionName, OFFIS_DTK_IMPLEMENTATION_VERSION_NAME);
    CopyIfPresent(body, DCM_SOPClassUID, meta, DCM_MediaStorageSOPClassUID);
    CopyIfPresent(body, DCM_SOPInstanceUID, meta, DCM_MediaStorageSOPInstanceUID);
    // The handles to group 0002 elements that putAndInsert replaced are gone.
    for (auto it = handles.begin(); it != handles.end();) {
        const uint32_t tag = it->second->GetTag();  // the key may point to a freed element
        DcmElement* live = nullptr;
        if (TagGroup(tag) == 0x0002 &&
            (meta->findAndGetElement(DcmTagKey(TagGroup(tag), TagElement(tag)), live).bad() || live != it->first))
            it = handles.erase(it);
        else
            ++it;
    }
    // The meta information is ours to keep (a template's implementation UID stays).
    meta->computeGroupLengthAndPadding(EGL_withGL, EPD_noChange, EXS_LittleEndianExplicit, EET_ExplicitLength);
    return DS_SUCCESS;
}

namespace {
// The top-level pixel element as the file ends with it: its VR and length, and which element of
// the body it is (none when the body holds only what comes before it).
struct PixelTail {
    DcmElement* element = nullptr;
    char vr[2] = {'O', 'W'};
    uint32_t length = 0;
};

// A pixel value that the save writes from the bytes it was read from, after the rest of the file.
struct DirectPixels {
    PixelTail tail;
    LDicomDS::PixelSource source;
};

bool NativeLittleEndian(E_TransferSyntax xfer) {
    return xfer == EXS_LittleEndianImplicit || xfer == EXS_LittleEndianExplicit;
}

bool SetTailVR(DcmEVR vr, PixelTail& tail) {
    if (vr != EVR_OB && vr != EVR_OW)
        return false;
    tail.vr[1] = vr == EVR_OB ? 'B' : 'W';
    return true;
}

// Whether the library would write the held pixel value unchanged as the file's last bytes: the
// element as it was read, last, in the same byte order, with no group length that counts it.
bool FindDirectPixels(const LDicomDS::Impl& d, E_TransferSyntax xfer, DirectPixels& out) {
    const LDicomDS::Impl::HeldPixels& held = d.heldPixels;
    if (!held.element || !NativeLittleEndian(held.readXfer) || !NativeLittleEndian(xfer) || held.length % 2 != 0)
        return false;
    DcmDataset* body = d.Body();
    DcmElement* pixels = nullptr;
    if (body->findAndGetElement(DCM_PixelData, pixels, OFFalse).bad() || pixels != held.element ||
        pixels->ident() != EVR_PixelData || pixels->valueLoaded() || pixels->getLengthField() != held.length ||
        body->getElement(body->card() - 1) != pixels || body->tagExists(DcmTagKey(0x7FE0, 0x0000)))
        return false;
    // The VR the library writes for native pixel data is the element's own.
    if (!SetTailVR(pixels->getTag().getEVR(), out.tail))
        return false;
    out.source.bytes = held.bytes.lock();
    if (!out.source.bytes || held.offset > out.source.bytes->size() ||
        out.source.bytes->size() - held.offset < held.length)
        return false;
    out.source.offset = held.offset;
    out.source.length = held.length;
    out.tail.element = pixels;
    out.tail.length = held.length;
    return true;
}

// The reader's own steps from an element's tag to the element, to ask which VR it settles on.
class ElementMaker : public DcmItem {
public:
    using DcmItem::checkAndUpdateVR;
    using DcmItem::newDicomElement;
};

// The VR the library gives a top-level Pixel Data that it reads after this body's elements: as
// written in explicit VR, else its own choice from what the body holds. False if not OB or OW.
bool ChooseTailVR(DcmDataset& body, bool explicitVR, const char* written, PixelTail& tail) {
    DcmTag tag(DCM_PixelData);
    if (explicitVR) {
        if (!written || std::strlen(written) != 2)
            return false;
        tag.setVR(DcmVR(written));
    } else {
        ElementMaker().checkAndUpdateVR(body, tag);
    }
    // The element the reader makes may settle its VR once more.
    DcmElement* made = nullptr;
    OFBool readAsUN = OFFalse;
    if (ElementMaker::newDicomElement(made, tag, tail.length, nullptr, readAsUN).bad() || !made || readAsUN)
        return false;
    const std::unique_ptr<DcmElement> element(made);
    return element->ident() == EVR_PixelData && SetTailVR(element->getTag().getEVR(), tail);
}

// Collects what the library writes, for a head asked for in memory.
class StringSink : public DcmConsumer {
public:
    explicit StringSink(std::string& out) : m_out(out) {}
    OFBool good() const override { return OFTrue; }
    OFCondition status() const override { return EC_Normal; }
    OFBool isFlushed() const override { return OFTrue; }
    offile_off_t avail() const override { return std::numeric_limits<offile_off_t>::max(); }
    offile_off_t write(const void* buf, offile_off_t buflen) override {
        if (buflen > 0)
            m_out.append(static_cast<const char*>(buf), size_t(buflen));
        return buflen;
    }
    void flush() override {}

private:
    std::string& m_out;
};

// The file as DCMTK's saveFile writes it up to the pixel value: meta and body, without the tail's
// element, then that element's header. The one way a head is made, for a file or in memory.
bool WriteHead(DcmFileFormat& file, E_TransferSyntax xfer, const PixelTail& tail, DcmConsumer& out) {
    DcmDataset* body = file.getDataset();
    struct PutBack {
        DcmDataset* body;
        DcmElement* element;
        ~PutBack() {
            if (element)
                body->insert(element);
        }
    } putBack{body, nullptr};
    if (tail.element) {
        if (body->remove(tail.element) != tail.element)
            return false;
        putBack.element = tail.element;
    }
    DicomFileStream stream(out);
    DcmWriteCache cache;
    file.transferInit();
    const OFCondition cond =
        file.write(stream, xfer, EET_ExplicitLength, &cache, EGL_recalcGL, EPD_noChange, 0, 0, 0, EWM_dontUpdateMeta);
    file.transferEnd();
    if (cond.bad())
        return false;
    unsigned char header[12];
    const size_t n = LPutPixelDataHeader(header, DcmXfer(xfer).isExplicitVR(), tail.vr, tail.length);
    return out.write(header, offile_off_t(n)) == offile_off_t(n);
}

bool HeadInMemory(DcmFileFormat& file, E_TransferSyntax xfer, const PixelTail& tail, std::string& head) {
    head.clear();
    try {
        StringSink sink(head);
        if (WriteHead(file, xfer, tail, sink))
            return true;
    } catch (const std::bad_alloc&) {
    }
    head.clear();
    return false;
}

// The file as DCMTK's saveFile writes it, through a sink that writes each long piece whole. Direct
// pixels are left out of the library's write and follow it from where they are, not copied.
bool WriteFile(DcmFileFormat& file, const std::string& path, E_TransferSyntax xfer,
               const DirectPixels* direct = nullptr) {
#ifdef _WIN32
    (void)direct;
    return file.saveFile(path.c_str(), xfer, EET_ExplicitLength, EGL_recalcGL, EPD_noChange, 0, 0, EWM_dontUpdateMeta)
        .good();
#else
    DicomFileSink sink(path);
    if (!sink.good())
        return false;
    bool bWritten = false;
    if (direct) {
        bWritten = WriteHead(file, xfer, direct->tail, sink);
        if (bWritten)
            sink.write(direct->source.Value(), offile_off_t(direct->source.length));
    } else {
        DicomFileStream stream(sink);
        DcmWriteCache cache;
        file.transferInit();
        bWritten = file.write(stream, xfer, EET_ExplicitLength, &cache, EGL_recalcGL, EPD_noChange, 0, 0, 0,
                              EWM_dontUpdateMeta)
                       .good();
        file.transferEnd();
    }
    return sink.Close() && bWritten;
#endif
}
}  // namespace

bool LDicomDS::SaveHead(unsigned flags, std::string& head, PixelSource& pixels) {
    Impl& d = *m_pImpl;
    E_TransferSyntax xfer;
    DirectPixels direct;
    if (d.PrepareSave(flags, xfer) != DS_SUCCESS || !FindDirectPixels(d, xfer, direct) ||
        !HeadInMemory(*d.file, xfer, direct.tail, head))
        return false;
    pixels = direct.source;
    return true;
}

bool LDicomDS::SaveHeadBefore(unsigned flags, const char* vr, uint32_t length, std::string& head) {
    Impl& d = *m_pImpl;
    E_TransferSyntax xfer;
    if (!NativeLittleEndian(d.xfer) || length % 2 != 0 || d.PrepareSave(flags, xfer) != DS_SUCCESS ||
        !NativeLittleEndian(xfer))
        return false;
    // The pixel element must come last, with no group length of its own to count it.
    DcmDataset* body = d.Body();
    if (body->card() > 0) {
        const DcmTagKey last = body->getElement(body->card() - 1)->getTag();
        if (!(last < DCM_PixelData) || body->tagExists(DcmTagKey(0x7FE0, 0x0000)))
            return false;
    }
    PixelTail tail;
    tail.length = length;
    return ChooseTailVR(*body, DcmXfer(d.xfer).isExplicitVR(), vr, tail) && HeadInMemory(*d.file, xfer, tail, head);
}

int LDicomDS::SaveDS(const std::string& path, unsigned flags) {
    if (path.empty())
        return DS_ERROR_FILE;
    Impl& d = *m_pImpl;
    E_TransferSyntax xfer;
    if (const int error = d.PrepareSave(flags, xfer))
        return error;
    // Written beside the target and renamed over it: an existing file is never left half-written.
    const std::string temp = path + ".part";
    DirectPixels direct;
    const bool bDirect = FindDirectPixels(d, xfer, direct);
    const bool bWritten = WriteFile(*d.file, temp, xfer, bDirect ? &direct : nullptr);
    std::error_code ec;
    // On disk before it takes its name, and the name on disk before the caller says "saved".
    if (!bWritten || !SyncFile(temp)) {
        std::filesystem::remove(temp, ec);
        return DS_ERROR_FILE;
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return DS_ERROR_FILE;
    }
    return SyncParentFolder(path) ? DS_SUCCESS : DS_ERROR_FILE;
}
