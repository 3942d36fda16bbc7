#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>

// Fixtures of the capture tests: small images made with dcmdata, their data sets as they go on
// the wire, and files.
namespace capturefixtures {

using Bytes = std::vector<uint8_t>;

struct ImageShape {
    std::string patientID = "AB123";
    std::string modality = "CR";
    std::string instanceNumber = "12";
    std::string seriesNumber = "5";
    std::string studyDate = "20261218";
    std::string instanceUID = "1.2.826.0.1.3680043.2.1143.1";
    std::string classUID = UID_ComputedRadiographyImageStorage;
    int rows = 16;
    int columns = 12;
    int frames = 1;
    int bitsAllocated = 16;  // 16 (12 stored) or 8
    bool omitModality = false;
};

// A MONOCHROME2 image whose pixels are a function of their position and frame.
DcmDataset* MakeImage(const ImageShape& shape);
// The data set's bytes as they go on the wire in the transfer syntax.
Bytes EncodeBody(DcmDataset& ds, E_TransferSyntax ts);
// Writes a PS3.10 file of the data set in the transfer syntax.
void SaveFile(DcmDataset& ds, const std::string& path, E_TransferSyntax ts);

class TempDir;
// The single-frame 16-bit image as a JPEG 2000 (lossless) file: the frame encoded by
// opj_compress, encapsulated with dcmdata. False when the encoder fails.
bool SaveJpeg2000File(DcmDataset& ds, const std::string& path, const TempDir& work);

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }
    std::string str(const std::string& child = {}) const { return (m_path / child).string(); }

private:
    std::filesystem::path m_path;
};

void WriteText(const std::string& path, const std::string& text);
Bytes ReadBytes(const std::string& path);

}  // namespace capturefixtures
