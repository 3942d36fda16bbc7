// The shown examination as the view's layer model, without a view: the operator's edits are the
// examination's own placements and points.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "exam/examset.h"
#include "view/cplavexctrl.h"
#include "tests/support/phantom.h"
#include "workstation/examlayers.h"
#include "wsimages.h"

namespace {

// Two plates cut apart: the proposal's one seam is uncertain.
struct ApartPlates {
    QTemporaryDir dir;
    ExamSet exam;
    ApartPlates()
    {
        PhantomParams params;
        params.nPlates = 2;
        params.nSeed = 4;
        params.dMinOverlap = params.dMaxOverlap = -0.1;
        exam.Load(WsWritePlates(dir.path().toStdString(), MakePhantom(params)), true, nullptr);
    }
};

}  // namespace

TEST(ExamLayers, AMoveIsTheExaminationsMoveAndChecksItsSeamOnce)
{
    ApartPlates plates;
    ASSERT_EQ(plates.exam.UncheckedSeams(), std::vector<int>{1});
    ExamLayers layers(plates.exam, 5);
    int calls = 0;
    layers.SetSeamCheckedCall([&] { ++calls; });
    ASSERT_EQ(layers.LayerCount(), 2);
    const QPoint at = layers.Placement(1);
    EXPECT_EQ(at, QPoint(plates.exam.GetPlacement(1).x, plates.exam.GetPlacement(1).y));

    layers.MoveLayer(1, at + QPoint(0, 3));
    EXPECT_EQ(plates.exam.GetPlacement(1), (ExamPlacement{at.x(), at.y() + 3}));
    EXPECT_TRUE(plates.exam.UncheckedSeams().empty());
    EXPECT_EQ(calls, 1);
    layers.MoveLayer(1, at);  // nothing left to check: nothing to tell
    EXPECT_EQ(calls, 1);

    ASSERT_TRUE(plates.exam.PlaceAtProposal());  // Auto: unchecked again, and a move where it lies checks
    layers.MoveLayer(0, layers.Placement(0));
    EXPECT_TRUE(plates.exam.UncheckedSeams().empty());
    EXPECT_EQ(calls, 2);
}

TEST(ExamLayers, APointIsInTheImagesOwnPixelsAndTravelsWithIt)
{
    ApartPlates plates;
    ExamLayers layers(plates.exam, 5);
    ASSERT_EQ(layers.LayerCount(), 2);
    EXPECT_TRUE(layers.Points(1).empty());
    layers.SetPoints(1, {QPoint(12, 7)});
    ASSERT_TRUE(plates.exam.GetReferencePoint(1).has_value());
    EXPECT_EQ(*plates.exam.GetReferencePoint(1), (ExamPixel{12, 7}));
    layers.MoveLayer(1, layers.Placement(1) + QPoint(5, 5));
    plates.exam.PlaceAtProposal();
    EXPECT_EQ(layers.Points(1), (std::vector<QPoint>{{12, 7}}));
    // A second point serves Merge; the examination keeps the first, which its stitch splits at.
    layers.SetPoints(1, {QPoint(12, 7), QPoint(30, 90)});
    EXPECT_EQ(layers.Points(1), (std::vector<QPoint>{{12, 7}, {30, 90}}));
    EXPECT_EQ(*plates.exam.GetReferencePoint(1), (ExamPixel{12, 7}));
    layers.SetPoints(1, {});
    EXPECT_FALSE(plates.exam.GetReferencePoint(1).has_value());
    EXPECT_TRUE(layers.Points(1).empty());
}

// Each edit begun through the model is one step back; a step that moved nothing is none, a new
// edit after an undo ends the redo, and what was checked comes back with its arrangement.
TEST(ExamLayers, UndoAndRedoStepThroughTheOperatorsEdits)
{
    ApartPlates plates;
    ExamLayers layers(plates.exam, 5);
    const QPoint start = layers.Placement(1);
    auto at = [&] { return layers.Placement(1); };
    EXPECT_FALSE(plates.exam.UndoArrangement());

    layers.BeginEdit();  // a drag of three steps
    for (int step = 1; step <= 3; ++step)
        layers.MoveLayer(1, start + QPoint(0, step));
    layers.BeginEdit();  // an arrow
    layers.MoveLayer(1, start + QPoint(10, 3));
    layers.BeginEdit();  // a click that moved nothing
    EXPECT_TRUE(plates.exam.UncheckedSeams().empty());

    ASSERT_TRUE(plates.exam.UndoArrangement());
    EXPECT_EQ(at(), start + QPoint(0, 3));
    ASSERT_TRUE(plates.exam.UndoArrangement());
    EXPECT_EQ(at(), start);
    EXPECT_EQ(plates.exam.UncheckedSeams(), std::vector<int>{1});  // as it was before the drag
    EXPECT_FALSE(plates.exam.UndoArrangement());

    ASSERT_TRUE(plates.exam.RedoArrangement());
    EXPECT_EQ(at(), start + QPoint(0, 3));
    EXPECT_TRUE(plates.exam.UncheckedSeams().empty());
    layers.BeginEdit();  // a new edit: what was undone is gone
    layers.MoveLayer(1, start + QPoint(0, 7));
    EXPECT_FALSE(plates.exam.RedoArrangement());
    ASSERT_TRUE(plates.exam.UndoArrangement());
    EXPECT_EQ(at(), start + QPoint(0, 3));
}

// Three plates, each seam's landmark pointed on both its plates (the middle plate takes one for
// each): one Merge places both seams where the phantom cut them, and one undo takes both back.
TEST(ExamLayers, ThreePlatesPointedOnceMergeBothSeamsInOneStep)
{
    QTemporaryDir dir;
    PhantomParams params = SizedPhantomParams(240, 300, 3, 6);
    const PhantomSet set = MakePhantom(params);
    ExamSet exam;
    ASSERT_TRUE(exam.Load(WsWritePlates(dir.path().toStdString(), set), false, nullptr));  // in bands
    ExamLayers layers(exam, 5);
    CPlavexCtrl view;
    ASSERT_TRUE(view.SetModel(&layers));
    std::vector<QPoint> bands;
    for (int id = 0; id < 3; ++id)
        bands.push_back(layers.Placement(id));

    // A landmark in the middle of each overlap, in the pixels of each of its two plates.
    std::vector<std::vector<QPoint>> points(3);
    for (size_t k = 0; k < 2; ++k) {
        const PhantomPlate &upper = set.plates[k], &lower = set.plates[k + 1];
        const QPoint landmark(std::max(upper.nX, lower.nX) + set.nColumns / 2, (lower.nY + upper.nY + set.nRows) / 2);
        points[k].push_back(landmark - QPoint(upper.nX, upper.nY));
        points[k + 1].push_back(landmark - QPoint(lower.nX, lower.nY));
    }
    for (int id = 0; id < 3; ++id)
        layers.SetPoints(id, points[size_t(id)]);
    ASSERT_EQ(layers.Points(1).size(), 2u);

    EXPECT_EQ(view.AlignByPoints(), 2);
    for (size_t k = 0; k < 2; ++k)
        EXPECT_EQ(layers.Placement(int(k) + 1) - layers.Placement(int(k)), QPoint(set.SeamDx(k), set.SeamDy(k)))
            << "seam " << k + 1;

    ASSERT_TRUE(exam.UndoArrangement());
    for (int id = 0; id < 3; ++id)
        EXPECT_EQ(layers.Placement(id), bands[size_t(id)]);
    EXPECT_FALSE(exam.UndoArrangement());
}
