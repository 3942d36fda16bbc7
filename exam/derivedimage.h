#pragma once
// Turning the template data set (the bottom partial) into the stitched image: the new pixels and
// what marks it as a derived instance of its own. Everything else of the template stays.
#include <cstdint>
#include <string>
#include <vector>

class LDicomDS;

struct DerivedImageFacts {
    struct Source {
        std::string strSOPClassUID;
        std::string strSOPInstanceUID;
    };
    std::vector<Source> sources;  // the partials, top to bottom
    std::string strDerivationDescription;
    std::string strSeriesUID;
    std::string strSOPInstanceUID;
    int nInstanceNumber = 1;  // in its series: 1 at the first save, then 2, 3 …
    // Series Date/Time of the series' first save; empty: this save is the first.
    std::string strSeriesDate;
    std::string strSeriesTime;
    std::string strImageType;
    int nSeriesNumber = 0;
    std::string strSeriesDescription;
    uint16_t nCanvasValue = 0;  // the pixels outside the plates: the Pixel Padding Value
    bool bWindow = false;       // false: the template's window values stay
    int nWindowWidth = 0;
    int nWindowCenter = 0;
};

// false with *error when the pixels cannot be put into the template.
bool MakeDerivedImage(LDicomDS& ds, const uint16_t* pixels, int width, int height,
                      const DerivedImageFacts& facts, std::string* error);

// Image Type, Series Number and Series Description of the stitched image, from the template's
// values as received.
std::string StitchedImageType(const std::string& received);
int StitchedSeriesNumber(int received);
std::string StitchedSeriesDescription(const std::string& received);
// The value of the canvas outside the plates: black in the template's photometric interpretation
// at its bits stored (PS3.3 C.7.5.1.1.2), the largest stored value for MONOCHROME1, else 0.
uint16_t StitchedCanvasValue(LDicomDS& templateDs);
