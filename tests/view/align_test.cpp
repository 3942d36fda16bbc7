#include "view/align.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>

#include "tests/support/phantom.h"

namespace {

struct Plate {
    std::vector<uint16_t> pixels;
    int columns, rows;
    AlignImage Image() const { return {pixels.data(), columns, rows}; }
};

std::vector<Plate> PlatesOf(const PhantomSet& set)
{
    std::vector<Plate> plates;
    for (const PhantomPlate& p : set.plates)
        plates.push_back({p.pixels, set.nColumns, set.nRows});
    return plates;
}

// The plates handed over in a seeded shuffled order; finds how many seams land within a pixel
// of the truth and whether the order and the verdict are right.
struct Outcome {
    bool orderRight = true, confident = false;
    int seams = 0, seamsWithin1 = 0;
    std::string detail;
};

Outcome Arrange(const std::vector<Plate>& plates, const PhantomSet& truth, unsigned shuffleSeed)
{
    std::vector<int> input(plates.size());
    std::iota(input.begin(), input.end(), 0);
    std::shuffle(input.begin(), input.end(), std::mt19937(shuffleSeed));
    std::vector<AlignImage> images;
    for (int k : input)
        images.push_back(plates[size_t(k)].Image());
    const ArrangementProposal p = ProposeArrangement(images);
    Outcome o;
    o.confident = p.bConfident;
    o.orderRight = p.order.size() == plates.size();
    for (size_t k = 0; o.orderRight && k < plates.size(); ++k)
        o.orderRight = input[size_t(p.order[k])] == int(k);
    char line[160];
    std::snprintf(line, sizeof line, "confidence %.3f%s", p.dConfidence, p.bConfident ? "" : " (not confident)");
    o.detail = line;
    for (size_t k = 0; o.orderRight && k + 1 < plates.size(); ++k) {
        const size_t a = size_t(p.order[k]), b = size_t(p.order[k + 1]);
        const int dx = p.x[b] - p.x[a], dy = p.y[b] - p.y[a];
        ++o.seams;
        o.seamsWithin1 += std::abs(dx - truth.SeamDx(k)) <= 1 && std::abs(dy - truth.SeamDy(k)) <= 1;
        std::snprintf(line, sizeof line, "; seam %zu at (%d, %d), true (%d, %d), score %.3f, margin %.3f", k, dx, dy,
                      truth.SeamDx(k), truth.SeamDy(k), p.seams[k].dScore, p.seams[k].dMargin);
        o.detail += line;
    }
    return o;
}

Outcome Arrange(const PhantomParams& params)
{
    const PhantomSet set = MakePhantom(params);
    return Arrange(PlatesOf(set), set, params.nSeed * 7 + 3);
}

PhantomParams Params(int columns, int rows, int plates, unsigned seed)
{
    PhantomParams params;
    params.nColumns = columns;
    params.nRows = rows;
    params.nPlates = plates;
    params.nSeed = seed;
    return params;
}

}  // namespace

// Generated sets of several sizes, 2 and 3 plates, every one with its own overlaps, shifts, gain,
// offset, noise and darker top rows: the order always right, nearly every seam within a pixel.
TEST(Align, GeneratedSetsAreOrderedAndPlaced)
{
    struct Size {
        int columns, rows;
    };
    const Size sizes[] = {{700, 900}, {1000, 1200}, {1300, 1600}, {800, 1400}};
    int seams = 0, within = 0;
    unsigned seed = 1;
    for (const Size& size : sizes)
        for (int plates : {2, 3})
            for (int repeat = 0; repeat < 4; ++repeat, ++seed) {
                const Outcome o = Arrange(Params(size.columns, size.rows, plates, seed));
                EXPECT_TRUE(o.orderRight && o.confident) << "seed " << seed << ": " << o.detail;
                seams += o.seams;
                within += o.seamsWithin1;
            }
    EXPECT_GE(within * 100, seams * 95) << within << " of " << seams << " seams within a pixel";
}

