#include "viewfixture.h"

#include "view/windowlevel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// Three uniform layers of gray 0, 127 and 255, shown whole at 0.4 (see ViewFixture).
const std::vector<uint16_t> kValues = {0, 8192, 16383};

void Send(CPlavexCtrl& ctrl, QEvent::Type type, QPointF pos, Qt::MouseButton button,
          Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, pos, ctrl.mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(&ctrl, &event);
}

void Move(CPlavexCtrl& ctrl, QPointF pos, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    Send(ctrl, QEvent::MouseMove, pos, Qt::NoButton, buttons, modifiers);
}

void Drag(CPlavexCtrl& ctrl, Qt::MouseButton button, QPointF from, QPointF to,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    Send(ctrl, QEvent::MouseButtonPress, from, button, button, modifiers);
    Move(ctrl, to, button, modifiers);
    Send(ctrl, QEvent::MouseButtonRelease, to, button, Qt::NoButton, modifiers);
}

void Wheel(CPlavexCtrl& ctrl, QPointF pos, int angle)
{
    QWheelEvent event(pos, ctrl.mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&ctrl, &event);
}

QRgb PixelAt(CPlavexCtrl& ctrl, QPoint pos)
{
    return ctrl.grab().toImage().pixel(pos);
}

QRgb Gray(int value)
{
    return qRgb(value, value, value);
}

const CLayerInfo& Layer(CPlavexCtrl& ctrl, int id)
{
    return *ctrl.FindLayer(id);
}

QRectF OnScreen(CPlavexCtrl& ctrl, int id)
{
    return ctrl.GetTransform().ToScreen(QRectF(ctrl.LayerRect(id)));
}

}  // namespace

TEST(ViewCtrl, TheWholeArrangementIsAlwaysInView)
{
    ViewFixture f(300, 600, kValues);
    EXPECT_TRUE(f.ctrl.IsFitting());
    EXPECT_DOUBLE_EQ(f.ctrl.GetTransform().Scale(), 0.4);
    EXPECT_EQ(f.ctrl.LayerRect(1), QRect(0, 500, 300, 500));
    const QImage shot = f.ctrl.grab().toImage();
    EXPECT_EQ(shot.pixel(150, 100), Gray(0));
    EXPECT_EQ(shot.pixel(150, 300), Gray(127));
    EXPECT_EQ(shot.pixel(208, 598), Gray(255));
    EXPECT_EQ(shot.pixel(88, 300), Gray(0));  // background beside the pictures
    EXPECT_EQ(shot.pixel(211, 500), Gray(0));

    // A layer moved far away pulls the view out with it: nothing is ever outside.
    f.Place(2, 900, 2500);
    const QRectF view(f.ctrl.rect());
    for (int id : {0, 1, 2})
        EXPECT_TRUE(view.adjusted(-0.01, -0.01, 0.01, 0.01).contains(OnScreen(f.ctrl, id))) << id;
    const QPointF centre2 = OnScreen(f.ctrl, 2).center();
    EXPECT_EQ(PixelAt(f.ctrl, centre2.toPoint()), Gray(255));

    f.ctrl.resize(300, 300);  // a smaller view shows it smaller, still whole
    f.ctrl.grab();            // delivers the resize
    EXPECT_DOUBLE_EQ(f.ctrl.GetTransform().Scale(), 300.0 / 3000.0);

    f.ctrl.RemoveAllLayers();
    f.ctrl.update();
    const QImage emptied = f.ctrl.grab().toImage();
    for (QPoint p : {QPoint(0, 0), QPoint(150, 150), QPoint(299, 299)})
        EXPECT_EQ(emptied.pixel(p), qRgb(128, 128, 128));
}

