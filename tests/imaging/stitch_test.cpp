#include "imaging/stitch.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Every source pixel tells where it came from: 1 + 20000 × image id + row (0 is a gap).
uint16_t Mark(int id, int row)
{
    return uint16_t(1 + 20000 * id + row);
}

struct Image {
    int id, columns, rows;
    std::vector<uint16_t> pixels;
    Image(int i, int c, int r) : id(i), columns(c), rows(r), pixels(size_t(c) * size_t(r))
    {
        for (int y = 0; y < r; ++y)
            std::fill_n(pixels.begin() + ptrdiff_t(y) * c, c, Mark(i, y));
    }
};

// Positions and reference rows in steps of 5 full-resolution pixels, to keep the tables short:
// a layer at y lies at row 5 × y.
struct LayerPlan {
    int id, order, x, y;
    int columns = 2000, rows = 2500;
    int pointY = 0;
};

struct StitchCase {
    const char* name;
    StitchRule rule;
    std::vector<LayerPlan> layers;
    int width, height;
    std::map<int, uint16_t> rows;  // output row → expected value in its first column
};

std::unique_ptr<uint16_t[]> StitchPlans(const std::vector<LayerPlan>& plans, StitchRule rule,
                                std::vector<Image>& images, int* w, int* h, uint16_t canvas = 0)
{
    std::vector<StitchLayer> layers;
    for (const LayerPlan& s : plans)
        images.emplace_back(s.id, s.columns, s.rows);
    for (size_t i = 0; i < plans.size(); ++i) {
        const LayerPlan& s = plans[i];
        StitchLayer l;
        l.nImageId = s.id;
        l.nOrder = s.order;
        l.nX = 5 * s.x;
        l.nY = 5 * s.y;
        l.nColumns = s.columns;
        l.nRows = s.rows;
        l.nPointX = s.pointY ? 100 : 0;
        l.nPointY = 5 * s.pointY;
        l.pPixels = images[i].pixels.data();
        l.nPixelCount = images[i].pixels.size();
        layers.push_back(l);
    }
    return StitchLayers(layers, rule, w, h, canvas);
}

}  // namespace

TEST(Stitch, Cases)
{
    const StitchCase cases[] = {
        {"pair 2200 rows apart splits the overlap in the middle", StitchRule::TwoImages,
         {{0, 0, 0, 0}, {1, 1, 0, 440}}, 2000, 4700,
         {{0, Mark(0, 0)}, {2349, Mark(0, 2349)}, {2350, Mark(1, 150)}, {4699, Mark(1, 2499)}}},
        {"odd overlap keeps the middle row in the upper image", StitchRule::TwoImages,
         {{0, 0, 0, 0, 2000, 2501}, {1, 1, 0, 440}}, 2000, 4700,
         {{2350, Mark(0, 2350)}, {2351, Mark(1, 151)}}},
        {"aligned points put the seam at the reference row", StitchRule::TwoImages,
         {{0, 0, 0, 0, 2000, 2500, 460}, {1, 1, 0, 440, 2000, 2500, 460}}, 2000, 4700,
         {{2299, Mark(0, 2299)}, {2300, Mark(1, 100)}}},
        {"seam outside the overlap falls back to the middle", StitchRule::TwoImages,
         {{0, 0, 0, 0, 2000, 2500, 900}, {1, 1, 0, 440, 2000, 2500, 900}}, 2000, 4700,
         {{2349, Mark(0, 2349)}, {2350, Mark(1, 150)}}},
        {"unequal points split in the middle", StitchRule::TwoImages,
         {{0, 0, 0, 0, 2000, 2500, 460}, {1, 1, 0, 440, 2000, 2500, 470}}, 2000, 4700,
         {{2350, Mark(1, 150)}}},
        {"2002 columns drop the last two", StitchRule::TwoImages,
         {{0, 0, 0, 0, 2002, 2500}, {1, 1, 0, 440, 2002, 2500}}, 2000, 4700, {}},
        {"a gap between the images stays 0", StitchRule::TwoImages,
         {{0, 0, 0, 0}, {1, 1, 0, 600}}, 2000, 5500,
         {{2499, Mark(0, 2499)}, {2500, 0}, {2999, 0}, {3000, Mark(1, 0)}}},
        {"stacking orders play no part in the pair", StitchRule::TwoImages,
         {{0, 1, 0, 0}, {1, 0, 0, 440}}, 2000, 4700, {{2350, Mark(1, 150)}}},
        {"three images: the lower of each pair keeps the overlap", StitchRule::ThreeImages,
         {{0, 0, 0, 0}, {1, 1, 0, 440}, {2, 2, 0, 880}}, 2000, 6900,
         {{2199, Mark(0, 2199)}, {2200, Mark(1, 0)}, {4399, Mark(1, 2199)}, {4400, Mark(2, 0)},
          {6899, Mark(2, 2499)}}},
        {"three images: a layer dragged above the others", StitchRule::ThreeImages,
         {{0, 0, 0, 0}, {1, 1, 0, 440}, {2, 2, 0, -100}}, 2000, 5200,
         {{0, Mark(2, 0)}, {2499, Mark(2, 2499)}, {2500, Mark(0, 2000)}, {2699, Mark(0, 2199)},
          {2700, Mark(1, 0)}, {5199, Mark(1, 2499)}}},
        {"three images: an upper layer on top keeps its rows", StitchRule::ThreeImages,
         {{0, 2, 0, 0}, {1, 1, 0, 440}, {2, 0, 0, 880}}, 2000, 6900,
         {{2499, Mark(0, 2499)}, {2500, Mark(1, 300)}, {4699, Mark(1, 2499)},
          {4700, Mark(2, 300)}}},
        {"three images: a swallowed middle part reads nothing beyond its rows",
         StitchRule::ThreeImages,
         {{0, 2, 0, 0}, {1, 1, 0, 40, 2000, 1000}, {2, 0, 0, 80}}, 2000, 2900,
         {{2499, Mark(0, 2499)}, {2500, Mark(2, 2100)}, {2899, Mark(2, 2499)}}},
    };
    for (const StitchCase& c : cases) {
        std::vector<Image> images;
        images.reserve(c.layers.size());
        int w = 0, h = 0;
        auto out = StitchPlans(c.layers, c.rule, images, &w, &h);
        ASSERT_NE(out, nullptr) << c.name;
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
        for (const auto& [row, value] : c.rows) {
            EXPECT_EQ(out[size_t(row) * size_t(w)], value) << c.name << ", row " << row;
            EXPECT_EQ(out[size_t(row) * size_t(w) + size_t(w) - 1], value) << c.name << ", row " << row;
        }
    }
}

