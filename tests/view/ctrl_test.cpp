#include "viewfixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Three uniform layers of gray 0, 127 and 255 in a 300 × 600 view: bands of 200 rows,
// pictures 60 × 100 scaled by 2 to 120 × 200 at x 90.
const std::vector<uint16_t> kValues = {0, 8192, 16383};

void Move(CPlavexCtrl& ctrl, QPoint pos, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(pos), QPointF(ctrl.mapToGlobal(pos)),
                      Qt::NoButton, buttons, modifiers);
    QApplication::sendEvent(&ctrl, &event);
}

QRgb PixelAt(CPlavexCtrl& ctrl, QPoint pos)
{
    return ctrl.grab().toImage().pixel(pos);
}

const CLayerInfo& Layer(CPlavexCtrl& ctrl, int id)
{
    return *ctrl.FindLayer(id);
}

}  // namespace

TEST(ViewCtrl, LoadedViewPaintsEachLayerInItsBand)
{
    ViewFixture f(300, 600, kValues);
    EXPECT_EQ(f.ctrl.GetBandHeight(), 200);
    EXPECT_EQ(Layer(f.ctrl, 1).m_rgn.boundingRect(), QRect(90, 200, 120, 200));
    const QImage shot = f.ctrl.grab().toImage();
    EXPECT_EQ(shot.pixel(150, 100), qRgb(0, 0, 0) /* gray 0 */);
    EXPECT_EQ(shot.pixel(150, 300), qRgb(127, 127, 127));
    EXPECT_EQ(shot.pixel(209, 599), qRgb(255, 255, 255));
    EXPECT_EQ(shot.pixel(89, 300), qRgb(0, 0, 0));     // background beside the picture
    EXPECT_EQ(shot.pixel(210, 500), qRgb(0, 0, 0));

    f.ctrl.RemoveAllLayers();
    f.ctrl.update();
    const QImage emptied = f.ctrl.grab().toImage();
    for (QPoint p : {QPoint(0, 0), QPoint(150, 300), QPoint(299, 599)})
        EXPECT_EQ(emptied.pixel(p), qRgb(128, 128, 128));
}

TEST(ViewCtrl, OverlapClickGrabsLowerStackingOrder)
{
    ViewFixture f(300, 600, kValues);
    f.Place(1, 90, 100);  // image 1 now covers rows 100-299, over image 0
    EXPECT_EQ(PixelAt(f.ctrl, {150, 150}), qRgb(127, 127, 127));  // painted on top
    QTest::mousePress(&f.ctrl, Qt::LeftButton, {}, {150, 150});
    EXPECT_EQ(Layer(f.ctrl, 0).m_bGrabbed, 1);
    EXPECT_EQ(Layer(f.ctrl, 0).m_bVisible, 0);
    EXPECT_EQ(Layer(f.ctrl, 1).m_bGrabbed, 0);
    EXPECT_EQ(f.owner.selected, std::vector<int>{0});
    QTest::mouseRelease(&f.ctrl, Qt::LeftButton, {}, {150, 150});
    EXPECT_EQ(Layer(f.ctrl, 0).m_bGrabbed, 0);
    EXPECT_EQ(Layer(f.ctrl, 0).m_bVisible, 1);
}

TEST(ViewCtrl, GrabbedLayerIsPaintedOnTopUntilReleased)
{
    ViewFixture f(300, 600, kValues);
    QTest::mousePress(&f.ctrl, Qt::LeftButton, {}, {150, 100});
    QTest::mouseMove(&f.ctrl, {150, 250});  // image 0 now lies over image 1's upper rows
    EXPECT_EQ(Layer(f.ctrl, 0).m_nY, 150);
    EXPECT_EQ(PixelAt(f.ctrl, {150, 250}), qRgb(0, 0, 0));
    QTest::mouseRelease(&f.ctrl, Qt::LeftButton, {}, {150, 250});
    EXPECT_EQ(PixelAt(f.ctrl, {150, 250}), qRgb(127, 127, 127));  // back under image 1
    EXPECT_EQ(PixelAt(f.ctrl, {150, 160}), qRgb(0, 0, 0));
    EXPECT_EQ(PixelAt(f.ctrl, {150, 100}), qRgb(0, 0, 0));  // the old place is background
}