TEST(ViewCtrl, ZoomPanAndFitLeaveTheImageCoordinates)
{
    ViewFixture f(300, 600, kValues);
    const std::vector<QPoint> placed = {f.Position(0), f.Position(1), f.Position(2)};
    auto positions = [&] {
        return std::vector<QPoint>{f.Position(0), f.Position(1), f.Position(2)};
    };

    const QPointF cursor(150, 300);
    const QPointF under = f.ctrl.GetTransform().ToImage(cursor);
    Wheel(f.ctrl, cursor, 120);
    EXPECT_DOUBLE_EQ(f.ctrl.GetTransform().Scale(), 0.4 * CPlavexCtrl::kWheelStep);
    EXPECT_NEAR(f.ctrl.GetTransform().ToImage(cursor).x(), under.x(), 1e-9);  // around the cursor
    EXPECT_NEAR(f.ctrl.GetTransform().ToImage(cursor).y(), under.y(), 1e-9);
    EXPECT_FALSE(f.ctrl.IsFitting());

    struct PanCase {
        const char* name;
        Qt::MouseButton button;
        bool space;
    } const pans[] = {{"middle button", Qt::MiddleButton, false}, {"Space + left", Qt::LeftButton, true}};
    for (const PanCase& c : pans) {
        if (c.space)
            QTest::keyPress(&f.ctrl, Qt::Key_Space);
        const QPointF grabbed = f.ctrl.GetTransform().ToImage({150, 300});
        Drag(f.ctrl, c.button, {150, 300}, {100, 250});
        if (c.space)
            QTest::keyRelease(&f.ctrl, Qt::Key_Space);
        const QPointF now = f.ctrl.GetTransform().ToImage({100, 250});
        EXPECT_NEAR(now.x(), grabbed.x(), 1e-9) << c.name;  // the picture follows the mouse
        EXPECT_NEAR(now.y(), grabbed.y(), 1e-9) << c.name;
        EXPECT_EQ(positions(), placed) << c.name;  // and no layer moved
    }

    Send(f.ctrl, QEvent::MouseButtonDblClick, {10, 10}, Qt::MiddleButton, Qt::MiddleButton);
    EXPECT_TRUE(f.ctrl.IsFitting());
    EXPECT_DOUBLE_EQ(f.ctrl.GetTransform().Scale(), 0.4);

    Wheel(f.ctrl, cursor, -120);  // no further out than the whole
    EXPECT_TRUE(f.ctrl.IsFitting());
    EXPECT_DOUBLE_EQ(f.ctrl.GetTransform().Scale(), 0.4);
    f.ctrl.ZoomAt(cursor, 1000);
    EXPECT_DOUBLE_EQ(f.ctrl.GetTransform().Scale(), CPlavexCtrl::kMaxScale);
    EXPECT_EQ(positions(), placed);
}

TEST(ViewCtrl, AtFourTimesZoomPointsAndDragsArePixelExact)
{
    ViewFixture f(300, 600, kValues);
    // Image 1 gets rows of their own value, 10 × row, finer than its reduced picture shows.
    for (int r = 0; r < 500; ++r)
        std::fill_n(f.model.full[1].begin() + r * 300, 300, uint16_t(10 * r));
    f.ctrl.ZoomAt({150, 300}, 4.0);  // 1.6 screen pixels per image pixel
    ASSERT_DOUBLE_EQ(f.ctrl.GetTransform().Scale(), 1.6);

    const std::vector<uint8_t> table = BuildWindowLevelTable(14, 16383, 8192);
    const QImage shot = f.ctrl.grab().toImage();
    EXPECT_EQ(shot.pixel(40, 300), Gray(table[2500]));  // arrangement row 750 = image 1 row 250
    EXPECT_EQ(shot.pixel(40, 302), Gray(table[2510]));  // row 251, not the reduced row 250

    f.owner.setPoint[1] = 1;
    QTest::mouseClick(&f.ctrl, Qt::LeftButton, {}, {150, 302});
    EXPECT_EQ(f.model.points[1], (std::vector<QPoint>{{150, 251}}));

    // Its marker is drawn where the point is.
    const QImage marked = f.ctrl.grab().toImage();
    bool marker = false;
    for (int y = 292; y < 313 && !marker; ++y)
        for (int x = 140; x < 162 && !marker; ++x) {
            const QColor c = marked.pixelColor(x, y);
            marker = c.red() > 200 && c.green() > 150 && c.blue() < 80;
        }
    EXPECT_TRUE(marker);
    f.ctrl.ResetLayerPoint(1);  // the unticked box takes the point and the marker away
    EXPECT_TRUE(f.model.points[1].empty());
    EXPECT_EQ(f.ctrl.grab().toImage(), shot);

    Drag(f.ctrl, Qt::LeftButton, {40, 400}, {56, 408});  // 16 × 8 screen = 10 × 5 image pixels
    EXPECT_EQ(f.Position(1), QPoint(10, 505));
    EXPECT_FALSE(f.ctrl.IsFitting());  // the zoom stays while the operator places the seam
}

