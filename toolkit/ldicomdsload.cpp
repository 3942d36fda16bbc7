// Reading a file into the data set: whole, with the values left in the file, or its header only.
#include "toolkit/ldicomds.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcistrmf.h>

#include "toolkit/ldicomdsimpl.h"
#include "toolkit/ldicomloadstream.h"
#include "toolkit/ldicomscan.h"

namespace {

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
int BodySyntax(const FileLayout& layout, const unsigned char* body, size_t bodyLength, E_TransferSyntax& xfer) {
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

// Parses length bytes of a file, already checked, from the stream into the dataset; values are
// left in the file when valuesInFile, else all read now. On failure the dataset is left as it was.
int ParseStream(DcmInputStream& stream, size_t length, const FileLayout& layout, E_TransferSyntax xfer,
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
int ParseFile(const unsigned char* bytes, size_t length, const FileLayout& layout, E_TransferSyntax xfer,
              const char* valuesFile, LDicomDS::Impl& into) {
    DicomLoadStream stream(bytes, length, valuesFile);
    return ParseStream(stream, length, layout, xfer, valuesFile != nullptr, into);
}

// The first part of a file, read in growing steps until the walk reaches its top-level Pixel Data:
// a radiograph's elements before its pixels take a few kilobytes.
struct FileHead {
    std::vector<unsigned char> bytes;
    uint64_t size = 0;  // of the whole file
    bool whole = false; // bytes hold all of it
    FileLayout layout;
    E_TransferSyntax xfer = EXS_Unknown;
    PixelPlace pixels;  // found: the walk reached it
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
        head.pixels = PixelPlace();
        if (LScanToPixelData(body, bodyLength, info.isExplicitVR(), info.isBigEndian(), LDicomDS::kMaxNestingDepth,
                             head.pixels) == ScanResult::TooDeep)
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
    FileLayout layout;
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
        const ScanResult scan =
            LScanDataSet(body, bodyLength, info.isExplicitVR(), info.isBigEndian(), kMaxNestingDepth, true);
        if (scan != ScanResult::Ok)
            return scan == ScanResult::TooDeep ? DS_ERROR_LIMIT : DS_ERROR_FORMAT;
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
