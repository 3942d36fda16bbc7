#pragma once
// How an alignment fares over generated examinations: each set's plates handed over in a seeded
// shuffled order, every seam compared with the truth. Shared by the alignment's test and its
// benchmark, which take the alignment as a function so that this library needs none of it.
#include <functional>
#include <string>
#include <vector>

#include "tests/support/phantom.h"
#include "imaging/align.h"

using ProposeFunction = std::function<ArrangementProposal(const std::vector<AlignImage>&)>;

struct SeamTally {
    int nSets = 0;
    int nOrdersWrong = 0;
    int nSeams = 0;
    int nWithinAPixel = 0;
    int nConfident = 0;
    int nConfidentWrong = 0;  // confident and more than a pixel off, or in a wrong order
    std::vector<std::string> failures;  // one line per set with a seam off or not confident
    void Add(const SeamTally& other);
};

SeamTally TallyPhantom(const PhantomParams& params, const ProposeFunction& propose);
SeamTally TallyPhantoms(const std::vector<PhantomParams>& sets, const ProposeFunction& propose);

// The plates of generated sets: 2 and 3 plates, small and full size, both orientations, each
// with every distortion of ClinicalPhantomParams at once.
std::vector<PhantomParams> ClinicalPhantomFamily(int sets, unsigned firstSeed, bool fullSize);
