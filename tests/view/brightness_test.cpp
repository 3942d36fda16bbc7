// What the eye is shown of each plate: matched brightness across a seam, and MONOCHROME1 the
// same way up at every zoom.
#include "viewfixture.h"

#include "tests/support/phantom.h"
#include "view/windowlevel.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// The view's layers as the plates of a phantom, at their true places, with one seam between
// each two, 16 bits stored and one window over all their values.
void ShowPlates(ViewFixture& f, const PhantomSet& set)
{
    constexpr int kReduction = 5;
    uint16_t low = 65535, high = 0;
    for (const PhantomPlate& plate : set.plates) {
        low = std::min(low, *std::min_element(plate.pixels.begin(), plate.pixels.end()));
        high = std::max(high, *std::max_element(plate.pixels.begin(), plate.pixels.end()));
    }
    std::vector<SeamMark> seams;
    for (size_t i = 0; i < set.plates.size(); ++i) {
        const PhantomPlate& plate = set.plates[i];
        LayerImage& image = f.model.images[i];
        image.nColumns = set.nColumns;
        image.nRows = set.nRows;
        image.nBitsStored = 16;
        image.nWindowWidth = high - low;
        image.nWindowLevel = (high + low) / 2;
        image.nReducedWidth = set.nColumns / kReduction;
        image.nReducedHeight = set.nRows / kReduction;
        image.nReduction = kReduction;
        f.model.full[i] = plate.pixels;
        f.model.reduced[i].clear();
        for (int r = 0; r < image.nReducedHeight; ++r)
            for (int c = 0; c < image.nReducedWidth; ++c)
                f.model.reduced[i].push_back(plate.pixels[size_t(r * kReduction) * size_t(set.nColumns) + size_t(c * kReduction)]);
        f.model.placements[i] = QPoint(plate.nX, plate.nY);
        if (i > 0)
            seams.push_back({int(i) - 1, int(i), false});
    }
    ASSERT_TRUE(f.ctrl.SetModel(&f.model));
    f.ctrl.SetSeams(seams);
}

// Mean and mean absolute departure from mid-grey of the check view over a seam's overlap on
// screen, a few pixels in from its edges.
struct Departure {
    double mean = 0, meanAbs = 0;
};
Departure CheckViewDeparture(CPlavexCtrl& ctrl, int seam)
{
    const QImage shot = ctrl.grab().toImage();
    const QRect area = ctrl.GetTransform().ToScreen(QRectF(ctrl.SeamRect(seam))).toRect().adjusted(3, 3, -3, -3) &
                       shot.rect().adjusted(3, 3, -3, -3);
    Departure d;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const int v = qGray(shot.pixel(x, y)) - 128;
            d.mean += v;
            d.meanAbs += std::abs(v);
        }
    const double n = std::max(1, area.width() * area.height());
    return {d.mean / n, d.meanAbs / n};
}

}  // namespace

// Two plates read at different gains and offsets: with matched brightness the check view is flat
// mid-grey over their overlap, as it is where the displayed values agree; off, the step shows.
// The reference plate (the selected one) is shown as it is.
TEST(MatchedBrightness, BringsTwoPlatesReadDifferentlyToTheSameShownValuesInTheirOverlap)
{
    for (unsigned seed : {3u, 5u, 8u, 11u}) {
        SCOPED_TRACE(seed);
        PhantomParams params = SizedPhantomParams(400, 500, 2, seed);
        params.dMinOverlap = 0.1;
        params.dMaxOverlap = 0.3;
        params.bDarkTop = false;
        params.dMinGain = 0.75;
        params.dMaxGain = 1.35;
        ViewFixture f(400, 600, {0, 0});
        ShowPlates(f, MakePhantom(params));
        f.ctrl.SelectLayer(1);
        auto reference = [&] {
            const QRect shown = f.ctrl.GetTransform().ToScreen(QRectF(f.ctrl.LayerRect(1))).toRect();
            return f.ctrl.grab().toImage().copy(shown.adjusted(1, 1, -1, -1));
        };
        const QImage referenceOff = reference();
        f.ctrl.ShowNextSeam();  // 1:1 over the overlap
        f.ctrl.SetCheckView(true);

        const Departure off = CheckViewDeparture(f.ctrl, 0);
        f.ctrl.SetMatchedBrightness(true);
        const Departure on = CheckViewDeparture(f.ctrl, 0);
        ASSERT_GT(off.meanAbs, 4.0) << "the plates must differ for the case to say anything";
        EXPECT_LT(std::abs(on.mean), 1.0);
        EXPECT_LT(on.meanAbs, 1.5);

        f.ctrl.SetCheckView(false);
        f.ctrl.Fit();
        EXPECT_EQ(reference(), referenceOff) << "the reference plate looks as it did";
    }
}

// A MONOCHROME1 plate's full pixels are as received: zoomed, as in the check view, it shows
// mirrored like its reduced picture, not the other way up.
TEST(MatchedBrightness, AMonochromeOnePlateShowsMirroredAtEveryZoomAndInTheCheckView)
{
    // At fit 1/6 of a pixel per image pixel: the reduced pictures; four times closer the full ones.
    ViewFixture f(60, 150, {1000, 3000});
    for (size_t i = 0; i < 2; ++i) {
        f.model.images[i].bMonochrome1 = true;
        for (uint16_t& v : f.model.reduced[i])
            v = uint16_t(16383 - v);  // as the loader mirrors it
    }
    f.model.placements[1] = QPoint(0, 400);  // 100 rows of overlap
    ASSERT_TRUE(f.ctrl.SetModel(&f.model));
    f.ctrl.SetSeams({{0, 1, false}});
    const std::vector<uint8_t> table = BuildWindowLevelTable(14, 16383, 8192);
    const int top = table[16383 - 1000], bottom = table[16383 - 3000];

    const QPointF inTop = f.ctrl.GetTransform().ToScreen(QPointF(150, 100));
    EXPECT_EQ(qGray(f.ctrl.grab().toImage().pixel(inTop.toPoint())), top) << "at fit";
    f.ctrl.ZoomAt(inTop, 4.0);
    EXPECT_EQ(qGray(f.ctrl.grab().toImage().pixel(inTop.toPoint())), top) << "zoomed";

    f.ctrl.SetCheckView(true);
    const QPointF inOverlap = f.ctrl.GetTransform().ToScreen(QPointF(150, 450));
    f.ctrl.PanBy(QPointF(30, 75) - inOverlap);
    EXPECT_EQ(qGray(f.ctrl.grab().toImage().pixel(30, 75)), std::clamp(128 + top - bottom, 0, 255));
}
