#pragma once
// The copies of a plate the alignment compares, coarse to fine.
#include <vector>

#include "imaging/alignscore.h"

// One value per nFactor × nFactor block, made comparable between two plates read differently:
// each row brought to zero mean and unit spread, which undoes whatever changes a reading from
// row to row (gain, offset, an exposure gradient along the plate, the shadow of the plate in
// front, a darkened cassette end); clipped, so that a bright ruler or a saturated patch does not
// outweigh the anatomy; with the slow shading along each row taken out (each value minus the
// mean of its neighbours), so that the body's outline weighs less than its structure; and with
// each column's mean taken out.
struct AlignLevel {
    std::vector<float> values;
    int nColumns = 0;
    int nRows = 0;
    int nFactor = 1;
    int nFirstRow = 0;   // the level row its row 0 is, when only a band of the plate was made
    int nPlateRows = 0;  // the whole plate's rows at this factor
    AlignFloatPlane Plane() const { return {values.data(), nColumns, nRows, nFirstRow, nPlateRows}; }
};

// The rows [firstRow, endRow) of the plate at the given factor, in level rows.
AlignLevel MakeAlignLevel(const AlignImage& image, int factor, int firstRow, int endRow);

// Factor 2, 4, … (from 1 for plates under 512 pixels a side), finest first, down to about kCoarseRows rows. Empty
// when the plate is under 32 rows or columns.
std::vector<AlignLevel> BuildAlignLevels(const AlignImage& image);

// Columns at each side of a level whose values are not like the other plate's, because the
// neighbourhood taken out there is cut by the plate's edge.
int AlignLevelBorder();
