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
    std::string strImageType;
    int nSeriesNumber = 0;
    std::string strSeriesDescription;
    bool bWindow = false;  // false: the template's window values stay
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
