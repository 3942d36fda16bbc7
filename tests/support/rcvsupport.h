#pragma once

#include "tests/support/testimage.h"

#include <QString>

// Helpers of the receiving side's tests: the CR images devices send and their data sets as dcmdump
// sees them.

// A MONOCHROME2 CR image of nRows x nColumns as devices send one (Bits Stored nBits, 16 or 8;
// Patient ID AB123; fresh UIDs; Instance Number nSeed + 1), its pixels varied by nSeed.
TestImage RcvCrImage(int nRows, int nColumns, int nSeed, int nBits = 16);

// The data set of a DICOM file as dcmdump prints it, without the meta header and without the
// transfer syntax line, so files that differ only in their encoding compare equal.
QString RcvDumpDataSet(const QString& strPath);
