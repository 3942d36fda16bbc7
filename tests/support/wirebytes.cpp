/*
 * Encodes a data set into memory with explicit lengths, so that tests can compare it byte by byte
 * with what was transferred. The file variant loads a file and goes through the same encoder.
 */
#include "tests/support/wirebytes.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmb.h>

std::vector<uint8_t> DataSetBytes(DcmDataset& ds, E_TransferSyntax ts)
{
    // This changes the caller's data set, not a copy.
    if (ds.chooseRepresentation(ts, nullptr).bad())
        return {};
    ds.transferInit();
    const Uint32 nLength = ds.calcElementLength(ts, EET_ExplicitLength);
    // The spare room lets one write call finish without flushing the stream halfway.
    std::vector<uint8_t> out(size_t(nLength) + 1024);
    DcmOutputBufferStream stream(out.data(), out.size());
    const OFCondition result = ds.write(stream, ts, EET_ExplicitLength, nullptr);
    ds.transferEnd();
    if (result.bad())
        return {};
    void* pBuffer = nullptr;
    offile_off_t nWritten = 0;
    stream.flushBuffer(pBuffer, nWritten);
    // Drops the unused tail, leaving only the bytes written.
    out.resize(size_t(nWritten));
    return out;
}

std::vector<uint8_t> FileDataSetBytes(const std::string& strPath)
{
    DcmFileFormat file;
    if (file.loadFile(strPath.c_str()).bad())
        return {};
    return DataSetBytes(*file.getDataset(), EXS_LittleEndianExplicit);
}
