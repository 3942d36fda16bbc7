#pragma once
// How well two plates agree at a placement: the correlation the alignment search maximises.
#include "imaging/align.h"

// Placements of the lower plate relative to the upper one, inclusive bounds.
struct AlignWindow {
    int nDyMin = 0, nDyMax = 0, nDxMin = 0, nDxMax = 0;
    int Width() const { return nDxMax - nDxMin + 1; }
    int Height() const { return nDyMax - nDyMin + 1; }
};

// A level of a plate (see alignlevels.h), or a band of its rows from nFirstRow on.
struct AlignFloatPlane {
    const float* pValues = nullptr;
    int nColumns = 0;
    int nRows = 0;
    int nFirstRow = 0;
    int nPlateRows = 0;  // the whole plate's rows at this level; nRows when 0
};

// The zero-mean normalised cross-correlation of the lower plate at (dy, dx) with the upper one,
// over the whole of their overlap but `border` columns at each plate's sides, every
// row when maxRows is 0, else about maxRows rows spread over it. -1 when the overlap is too
// small or has no contrast. Rows outside a band count as not there.
// With columnBegin/columnEnd, only the lower plate's columns in [columnBegin, columnEnd).
double OverlapCorrelation(const AlignFloatPlane& upper, const AlignFloatPlane& lower, int dy, int dx, int border,
                          int maxRows, int columnBegin = 0, int columnEnd = 1 << 30);
