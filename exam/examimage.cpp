#include "exam/examimage.h"

#include <tuple>

#include "toolkit/ldicomds.h"
#include "toolkit/ldicomuid.h"
#include "exam/dsvalues.h"

namespace {

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool ExamKey::operator<(const ExamKey& o) const
{
    return std::tie(strPatientID, strStudyUID, strModality) <
           std::tie(o.strPatientID, o.strStudyUID, o.strModality);
}

ExamImageInfo ExamImageInfoOf(LDicomDS& ds, const std::string& path, bool hasPixelData)
{
    ExamImageInfo info;
    info.strPath = path;
    info.strFileName = FileNameOf(path);
    info.bReadable = true;
    info.strPatientID = ReadDsText(ds, TAG_PATIENT_ID);
    info.strPatientName = ReadDsText(ds, TAG_PATIENT_NAME);
    info.strStudyUID = ReadDsText(ds, TAG_STUDY_INSTANCE_UID);
    info.strStudyDate = ReadDsText(ds, TAG_STUDY_DATE);
    info.strModality = ReadDsText(ds, TAG_MODALITY);
    info.strSOPClassUID = ReadDsText(ds, TAG_SOP_CLASS_UID);
    info.strSOPInstanceUID = ReadDsText(ds, TAG_SOP_INSTANCE_UID);
    info.strImageType = ReadDsText(ds, TAG_IMAGE_TYPE);
    info.strDerivationDescription = ReadDsText(ds, TAG_DERIVATION_DESCRIPTION);
    info.bHasInstanceNumber = ReadDsInt(ds, TAG_INSTANCE_NUMBER, &info.nInstanceNumber);
    std::string date = ReadDsText(ds, TAG_ACQUISITION_DATE), time = ReadDsText(ds, TAG_ACQUISITION_TIME);
    if (time.empty()) {
        date = ReadDsText(ds, TAG_CONTENT_DATE);
        time = ReadDsText(ds, TAG_CONTENT_TIME);
    }
    if (!time.empty())
        info.strTime = date + " " + time;
    ReadDsInt(ds, TAG_ROWS, &info.nRows);
    ReadDsInt(ds, TAG_COLUMNS, &info.nColumns);
    ReadDsInt(ds, TAG_BITS_ALLOCATED, &info.nBitsAllocated);
    ReadDsInt(ds, TAG_SAMPLES_PER_PIXEL, &info.nSamplesPerPixel);
    info.strPhotometric = ReadDsText(ds, TAG_PHOTOMETRIC_INTERPRETATION);
    info.bPixelData = hasPixelData;
    return info;
}

ExamImageInfo ReadExamImageInfo(const std::string& path)
{
    LDicomDS ds;
    bool hasPixelData = false;
    if (ds.LoadDSHeader(path, &hasPixelData) != 0) {
        ExamImageInfo info;
        info.strPath = path;
        info.strFileName = FileNameOf(path);
        info.strError = "not a readable DICOM file";
        return info;
    }
    return ExamImageInfoOf(ds, path, hasPixelData);
}

ExamKey KeyOf(const ExamImageInfo& info) { return {info.strPatientID, info.strStudyUID, info.strModality}; }

std::string NotStitchableReason(const ExamImageInfo& info)
{
    if (!info.bReadable)
        return info.strError.empty() ? "not a readable DICOM file" : info.strError;
    if (!info.bPixelData || info.nRows <= 0 || info.nColumns <= 0)
        return "no image in the file";
    const bool grey = info.strPhotometric.empty() || info.strPhotometric == "MONOCHROME1" || info.strPhotometric == "MONOCHROME2";
    if (info.nBitsAllocated != 16 || info.nSamplesPerPixel != 1 || !grey)
        return "not a 16-bit grey image";
    return {};
}

bool IsStationImage(const ExamImageInfo& info)
{
    if (LDicomUID::IsOwn(info.strSOPInstanceUID))
        return true;
    return info.strImageType.rfind("DERIVED", 0) == 0 &&
           info.strDerivationDescription.rfind(kStitchDerivationPrefix, 0) == 0;
}
