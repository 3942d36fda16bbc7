#include "toolkit/ldicomds.h"
#include "toolkit/lfilesync.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcistrmf.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcwcache.h>

#include "toolkit/ldicomdsimpl.h"
#include "toolkit/ldicomfilesink.h"
#include "toolkit/ldicomloadstream.h"
#include "toolkit/ldicomscan.h"

namespace {

E_TransferSyntax XferOf(const std::string& uid) {
    std::string clean = uid;
    while (!clean.empty() && (clean.back() == '\0' || clean.back() == ' '))
        clean.pop_back();
    if (clean.empty())
        return EXS_Unknown;
    return DcmXfer(clean.c_str()).getXfer();
}

// Parses body bytes in a known syntax into a new dataset after the structure check; with the
// owner of the bytes given, long values are left in them. pixels learns where the check found
// the top-level Pixel Data.
int ParseBody(const unsigned char* data, size_t length, E_TransferSyntax xfer, DcmDataset& into,
              const std::shared_ptr<const std::vector<unsigned char>>& owner = nullptr,
              LPixelPlace* pixels = nullptr) {
    const DcmXfer info(xfer);
    if (info.getStreamCompression() != ESC_none)
        return LDicomDS::DS_ERROR_UNSUPPORTED;
    switch (LScanDataSet(data, length, info.isExplicitVR(), info.isBigEndian(), LDicomDS::kMaxNestingDepth, false,
                         pixels)) {
    case LScanResult::TooDeep:
        return LDicomDS::DS_ERROR_LIMIT;
    case LScanResult::Malformed:
        return LDicomDS::DS_ERROR_FORMAT;
    case LScanResult::Ok:
        break;
    }
    auto read = [&](DcmInputBufferStream& stream) {
        into.transferInit();
        const OFCondition cond = into.read(stream, xfer, EGL_noChange, DCM_MaxReadLength);
        into.transferEnd();
        return cond.good() ? LDicomDS::DS_SUCCESS : LDicomDS::DS_ERROR_FORMAT;
    };
    if (owner) {
        LDicomLoadStream stream(owner);
        return read(stream);
    }
    DcmInputBufferStream stream;
    stream.setBuffer(data, offile_off_t(length));
    stream.setEos();
    const int result = read(stream);
    stream.releaseBuffer();
    return result;
}

// A file's bytes. Left uninitialised, and kept for the next load on the same thread when it is
// of a radiograph's size: fresh pages of tens of megabytes cost a fault and a clearing each,
// every time, before the file is even read.
class FileBuffer {
public:
    static constexpr size_t kKeepAtMost = size_t(64) << 20;
    unsigned char* Reserve(size_t size) {
        if (size > m_capacity || !m_bytes) {
            m_bytes.reset(); // the old one goes before the new one is taken
            m_capacity = 0;
            m_bytes.reset(new unsigned char[size]);
            m_capacity = size;
        }
        m_size = size;
        return m_bytes.get();
    }
    const unsigned char* data() const { return m_bytes.get(); }
    size_t size() const { return m_size; }
    // A buffer too large to keep goes with the load that needed it.
    void Done() {
        if (m_capacity > kKeepAtMost) {
            m_bytes.reset();
            m_capacity = 0;
        }
        m_size = 0;
    }

private:
    std::unique_ptr<unsigned char[]> m_bytes;
    size_t m_capacity = 0;
    size_t m_size = 0;
};

// Opens a file of a size the toolkit takes; a DS_ code.
int OpenFile(const std::string& path, std::ifstream& in, uint64_t& size) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return LDicomDS::DS_ERROR_FILE;
    size = std::filesystem::file_size(path, ec);
    if (ec)
        return LDicomDS::DS_ERROR_FILE;
    if (size > LDicomDS::kMaxDataSetBytes)
        return LDicomDS::DS_ERROR_LIMIT;
    in.open(path, std::ios::binary);
    return in ? LDicomDS::DS_SUCCESS : LDicomDS::DS_ERROR_FILE;
}

