#include "toolkit/ldicomstorefile.h"

#include <filesystem>
#include <fstream>

#include "toolkit/ldicomscan.h"

namespace {

constexpr const char* kImplicitLE = "1.2.840.10008.1.2";
constexpr const char* kExplicitLE = "1.2.840.10008.1.2.1";
constexpr uint32_t kPixelDataGroupLength = 0x7FE00000;
// A buffer larger than a radiograph goes with the file that needed it.
constexpr size_t kKeepAtMost = size_t(64) << 20;

} // namespace

int DicomStoreFile::Load(const std::string& path)
{
    m_strPath = path;
    m_pixels = Tail();
    if (ReadBytes(path) && ParseAllButPixels())
        return LDicomDS::DS_SUCCESS;
    m_pixels = Tail();
    return m_ds.LoadDS(path);
}

bool DicomStoreFile::ReadBytes(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > LDicomDS::kMaxDataSetBytes)
        return false;
    // The last file's buffer serves again once nothing sends from it any more.
    if (!m_pBytes || m_pBytes.use_count() > 1 || m_pBytes->capacity() > kKeepAtMost)
        m_pBytes = std::make_shared<std::vector<uint8_t>>();
    std::vector<uint8_t>& bytes = *m_pBytes;
    bytes.resize(size_t(size));
    std::ifstream in(path, std::ios::binary);
    return in && in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)) &&
           in.gcount() == std::streamsize(size);
}

bool DicomStoreFile::ParseAllButPixels()
{
    const std::vector<uint8_t>& bytes = *m_pBytes;
    FileLayout layout;
    if (!LScanFileLayout(bytes.data(), bytes.size(), layout) || !layout.hasMeta)
        return false;
    const std::string strTransfer = layout.transferSyntax;
    const bool bExplicit = strTransfer == kExplicitLE;
    if (!bExplicit && strTransfer != kImplicitLE)
        return false;
    const uint8_t* pBody = bytes.data() + layout.bodyOffset;
    const size_t nBody = bytes.size() - layout.bodyOffset;
    PixelPlace pixels;
    if (LScanDataSet(pBody, nBody, bExplicit, false, LDicomDS::kMaxNestingDepth, false, &pixels) != ScanResult::Ok)
        return false;
    // Only bytes that nothing follows and that need no reading go as they are.
    if (!pixels.found || pixels.valueOffset + pixels.length != nBody || pixels.length % 2 != 0)
        return false;
    const std::string strVR(pixels.vr);
    if (bExplicit && strVR != "OW" && strVR != "OB")
        return false;
    m_ds.ResetDS();
    if (m_ds.ReadDataSet(pBody, pixels.headerOffset, strTransfer) != LDicomDS::DS_SUCCESS)
        return false;
    // A group length of the pixel data's group would be written without the pixels.
    if (m_ds.FindFirstElement(nullptr, kPixelDataGroupLength))
        return false;
    m_pixelVR[0] = bExplicit ? strVR[0] : 'O';
    m_pixelVR[1] = bExplicit ? strVR[1] : 'W';
    m_pixels = Tail{m_pBytes, layout.bodyOffset + pixels.valueOffset, pixels.length};
    return true;
}

int DicomStoreFile::Encode(const std::string& transferSyntaxUID, std::vector<uint8_t>& out, Tail& tail)
{
    tail = Tail();
    const bool bExplicit = transferSyntaxUID == kExplicitLE;
    if (KeepsPixelBytes() && !bExplicit && transferSyntaxUID != kImplicitLE) {
        m_pixels = Tail();
        if (const int r = m_ds.LoadDS(m_strPath))
            return r;
    }
    if (const int r = m_ds.WriteDataSet(out, transferSyntaxUID))
        return r;
    if (!KeepsPixelBytes())
        return LDicomDS::DS_SUCCESS;
    // The Pixel Data element's header in the context's syntax; its value is the file's.
    unsigned char header[12];
    const size_t nHeader = LPutPixelDataHeader(header, bExplicit, m_pixelVR, static_cast<uint32_t>(m_pixels.nLength));
    out.insert(out.end(), header, header + nHeader);
    tail = m_pixels;
    return LDicomDS::DS_SUCCESS;
}
