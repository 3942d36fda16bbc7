#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Small synthetic received images for the workstation's tests, written with dcmdata.
struct WsImage {
    int nRows = 100;
    int nColumns = 80;
    int nBitsAllocated = 16;
    int nBitsStored = 12;
    // Empty text: the element is left out.
    std::string strWindowCenter = "2048";
    std::string strWindowWidth = "4096";
    std::string strPatientID = "12345";
    std::string strPhotometric = "MONOCHROME2";
    std::string strSOPInstanceUID;  // empty: a fresh one
    std::string strStudyUID = "1.2.826.0.1.3680043.2.1143.4242";
    int nInstanceNumber = 0;        // 0: left out
    std::string strImageType;       // empty: left out
    bool bRows = true, bColumns = true, bPixelData = true;
    // Value of pixel (row, column); default: a pattern that tells image, row and column apart.
    std::function<uint16_t(int row, int column)> pixel;
};

// The default pattern of image `seed`: distinct per seed, row and column, within 12 bits.
uint16_t WsPattern(int seed, int row, int column);

// Writes the image as a DICOM file in explicit VR little endian; returns its SOP Instance UID.
std::string WsWriteImage(const std::string& path, const WsImage& image);

// The image's pixels as written (row by row), for comparisons.
std::vector<uint16_t> WsPixels(const WsImage& image);

// Sets one text element of a file's data set (written back in place).
void WsSetText(const std::string& path, uint16_t group, uint16_t element, const std::string& value);
// Tags read back from a saved file (empty text when missing).
std::string WsReadText(const std::string& path, uint16_t group, uint16_t element);
// 16-bit pixel data of a saved file; empty when it has none.
std::vector<uint16_t> WsReadPixels(const std::string& path);

struct PhantomSet;

// A UID as modern devices make them: 2.25 and a random 128-bit number (PS3.5 B.2).
std::string WsUuidUid();

// Writes each plate of the phantom as an image of `base` (its size, pixels and SOP Instance UID
// replaced) into folder, named by a fresh UUID-derived SOP Instance UID, so that the names say
// nothing of the order. Bits Stored 16. Returns the paths top to bottom.
std::vector<std::string> WsWritePlates(const std::string& folder, const PhantomSet& set, const WsImage& base = {});