TEST(ViewCtrl, OverlapClickGrabsTheLayerShownOnTop)
{
    ViewFixture f(300, 600, kValues);
    f.Place(1, 0, 250);  // image 1 now over image 0's lower half
    EXPECT_EQ(PixelAt(f.ctrl, {150, 150}), Gray(127));  // painted on top
    QTest::mousePress(&f.ctrl, Qt::LeftButton, {}, {150, 150});
    EXPECT_EQ(Layer(f.ctrl, 1).m_bGrabbed, 1);
    EXPECT_EQ(Layer(f.ctrl, 1).m_bVisible, 0);
    EXPECT_EQ(Layer(f.ctrl, 0).m_bGrabbed, 0);
    EXPECT_EQ(f.ctrl.GetSelectedLayer(), 1);
    EXPECT_EQ(f.owner.selected, std::vector<int>{1});
    QTest::mouseRelease(&f.ctrl, Qt::LeftButton, {}, {150, 150});
    EXPECT_EQ(Layer(f.ctrl, 1).m_bGrabbed, 0);
    EXPECT_EQ(Layer(f.ctrl, 1).m_bVisible, 1);
    // Where only image 0 lies, the click takes image 0.
    QTest::mousePress(&f.ctrl, Qt::LeftButton, {}, {150, 20});
    EXPECT_EQ(f.ctrl.GetSelectedLayer(), 0);
    QTest::mouseRelease(&f.ctrl, Qt::LeftButton, {}, {150, 20});
}

TEST(ViewCtrl, GrabbedLayerIsPaintedOnTopUntilReleased)
{
    ViewFixture f(300, 600, {4000, 8192, 16383});
    QTest::mousePress(&f.ctrl, Qt::LeftButton, {}, {150, 100});
    QTest::mouseMove(&f.ctrl, {150, 250});  // 150 screen rows = 375 image rows down
    EXPECT_EQ(f.Position(0), QPoint(0, 375));
    const QRgb image0 = Gray(BuildWindowLevelTable(14, 16383, 8192)[4000]);
    EXPECT_EQ(PixelAt(f.ctrl, {150, 250}), image0);  // over image 1 while held
    QTest::mouseRelease(&f.ctrl, Qt::LeftButton, {}, {150, 250});
    // Released: the view fits the new arrangement (rows 375 to 1500), image 1 on top again.
    EXPECT_DOUBLE_EQ(f.ctrl.GetTransform().Scale(), 600.0 / 1125.0);
    EXPECT_EQ(PixelAt(f.ctrl, {150, 150}), Gray(127));  // image row 656: both, image 1 shown
    EXPECT_EQ(PixelAt(f.ctrl, {150, 20}), image0);
}

