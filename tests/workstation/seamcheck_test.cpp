// Seams the alignment is unsure of: named, marked, checked by the operator, and never saved
// unchecked without the operator's word.
#include <QAbstractButton>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <functional>

#include "app/settings.h"
#include "tests/support/phantom.h"
#include "tests/support/processrunner.h"
#include "workstation/cdialogtemplate.h"
#include "exam/examset.h"
#include "workstation/seamwords.h"
#include "wsfixture.h"

namespace {

enum class Plates { Apart, Overlapping, Noise };

class SeamCheck : public WsFixture {
protected:
    // Two plates at the alignment's proposal: cut apart from one phantom (nothing to match, so
    // the seam is uncertain), overlapping (confident), or noise (no placement at all: bands).
    WsDialog& OpenPlates(Plates plates)
    {
        for (const std::string& name : ReceivedFiles())
            std::filesystem::remove(JoinPath(m_strReceiveDir, name));
        m_settings.nAutoAlign = 1;
        m_questions.clear();
        if (plates == Plates::Noise) {
            ReceiveSet(2);
        } else {
            PhantomParams params;
            params.nPlates = 2;
            params.nSeed = 4;
            if (plates == Plates::Apart)
                params.dMinOverlap = params.dMaxOverlap = -0.1;
            WsWritePlates(m_strReceiveDir, MakePhantom(params));
        }
        return OpenDialog();
    }

    static void Drag(CPlavexDlg& dlg, int id)
    {
        CPlavexCtrl* view = dlg.GetView();
        const QRect layer = view->LayerRect(id);
        const QPoint from =
            view->GetTransform().ToScreen(QPointF(layer.x() + layer.width() / 2.0, layer.y() + 40.5)).toPoint();
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, from + QPoint(0, 12));
        QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(0, 12));
    }
};

std::string ExamStatusLabel(CPlavexDlg& dlg)
{
    return qobject_cast<QLabel*>(dlg.GetDlgItem(IDC_EXAM_STATUS))->text().toStdString();
}

}  // namespace

TEST_F(SeamCheck, TheUncertainSeamIsNamedAndMarkedUntilTheCheckViewShowsItAtOneToOne)
{
    WsDialog& dlg = OpenPlates(Plates::Apart);
    ASSERT_NE(dlg.GetExam(), nullptr);
    ASSERT_TRUE(dlg.GetExam()->GetProposal().bPlaced);
    ASSERT_FALSE(dlg.GetExam()->GetProposal().bConfident);
    EXPECT_EQ(ExamStatusLabel(dlg), "Seam 1 is uncertain \u2014 check it");
    CPlavexCtrl* view = dlg.GetView();
    ASSERT_EQ(view->GetSeams().size(), 1u);
    EXPECT_TRUE(view->GetSeams()[0].bDoubtful);

    // The check view at fit checks nothing; N then centres the seam at 1:1, and there it does.
    QTest::keyClick(&dlg, Qt::Key_D);
    EXPECT_TRUE(view->IsCheckView());
    EXPECT_EQ(dlg.GetExam()->UncheckedSeams(), std::vector<int>{1});
    QTest::keyClick(&dlg, Qt::Key_N);
    EXPECT_DOUBLE_EQ(view->GetTransform().Scale(), 1.0);
    EXPECT_TRUE(dlg.GetExam()->UncheckedSeams().empty());
    EXPECT_EQ(ExamStatusLabel(dlg), "");
    EXPECT_FALSE(view->GetSeams()[0].bDoubtful);
}

