#include "view/align.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>

#include "tests/support/phantom.h"

namespace {

std::vector<AlignImage> Images(const PhantomSet& set, const std::vector<int>& order)
{
    std::vector<AlignImage> images;
    for (int k : order)
        images.push_back({set.plates[size_t(k)].pixels.data(), set.nColumns, set.nRows});
    return images;
}

// Plates handed over in a seeded shuffled order: input i is plate shuffled[i].
std::vector<int> Shuffled(int plates, unsigned seed)
{
    std::vector<int> order(static_cast<size_t>(plates));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    return order;
}

struct Outcome {
    bool orderRight = true;
    int seams = 0, seamsWithin1 = 0;
    std::string detail;
};

Outcome Check(const PhantomSpec& spec)
{
    const PhantomSet set = MakePhantom(spec);
    const std::vector<int> input = Shuffled(spec.nPlates, spec.nSeed * 7 + 3);
    const ArrangementProposal p = ProposeArrangement(Images(set, input));
    Outcome o;
    for (int k = 0; k < spec.nPlates; ++k)
        o.orderRight = o.orderRight && p.order.size() == size_t(spec.nPlates) && input[size_t(p.order[size_t(k)])] == k;
    char line[200];
    std::snprintf(line, sizeof line, "confidence %.3f%s", p.dConfidence, p.bConfident ? "" : " (not confident)");
    o.detail = line;
    for (int k = 0; k + 1 < spec.nPlates; ++k) {
        const size_t a = size_t(p.order[size_t(k)]), b = size_t(p.order[size_t(k) + 1]);
        const int dx = p.x[b] - p.x[a], dy = p.y[b] - p.y[a];
        ++o.seams;
        const bool within = o.orderRight && std::abs(dx - set.SeamDx(size_t(k))) <= 1 &&
                            std::abs(dy - set.SeamDy(size_t(k))) <= 1;
        o.seamsWithin1 += within;
        std::snprintf(line, sizeof line, "; seam %d found (%d,%d) true (%d,%d) score %.3f margin %.3f", k, dx, dy,
                      set.SeamDx(size_t(k)), set.SeamDy(size_t(k)), p.seams[size_t(k)].dScore,
                      p.seams[size_t(k)].dMargin);
        o.detail += line;
    }
    if (!p.bConfident)
        o.orderRight = false;
    return o;
}

struct Size {
    int columns, rows;
};

}  // namespace

// Generated sets of every size and plate count: seams within a pixel, order right, confident.
TEST(Align, GeneratedSetsAreOrderedAndPlaced)
{
    const Size sizes[] = {{700, 900}, {1000, 1200}, {1300, 1600}, {800, 1400}};
    int seams = 0, within = 0;
    unsigned seed = 1;
    for (const Size& size : sizes)
        for (int plates : {2, 3})
            for (int repeat = 0; repeat < 4; ++repeat, ++seed) {
                PhantomSpec spec;
                spec.nColumns = size.columns;
                spec.nRows = size.rows;
                spec.nPlates = plates;
                spec.nSeed = seed;
                const Outcome o = Check(spec);
                EXPECT_TRUE(o.orderRight) << "seed " << seed << ": " << o.detail;
                seams += o.seams;
                within += o.seamsWithin1;
                std::printf("seed %u %dx%d/%d: %s\n", seed, size.columns, size.rows, plates, o.detail.c_str());
            }
    EXPECT_GE(within * 100, seams * 95) << within << " of " << seams << " seams within one pixel";
}
