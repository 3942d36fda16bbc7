#pragma once
// The reduced copies of a plate the alignment searches on, coarse to fine.
#include <vector>

#include "view/alignscore.h"

// One reduction: a value per nFactor × nFactor block with the slow shading taken out (each value
// minus the mean of its 5 × 5 neighbourhood), so that exposure and body outline weigh less than
// structure, and with each row's and column's mean taken out, so that grid lines do too.
struct AlignLevel {
    std::vector<float> values;
    int nColumns = 0;
    int nRows = 0;
    int nFactor = 1;
    AlignFloatPlane Plane() const { return {values.data(), nColumns, nRows}; }
};

// Finest first (factor 4, or less for small plates), each half the previous, down to about 64
// rows. Empty when the plate is under 32 rows or columns.
std::vector<AlignLevel> BuildAlignLevels(const AlignImage& image);
