/*
 * Turns one TestImage description into pixel values, a data set, a native file and compressed
 * copies. WriteTestImage calls MakeTestDataSet, which takes its pixels from TestImagePixels;
 * CompressTestImage then works on a file already written. The pixels depend on nothing but the
 * description, so a test can compute them again and compare them with what a decoder returns.
 */
#include "tests/support/testimage.h"

#include "tests/support/processrunner.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

std::vector<uint16_t> TestImagePixels(const TestImage& s)
{
    // Values per frame, samples included: the default 16 x 20 image with one sample has 320.
    const size_t n = size_t(s.nRows) * s.nColumns * s.nSamplesPerPixel;
    // The largest value Bits Stored can hold, 4095 for 12 bits. The results are 16-bit, so Bits
    // Stored must not exceed 16.
    const uint32_t top = (1u << s.nBitsStored) - 1;
    std::vector<uint16_t> values(n * size_t(s.nFrames));
    // Unsigned arithmetic wraps by definition, so a seed gives the same noise on every platform.
    uint32_t lcg = s.nSeed * 2654435761u + 12345u;
    for (int f = 0; f < s.nFrames; ++f)
        for (int r = 0; r < s.nRows; ++r)
            for (int c = 0; c < s.nColumns; ++c)
                for (int k = 0; k < s.nSamplesPerPixel; ++k) {
                    // With 34 columns and 3 samples, row 1, column 2, sample 1 of frame 0 lands at
                    // (34 + 2) * 3 + 1 = 109.
                    uint16_t& value = values[size_t(f) * n + (size_t(r) * s.nColumns + c) * s.nSamplesPerPixel + k];
                    // A caller's function is used as it is: its value is not clamped, and it
                    // repeats in each frame and sample because it sees only row and column.
                    if (s.pixel) {
                        value = s.pixel(r, c);
                        continue;
                    }
                    lcg = lcg * 1664525u + 1013904223u;
                    const double ramp = (double(r) / s.nRows + double(c) / s.nColumns) / 2.0;
                    // The ramp takes up to 90 percent of the range above a floor of a twentieth,
                    // and the noise adds -3 to 3. At 12 bits the first pixel is 0 + 204 plus
                    // noise, so 201 to 207. The steps of 5 per frame and 11 per sample make a
                    // wrong frame or swapped channels show.
                    int v = int(ramp * top * 0.9) + int(top / 20) + int((lcg >> 24) % 7) - 3 + f * 5 + k * 11;
                    // Needed at low depths: with 5 bits the floor is 31 / 20 = 1, and the noise
                    // can take the first pixel to -2.
                    if (v < 0)
                        v = 0;
                    if (uint32_t(v) > top)
                        v = int(top);
                    value = uint16_t(v);
                }
    return values;
}

// The first failed insertion clears ok, later ones are then skipped, and the caller gets null
// instead of a partial data set.
std::unique_ptr<DcmDataset> MakeTestDataSet(const TestImage& s)
{
    auto ds = std::make_unique<DcmDataset>();
    bool ok = true;
    auto text = [&](const DcmTagKey& tag, const std::string& value) {
        if (!value.empty())
            ok = ok && ds->putAndInsertString(tag, value.c_str()).good();
    };
    auto number = [&](const DcmTagKey& tag, int value) { ok = ok && ds->putAndInsertUint16(tag, Uint16(value)).good(); };
    text(DCM_SOPClassUID, s.strSOPClassUID);
    if (s.bSOPInstanceUID)
        text(DCM_SOPInstanceUID, s.strSOPInstanceUID.empty() ? NewTestUID() : s.strSOPInstanceUID);
    text(DCM_StudyInstanceUID, s.strStudyUID.empty() ? NewTestUID() : s.strStudyUID);
    text(DCM_SeriesInstanceUID, s.strSeriesUID.empty() ? NewTestUID() : s.strSeriesUID);
    // The pairs hold references into s, so no text is copied; s outlives the array.
    const std::pair<DcmTagKey, const std::string&> texts[] = {
        {DCM_PatientID, s.strPatientID},         {DCM_PatientName, s.strPatientName},
        {DCM_Modality, s.strModality},           {DCM_StudyDate, s.strStudyDate},
        {DCM_StudyTime, s.strStudyTime},         {DCM_SeriesNumber, s.strSeriesNumber},
        {DCM_InstanceNumber, s.strInstanceNumber}, {DCM_ImageType, s.strImageType},
        {DCM_WindowCenter, s.strWindowCenter},   {DCM_WindowWidth, s.strWindowWidth},
        {DCM_PhotometricInterpretation, s.strPhotometric},
    };
    for (const auto& [tag, value] : texts)
        text(tag, value);
    number(DCM_SamplesPerPixel, s.nSamplesPerPixel);
    if (s.bRows)
        number(DCM_Rows, s.nRows);
    if (s.bColumns)
        number(DCM_Columns, s.nColumns);
    number(DCM_BitsAllocated, s.nBitsAllocated);
    number(DCM_BitsStored, s.nBitsStored);
    // Bits are stored from bit 0 up, so 12 stored bits end at bit 11.
    number(DCM_HighBit, s.nBitsStored - 1);
    number(DCM_PixelRepresentation, s.nPixelRepresentation);
    // Planar Configuration belongs only in images with more than one sample per pixel.
    if (s.nSamplesPerPixel > 1)
        number(DCM_PlanarConfiguration, 0);
    if (s.nFrames > 1)
        text(DCM_NumberOfFrames, std::to_string(s.nFrames));
    if (s.bPixelData) {
        const std::vector<uint16_t> values = TestImagePixels(s);
        if (s.nBitsAllocated == 16) {
            ok = ok && ds->putAndInsertUint16Array(DCM_PixelData, values.data(), static_cast<unsigned long>(values.size())).good();
        } else {
            // Each value is narrowed to one byte, so Bits Stored must be at most 8 here.
            std::vector<Uint8> bytes(values.begin(), values.end());
            // DICOM values have even length: a 37 x 53 image of 1961 bytes is stored as 1962.
            if (bytes.size() & 1)
                bytes.push_back(0);
            ok = ok && ds->putAndInsertUint8Array(DCM_PixelData, bytes.data(), static_cast<unsigned long>(bytes.size())).good();
        }
    }
    return ok ? std::move(ds) : nullptr;
}

