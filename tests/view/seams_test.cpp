// The seams in the view: the frame of a doubtful one, the jump to it at 1:1, and the check view.
#include "viewfixture.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Pixels of the seam frame's orange in a shot of the view.
int SeamMarkPixels(CPlavexCtrl& ctrl)
{
    const QImage shot = ctrl.grab().toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            count += qRed(p) > 200 && qGreen(p) > 80 && qGreen(p) < 140 && qBlue(p) < 40;
        }
    return count;
}

// Three layers of 300 × 500 whose images are cut from one scene: image i holds scene rows from
// 450 i, so that placed 450 apart they agree in their 50 overlapping rows.
struct SceneFixture : ViewFixture {
    SceneFixture() : ViewFixture(300, 600, {0, 0, 0})
    {
        for (int i = 0; i < 3; ++i) {
            for (int r = 0; r < 500; ++r)
                for (int c = 0; c < 300; ++c)
                    model.full[size_t(i)][size_t(r) * 300 + size_t(c)] =
                        uint16_t(((450 * i + r) * 131 + c * 17) % 64 * 256);
            Place(i, 0, 450 * i);
        }
        ctrl.SetSeams({{0, 1, true}, {1, 2, false}});
    }
};

}  // namespace

TEST(ViewSeams, ADoubtfulSeamIsFramedWithItsNumberAtFitAndAtOneToOneUntilChecked)
{
    SceneFixture f;
    EXPECT_EQ(f.ctrl.SeamRect(0), QRect(0, 450, 300, 50));
    EXPECT_GT(SeamMarkPixels(f.ctrl), 0) << "at fit";

    // N: the doubtful one first, centred at 1:1; then, with none other doubtful, the next.
    EXPECT_EQ(f.ctrl.ShowNextSeam(), 0);
    EXPECT_DOUBLE_EQ(f.ctrl.GetTransform().Scale(), 1.0);
    EXPECT_EQ(f.ctrl.ImagePointAt(QPointF(150.5, 300.5)), QPoint(150, 475));
    EXPECT_EQ(f.ctrl.GetSeamInSight(), 0);
    EXPECT_GT(SeamMarkPixels(f.ctrl), 0) << "at 1:1";
    f.ctrl.PanBy(QPointF(0, 5));
    EXPECT_EQ(f.ctrl.GetSeamInSight(), -1) << "panned away from where N put it";
    EXPECT_EQ(f.ctrl.ShowNextSeam(), 0);

    f.ctrl.SetSeams({{0, 1, false}, {1, 2, false}});
    EXPECT_EQ(SeamMarkPixels(f.ctrl), 0);
    EXPECT_EQ(f.ctrl.ShowNextSeam(), 1);
    EXPECT_EQ(f.ctrl.ShowNextSeam(), 0);
}

TEST(ViewSeams, TheCheckViewIsMidGreyWhereTheLayersAgreeAndShowsAShiftOfOnePixel)
{
    SceneFixture f;
    f.ctrl.SetSeams({{0, 1, false}, {1, 2, false}});
    f.ctrl.ShowNextSeam();
    auto overlapGreys = [&] {
        // The screen rows of seam 1's overlap, away from its edges.
        const QImage shot = f.ctrl.grab().toImage();
        const QRectF overlap = f.ctrl.GetTransform().ToScreen(QRectF(f.ctrl.SeamRect(0)));
        std::set<int> greys;
        for (int y = int(overlap.top()) + 2; y < int(overlap.bottom()) - 2; ++y)
            for (int x = 10; x < 290; ++x)
                greys.insert(qRed(shot.pixel(x, y)));
        return greys;
    };
    EXPECT_GT(overlapGreys().size(), 2u) << "without the check view the scene shows";
    f.ctrl.SetCheckView(true);
    EXPECT_EQ(overlapGreys(), std::set<int>{128});

    f.ctrl.SelectLayer(1);
    ASSERT_TRUE(f.ctrl.MoveSelectedLayer(0, 1));
    EXPECT_GT(overlapGreys().size(), 2u) << "one pixel down";
    EXPECT_EQ(f.model.moved, std::vector<int>{1}) << "an arrow is the operator's move";
    f.Place(1, 0, 450);
    EXPECT_EQ(overlapGreys(), std::set<int>{128});
    EXPECT_EQ(f.model.moved.size(), 1u) << "a placement the dialog puts is not";
}
