#pragma once
// Matched brightness: the gain and offset that bring one plate's display values to its
// neighbour's where the two overlap, estimated from the reduced pictures so that it is cheap
// enough to follow every move of a layer.
#include "view/windowlevel.h"

#include <QPoint>
#include <cstdint>
#include <vector>

// One layer's reduced picture and where it lies, in full-resolution pixels of the arrangement.
struct ToneLayer {
    const uint16_t* pReduced = nullptr;  // nWidth × nHeight display values
    int nWidth = 0;
    int nHeight = 0;
    int nReduction = 1;  // full-resolution pixels per reduced pixel
    QPoint topLeft;
    int nBitsStored = 16;
};

// The tone that shows `from`'s values as `to`'s over their overlap. The two are compared by
// their distributions there (quantiles, fitted by least squares), not pixel by pixel, so that a
// seam not yet aligned, noise or a marker on one plate moves it little; unexposed and saturated
// values are left out. Identity without enough overlap; the gain stays within 1/2 … 2.
Tone MatchTone(const ToneLayer& from, const ToneLayer& to);

// The tone of every layer of a stack (top to bottom): the reference shown as it is, each other
// matched to its neighbour towards the reference and shown as that one is.
std::vector<Tone> MatchedTones(const std::vector<ToneLayer>& stack, size_t reference);
