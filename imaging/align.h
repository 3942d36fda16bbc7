#pragma once
// Finding where partial plates of one long exposure lie on each other: the vertical overlap and
// horizontal shift of each neighbouring pair, and the top-to-bottom order of a set of 2 or 3.
// Pure functions over 16-bit pixels; nothing here changes a pixel.
#include <cstdint>
#include <vector>

// One plate: nColumns × nRows values, row 0 at the top, rows packed without padding.
struct AlignImage {
    const uint16_t* pPixels = nullptr;
    int nColumns = 0;
    int nRows = 0;
};

// Where the lower plate of a pair lies relative to the upper one, in full-resolution pixels.
struct PairAlignment {
    int nDx = 0;              // lower plate's left column minus the upper's
    int nDy = 0;              // lower plate's top row minus the upper's (overlap = upper.nRows - nDy)
    double dScore = 0;        // confidence 0..1 that this placement is right, to the pixel
    double dCorrelation = 0;  // how well the overlapping structure agrees there, -1..1
    double dMargin = 0;       // lead of dCorrelation over the best placement elsewhere
    bool bConfident = false;  // dScore high enough to be taken without asking
};

// The lower plate searched at overlaps of 3-50 % of the shorter plate's height and shifts of up
// to 7 % of the wider plate's width beyond their left or right edges lining up. Robust to a
// different gain and offset per plate, noise, periodic structure (ruler, grid) and a darker band
// at the lower plate's top. Not confident when the plates are too small (under 32 rows or
// columns) or do not overlap.
PairAlignment AlignPair(const AlignImage& upper, const AlignImage& lower);

struct ArrangementProposal {
    std::vector<int> order;            // input indices, top to bottom
    std::vector<int> x, y;             // top-left of each input image (indexed by input index),
                                       // full resolution; the top image at y = 0, min x = 0
    std::vector<PairAlignment> seams;  // one per neighbouring pair in `order`
    double dConfidence = 0;            // the weakest seam's dScore in the best order found
    bool bPlaced = false;              // at the best placement found, confident or not
    bool bConfident = false;           // every seam confident
};

// Tries every order of the 2 or 3 images and keeps the one whose seams match best, whether or
// not each seam is confident. Only when no placement is found at all (other counts of images,
// plates too small or without contrast) is the proposal the input order stacked without overlap
// (y = the heights above), not placed.
ArrangementProposal ProposeArrangement(const std::vector<AlignImage>& images);
