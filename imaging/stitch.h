#pragma once
// Turning the on-screen arrangement of the layers into one full-resolution 16-bit image.
// Pure functions of the layers' geometry and pixels, callable without a widget.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What the stitch needs of one layer, in the list's order.
struct StitchLayer {
    int nImageId = 0;
    int nOrder = 0;          // stacking order
    int nX = 0, nY = 0;      // top-left in the arrangement, full-resolution pixels
    int nColumns = 0;        // full-resolution size
    int nRows = 0;
    int nPointX = 0, nPointY = 0;  // reference point in the arrangement; 0 = not set
    const uint16_t* pPixels = nullptr;  // nColumns × nRows values, row 0 at the top
    size_t nPixelCount = 0;             // values available at pPixels
};

// One layer placed in full-resolution coordinates (right/bottom exclusive).
struct CStitchPart {
    int nOrder = 0;
    int nImageId = 0;
    int nColumns = 0, nRows = 0;
    int nLeft = 0, nTop = 0, nRight = 0, nBottom = 0;
    int nCutTop = 0;  // image rows dropped above nTop
    int nPointX = 0, nPointY = 0;
    size_t nLayer = 0;  // index into the layer list
};

enum class StitchRule {
    TwoImages,    // overlap split at the reference row, else in the middle
    ThreeImages,  // the layer on top in the view keeps each overlap
};

// Parts placed and trimmed, top to bottom; empty without layers or with a negative size.
std::vector<CStitchPart> PlaceStitchParts(const std::vector<StitchLayer>& layers, StitchRule rule);

// The stitched image, W × H values (both multiples of 4), row 0 at the top, gaps (the canvas no
// layer covers) `canvas`; every other value is a layer's own. Null, with *width and *height
// untouched, when there are no layers, a layer's pixels are missing or short, or nothing is left
// to stitch.
std::unique_ptr<uint16_t[]> StitchLayers(const std::vector<StitchLayer>& layers, StitchRule rule,
                                         int* width, int* height, uint16_t canvas = 0);
