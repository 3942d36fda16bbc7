#include "imaging/align.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/support/phantom.h"
#include "tests/support/seamtally.h"

namespace {

// The defaults of the generator, as the older cases were made.
constexpr auto Params = SizedPhantomParams;

}  // namespace

// Examinations as a long-length exposure gives them, every distortion at once and each drawn at
// random: 2 and 3 plates, small and full size, in shuffled order. Nearly every seam within a
// pixel, the order always right, and never a seam confident and wrong.
TEST(Align, ClinicalSetsAreOrderedPlacedAndNeverConfidentlyWrong)
{
    SeamTally tally = TallyPhantoms(ClinicalPhantomFamily(56, 1, false), ProposeArrangement);
    tally.Add(TallyPhantoms(ClinicalPhantomFamily(8, 1001, true), ProposeArrangement));
    std::string failures;
    for (const std::string& line : tally.failures)
        failures += line + "\n";
    EXPECT_EQ(tally.nSets, 64);
    EXPECT_EQ(tally.nOrdersWrong, 0) << failures;
    EXPECT_EQ(tally.nConfidentWrong, 0) << failures;
    EXPECT_GE(tally.nWithinAPixel * 100, tally.nSeams * 95) << failures;
    EXPECT_GE(tally.nConfident * 100, tally.nSeams * 95) << failures;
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
        const SeamTally t = TallyPhantom(c.params, ProposeArrangement);
        EXPECT_TRUE(t.nOrdersWrong == 0 && t.nConfident == t.nSeams && t.nWithinAPixel == t.nSeams)
            << c.name << ": " << (t.failures.empty() ? "" : t.failures[0]);
    }
}

// A lower plate from a smaller cassette, level with the upper one's left edge.
TEST(Align, NarrowerShorterLowerPlateIsPlaced)
{
    const PhantomSet set = MakePhantom(Params(1000, 1200, 2, 201));
    const std::vector<uint16_t>& lower = set.plates[1].pixels;
    const int columns = set.nColumns * 85 / 100, rows = set.nRows * 80 / 100;
    std::vector<uint16_t> cropped;
    for (int y = 0; y < rows; ++y)
        cropped.insert(cropped.end(), lower.begin() + ptrdiff_t(y) * set.nColumns,
                       lower.begin() + ptrdiff_t(y) * set.nColumns + columns);
    // Handed over bottom first.
    const ArrangementProposal p = ProposeArrangement(
        {AlignImage{cropped.data(), columns, rows}, AlignImage{set.plates[0].pixels.data(), set.nColumns, set.nRows}});
    ASSERT_TRUE(p.bConfident) << p.dConfidence;
    ASSERT_EQ(p.order, (std::vector<int>{1, 0}));
    EXPECT_LE(std::abs(p.x[0] - p.x[1] - set.SeamDx(0)), 1);
    EXPECT_LE(std::abs(p.y[0] - p.y[1] - set.SeamDy(0)), 1);
}

// No good answer must be said as such: plates with a gap between them, a plate beside a blank
// exposure, plates of two different bodies. Each is proposed (the operator checks it), never
// confident.
TEST(Align, LookAlikesAreNeverConfident)
{
    PhantomParams gap = ClinicalPhantomParams(1500, 1200, 2, 301);
    gap.dMinOverlap = -0.10;
    gap.dMaxOverlap = 0.0;
    const PhantomSet apart = MakePhantom(gap);
    const PhantomSet one = MakePhantom(ClinicalPhantomParams(1500, 1200, 2, 302));
    const PhantomSet other = MakePhantom(ClinicalPhantomParams(1500, 1200, 2, 303));
    std::vector<uint16_t> blank(one.plates[0].pixels.size());
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(2000, 30);
    for (uint16_t& v : blank)
        v = uint16_t(std::clamp(noise(rng), 0.0, 4095.0));
    auto image = [](const PhantomSet& set, size_t k) {
        return AlignImage{set.plates[k].pixels.data(), set.nColumns, set.nRows};
    };
    struct Case {
        const char* name;
        std::vector<AlignImage> images;
    };
    const Case cases[] = {
        {"a gap between the plates", {image(apart, 0), image(apart, 1)}},
        {"beside a blank exposure", {image(one, 0), AlignImage{blank.data(), one.nColumns, one.nRows}}},
        {"two different bodies", {image(one, 0), image(other, 1)}},
        {"three plates, one of another body", {image(one, 0), image(one, 1), image(other, 0)}},
    };
    for (const Case& c : cases) {
        const ArrangementProposal p = ProposeArrangement(c.images);
        EXPECT_FALSE(p.bConfident) << c.name << ": " << p.dConfidence;
        EXPECT_LT(p.dConfidence, 0.5) << c.name;
    }
    const PairAlignment pair = AlignPair(image(apart, 0), image(apart, 1));
    EXPECT_FALSE(pair.bConfident) << "score " << pair.dScore << " margin " << pair.dMargin;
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