TEST_F(SeamCheck, SaveAsksWhileASeamIsUncheckedOrTheImagesLieUnaligned)
{
    using Act = std::function<void(CPlavexDlg&)>;
    const Act nothing = [](CPlavexDlg&) {};
    struct Case {
        const char* what;
        Plates plates;
        Act act;
        bool answer;
        const char* question;  // "" : none asked
        bool saved;
    };
    const Case cases[] = {
        {"uncertain, No", Plates::Apart, nothing, false, "Seam 1 was not checked. Save anyway?", false},
        {"uncertain, Yes", Plates::Apart, nothing, true, "Seam 1 was not checked. Save anyway?", true},
        {"the upper image dragged", Plates::Apart, [](CPlavexDlg& d) { Drag(d, 0); }, false, "", true},
        {"the lower image moved by an arrow", Plates::Apart,
         [](CPlavexDlg& d) { QTest::keyClick(&d, Qt::Key_Up); }, false, "", true},
        {"N, then the check view", Plates::Apart,
         [](CPlavexDlg& d) { QTest::keyClick(&d, Qt::Key_N), QTest::keyClick(&d, Qt::Key_D); }, false, "", true},
        {"moved, then Auto undoes it", Plates::Apart,
         [](CPlavexDlg& d) { Drag(d, 1), QTest::keyClick(&d, Qt::Key_A); }, false,
         "Seam 1 was not checked. Save anyway?", false},
        {"confident", Plates::Overlapping, nothing, false, "", true},
        {"bands, no placement found", Plates::Noise, nothing, false, "The images were not aligned. Save anyway?",
         false},
        {"bands, one moved", Plates::Noise, [](CPlavexDlg& d) { Drag(d, 1); }, false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WsDialog& dlg = OpenPlates(c.plates);
        ASSERT_NE(dlg.GetExam(), nullptr);
        c.act(dlg);
        m_bAnswer = c.answer;
        QTest::keyClick(&dlg, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(m_questions, *c.question ? std::vector<std::string>{c.question} : std::vector<std::string>{});
        EXPECT_EQ(!dlg.GetSavedPath().empty() && std::filesystem::exists(dlg.GetSavedPath()), c.saved);
        EXPECT_EQ(ReceivedFiles().empty(), c.saved) << "a save takes the received images along";
    }
}

TEST_F(SeamCheck, TheCheckViewChangesNothingThatIsSaved)
{
    WsDialog& dlg = OpenPlates(Plates::Apart);
    m_bAnswer = true;
    dlg.OnSave();
    const std::string plain = dlg.GetSavedPath();
    QTest::keyClick(&dlg, Qt::Key_N);
    QTest::keyClick(&dlg, Qt::Key_D);
    ASSERT_TRUE(dlg.GetView()->IsCheckView());
    EXPECT_TRUE(dlg.GetExam()->UncheckedSeams().empty()) << "seen at 1:1 in the check view";
    // Placements, points and window as they were saved: a Save now would write the same image.
    EXPECT_TRUE(dlg.GetExam()->IsUnchangedSinceSave());
    m_questions.clear();
    dlg.OnSave();
    EXPECT_EQ(dlg.GetSavedPath(), plain) << "nothing saved again";
    EXPECT_TRUE(m_questions.empty());
}

TEST_F(SeamCheck, APostedSaveOfAnUncheckedSetIsRefusedAndTheReasonSaid)
{
    WsDialog& dlg = OpenPlates(Plates::Apart);
    ASSERT_NE(dlg.GetExam(), nullptr);
    QString out;
    testing::internal::CaptureStderr();
    const int refused = RunProcess(PLAVEX_EXECUTABLE, {"--post", "2041"}, &out, 10000);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string reason = "Not saved: seam 1 of patient 12345 was not checked";
    EXPECT_EQ(refused, 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QString::fromStdString(reason))) << out.toStdString();
    EXPECT_NE(said.find(reason), std::string::npos) << said;
    QTest::qWait(200);  // a message posted all the same would have arrived
    EXPECT_TRUE(dlg.GetSavedPath().empty());
    EXPECT_FALSE(std::filesystem::exists(JoinPath(m_settings.strWorkDir, "outbox")));
    EXPECT_TRUE(dlg.posts.empty()) << "nothing queued";
    EXPECT_TRUE(m_questions.empty()) << "nobody is asked";

    QTest::keyClick(&dlg, Qt::Key_Up);  // the operator moved one of its images
    EXPECT_EQ(RunProcess(PLAVEX_EXECUTABLE, {"--post", "2041"}, &out, 10000), 0) << out.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.GetSavedPath().empty(); }, 5000));
}