bool ReadWholeFile(const std::string& path, FileBuffer& bytes, int& error) {
    std::ifstream in;
    uint64_t size = 0;
    if ((error = OpenFile(path, in, size)) != LDicomDS::DS_SUCCESS)
        return false;
    unsigned char* p = nullptr;
    try {
        p = bytes.Reserve(size_t(size));
    } catch (const std::bad_alloc&) {
        error = LDicomDS::DS_ERROR_MEMORY;
        return false;
    }
    // Exactly the size asked for: a file that shrank meanwhile is refused, one that grew is cut.
    if (size > 0 && !in.read(reinterpret_cast<char*>(p), std::streamsize(size))) {
        error = LDicomDS::DS_ERROR_FILE;
        return false;
    }
    return true;
}

// A body without meta information must start like one: a low even group, either order.
bool PlausibleBareBody(const unsigned char* d, size_t n, bool& explicitVR, bool& bigEndian) {
    if (n < 8)
        return false;
    const uint16_t le = uint16_t(d[0] | d[1] << 8), be = uint16_t(d[0] << 8 | d[1]);
    auto low = [](uint16_t g) { return g <= 0x0008 && (g & 1) == 0; };
    if (low(le))
        bigEndian = false;
    else if (low(be))
        bigEndian = true;
    else
        return false;
    explicitVR = d[4] >= 'A' && d[4] <= 'Z' && d[5] >= 'A' && d[5] <= 'Z';
    return true;
}

// The syntax of the body that follows the layout's meta information, or a DS_ code. A deflated body
// cannot be checked before it is inflated: refused, as from the network.
int BodySyntax(const LFileLayout& layout, const unsigned char* body, size_t bodyLength, E_TransferSyntax& xfer) {
    xfer = layout.hasMeta ? XferOf(layout.transferSyntax) : EXS_Unknown;
    if (xfer == EXS_Unknown) {
        if (layout.transferSyntax[0])
            return LDicomDS::DS_ERROR_UNSUPPORTED;
        // No meta information, or meta without (0002,0010): the body must show its syntax.
        bool explicitVR = false, bigEndian = false;
        if (!PlausibleBareBody(body, bodyLength, explicitVR, bigEndian))
            return LDicomDS::DS_ERROR_FORMAT;
        xfer = bigEndian ? EXS_BigEndianExplicit : explicitVR ? EXS_LittleEndianExplicit : EXS_LittleEndianImplicit;
    }
    return DcmXfer(xfer).getStreamCompression() != ESC_none ? LDicomDS::DS_ERROR_UNSUPPORTED
                                                             : LDicomDS::DS_SUCCESS;
}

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