TEST(ViewCtrl, LeftDragAndArrowsObeyFixOptions)
{
    // Two steps of (10, 15) and (10, 15) screen pixels at 0.4 from image point (150, 750):
    // (25, 37) and (25, 38) image pixels.
    struct FixCase {
        const char* name;
        int horizontal, vertical, images;
        int x, y, anchorY;
    } const cases[] = {
        {"free", 0, 0, 0, 50, 575, 825},
        {"fix horizontally", 1, 0, 0, 0, 575, 825},
        {"fix vertical", 0, 1, 0, 50, 500, 750},
        {"fix images", 0, 0, 1, 0, 500, 750},
        {"fix images wins over the others", 1, 0, 1, 0, 500, 750},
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
        EXPECT_EQ(f.Position(1), QPoint(c.x, c.y)) << c.name;
        EXPECT_EQ(layer.m_nAnchorY, c.anchorY) << c.name;
        EXPECT_EQ(f.ctrl.LayerRect(1), QRect(c.x, c.y, 300, 500)) << c.name;
        // The arrows (buttons and keys) keep to the same rule.
        f.ctrl.SelectLayer(1);
        ASSERT_TRUE(f.ctrl.MoveSelectedLayer(7, 9));
        const bool locked = c.images != 0;
        EXPECT_EQ(f.Position(1) - QPoint(c.x, c.y),
                  QPoint(locked || c.horizontal ? 0 : 7, locked || c.vertical ? 0 : 9))
            << c.name << ", arrows";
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

TEST(ViewCtrl, ArrowsMoveTheSelectedLayerOnly)
{
    struct ArrowCase {
        const char* name;
        int dx, dy;
    } const cases[] = {{"left", -10, 0}, {"right", 10, 0}, {"up", 0, -1}, {"down", 0, 1}};
    for (const ArrowCase& c : cases) {
        ViewFixture f(300, 600, kValues);
        EXPECT_FALSE(f.ctrl.MoveSelectedLayer(c.dx, c.dy)) << c.name;  // nothing selected yet
        QTest::mouseClick(&f.ctrl, Qt::LeftButton, {}, {150, 300});  // selects image 1
        EXPECT_TRUE(f.ctrl.MoveSelectedLayer(c.dx, c.dy)) << c.name;
        f.ctrl.MoveSelectedLayer(c.dx, c.dy);
        EXPECT_EQ(f.Position(1), QPoint(2 * c.dx, 500 + 2 * c.dy)) << c.name;
        EXPECT_EQ(f.ctrl.LayerRect(1).topLeft(), f.Position(1)) << c.name;
        EXPECT_EQ(f.Position(2), QPoint(0, 1000)) << c.name;  // the topmost stays
    }
    ViewFixture f(300, 600, kValues);
    f.ctrl.SelectLayer(2);
    f.ctrl.SelectLayer(7);  // no such layer: the selection stays
    EXPECT_EQ(f.ctrl.GetSelectedLayer(), 2);
    EXPECT_EQ(f.owner.selected, std::vector<int>{2});
}

TEST(ViewCtrl, AnArmedPointBoxTakesOneClickTheMiddleImageOfThreeTwo)
{
    ViewFixture f(300, 600, kValues);
    QTest::mouseClick(&f.ctrl, Qt::LeftButton, {}, {150, 300});
    EXPECT_TRUE(f.model.points[1].empty());  // nothing armed

    f.owner.setPoint[2] = 1;
    QTest::mouseClick(&f.ctrl, Qt::LeftButton, {}, {100, 100});  // image 0: not its box
    EXPECT_TRUE(f.model.points[0].empty());
    EXPECT_EQ(f.owner.pointTaken[2], 0);
    QTest::mouseClick(&f.ctrl, Qt::LeftButton, {}, {150, 500});  // image point (150, 1250)
    QTest::mouseClick(&f.ctrl, Qt::LeftButton, {}, {160, 510});
    EXPECT_EQ(f.model.points[2], (std::vector<QPoint>{{150, 250}})) << "rows of image 2 itself, one click";
    EXPECT_EQ(f.owner.pointTaken[2], 1);

    // The middle image: one point for each seam, then no more.
    f.owner.setPoint[1] = 1;
    QTest::mouseClick(&f.ctrl, Qt::LeftButton, {}, {150, 210});
    QTest::mouseClick(&f.ctrl, Qt::LeftButton, {}, {160, 390});
    QTest::mouseClick(&f.ctrl, Qt::LeftButton, {}, {170, 300});
    EXPECT_EQ(f.model.points[1], (std::vector<QPoint>{{150, 25}, {175, 475}}));
    EXPECT_EQ(f.owner.pointTaken[1], 2);

    f.owner.pointTaken[1] = 0;  // the dialog re-arms the box: its first click starts again
    QTest::mouseClick(&f.ctrl, Qt::LeftButton, {}, {160, 310});
    EXPECT_EQ(f.model.points[1], (std::vector<QPoint>{{175, 275}}));
    EXPECT_EQ(f.ctrl.ClaimPointCapture(3), 0);
    f.ctrl.SetOwner(nullptr);
    EXPECT_EQ(f.ctrl.ClaimPointCapture(1), 0);
}

TEST(ViewCtrl, RightDragWindowsAllLayersShiftOnlyOne)
{
    ViewFixture f(300, 600, {8192, 8192});  // shown at 0.6: image 1 on screen rows 300-599
    Send(f.ctrl, QEvent::MouseButtonPress, {150, 450}, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(f.owner.title, "WW : 16383, WL : 8192");
    EXPECT_EQ(f.owner.selected, std::vector<int>{1});
    Move(f.ctrl, {150, 440}, Qt::RightButton);  // 10 up
    Move(f.ctrl, {154, 440}, Qt::RightButton, Qt::ControlModifier);  // 4 right with Ctrl
    Send(f.ctrl, QEvent::MouseButtonRelease, {154, 440}, Qt::RightButton, Qt::NoButton);
    for (int id : {0, 1}) {
        EXPECT_EQ(Layer(f.ctrl, id).m_nWindowWidth, 16433) << id;
        EXPECT_EQ(Layer(f.ctrl, id).m_nWindowLevel, 8192 + 60) << id;
    }
    EXPECT_EQ(f.owner.title, "WW : 16433, WL : 8252");
    // Level 8252 over width 16433: 8192 is a little darker than before, on both images.
    EXPECT_EQ(PixelAt(f.ctrl, {150, 150}), Gray(126));
    EXPECT_EQ(PixelAt(f.ctrl, {150, 450}), Gray(126));
    EXPECT_EQ(f.Position(1), QPoint(0, 500));  // windowing never moves a layer

    Drag(f.ctrl, Qt::RightButton, {150, 150}, {150, 140}, Qt::ShiftModifier);
    EXPECT_EQ(Layer(f.ctrl, 0).m_nWindowWidth, 16483);
    EXPECT_EQ(Layer(f.ctrl, 1).m_nWindowWidth, 16433);
    int ww = 0, wl = 0;
    ASSERT_TRUE(f.ctrl.GetShownWindow(&ww, &wl));  // the selected layer's, image 0 now
    EXPECT_EQ(ww, 16483);

    f.ctrl.FindLayer(1)->m_nReceivedWidth = 4000;
    Send(f.ctrl, QEvent::MouseButtonDblClick, {150, 150}, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(Layer(f.ctrl, 0).m_nWindowWidth, 16383);
    EXPECT_EQ(Layer(f.ctrl, 0).m_nWindowLevel, 8192);
    EXPECT_EQ(Layer(f.ctrl, 1).m_nWindowWidth, 4000);  // each its own received values
    EXPECT_EQ(PixelAt(f.ctrl, {150, 150}), Gray(127));
}

TEST(ViewCtrl, WithoutPixelsWindowingLeavesTheLayer)
{
    ViewFixture f(300, 600, {8192, 8192});
    f.model.reduced[1].resize(10);  // fewer values than the picture has
    Drag(f.ctrl, Qt::RightButton, {150, 450}, {150, 400});
    EXPECT_EQ(Layer(f.ctrl, 1).m_nWindowWidth, 16383);
    EXPECT_EQ(Layer(f.ctrl, 0).m_nWindowWidth, 16383 + 250);  // the other follows

    f.model.reduced[0].clear();
    f.ctrl.SetOwner(nullptr);  // nor does the title need the dialog
    Drag(f.ctrl, Qt::RightButton, {150, 150}, {150, 100});
    EXPECT_EQ(Layer(f.ctrl, 0).m_nWindowWidth, 16383 + 250);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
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

TEST(ViewCtrl, MergeAlignsBothSeamsOfThreeImagesInOneEditAndLeavesThemMovable)
{
    ViewFixture f(300, 600, kValues);  // images of 300 × 500
    EXPECT_EQ(f.ctrl.AlignByPoints(), 0);  // no points yet
    f.model.points[0] = {{100, 450}};               // arrangement (100, 450)
    f.model.points[1] = {{130, 480}, {120, 30}};    // its lower half's, then its upper half's
    f.model.points[2] = {{110, 20}};
    const int edits = f.model.edits;
    EXPECT_EQ(f.ctrl.AlignByPoints(), 2);
    EXPECT_EQ(f.model.edits, edits + 1) << "one step back for both seams";
    EXPECT_EQ(f.Position(1), QPoint(-20, 420));   // (120, 30) onto (100, 450)
    EXPECT_EQ(f.Position(2), QPoint(0, 880));     // (110, 20) onto image 1's (130, 480)
    EXPECT_EQ(f.ctrl.LayerRect(2), QRect(0, 880, 300, 500));
    EXPECT_EQ(f.model.moved, (std::vector<int>{1, 2})) << "each merge is the operator's move";

    // One point on the middle image serves the seam of its half only.
    f.model.points[1] = {{130, 300}};
    f.Place(2, 0, 1000);
    EXPECT_EQ(f.ctrl.AlignByPoints(), 1);
    EXPECT_EQ(f.Position(1), QPoint(-20, 420));
    EXPECT_EQ(f.Position(2), QPoint(0, 420 + 300 - 20));

    // Nothing is fixed by the merge: the layers still follow the mouse.
    const QPointF at = OnScreen(f.ctrl, 0).topLeft() + QPointF(5, 5);
    Drag(f.ctrl, Qt::LeftButton, at, at + QPointF(0, 20));
    EXPECT_GT(f.Position(0).y(), 0);
}

TEST(ViewCtrl, StitchUsesTheModelsFullPixels)
{
    ViewFixture f(300, 600, kValues);
    int w = 0, h = 0;
    auto image = f.ctrl.StitchThreeImages(&w, &h);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 1500);
    EXPECT_EQ(image[size_t(499) * 300], 0);
    EXPECT_EQ(image[size_t(500) * 300], 8192);
    EXPECT_EQ(image[size_t(1499) * 300 + 299], 16383);

    f.model.full[2].clear();
    EXPECT_EQ(f.ctrl.StitchTwoImages(&w, &h), nullptr);
    f.ctrl.SetModel(nullptr);
    EXPECT_EQ(f.ctrl.StitchThreeImages(&w, &h), nullptr);
}
