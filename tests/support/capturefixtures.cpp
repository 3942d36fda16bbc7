#include "tests/support/capturefixtures.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

namespace capturefixtures {

DcmDataset* MakeImage(const ImageShape& shape)
{
    auto* ds = new DcmDataset;
    ds->putAndInsertString(DCM_SOPClassUID, shape.classUID.c_str());
    ds->putAndInsertString(DCM_SOPInstanceUID, shape.instanceUID.c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1143.10");
    ds->putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.1143.11");
    ds->putAndInsertString(DCM_PatientID, shape.patientID.c_str());
    ds->putAndInsertString(DCM_PatientName, "Doe^Jane");
    if (!shape.omitModality)
        ds->putAndInsertString(DCM_Modality, shape.modality.c_str());
    ds->putAndInsertString(DCM_StudyDate, shape.studyDate.c_str());
    ds->putAndInsertString(DCM_StudyTime, "101500");
    ds->putAndInsertString(DCM_SeriesNumber, shape.seriesNumber.c_str());
    ds->putAndInsertString(DCM_InstanceNumber, shape.instanceNumber.c_str());
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, uint16_t(shape.rows));
    ds->putAndInsertUint16(DCM_Columns, uint16_t(shape.columns));
    const bool eight = shape.bitsAllocated == 8;
    ds->putAndInsertUint16(DCM_BitsAllocated, eight ? 8 : 16);
    ds->putAndInsertUint16(DCM_BitsStored, eight ? 8 : 12);
    ds->putAndInsertUint16(DCM_HighBit, eight ? 7 : 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    if (shape.frames > 1)
        ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(shape.frames).c_str());
    const size_t count = size_t(shape.rows) * shape.columns * shape.frames;
    // Smooth with some texture, so that lossy codecs stay close and lossless ones have work.
    auto value = [&](size_t i) { return (i % shape.columns) * 7 + (i / shape.columns) * 3 + (i * 13) % 17; };
    if (eight) {
        std::vector<Uint8> pixels(count);
        for (size_t i = 0; i < count; ++i)
            pixels[i] = Uint8(value(i) % 256);
        ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(count));
    } else {
        std::vector<Uint16> pixels(count);
        for (size_t i = 0; i < count; ++i)
            pixels[i] = Uint16(value(i) % 4096);
        ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(count));
    }
    return ds;
}

Bytes EncodeBody(DcmDataset& ds, E_TransferSyntax ts)
{
    if (ds.chooseRepresentation(ts, nullptr).bad())
        throw std::runtime_error("cannot represent the data set in that transfer syntax");
    ds.transferInit();
    const Uint32 length = ds.calcElementLength(ts, EET_ExplicitLength);
    Bytes out(size_t(length) + 1024);
    DcmOutputBufferStream stream(out.data(), Uint32(out.size()));
    const OFCondition cond = ds.write(stream, ts, EET_ExplicitLength, nullptr);
    ds.transferEnd();
    if (cond.bad())
        throw std::runtime_error(cond.text());
    void* buffer = nullptr;
    offile_off_t written = 0;
    stream.flushBuffer(buffer, written);
    out.resize(size_t(written));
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
    if (std::system(("opj_compress -i " + pgm + " -o " + j2k + " >/dev/null 2>&1").c_str()) != 0)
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