TEST(Stitch, ColumnsFollowEachImagesLeftEdge)
{
    // Image 1 shifted 100 columns right: its rows start with 0s, image 0's rows end with 0s.
    std::vector<Image> images;
    int w = 0, h = 0;
    auto out = StitchPlans({{0, 0, 0, 0}, {1, 1, 20, 440}}, StitchRule::TwoImages, images, &w, &h);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(w, 2100);
    const uint16_t* top = out.get() + size_t(10) * size_t(w);
    EXPECT_EQ(top[1999], Mark(0, 10));
    EXPECT_EQ(top[2000], 0);
    const uint16_t* bottom = out.get() + size_t(4000) * size_t(w);
    EXPECT_EQ(bottom[99], 0);
    EXPECT_EQ(bottom[100], Mark(1, 1800));
    EXPECT_EQ(bottom[2099], Mark(1, 1800));
}

TEST(Stitch, TheCanvasTakesTheValueItIsGivenAndTheImagesKeepTheirs)
{
    // Image 1 shifted right and a gap of 100 rows: canvas at the sides and between them.
    const std::vector<LayerPlan> plans = {{0, 0, 0, 0}, {1, 1, 20, 520}};
    std::vector<Image> zeroImages, fullImages;
    int w0 = 0, h0 = 0, w = 0, h = 0;
    auto zero = StitchPlans(plans, StitchRule::TwoImages, zeroImages, &w0, &h0);
    auto full = StitchPlans(plans, StitchRule::TwoImages, fullImages, &w, &h, 0xFFFF);
    ASSERT_NE(zero, nullptr);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(w, w0);
    ASSERT_EQ(h, h0);
    size_t canvas = 0;
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        if (zero[i] == 0) {  // Mark() is never 0: a gap
            ASSERT_EQ(full[i], 0xFFFF) << "pixel " << i;
            ++canvas;
        } else {
            ASSERT_EQ(full[i], zero[i]) << "pixel " << i;
        }
    }
    EXPECT_EQ(canvas, size_t(100) * 2500 + size_t(100) * size_t(w) + size_t(100) * 2500);
    EXPECT_EQ(full[size_t(2600) * size_t(w)], 0xFFFF);
}

TEST(Stitch, RefusesWhatCannotBeStitched)
{
    Image a(0, 400, 500);
    StitchLayer layer;
    layer.nColumns = 400;
    layer.nRows = 500;
    layer.pPixels = a.pixels.data();
    layer.nPixelCount = a.pixels.size();
    int w = -1, h = -1;
    EXPECT_NE(StitchLayers({layer}, StitchRule::ThreeImages, &w, &h), nullptr);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 500);

    struct Bad {
        const char* name;
        std::vector<StitchLayer> layers;
    };
    StitchLayer shortPixels = layer;
    shortPixels.nPixelCount -= 1;
    StitchLayer noPixels = layer;
    noPixels.pPixels = nullptr;
    StitchLayer negative = layer;
    negative.nRows = -1;
    StitchLayer tiny = layer;  // 3 × 3 leaves nothing once both sides are cut to fours
    tiny.nColumns = tiny.nRows = 3;
    const Bad bad[] = {
        {"no layers", {}},
        {"fewer pixels than columns × rows", {shortPixels}},
        {"no pixels", {noPixels}},
        {"negative size", {negative}},
        {"nothing left", {tiny}},
    };
    for (const Bad& b : bad) {
        w = h = -1;
        EXPECT_EQ(StitchLayers(b.layers, StitchRule::TwoImages, &w, &h), nullptr) << b.name;
        EXPECT_EQ(w, -1) << b.name;
        EXPECT_EQ(h, -1) << b.name;
    }
}
