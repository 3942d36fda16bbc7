#pragma once
// The search for one pair: every placement on the coarsest level, the best few followed down the
// finer levels, the winner settled at full resolution.
#include <vector>

#include "view/align.h"
#include "view/alignlevels.h"

// A plate with its reduced copies, made once and shared by every pair it is part of.
struct AlignPlate {
    AlignImage image;
    std::vector<AlignLevel> levels;
};

AlignPlate PrepareAlignPlate(const AlignImage& image);

// The best placement found on the reduced levels, in full-resolution pixels but only as precise
// as the finest level; scored and judged (dScore, dMargin, bConfident).
PairAlignment SearchReduced(const AlignPlate& upper, const AlignPlate& lower);

// `found` moved to the best placement nearby, compared pixel by pixel; score and verdict kept.
PairAlignment SettleAtFullResolution(const AlignPlate& upper, const AlignPlate& lower,
                                     const PairAlignment& found);
