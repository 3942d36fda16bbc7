#include "tests/support/seamtally.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>

void SeamTally::Add(const SeamTally& o)
{
    nSets += o.nSets;
    nOrdersWrong += o.nOrdersWrong;
    nSeams += o.nSeams;
    nWithinAPixel += o.nWithinAPixel;
    nConfident += o.nConfident;
    nConfidentWrong += o.nConfidentWrong;
    failures.insert(failures.end(), o.failures.begin(), o.failures.end());
}

SeamTally TallyPhantom(const PhantomParams& params, const ProposeFunction& propose)
{
    const PhantomSet set = MakePhantom(params);
    const size_t n = set.plates.size();
    std::vector<int> input(n);
    std::iota(input.begin(), input.end(), 0);
    std::shuffle(input.begin(), input.end(), std::mt19937(params.nSeed * 7 + 3));
    std::vector<AlignImage> images;
    for (int k : input)
        images.push_back({set.plates[size_t(k)].pixels.data(), set.nColumns, set.nRows});
    const ArrangementProposal p = propose(images);

    SeamTally t;
    t.nSets = 1;
    t.nSeams = int(n) - 1;
    bool orderRight = p.order.size() == n;
    for (size_t k = 0; orderRight && k < n; ++k)
        orderRight = input[size_t(p.order[k])] == int(k);
    char line[200];
    std::snprintf(line, sizeof line, "seed %u, %d x %d, %zu plates:", params.nSeed, set.nColumns, set.nRows, n);
    std::string detail = line;
    bool failed = !orderRight;
    if (!orderRight) {
        ++t.nOrdersWrong;
        detail += " order wrong";
    }
    for (size_t k = 0; k + 1 < n && k < p.seams.size(); ++k) {
        const PairAlignment& seam = p.seams[k];
        t.nConfident += seam.bConfident;
        // A seam is right when it joins two plates that meet, the right way up, within a pixel;
        // in a wrong order too.
        const size_t a = size_t(p.order[k]), b = size_t(p.order[k + 1]);
        const int upper = input[a], lower = input[b];
        const int dx = p.x[b] - p.x[a], dy = p.y[b] - p.y[a];
        const bool neighbours = lower == upper + 1;
        const bool right = neighbours && std::abs(dx - set.SeamDx(size_t(upper))) <= 1 &&
                           std::abs(dy - set.SeamDy(size_t(upper))) <= 1;
        if (neighbours)
            std::snprintf(line, sizeof line, " seam %zu at (%d, %d) true (%d, %d)", k + 1, dx, dy,
                          set.SeamDx(size_t(upper)), set.SeamDy(size_t(upper)));
        else
            std::snprintf(line, sizeof line, " seam %zu joins plates %d and %d", k + 1, upper + 1, lower + 1);
        detail += line;
        t.nWithinAPixel += right;
        t.nConfidentWrong += seam.bConfident && !right;
        failed = failed || !right || !seam.bConfident;
        std::snprintf(line, sizeof line, " corr %.3f margin %.3f score %.2f%s%s;", seam.dCorrelation, seam.dMargin,
                      seam.dScore, seam.bConfident ? " confident" : "", seam.bConfident && !right ? " WRONG" : "");
        detail += line;
    }
    if (failed)
        t.failures.push_back(detail);
    return t;
}

SeamTally TallyPhantoms(const std::vector<PhantomParams>& sets, const ProposeFunction& propose)
{
    SeamTally total;
    for (const PhantomParams& params : sets)
        total.Add(TallyPhantom(params, propose));
    return total;
}

std::vector<PhantomParams> ClinicalPhantomFamily(int sets, unsigned firstSeed, bool fullSize)
{
    struct Size {
        int columns, rows;
    };
    const Size small[] = {{1500, 1200}, {1200, 1500}};
    const Size full[] = {{3000, 2500}, {2500, 3000}};
    std::vector<PhantomParams> family;
    for (int i = 0; i < sets; ++i) {
        const Size size = (fullSize ? full : small)[i % 2];
        family.push_back(ClinicalPhantomParams(size.columns, size.rows, 2 + (i / 2) % 2, firstSeed + unsigned(i)));
    }
    return family;
}
