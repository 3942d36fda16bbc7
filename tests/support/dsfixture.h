#pragma once

// Small synthetic DICOM image files for tests, written with dcmdata, and the DICOM
// tools that compress them. Plain functions; no state.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DsFixture {
    int rows = 16;
    int columns = 20;
    int bitsAllocated = 16;
    int bitsStored = 12;
    int samplesPerPixel = 1;
    int pixelRepresentation = 0;
    int frames = 1;
    std::string photometric = "MONOCHROME2";
    std::string patientId = "PX0001";
    std::string patientName = "Test^Patient";
    std::string modality = "CR";
    std::string sopClassUid = "1.2.840.10008.5.1.4.1.1.1";  // Computed Radiography Image Storage
    std::string sopInstanceUid;                              // empty: a fresh UID
    std::optional<double> windowCenter;
    std::optional<double> windowWidth;
    std::string transferSyntax = "1.2.840.10008.1.2.1";  // native syntaxes only
    bool withMeta = true;                                // false: bare dataset, no preamble
    unsigned seed = 1;                                   // varies the pixel pattern
};

// The pixel values the fixture holds, all frames, row by row: a ramp with a little
// deterministic noise, within Bits Stored. Samples interleaved for colour.
std::vector<uint16_t> DsFixturePixels(const DsFixture& sample);

// Writes the fixture; true on success.
bool DsWriteFixture(const std::string& path, const DsFixture& sample);

// Compressed copies made by the DICOM tools. syntax names one of: "jpeg-baseline",
// "jpeg-extended", "jpeg-lossless", "jpeg-ls", "jpeg-ls-near", "rle", "j2k", "j2k-lossy".
bool DsCompress(const std::string& in, const std::string& out, const std::string& syntax);

// A fresh UID under the DICOM library's example root, for fixtures only.
std::string DsNewUid();
