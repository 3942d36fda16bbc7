#pragma once

// A synthetic tall radiograph cut into partial plates as a long-length exposure gives them:
// overlapping, shifted sideways, each read with its own gain, offset and noise, the lower plates
// darker in their top rows. Pure pixels, seeded, so that a case can be repeated.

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
    bool bRuler = false;        // a vertical ruler with a tick every few dozen rows
    bool bGrid = false;         // a square grid of thin lines over the whole image
    bool bGridLines = false;    // fine vertical lines 3-6 pixels apart (anti-scatter grid)
    bool bDarkTop = true;       // lower plates' top rows darker (cassette edge)
    bool bGainOffset = true;    // each plate its own gain and offset
    double dNoise = 10;         // standard deviation of the noise, in pixel values
};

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
