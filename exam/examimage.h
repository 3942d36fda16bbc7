#pragma once
// What the station reads of one received file to group it into its examination, order it and
// decide whether it can be stitched.
#include <string>

struct ExamImageInfo {
    std::string strPath;
    std::string strFileName;
    bool bReadable = false;
    std::string strError;  // why the file could not be read, in words

    std::string strPatientID;
    std::string strPatientName;
    std::string strStudyUID;
    std::string strStudyDate;  // as received, YYYYMMDD
    std::string strModality;
    std::string strSOPClassUID;
    std::string strSOPInstanceUID;
    std::string strImageType;  // all values, backslash-separated
    std::string strDerivationDescription;
    bool bHasInstanceNumber = false;
    int nInstanceNumber = 0;
    std::string strTime;  // acquisition date and time, else content date and time (sortable text)

    int nRows = 0;
    int nColumns = 0;
    int nBitsAllocated = 0;
    int nSamplesPerPixel = 1;
    std::string strPhotometric;
    bool bPixelData = false;
};

// Images belong to one examination when they share these.
struct ExamKey {
    std::string strPatientID;
    std::string strStudyUID;
    std::string strModality;
    bool operator==(const ExamKey& o) const
    {
        return strPatientID == o.strPatientID && strStudyUID == o.strStudyUID && strModality == o.strModality;
    }
    bool operator!=(const ExamKey& o) const { return !(*this == o); }
    bool operator<(const ExamKey& o) const;
};

class LDicomDS;

// Reads the file only up to its pixels: the inbox reads every file that arrives, on the event loop.
ExamImageInfo ReadExamImageInfo(const std::string& path);
// The same from a data set already loaded from path.
ExamImageInfo ExamImageInfoOf(LDicomDS& ds, const std::string& path, bool hasPixelData);
ExamKey KeyOf(const ExamImageInfo& info);

// Empty when the image can be stitched; otherwise why not, in plain words.
std::string NotStitchableReason(const ExamImageInfo& info);

// An image this station saved itself (its UID root, or marked derived by its stitch): never a
// received partial.
bool IsStationImage(const ExamImageInfo& info);

// Derivation Description of the station's stitched images begins with this.
constexpr const char* kStitchDerivationPrefix = "Stitched from ";