// Parses length bytes of a file, already checked, from the stream into the dataset; values are
// left in the file when valuesInFile, else all read now. On failure the dataset is left as it was.
int ParseStream(DcmInputStream& stream, size_t length, const LFileLayout& layout, E_TransferSyntax xfer,
                bool valuesInFile, LDicomDS::Impl& into) {
    auto file = std::make_unique<KeptMetaFileFormat>();
    OFCondition cond;
    if (layout.hasMeta) {
        file->transferInit();
        cond = file->read(stream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
        file->transferEnd();
    } else {
        // No "DICM": only a body, read in the syntax it was scanned in. Left to guess, the library
        // takes leading group 0002 bytes for meta information in a syntax of its own choosing and
        // trusts lengths the scan never saw.
        DcmDataset* dataset = file->getDataset();
        dataset->transferInit();
        cond = dataset->read(stream, xfer, EGL_noChange, DCM_MaxReadLength);
        dataset->transferEnd();
    }
    if (cond.good() && !valuesInFile)
        cond = file->loadAllDataIntoMemory();  // the caller may move or delete the file next
    if (cond.bad())
        return LDicomDS::DS_ERROR_FORMAT;
    if (file->getDataset()->card() == 0 && (!layout.hasMeta || length > layout.bodyOffset))
        return LDicomDS::DS_ERROR_FORMAT;
    const E_TransferSyntax parsed = file->getDataset()->getOriginalXfer();
    if (parsed != EXS_Unknown)
        xfer = parsed;
    into.ForgetAll();
    into.file = std::move(file);
    into.bValuesHeld = false;
    into.xfer = xfer;
    return LDicomDS::DS_SUCCESS;
}

// The same from the first length bytes of a file, read once. Values above DCM_MaxReadLength are
// skipped and loaded afterwards (from valuesFile when it is given), so a length that the lenient
// scan let through but the file cannot hold fails as a premature end instead of being allocated.
int ParseFile(const unsigned char* bytes, size_t length, const LFileLayout& layout, E_TransferSyntax xfer,
              const char* valuesFile, LDicomDS::Impl& into) {
    LDicomLoadStream stream(bytes, length, valuesFile);
    return ParseStream(stream, length, layout, xfer, valuesFile != nullptr, into);
}

// The first part of a file, read in growing steps until the walk reaches its top-level Pixel Data:
// a radiograph's elements before its pixels take a few kilobytes.
struct FileHead {
    std::vector<unsigned char> bytes;
    uint64_t size = 0;  // of the whole file
    bool whole = false; // bytes hold all of it
    LFileLayout layout;
    E_TransferSyntax xfer = EXS_Unknown;
    LPixelPlace pixels;  // found: the walk reached it
};

// DS_SUCCESS once the walk found the Pixel Data or the whole file is read; DS_NOT_APPLICABLE when
// neither happened within readAtMost bytes; otherwise the error.
int ReadFileHead(const std::string& path, size_t readAtMost, FileHead& head) {
    std::ifstream in;
    if (const int error = OpenFile(path, in, head.size))
        return error;
    constexpr size_t kFirstRead = size_t(64) << 10;
    std::vector<unsigned char>& bytes = head.bytes;
    for (size_t want = std::min<size_t>(size_t(head.size), kFirstRead);;
         want = std::min<size_t>(size_t(head.size), want * 4)) {
        if (want > readAtMost)
            return LDicomDS::DS_NOT_APPLICABLE;
        const size_t had = bytes.size();
        try {
            bytes.resize(want);
        } catch (const std::bad_alloc&) {
            return LDicomDS::DS_ERROR_MEMORY;
        }
        if (want > had && !in.read(reinterpret_cast<char*>(bytes.data() + had), std::streamsize(want - had)))
            return LDicomDS::DS_ERROR_FILE;
        head.whole = want == size_t(head.size);
        if (!LScanFileLayout(bytes.data(), bytes.size(), head.layout)) {
            if (head.whole)
                return LDicomDS::DS_ERROR_FORMAT;
            continue;
        }
        const unsigned char* body = bytes.data() + head.layout.bodyOffset;
        const size_t bodyLength = bytes.size() - head.layout.bodyOffset;
        if (const int syntax = BodySyntax(head.layout, body, bodyLength, head.xfer)) {
            if (head.whole || syntax != LDicomDS::DS_ERROR_FORMAT)
                return syntax;
            continue;
        }
        const DcmXfer info(head.xfer);
        head.pixels = LPixelPlace();
        if (LScanToPixelData(body, bodyLength, info.isExplicitVR(), info.isBigEndian(), LDicomDS::kMaxNestingDepth,
                             head.pixels) == LScanResult::TooDeep)
            return LDicomDS::DS_ERROR_LIMIT;
        if (head.pixels.found || head.whole)
            return LDicomDS::DS_SUCCESS;
    }
}

// A file that ends with its top-level pixel value, of defined length: only the bytes before the
// value are read and checked (strictly), and the library leaves the value in the file. False: not
// such a file, as far as the first few megabytes tell; it is then read whole.
bool LoadBeforeTrailingPixels(const std::string& path, int& result, LDicomDS::Impl& into) {
    FileHead head;
    if (ReadFileHead(path, size_t(4) << 20, head) != LDicomDS::DS_SUCCESS || !head.pixels.found ||
        head.layout.bodyOffset + head.pixels.valueOffset + head.pixels.length != head.size ||
        head.pixels.length <= DCM_MaxReadLength)
        return false;
    DcmInputFileStream stream(path.c_str());
    if (stream.status().bad())
        return false;
    result = ParseStream(stream, size_t(head.size), head.layout, head.xfer, true, into);
    return true;
}

}  // namespace