// Three plates cut apart: both seams uncertain, each checked on its own.
TEST(SeamWords, EachUncheckedSeamIsNamedUntilItsImageMovesOrItIsChecked)
{
    QTemporaryDir dir;
    PhantomParams params;
    params.nPlates = 3;
    params.nSeed = 5;
    params.dMinOverlap = params.dMaxOverlap = -0.1;
    ExamSet exam;
    ASSERT_TRUE(exam.Load(WsWritePlates(dir.path().toStdString(), MakePhantom(params)), true, nullptr));
    ASSERT_TRUE(exam.GetProposal().bPlaced);
    ASSERT_EQ(exam.UncheckedSeams(), (std::vector<int>{1, 2}));
    EXPECT_EQ(SeamStatusText(exam), "Seams 1 and 2 are uncertain — check them");
    EXPECT_EQ(UncheckedSaveQuestion(exam), "Seams 1 and 2 were not checked. Save anyway?");
    EXPECT_EQ(UncheckedSaveRefusal(exam), "Not saved: seams 1 and 2 of patient 12345 were not checked");

    exam.MoveImage(0, {exam.GetPlacement(0).x + 1, exam.GetPlacement(0).y});  // the top image: seam 1 only
    EXPECT_EQ(SeamStatusText(exam), "Seam 2 is uncertain — check it");
    EXPECT_EQ(UncheckedSaveQuestion(exam), "Seam 2 was not checked. Save anyway?");
    exam.MarkSeamChecked(2);
    EXPECT_EQ(SeamStatusText(exam), "");
    EXPECT_EQ(UncheckedSaveQuestion(exam), "");
    EXPECT_EQ(UncheckedSaveRefusal(exam), "");

    ASSERT_TRUE(exam.PlaceAtProposal());  // Auto: what was checked was another placement
    EXPECT_EQ(exam.UncheckedSeams(), (std::vector<int>{1, 2}));
    exam.MoveImage(1, {exam.GetPlacement(1).x, exam.GetPlacement(1).y + 1});  // the middle image: both its seams
    EXPECT_TRUE(exam.UncheckedSeams().empty());

    exam.PlaceAsBands();
    EXPECT_EQ(SeamStatusText(exam), "No automatic alignment found — align by hand");
    EXPECT_EQ(UncheckedSaveRefusal(exam), "Not saved: the images of patient 12345 were not aligned");
    exam.MoveImage(0, {exam.GetPlacement(0).x, exam.GetPlacement(0).y + 1});  // the operator has begun
    EXPECT_EQ(SeamStatusText(exam), "Seam 2 is not aligned yet — align it by hand");
}

// The words go as soon as they stop being true, and come back with an undo that makes them so.
TEST_F(SeamCheck, NoAlignmentFoundIsSaidUntilTheOperatorAlignsTheBands)
{
    using Act = std::function<void(CPlavexDlg&)>;
    const auto point = [](CPlavexDlg& d, int id) {
        qobject_cast<QAbstractButton*>(d.GetDlgItem(IDC_POINT1 + id))->click();
        CPlavexCtrl* view = d.GetView();
        QTest::mouseClick(view, Qt::LeftButton, {},
                          view->GetTransform().ToScreen(QPointF(view->LayerRect(id).center())).toPoint());
    };
    const struct {
        const char* what;
        Act act;
    } cases[] = {
        {"dragged", [](CPlavexDlg& d) { Drag(d, 1); }},
        {"an arrow key", [](CPlavexDlg& d) { QTest::keyClick(&d, Qt::Key_Up); }},
        {"merged by points",
         [&](CPlavexDlg& d) { point(d, 0), point(d, 1), QTest::keyClick(&d, Qt::Key_M, Qt::ControlModifier); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WsDialog& dlg = OpenPlates(Plates::Noise);
        ASSERT_EQ(ExamStatusLabel(dlg), "No automatic alignment found \u2014 align by hand");
        c.act(dlg);
        EXPECT_EQ(ExamStatusLabel(dlg), "");
        QTest::keyClick(&dlg, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(ExamStatusLabel(dlg), "No automatic alignment found \u2014 align by hand");
    }
}
