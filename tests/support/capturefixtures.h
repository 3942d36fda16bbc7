#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>

#include "tests/support/testimage.h"

// Fixtures of the capture tests: their images, those images' data sets as they go on the wire,
// and files.
namespace capturefixtures {

using Bytes = std::vector<uint8_t>;

// An image as the capture tests send it: 16 x 12, 12 bits of 16, AB123's CR with fixed UIDs and
// Instance Number 12, filed by the naming rule as AB123_20261218/AB123_CR.dcm.
struct ImageShape : TestImage {
    ImageShape();
};

// The data set's bytes as they go on the wire in the transfer syntax; throws when it cannot be
// represented in it.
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