TEST(ViewCtrl, LeftDragObeysFixOptions)
{
    struct FixCase {
        const char* name;
        int horizontal, vertical, images;
        int x, y, anchorY;
    } const cases[] = {
        {"free", 0, 0, 0, 110, 230, 330},
        {"fix horizontally", 1, 0, 0, 90, 230, 330},
        {"fix vertical", 0, 1, 0, 110, 200, 300},
        {"fix images", 0, 0, 1, 90, 200, 300},
        {"fix images wins over the others", 1, 0, 1, 90, 200, 300},
    };
    for (const FixCase& c : cases) {
        ViewFixture f(300, 600, kValues);
        f.owner.fixHorizontal = c.horizontal;
        f.owner.fixVertical = c.vertical;
        f.owner.fixImages = c.images;
        QTest::mousePress(&f.ctrl, Qt::LeftButton, {}, {150, 300});
        QTest::mouseMove(&f.ctrl, {160, 315});
        QTest::mouseMove(&f.ctrl, {170, 330});  // steps add up from the moving anchor
        QTest::mouseRelease(&f.ctrl, Qt::LeftButton, {}, {170, 330});
        const CLayerInfo& layer = Layer(f.ctrl, 1);
        EXPECT_EQ(layer.m_nX, c.x) << c.name;
        EXPECT_EQ(layer.m_nY, c.y) << c.name;
        EXPECT_EQ(layer.m_nAnchorY, c.anchorY) << c.name;
        EXPECT_EQ(layer.m_rgn.boundingRect().topLeft(), QPoint(c.x, c.y)) << c.name;
    }
}

TEST(ViewCtrl, ReleaseOutsideTheControlEndsTheDrag)
{
    QWidget window;
    window.resize(500, 800);
    ViewFixture f(300, 600, kValues);
    f.ctrl.setParent(&window);
    f.ctrl.move(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWindow* handle = window.windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, {250, 400});  // image 1 at (150, 300)
    QTest::mouseMove(handle, {30, 760});
    QTest::mouseRelease(handle, Qt::LeftButton, {}, {20, 780});
    const CLayerInfo& layer = Layer(f.ctrl, 1);
    EXPECT_EQ(layer.m_bGrabbed, 0);
    EXPECT_EQ(layer.m_bVisible, 1);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    f.ctrl.setParent(nullptr);  // the fixture owns the control
}

TEST(ViewCtrl, ArrowsMoveTheTopmostLayerWhateverIsFixed)
{
    struct ArrowCase {
        const char* name;
        void (CPlavexCtrl::*move)(int);
        int dx, dy;
    } const cases[] = {
        {"left", &CPlavexCtrl::MoveTopLayerLeft, -10, 0},
        {"right", &CPlavexCtrl::MoveTopLayerRight, 10, 0},
        {"up", &CPlavexCtrl::MoveTopLayerUp, 0, -10},
        {"down", &CPlavexCtrl::MoveTopLayerDown, 0, 10},
    };
    for (const ArrowCase& c : cases) {
        ViewFixture f(300, 600, kValues);
        f.owner.fixImages = 1;
        f.owner.fixHorizontal = 1;
        f.owner.fixVertical = 1;
        QTest::mouseClick(&f.ctrl, Qt::LeftButton, {}, {150, 100});  // clicked image 0 ...
        (f.ctrl.*c.move)(10);
        (f.ctrl.*c.move)(10);
        const CLayerInfo& top = Layer(f.ctrl, 2);  // ... but image 2 lies on top
        EXPECT_EQ(top.m_nX, 90 + 2 * c.dx) << c.name;
        EXPECT_EQ(top.m_nY, 400 + 2 * c.dy) << c.name;
        EXPECT_EQ(top.m_rgn.boundingRect().topLeft(), QPoint(top.m_nX, top.m_nY)) << c.name;
        EXPECT_EQ(Layer(f.ctrl, 0).m_nY, 0) << c.name;
    }
    CPlavexCtrl empty;
    empty.MoveTopLayerDown(10);  // nothing to move
}