DcmItem* LDicomDS::Impl::Holder(uint32_t tag) const {
    if (TagGroup(tag) == 0x0002)
        return Meta();
    return Body();
}

LDicomElement* LDicomDS::Impl::Handle(DcmElement* element) {
    if (!element)
        return nullptr;
    auto it = handles.find(element);
    if (it != handles.end())
        return it->second.get();
    const DcmTag& tag = element->getTag();
    LDicomElement* handle = LDicomElementAccess::Make(MakeTag(tag.getGroup(), tag.getElement()), element);
    handles.emplace(element, std::unique_ptr<LDicomElement>(handle));
    return handle;
}

void LDicomDS::Impl::SetXfer(E_TransferSyntax syntax) {
    xfer = syntax;
    DcmElement* ts = nullptr;
    if (Meta()->findAndGetElement(DCM_TransferSyntaxUID, ts).good() && ts)
        ts->putString(DcmXfer(syntax).getXferID());
}

DcmElement* LDicomElementAccess::Get(const LDicomElement* element) {
    return element ? static_cast<DcmElement*>(element->m_pObject) : nullptr;
}

LDicomElement* LDicomElementAccess::Make(uint32_t tag, DcmElement* element) {
    return new LDicomElement(tag, element);
}

LDicomDS::LDicomDS(const char*) : m_pImpl(std::make_unique<Impl>()) {}

LDicomDS::~LDicomDS() = default;

int LDicomDS::LoadDS(const std::string& path, unsigned) { return Load(path, false); }

int LDicomDS::LoadDSValuesOnUse(const std::string& path) { return Load(path, true); }

int LDicomDS::Load(const std::string& path, bool valuesOnUse) {
    int result = DS_SUCCESS;
    if (valuesOnUse && LoadBeforeTrailingPixels(path, result, *m_pImpl))
        return result;
    thread_local FileBuffer t_bytes;
    struct Release {
        FileBuffer& b;
        ~Release() { b.Done(); }
    } release{t_bytes};
    FileBuffer& bytes = t_bytes;
    int error = DS_SUCCESS;
    if (!ReadWholeFile(path, bytes, error))
        return error;
    LFileLayout layout;
    if (!LScanFileLayout(bytes.data(), bytes.size(), layout))
        return DS_ERROR_FORMAT;
    E_TransferSyntax xfer;
    const unsigned char* body = bytes.data() + layout.bodyOffset;
    const size_t bodyLength = bytes.size() - layout.bodyOffset;
    if (const int syntax = BodySyntax(layout, body, bodyLength, xfer))
        return syntax;
    // The structure is checked first, then the library parses the whole file.
    if (bodyLength > 0) {
        const DcmXfer info(xfer);
        const LScanResult scan =
            LScanDataSet(body, bodyLength, info.isExplicitVR(), info.isBigEndian(), kMaxNestingDepth, true);
        if (scan != LScanResult::Ok)
            return scan == LScanResult::TooDeep ? DS_ERROR_LIMIT : DS_ERROR_FORMAT;
    }
    return ParseFile(bytes.data(), bytes.size(), layout, xfer, valuesOnUse ? path.c_str() : nullptr, *m_pImpl);
}

