#include "tests/support/dsfixture.h"

#include "tests/support/processrunner.h"

#include <QStringList>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

std::vector<uint16_t> DsFixturePixels(const DsFixture& s) {
    const size_t n = size_t(s.rows) * s.columns * s.samplesPerPixel;
    const uint32_t top = (1u << s.bitsStored) - 1;
    std::vector<uint16_t> values(n * size_t(s.frames));
    uint32_t lcg = s.seed * 2654435761u + 12345u;
    for (int f = 0; f < s.frames; ++f)
        for (int r = 0; r < s.rows; ++r)
            for (int c = 0; c < s.columns; ++c)
                for (int k = 0; k < s.samplesPerPixel; ++k) {
                    lcg = lcg * 1664525u + 1013904223u;
                    const double ramp = (double(r) / s.rows + double(c) / s.columns) / 2.0;
                    int v = int(ramp * top * 0.9) + int(top / 20) + int((lcg >> 24) % 7) - 3 + f * 5 + k * 11;
                    if (v < 0)
                        v = 0;
                    if (uint32_t(v) > top)
                        v = int(top);
                    values[size_t(f) * n + (size_t(r) * s.columns + c) * s.samplesPerPixel + k] = uint16_t(v);
                }
    return values;
}

bool DsWriteFixture(const std::string& path, const DsFixture& s) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    const std::string instance = s.sopInstanceUid.empty() ? DsNewUid() : s.sopInstanceUid;
    bool ok = ds->putAndInsertString(DCM_SOPClassUID, s.sopClassUid.c_str()).good() &&
              ds->putAndInsertString(DCM_SOPInstanceUID, instance.c_str()).good() &&
              ds->putAndInsertString(DCM_Modality, s.modality.c_str()).good() &&
              ds->putAndInsertString(DCM_PatientName, s.patientName.c_str()).good() &&
              ds->putAndInsertString(DCM_PatientID, s.patientId.c_str()).good() &&
              ds->putAndInsertString(DCM_StudyInstanceUID, DsNewUid().c_str()).good() &&
              ds->putAndInsertString(DCM_SeriesInstanceUID, DsNewUid().c_str()).good() &&
              ds->putAndInsertUint16(DCM_SamplesPerPixel, Uint16(s.samplesPerPixel)).good() &&
              ds->putAndInsertString(DCM_PhotometricInterpretation, s.photometric.c_str()).good() &&
              ds->putAndInsertUint16(DCM_Rows, Uint16(s.rows)).good() &&
              ds->putAndInsertUint16(DCM_Columns, Uint16(s.columns)).good() &&
              ds->putAndInsertUint16(DCM_BitsAllocated, Uint16(s.bitsAllocated)).good() &&
              ds->putAndInsertUint16(DCM_BitsStored, Uint16(s.bitsStored)).good() &&
              ds->putAndInsertUint16(DCM_HighBit, Uint16(s.bitsStored - 1)).good() &&
              ds->putAndInsertUint16(DCM_PixelRepresentation, Uint16(s.pixelRepresentation)).good();
    if (s.samplesPerPixel > 1)
        ok = ok && ds->putAndInsertUint16(DCM_PlanarConfiguration, 0).good();
    if (s.frames > 1)
        ok = ok && ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(s.frames).c_str()).good();
    if (s.windowCenter)
        ok = ok && ds->putAndInsertString(DCM_WindowCenter, std::to_string(*s.windowCenter).substr(0, 16).c_str()).good();
    if (s.windowWidth)
        ok = ok && ds->putAndInsertString(DCM_WindowWidth, std::to_string(*s.windowWidth).substr(0, 16).c_str()).good();
    const std::vector<uint16_t> values = DsFixturePixels(s);
    if (s.bitsAllocated == 16) {
        ok = ok && ds->putAndInsertUint16Array(DCM_PixelData, values.data(), unsigned(values.size())).good();
    } else {
        std::vector<Uint8> bytes(values.begin(), values.end());
        if (bytes.size() & 1)
            bytes.push_back(0);
        ok = ok && ds->putAndInsertUint8Array(DCM_PixelData, bytes.data(), unsigned(bytes.size())).good();
    }
    if (!ok)
        return false;
    const E_TransferSyntax xfer = DcmXfer(s.transferSyntax.c_str()).getXfer();
    if (xfer == EXS_Unknown || DcmXfer(xfer).isEncapsulated())
        return false;
    return file.saveFile(path.c_str(), xfer, EET_ExplicitLength, EGL_recalcGL, EPD_noChange, 0, 0,
                         s.withMeta ? EWM_fileformat : EWM_dataset)
        .good();
}

namespace {

bool RunTool(const QString& program, const QStringList& args)
{
    return RunProcess(program, args, nullptr, 120000) == 0;
}

} // namespace

bool DsCompress(const std::string& in, const std::string& out, const std::string& syntax) {
    const QString i = QString::fromStdString(in), o = QString::fromStdString(out);
    if (syntax == "jpeg-baseline")
        return RunTool("dcmcjpeg", {"+eb", i, o});
    if (syntax == "jpeg-extended")
        return RunTool("dcmcjpeg", {"+ee", i, o});
    if (syntax == "jpeg-lossless")
        return RunTool("dcmcjpeg", {"+e1", i, o});
    if (syntax == "jpeg-ls")
        return RunTool("dcmcjpls", {"+el", i, o});
    if (syntax == "jpeg-ls-near")
        return RunTool("dcmcjpls", {"+en", "+md", "2", i, o});
    if (syntax == "rle")
        return RunTool("dcmcrle", {i, o});
    if (syntax == "j2k")
        return RunTool("gdcmconv", {"--j2k", i, o});
    if (syntax == "j2k-lossy")
        return RunTool("gdcmconv", {"--j2k", "--lossy", "-q", "40", i, o});
    return false;
}

std::string DsNewUid() {
    char buf[100];
    return dcmGenerateUniqueIdentifier(buf, SITE_INSTANCE_UID_ROOT);
}