TEST(ViewCtrl, ArmedPointBoxTakesOneClick)
{
    ViewFixture f(300, 600, kValues);
    QTest::mouseClick(&f.ctrl, Qt::LeftButton, {}, {150, 300});
    EXPECT_EQ(Layer(f.ctrl, 1).m_nPointY, 0);  // nothing armed

    f.owner.setPoint[1] = 1;
    QTest::mouseClick(&f.ctrl, Qt::LeftButton, {}, {100, 100});  // image 0: not its box
    EXPECT_EQ(Layer(f.ctrl, 0).m_nPointY, 0);
    EXPECT_EQ(f.owner.pointTaken[1], 0);
    QTest::mouseClick(&f.ctrl, Qt::LeftButton, {}, {150, 300});
    EXPECT_EQ(Layer(f.ctrl, 1).m_nPointX, 150);
    EXPECT_EQ(Layer(f.ctrl, 1).m_nPointY, 300);
    EXPECT_EQ(f.owner.pointTaken[1], 1);
    QTest::mouseClick(&f.ctrl, Qt::LeftButton, {}, {160, 310});
    EXPECT_EQ(Layer(f.ctrl, 1).m_nPointY, 300);

    f.owner.pointTaken[1] = 0;  // the dialog re-arms the box
    QTest::mouseClick(&f.ctrl, Qt::LeftButton, {}, {160, 310});
    EXPECT_EQ(Layer(f.ctrl, 1).m_nPointY, 310);
    EXPECT_EQ(f.ctrl.ClaimPointCapture(3), 0);
    f.ctrl.SetOwner(nullptr);
    EXPECT_EQ(f.ctrl.ClaimPointCapture(1), 0);
}

TEST(ViewCtrl, RightDragWindowsTheLayer)
{
    ViewFixture f(300, 600, {8192, 8192});  // bands of 300: pictures 180 × 300 at x 60
    QTest::mousePress(&f.ctrl, Qt::RightButton, {}, {150, 450});
    EXPECT_EQ(f.owner.title, "WW : 16383, WL : 8192");
    EXPECT_EQ(f.owner.selected, std::vector<int>{1});
    EXPECT_EQ(Layer(f.ctrl, 1).m_bGrabbed, 1);

    QTest::mouseMove(&f.ctrl, {150, 440});  // 10 up
    EXPECT_EQ(Layer(f.ctrl, 1).m_nWindowWidth, 16433);
    Move(f.ctrl, {154, 440}, Qt::RightButton, Qt::ControlModifier);  // 4 right with Ctrl
    EXPECT_EQ(Layer(f.ctrl, 1).m_nWindowLevel, 8192 + 60);
    EXPECT_EQ(f.owner.title, "WW : 16433, WL : 8252");
    // Level 8252 over width 16433: 8192 is a little darker than before.
    EXPECT_EQ(Layer(f.ctrl, 1).m_bitmap.pixel(0, 0), qRgb(126, 126, 126));
    EXPECT_EQ(PixelAt(f.ctrl, {150, 450}), qRgb(126, 126, 126));
    EXPECT_EQ(Layer(f.ctrl, 1).m_nX, 60);  // windowing never moves the layer

    QTest::mouseRelease(&f.ctrl, Qt::RightButton, {}, {154, 440});
    EXPECT_EQ(Layer(f.ctrl, 1).m_bGrabbed, 0);
    EXPECT_EQ(f.ctrl.GetBackground().pixel(150, 450), qRgb(126, 126, 126));
    EXPECT_EQ(Layer(f.ctrl, 0).m_nWindowWidth, 16383);
}

TEST(ViewCtrl, WithoutOwnerOrPixelsWindowingLeavesTheLayer)
{
    ViewFixture f(300, 600, {8192, 8192});
    f.owner.reduced[1].resize(10);  // fewer values than the picture has
    QTest::mousePress(&f.ctrl, Qt::RightButton, {}, {150, 450});
    QTest::mouseMove(&f.ctrl, {150, 400});
    QTest::mouseRelease(&f.ctrl, Qt::RightButton, {}, {150, 400});
    EXPECT_EQ(Layer(f.ctrl, 1).m_nWindowWidth, 16383);

    f.ctrl.SetOwner(nullptr);
    QTest::mousePress(&f.ctrl, Qt::RightButton, {}, {150, 150});
    EXPECT_EQ(Layer(f.ctrl, 0).m_bGrabbed, 1);
    QTest::mouseMove(&f.ctrl, {150, 100});
    QTest::mouseRelease(&f.ctrl, Qt::RightButton, {}, {150, 100});
    EXPECT_EQ(Layer(f.ctrl, 0).m_nWindowWidth, 16383);
    EXPECT_EQ(Layer(f.ctrl, 0).m_bGrabbed, 0);
}

