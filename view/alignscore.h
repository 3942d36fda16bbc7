#pragma once
// How well two plates agree at a few placements: the correlation the alignment search maximises.
#include <vector>

#include "view/align.h"

// Placements of the lower plate relative to the upper one, inclusive bounds.
struct AlignWindow {
    int nDyMin = 0, nDyMax = 0, nDxMin = 0, nDxMax = 0;
    int Width() const { return nDxMax - nDxMin + 1; }
};

// Where the lower plate is compared, in its own coordinates: rows [nRow0, nRow1) every
// nRowStep, columns [nCol0, nCol1).
struct AlignRegion {
    int nRow0 = 0, nRow1 = 0, nRowStep = 1;
    int nCol0 = 0, nCol1 = 0;
};

// A reduced, high-passed copy of a plate (see alignlevels.h).
struct AlignFloatPlane {
    const float* pValues = nullptr;
    int nColumns = 0;
    int nRows = 0;
};

// For every placement of the window (dy major, then dx), the mean over vertical strips of the
// region of the zero-mean normalised cross-correlation of lower (r, c) with upper (r + dy,
// c + dx); every placement is compared on the same samples. Strips keep a bright ruler or a flat
// area from outweighing the rest; a strip without contrast on either side is left out, and a
// placement with no strip left scores -1. The region, shifted by any placement of the window,
// must lie inside both planes.
std::vector<double> WindowCorrelations(const AlignFloatPlane& upper, const AlignFloatPlane& lower,
                                       const AlignWindow& window, const AlignRegion& region);

// The same over full-resolution pixels as they are: by then the placement is known to a few
// pixels, so slow shading changes every placement's score alike.
std::vector<double> WindowCorrelations(const AlignImage& upper, const AlignImage& lower,
                                       const AlignWindow& window, const AlignRegion& region);
