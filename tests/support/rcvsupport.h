#pragma once

#include <QString>
#include <string>

// Helpers of the receiving side's tests: small CR fixtures and their data sets as dcmdump sees them.

// Writes a MONOCHROME2 CR image of nRows x nColumns (nBits 16 or 8) with a pixel pattern that
// depends on nSeed, in explicit VR little endian. Returns the SOP instance UID it gave the image.
std::string RcvWriteCrImage(const std::string& strPath, int nRows, int nColumns, int nSeed,
                            const std::string& strPatientID = "AB123", int nBits = 16);

// The data set of a DICOM file as dcmdump prints it, without the meta header and without the
// transfer syntax line, so files that differ only in their encoding compare equal.
QString RcvDumpDataSet(const QString& strPath);
