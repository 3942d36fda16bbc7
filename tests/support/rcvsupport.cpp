#include "rcvsupport.h"

#include "tests/support/processrunner.h"

#include <QStringList>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcdatset.h>

#include <vector>

std::string RcvWriteCrImage(const std::string& strPath, int nRows, int nColumns, int nSeed,
                            const std::string& strPatientID, int nBits)
{
    char szUID[100];
    dcmGenerateUniqueIdentifier(szUID, SITE_INSTANCE_UID_ROOT);
    char szStudy[100];
    dcmGenerateUniqueIdentifier(szStudy, SITE_STUDY_UID_ROOT);
    char szSeries[100];
    dcmGenerateUniqueIdentifier(szSeries, SITE_SERIES_UID_ROOT);

    DcmFileFormat file;
    DcmDataset* pDataset = file.getDataset();
    pDataset->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
    pDataset->putAndInsertString(DCM_SOPInstanceUID, szUID);
    pDataset->putAndInsertString(DCM_StudyInstanceUID, szStudy);
    pDataset->putAndInsertString(DCM_SeriesInstanceUID, szSeries);
    pDataset->putAndInsertString(DCM_Modality, "CR");
    pDataset->putAndInsertString(DCM_PatientID, strPatientID.c_str());
    pDataset->putAndInsertString(DCM_PatientName, "Test^Spine");
    pDataset->putAndInsertString(DCM_StudyDate, "20261218");
    pDataset->putAndInsertString(DCM_SeriesNumber, "5");
    pDataset->putAndInsertString(DCM_InstanceNumber, std::to_string(nSeed + 1).c_str());
    pDataset->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    pDataset->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    pDataset->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(nRows));
    pDataset->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(nColumns));
    pDataset->putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(nBits));
    pDataset->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(nBits));
    pDataset->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(nBits - 1));
    pDataset->putAndInsertUint16(DCM_PixelRepresentation, 0);
    const size_t nPixels = static_cast<size_t>(nRows) * nColumns;
    std::vector<Uint16> arrPixels(nPixels);
    // A ramp with a seed-dependent offset, so that every image differs.
    for (int y = 0; y < nRows; ++y)
        for (int x = 0; x < nColumns; ++x)
            arrPixels[static_cast<size_t>(y) * nColumns + x] =
                static_cast<Uint16>((x * 37 + y * 101 + nSeed * 4099) & (nBits == 8 ? 0xFF : 0xFFFF));
    if (nBits == 8) {
        std::vector<Uint8> arrBytes(arrPixels.begin(), arrPixels.end());
        pDataset->putAndInsertUint8Array(DCM_PixelData, arrBytes.data(), static_cast<unsigned long>(nPixels));
    } else {
        pDataset->putAndInsertUint16Array(DCM_PixelData, arrPixels.data(), static_cast<unsigned long>(nPixels));
    }
    if (file.saveFile(strPath.c_str(), EXS_LittleEndianExplicit).bad())
        return {};
    return szUID;
}

QString RcvDumpDataSet(const QString& strPath)
{
    QString strOutput;
    if (RunProcess("dcmdump", {"-q", "+L", strPath}, &strOutput) != 0)
        return {};
    // The meta header and the encoding line are the receiver's choice; the data set is not.
    QStringList arrKept;
    bool bInDataSet = false;
    for (const QString& strLine : strOutput.split('\n')) {
        if (strLine.startsWith("# Dicom-Data-Set"))
            bInDataSet = true;
        else if (bInDataSet && !strLine.startsWith("# Used TransferSyntax"))
            arrKept << strLine;
    }
    return arrKept.join('\n');
}