TEST(ViewCtrl, ImageCountZeroNeverDivides)
{
    ViewFixture f(300, 600, kValues);
    f.ctrl.SetImageCount(0);  // the loader's first step while the old set is still listed
    EXPECT_EQ(f.ctrl.GetBandHeight(), 0);
    EXPECT_TRUE(f.ctrl.Refresh());
    f.ctrl.grab();
    CLayerInfo layer = Layer(f.ctrl, 0);
    EXPECT_TRUE(f.ctrl.BuildLayerRegion(&layer));
    EXPECT_TRUE(layer.m_rgn.isEmpty());
    QTest::mouseClick(&f.ctrl, Qt::LeftButton, {}, {150, 100});
    f.ctrl.MoveTopLayerDown(10);
    int w = -1, h = -1;
    EXPECT_EQ(f.ctrl.StitchThreeImages(&w, &h, 5), nullptr);
    EXPECT_EQ(w, -1);
}

TEST(ViewCtrl, ToolTipFollowsLayerText)
{
    ViewFixture f(300, 600, kValues);
    f.ctrl.FindLayer(0)->m_strTip = "image one";
    Move(f.ctrl, {150, 100}, Qt::NoButton);
    EXPECT_EQ(f.ctrl.GetCurrentTipText(), "image one");
    Move(f.ctrl, {150, 300}, Qt::NoButton);  // image 1 has no text
    EXPECT_EQ(f.ctrl.GetCurrentTipText(), "");
    Move(f.ctrl, {150, 100}, Qt::NoButton);
    Move(f.ctrl, {10, 100}, Qt::NoButton);  // off every layer
    EXPECT_EQ(f.ctrl.GetCurrentTipText(), "");
}

TEST(ViewCtrl, AlignByPointsMovesTheSecondLayerAndFixes)
{
    ViewFixture f(300, 600, kValues);
    EXPECT_EQ(f.ctrl.AlignByPoints(), 0);  // no points yet
    EXPECT_EQ(f.owner.fixImagesSet, -1);
    CLayerInfo* a = f.ctrl.FindLayer(0);
    a->m_nPointX = 120;
    a->m_nPointY = 180;
    CLayerInfo* b = f.ctrl.FindLayer(1);
    b->m_nPointX = 130;
    b->m_nPointY = 210;
    EXPECT_EQ(f.ctrl.AlignByPoints(), 1);
    b = f.ctrl.FindLayer(1);
    EXPECT_EQ(b->m_nX, 80);
    EXPECT_EQ(b->m_nY, 170);
    EXPECT_EQ(b->m_nPointX, 120);
    EXPECT_EQ(b->m_nPointY, 180);
    EXPECT_EQ(b->m_rgn.boundingRect(), QRect(80, 170, 120, 200));
    EXPECT_EQ(f.owner.fixImagesSet, 1);
    EXPECT_EQ(Layer(f.ctrl, 2).m_nY, 400);  // the third layer stays
}

TEST(ViewCtrl, StitchUsesTheOwnersFullPixels)
{
    ViewFixture f(300, 600, kValues);
    int w = 0, h = 0;
    auto image = f.ctrl.StitchThreeImages(&w, &h, 5);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 1500);  // bands of 200 at scale 2, pictures a fifth of 300 × 500
    EXPECT_EQ(image[size_t(499) * 300], 0);
    EXPECT_EQ(image[size_t(500) * 300], 8192);
    EXPECT_EQ(image[size_t(1499) * 300 + 299], 16383);

    f.owner.full[2].clear();
    EXPECT_EQ(f.ctrl.StitchTwoImages(&w, &h, 5), nullptr);
    f.ctrl.SetOwner(nullptr);
    EXPECT_EQ(f.ctrl.StitchThreeImages(&w, &h, 5), nullptr);
}
