#pragma once
// How well two plates agree at one placement: the correlation the alignment search maximises.
#include "view/align.h"

// Where the lower plate is compared, in its own coordinates: rows [nRow0, nRow1) every
// nRowStep, columns [nCol0, nCol1) every nColStep.
struct AlignRegion {
    int nRow0 = 0, nRow1 = 0, nRowStep = 1;
    int nCol0 = 0, nCol1 = 0, nColStep = 1;
};

// A reduced, high-passed copy of a plate (see alignlevels.h).
struct AlignFloatPlane {
    const float* pValues = nullptr;
    int nColumns = 0;
    int nRows = 0;
};

// The mean, over vertical strips of the region, of the zero-mean normalised cross-correlation of
// lower (r, c) with upper (r + dy, c + dx). Strips keep a bright ruler or a flat area from
// outweighing the rest; a strip without contrast on either side is left out. -1 when no strip is
// left. The region, shifted, must lie inside both planes.
double StripCorrelation(const AlignFloatPlane& upper, const AlignFloatPlane& lower, int dy, int dx,
                        const AlignRegion& region);

// The same over the horizontal differences of full-resolution pixels, which carry no offset and
// no slow shading; the region must leave one column free on the right of both plates.
double StripCorrelation(const AlignImage& upper, const AlignImage& lower, int dy, int dx,
                        const AlignRegion& region);
