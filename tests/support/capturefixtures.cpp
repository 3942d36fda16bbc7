#include "tests/support/capturefixtures.h"

#include "tests/support/processrunner.h"
#include "tests/support/wirebytes.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

namespace capturefixtures {

ImageShape::ImageShape()
{
    nRows = 16;
    nColumns = 12;
    strPatientID = "AB123";
    strPatientName = "Doe^Jane";
    strStudyDate = "20261218";
    strStudyTime = "101500";
    strSeriesNumber = "5";
    strInstanceNumber = "12";
    strSOPInstanceUID = "1.2.826.0.1.3680043.2.1143.1";
    strStudyUID = "1.2.826.0.1.3680043.2.1143.10";
    strSeriesUID = "1.2.826.0.1.3680043.2.1143.11";
}

Bytes EncodeBody(DcmDataset& ds, E_TransferSyntax ts)
{
    Bytes out = DataSetBytes(ds, ts);
    if (out.empty())
        throw std::runtime_error("cannot represent the data set in that transfer syntax");
    return out;
}

void SaveFile(DcmDataset& ds, const std::string& path, E_TransferSyntax ts)
{
    DcmFileFormat file(&ds);
    if (file.saveFile(path.c_str(), ts).bad())
        throw std::runtime_error("cannot save " + path);
}

bool SaveJpeg2000File(DcmDataset& ds, const std::string& path, const TempDir& work)
{
    Uint16 rows = 0, columns = 0;
    const Uint16* pixels = nullptr;
    unsigned long count = 0;
    ds.findAndGetUint16(DCM_Rows, rows);
    ds.findAndGetUint16(DCM_Columns, columns);
    if (ds.findAndGetUint16Array(DCM_PixelData, pixels, &count).bad() || count != size_t(rows) * columns)
        return false;
    // 16-bit PGM (big-endian samples), 12 significant bits.
    const std::string pgm = work.str("frame.pgm"), j2k = work.str("frame.j2k");
    {
        std::ofstream out(pgm, std::ios::binary);
        out << "P5\n" << columns << " " << rows << "\n4095\n";
        for (unsigned long i = 0; i < count; ++i)
            out.put(char(pixels[i] >> 8)).put(char(pixels[i] & 0xFF));
    }
    if (RunProcess("opj_compress", {"-i", QString::fromStdString(pgm), "-o", QString::fromStdString(j2k)}) != 0)
        return false;
    const Bytes stream = ReadBytes(j2k);
    if (stream.empty())
        return false;

    DcmDataset copy(ds);
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag));  // empty basic offset table
    DcmOffsetList offsets;
    if (sequence->storeCompressedFrame(offsets, const_cast<Uint8*>(stream.data()), Uint32(stream.size()), 0).bad())
        return false;
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(EXS_JPEG2000LosslessOnly, nullptr, sequence);
    copy.insert(pixelData, true);
    DcmFileFormat file(&copy);
    return file.saveFile(path.c_str(), EXS_JPEG2000LosslessOnly).good();
}

TempDir::TempDir()
{
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        auto candidate = std::filesystem::temp_directory_path() / ("plavex-capture-" + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(m_path, ec);
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace capturefixtures