std::string WriteTestImage(const std::string& strPath, const TestImage& image)
{
    const E_TransferSyntax xfer = DcmXfer(image.strTransferSyntax.c_str()).getXfer();
    // The pixels are native, so an encapsulated syntax cannot be written directly;
    // CompressTestImage makes those files.
    if (xfer == EXS_Unknown || DcmXfer(xfer).isEncapsulated())
        return {};
    const std::unique_ptr<DcmDataset> ds = MakeTestDataSet(image);
    if (!ds)
        return {};
    OFString uid;
    // Read back from the data set because the UID may have been generated there.
    ds->findAndGetOFString(DCM_SOPInstanceUID, uid);
    // The file object makes its own copy, so ds keeps ownership of the original.
    DcmFileFormat file(ds.get());
    if (file.saveFile(strPath.c_str(), xfer, EET_ExplicitLength, EGL_recalcGL, EPD_noChange, 0, 0,
                      image.bWithMeta ? EWM_fileformat : EWM_dataset)
            .bad())
        return {};
    return uid.c_str();
}

namespace {

bool RunTool(const QString& strProgram, const QStringList& arrArguments)
{
    return RunProcess(strProgram, arrArguments, nullptr, 120000) == 0;
}

}  // namespace

// Each name picks a tool and its encoder option; an unknown name returns false without running
// anything. The JPEG 2000 cases use gdcmconv because DCMTK has no free encoder for it.
bool CompressTestImage(const std::string& strIn, const std::string& strOut, const std::string& strSyntax)
{
    const QString i = QString::fromStdString(strIn), o = QString::fromStdString(strOut);
    if (strSyntax == "jpeg-baseline")
        return RunTool("dcmcjpeg", {"+eb", i, o});
    if (strSyntax == "jpeg-extended")
        return RunTool("dcmcjpeg", {"+ee", i, o});
    if (strSyntax == "jpeg-lossless")
        return RunTool("dcmcjpeg", {"+e1", i, o});
    if (strSyntax == "jpeg-ls")
        return RunTool("dcmcjpls", {"+el", i, o});
    // Near-lossless: +md 2 allows each sample to deviate by up to 2.
    if (strSyntax == "jpeg-ls-near")
        return RunTool("dcmcjpls", {"+en", "+md", "2", i, o});
    if (strSyntax == "rle")
        return RunTool("dcmcrle", {i, o});
    if (strSyntax == "j2k")
        return RunTool("gdcmconv", {"--j2k", i, o});
    if (strSyntax == "j2k-lossy")
        return RunTool("gdcmconv", {"--j2k", "--lossy", "-q", "40", i, o});
    return false;
}

std::string NewTestUID()
{
    // A UID needs at most 64 characters and a terminator; the return converts it to a string
    // before buf goes away.
    char buf[100];
    return dcmGenerateUniqueIdentifier(buf, SITE_INSTANCE_UID_ROOT);
}
