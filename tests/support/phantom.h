#pragma once

// A synthetic tall radiograph cut into partial plates as a long-length exposure gives them:
// overlapping, shifted sideways, each read with its own gain, offset, response curve, exposure
// gradient and noise, the lower plates shadowed by the plate in front and every plate darker at
// its cassette's ends. Pure pixels, seeded, so that a case can be repeated.

#include <cstddef>
#include <cstdint>
#include <vector>

struct PhantomParams {
    int nColumns = 1000;    // each plate
    int nRows = 1200;
    int nPlates = 3;
    unsigned nSeed = 1;
    double dMinOverlap = 0.05;  // of the plate height, drawn per seam; negative: a gap
    double dMaxOverlap = 0.40;
    double dMaxShift = 0.05;    // sideways shift per seam, either way, of the plate width
    int nMaxShiftColumns = -1;  // when set, the sideways shift in columns instead of dMaxShift
    bool bRuler = false;        // a vertical ruler with a tick every few dozen rows
    bool bRulerEitherSide = false;  // the ruler on the left or the right, drawn per set
    bool bGrid = false;         // a square grid of thin lines over the whole image
    bool bGridLines = false;    // fine vertical lines 3-6 pixels apart (anti-scatter grid)
    bool bDarkTop = true;       // lower plates' top rows darker (cassette edge)
    bool bGainOffset = true;    // each plate its own gain and offset
    double dMinGain = 0.7, dMaxGain = 1.4;
    double dMaxOffset = 300;
    double dMaxGammaChange = 0;   // response curve: value^(1 ± this), per plate
    double dMaxGradient = 0;      // exposure changing along the plate by up to ± this, per plate
    bool bFrontShadow = false;    // the lower plate's overlap band darkened to 0.6-0.85 by the plate
                                  // in front, its sharp edge 5-20 rows before the overlap ends
    bool bCassetteEnds = false;   // both ends of every plate darkened over 8-30 rows
    int nBitsStored = 16;         // values clipped to what this many bits hold
    double dTexture = 1;          // the body's texture, as a share of the usual
    double dNoise = 10;           // standard deviation of the noise, in pixel values
    double dMaxNoise = 0;         // when above dNoise, drawn per plate in [dNoise, dMaxNoise]
};

// The defaults at the given size, count and seed.
PhantomParams SizedPhantomParams(int columns, int rows, int plates, unsigned seed);

// The whole family a long-length examination gives at once, each distortion drawn at random
// within its range: overlaps of 8-30 %, shifts of up to 20 columns, gain 0.85-1.15, offset up to
// ±150, response curve exponent 0.9-1.1, exposure gradient up to ±8 %, noise of 15-45, the front
// plate's shadow, darkened cassette ends, 12 bits stored, a ruler on either side in most sets.
PhantomParams ClinicalPhantomParams(int columns, int rows, int plates, unsigned seed);

struct PhantomPlate {
    std::vector<uint16_t> pixels;  // nColumns × nRows, row 0 at the top
    int nX = 0, nY = 0;            // top-left within the phantom
};

struct PhantomSet {
    int nColumns = 0, nRows = 0;        // each plate
    std::vector<PhantomPlate> plates;   // top to bottom
    // The true placement of plate k + 1 relative to plate k.
    int SeamDx(size_t k) const { return plates[k + 1].nX - plates[k].nX; }
    int SeamDy(size_t k) const { return plates[k + 1].nY - plates[k].nY; }
};

PhantomSet MakePhantom(const PhantomParams& params);