// What real plates show that anatomy alone does not: each case placed within a pixel.
TEST(Align, HardPlatesArePlacedWithinAPixel)
{
    struct Case {
        const char* name;
        PhantomParams params;
    };
    auto with = [](PhantomParams params, auto change) {
        change(params);
        return params;
    };
    const Case cases[] = {
        {"ruler in every overlap", with(Params(900, 1100, 3, 101), [](PhantomParams& s) { s.bRuler = true; })},
        {"grid over the whole image", with(Params(900, 1100, 3, 102), [](PhantomParams& s) { s.bGrid = true; })},
        {"anti-scatter grid lines", with(Params(900, 1100, 3, 110), [](PhantomParams& s) { s.bGridLines = true; })},
        {"ruler and grid, small overlap", with(Params(900, 1100, 2, 103),
                                               [](PhantomParams& s) {
                                                   s.bRuler = s.bGrid = true;
                                                   s.dMinOverlap = s.dMaxOverlap = 0.06;
                                               })},
        {"5 % overlap", with(Params(1000, 1200, 3, 104), [](PhantomParams& s) { s.dMinOverlap = s.dMaxOverlap = 0.05; })},
        {"40 % overlap", with(Params(1000, 1200, 3, 105), [](PhantomParams& s) { s.dMinOverlap = s.dMaxOverlap = 0.40; })},
        {"heavy noise", with(Params(1000, 1200, 2, 106), [](PhantomParams& s) { s.dNoise = 40; })},
        {"clean plates, same exposure", with(Params(1000, 1200, 3, 107),
                                             [](PhantomParams& s) {
                                                 s.bDarkTop = s.bGainOffset = false;
                                                 s.dNoise = 0;
                                             })},
        {"darker top rows, small overlap", with(Params(1000, 1200, 3, 108),
                                                [](PhantomParams& s) {
                                                    s.dMinOverlap = 0.05;
                                                    s.dMaxOverlap = 0.08;
                                                })},
        {"full size", Params(2500, 3000, 3, 109)},
    };
    for (const Case& c : cases) {
        const Outcome o = Arrange(c.params);
        EXPECT_TRUE(o.orderRight && o.confident && o.seamsWithin1 == o.seams) << c.name << ": " << o.detail;
    }
}

// A lower plate from a smaller cassette, level with the upper one's left edge.
TEST(Align, NarrowerShorterLowerPlateIsPlaced)
{
    const PhantomSet set = MakePhantom(Params(1000, 1200, 2, 201));
    std::vector<Plate> plates = PlatesOf(set);
    Plate& lower = plates[1];
    Plate cropped{{}, lower.columns * 85 / 100, lower.rows * 80 / 100};
    for (int y = 0; y < cropped.rows; ++y)
        cropped.pixels.insert(cropped.pixels.end(), lower.pixels.begin() + ptrdiff_t(y) * lower.columns,
                              lower.pixels.begin() + ptrdiff_t(y) * lower.columns + cropped.columns);
    lower = cropped;
    const Outcome o = Arrange(plates, set, 1);
    EXPECT_TRUE(o.orderRight && o.confident && o.seamsWithin1 == 1) << o.detail;
}

// No good answer must be said as such: plates with a gap between them, plates of two different
// bodies.
TEST(Align, PlatesThatDoNotOverlapAreNotConfident)
{
    PhantomParams gap = Params(1000, 1200, 3, 301);
    gap.dMinOverlap = -0.15;
    gap.dMaxOverlap = -0.05;
    const PhantomSet apart = MakePhantom(gap);
    const PhantomSet other = MakePhantom(Params(1000, 1200, 2, 302));
    const PhantomSet another = MakePhantom(Params(1000, 1200, 2, 303));
    const Plate top{apart.plates[0].pixels, 1000, 1200}, bottom{apart.plates[1].pixels, 1000, 1200};
    const Plate a{other.plates[0].pixels, 1000, 1200}, b{another.plates[1].pixels, 1000, 1200};

    const PairAlignment pair = AlignPair(top.Image(), bottom.Image());
    EXPECT_FALSE(pair.bConfident) << "score " << pair.dScore << " margin " << pair.dMargin;
    EXPECT_FALSE(ProposeArrangement({top.Image(), bottom.Image()}).bConfident);
    EXPECT_FALSE(Arrange(PlatesOf(apart), apart, 5).confident);
    EXPECT_FALSE(ProposeArrangement({a.Image(), b.Image()}).bConfident);
}

// Nothing to align: the input order stacked without overlap, not confident, no crash.
TEST(Align, UnusableInputsGiveTheStackedLayout)
{
    const std::vector<uint16_t> flat(300 * 400, 1000), tiny(20 * 20, 7);
    const AlignImage flatImage{flat.data(), 300, 400}, tinyImage{tiny.data(), 20, 20};
    struct Case {
        const char* name;
        std::vector<AlignImage> images;
    };
    const Case cases[] = {
        {"one image", {flatImage}},
        {"four images", {flatImage, flatImage, flatImage, flatImage}},
        {"no contrast", {flatImage, flatImage}},
        {"too small", {tinyImage, tinyImage, tinyImage}},
        {"no pixels", {AlignImage{nullptr, 300, 400}, flatImage}},
    };
    for (const Case& c : cases) {
        const ArrangementProposal p = ProposeArrangement(c.images);
        EXPECT_FALSE(p.bConfident) << c.name;
        ASSERT_EQ(p.order.size(), c.images.size()) << c.name;
        ASSERT_EQ(p.seams.size(), c.images.size() - 1) << c.name;
        int y = 0;
        for (size_t i = 0; i < c.images.size(); ++i) {
            EXPECT_EQ(p.order[i], int(i)) << c.name;
            EXPECT_EQ(p.y[i], y) << c.name;
            y += c.images[i].nRows;
        }
    }
}
