#pragma once

// Synthetic DICOM images for tests and benchmarks, made with dcmdata: one description of what the
// image holds, in memory or written as a file, and compressed copies made by the DICOM tools.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DcmDataset;

struct TestImage {
    int nRows = 16;
    int nColumns = 20;
    int nFrames = 1;
    int nSamplesPerPixel = 1;  // more than one: interleaved (Planar Configuration 0)
    int nBitsAllocated = 16;
    int nBitsStored = 12;
    int nPixelRepresentation = 0;
    std::string strPhotometric = "MONOCHROME2";

    // An empty UID is made fresh; an empty text leaves its element out.
    std::string strSOPClassUID = "1.2.840.10008.5.1.4.1.1.1";  // Computed Radiography Image Storage
    std::string strSOPInstanceUID;
    bool bSOPInstanceUID = true;  // false: no SOP Instance UID at all
    std::string strStudyUID;
    std::string strSeriesUID;
    std::string strPatientID = "PX0001";
    std::string strPatientName = "Test^Patient";
    std::string strModality = "CR";
    std::string strStudyDate;
    std::string strStudyTime;
    std::string strSeriesNumber;
    std::string strInstanceNumber;
    std::string strImageType;
    std::string strWindowCenter;
    std::string strWindowWidth;
    bool bRows = true, bColumns = true, bPixelData = true;

    // The value of a pixel; unset: a ramp with a little deterministic noise within Bits Stored that
    // nSeed varies, smooth enough that lossy codecs stay close and lossless ones have work.
    std::function<uint16_t(int nRow, int nColumn)> pixel;
    unsigned nSeed = 1;

    std::string strTransferSyntax = "1.2.840.10008.1.2.1";  // native syntaxes only
    bool bWithMeta = true;                                  // false: a bare data set, no preamble
};

// The pixel values the image holds, all frames, row by row, samples interleaved.
std::vector<uint16_t> TestImagePixels(const TestImage& image);

// The image as a data set; null when an element cannot be put.
std::unique_ptr<DcmDataset> MakeTestDataSet(const TestImage& image);

// Writes the image as a file; its SOP Instance UID, or empty on failure (or when left out).
std::string WriteTestImage(const std::string& strPath, const TestImage& image);

// A compressed copy made by the DICOM tools. strSyntax names one of: "jpeg-baseline",
// "jpeg-extended", "jpeg-lossless", "jpeg-ls", "jpeg-ls-near", "rle", "j2k", "j2k-lossy".
bool CompressTestImage(const std::string& strIn, const std::string& strOut, const std::string& strSyntax);

// A fresh UID under the DICOM library's example root, for test images only.
std::string NewTestUID();
