/*
 * Builds CR test images on a fixed patient, study and series, and turns DICOM files into text that
 * can be compared. The dump relies on the dcmdump program and cuts its output down to the data
 * set.
 */
#include "rcvsupport.h"

#include "tests/support/processrunner.h"

#include <QStringList>

TestImage RcvCrImage(int nRows, int nColumns, int nSeed, int nBits)
{
    TestImage image;
    image.nRows = nRows;
    image.nColumns = nColumns;
    image.nBitsAllocated = nBits;
    image.nBitsStored = nBits;
    image.nSeed = unsigned(nSeed);
    image.strPatientID = "AB123";
    image.strPatientName = "Test^Spine";
    image.strStudyDate = "20261218";
    image.strSeriesNumber = "5";
    image.strInstanceNumber = std::to_string(nSeed + 1);
    return image;
}

QString RcvDumpDataSet(const QString& strPath)
{
    QString strOutput;
    // Without +L dcmdump shortens long values, and files that differ only late in their pixel data
    // would compare equal.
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
