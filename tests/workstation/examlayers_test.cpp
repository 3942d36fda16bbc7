// The shown examination as the view's layer model, without a view: the operator's edits are the
// examination's own placements and points.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "exam/examset.h"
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
    EXPECT_EQ(layers.Point(1), std::nullopt);
    layers.SetPoint(1, QPoint(12, 7));
    ASSERT_TRUE(plates.exam.GetReferencePoint(1).has_value());
    EXPECT_EQ(*plates.exam.GetReferencePoint(1), (ExamPixel{12, 7}));
    layers.MoveLayer(1, layers.Placement(1) + QPoint(5, 5));
    plates.exam.PlaceAtProposal();
    EXPECT_EQ(layers.Point(1), QPoint(12, 7));
    layers.SetPoint(1, std::nullopt);
    EXPECT_FALSE(plates.exam.GetReferencePoint(1).has_value());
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