int LDicomDS::LoadDSHeader(const std::string& path, bool* hasPixelData) {
    *hasPixelData = false;
    // More is read only as the walk needs it: a file is read whole only when it holds no Pixel
    // Data the walk can reach.
    FileHead head;
    if (const int error = ReadFileHead(path, SIZE_MAX, head))
        return error;
    if (head.pixels.found) {
        const int parsed = ParseFile(head.bytes.data(), head.layout.bodyOffset + head.pixels.headerOffset, head.layout,
                                     head.xfer, nullptr, *m_pImpl);
        *hasPixelData = parsed == DS_SUCCESS;
        return parsed;
    }
    // A structure the walk cannot follow to the end is left to the library, as LoadDS leaves it.
    const int parsed = ParseFile(head.bytes.data(), head.bytes.size(), head.layout, head.xfer, nullptr, *m_pImpl);
    *hasPixelData = parsed == DS_SUCCESS && FindFirstElement(nullptr, TAG_PIXEL_DATA) != nullptr;
    return parsed;
}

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
    LDicomFileStream stream(out);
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
    LDicomFileSink sink(path);
    if (!sink.good())
        return false;
    bool bWritten = false;
    if (direct) {
        bWritten = WriteHead(file, xfer, direct->tail, sink);
        if (bWritten)
            sink.write(direct->source.Value(), offile_off_t(direct->source.length));
    } else {
        LDicomFileStream stream(sink);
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

namespace {
std::atomic<uint64_t> g_nReadCount{0};
} // namespace

uint64_t LDicomDS::GetReadCount() { return g_nReadCount.load(); }

int LDicomDS::ReadDataSet(const unsigned char* data, size_t length, const std::string& transferSyntaxUID) {
    return ReadBody(data, length, transferSyntaxUID, nullptr);
}

int LDicomDS::ReadDataSet(std::shared_ptr<const std::vector<unsigned char>> bytes,
                          const std::string& transferSyntaxUID) {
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
    LPixelPlace pixels;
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
    if (DcmXfer(xfer).isNotEncapsulated() && DcmXfer(m_pImpl->xfer).isEncapsulated())
        EnsureDecoders();
    if (body->chooseRepresentation(xfer, nullptr).bad() || !body->canWriteXfer(xfer, m_pImpl->xfer))
        return DS_ERROR_UNSUPPORTED;
    if (body->loadAllDataIntoMemory().bad())  // else a value that can no longer be read goes empty
        return DS_ERROR_FILE;
    out.clear();
    std::vector<unsigned char> chunk(64 * 1024);
    DcmOutputBufferStream stream(chunk.data(), offile_off_t(chunk.size()));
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
        cond = body->write(stream, xfer, EET_ExplicitLength, nullptr, EGL_recalcGL, EPD_noChange);
        if (cond != EC_StreamNotifyClient)
            break;
        drain();
    }
    body->transferEnd();
    if (cond.bad()) {
        out.clear();
        return DS_ERROR_ENCODE;
    }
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

LDicomElement* LDicomDS::FindFirstElement(LDicomElement* parent, uint32_t tag, bool) {
    if (parent)
        return nullptr;
    DcmElement* element = nullptr;
    const DcmTagKey key(TagGroup(tag), TagElement(tag));
    if (m_pImpl->Holder(tag)->findAndGetElement(key, element, OFFalse).bad())
        return nullptr;
    return m_pImpl->Handle(element);
}

LDicomElement* LDicomDS::InsertElement(LDicomElement* neighbor, bool child, uint32_t tag, uint16_t vr,
                                       bool sequence, uint32_t) {
    if (neighbor && child)
        return nullptr;  // nested elements are not offered
    if (LDicomElement* existing = FindFirstElement(nullptr, tag))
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
    if (TagGroup(tag) == 0x0002 || TagGroup(tag) == 0xFFFE)
        return DS_ERROR_PARAMETER;
    auto sequence = std::make_unique<DcmSequenceOfItems>(DcmTag(TagGroup(tag), TagElement(tag)));
    for (const TextItem& values : items) {
        auto item = std::make_unique<DcmItem>();
        for (const auto& [itemTag, text] : values)
            if (item->putAndInsertString(DcmTag(TagGroup(itemTag), TagElement(itemTag)), text.c_str()).bad())
                return DS_ERROR_PARAMETER;
        if (sequence->append(item.get()).bad())
            return DS_ERROR_MEMORY;
        item.release();
    }
    if (LDicomElement* existing = FindFirstElement(nullptr, tag))
        DeleteElement(existing);
    if (m_pImpl->Body()->insert(sequence.get(), OFTrue).bad())
        return DS_ERROR_MEMORY;
    sequence.release();
    return DS_SUCCESS;
}

int LDicomDS::DeleteElement(LDicomElement* element) {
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
