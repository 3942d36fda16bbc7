#pragma once
// The search for one pair: every placement on the coarsest level, the best few followed down the
// finer levels and judged on the finest, the winner settled at full resolution.
#include <vector>

#include "imaging/align.h"
#include "imaging/alignlevels.h"

// A plate with its reduced copies, made once and shared by every pair it is part of.
struct AlignPlate {
    AlignImage image;
    std::vector<AlignLevel> levels;
};

AlignPlate PrepareAlignPlate(const AlignImage& image);

// The best placement found on the reduced levels, in full-resolution pixels but only as precise
// as the finest level, with its dCorrelation and dMargin.
PairAlignment SearchReduced(const AlignPlate& upper, const AlignPlate& lower);

// `found` with its verdict: dScore, the share of the overlap's strips that, searched each on its
// own, agree with it to the pixel (capped below confident when another placement comes close),
// and bConfident.
PairAlignment JudgeSeam(const AlignPlate& upper, const AlignPlate& lower, const PairAlignment& found);

// `found` moved to the best placement nearby, compared pixel by pixel; the verdict kept.
PairAlignment SettleAtFullResolution(const AlignPlate& upper, const AlignPlate& lower,
                                     const PairAlignment& found);
