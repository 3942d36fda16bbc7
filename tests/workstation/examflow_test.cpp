// One examination on screen at a time: the others wait, and each is saved, sent and discarded on
// its own.
#include <QAbstractButton>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "app/messages.h"
#include "app/settings.h"
#include "send/sendqueue.h"
#include "tests/support/phantom.h"
#include "workstation/cdialogtemplate.h"
#include "workstation/cplavexdlg.h"
#include "tests/support/processrunner.h"
#include "wsfixture.h"

namespace {

// Plays the receiver and the sender by hand: images are written straight into the receive folder,
// and the dialog is told of events through SendMessage or a direct LoadReceivedImages call.
// Results can therefore mostly be checked right after the step that causes them, without a
// network. m_bAnswer sets the reply to the dialog's question, and g_strSavedPath tells where the
// last save went. The last test leaves the dialog aside and runs the program's stitch command as a
// separate process.
class ExamFlow : public WsFixture {
protected:
    // n images of one patient, named <prefix>1.dcm ...
    void ReceiveExam(const std::string& patient, const std::string& prefix, int n)
    {
        for (int i = 0; i < n; ++i) {
            WsImage image;
            image.strPatientID = patient;
            // The patient's name ends the study UID, so repeated calls for one patient add to one
            // examination and different patients have different studies.
            image.strStudyUID = "1.2.826.0.1.3680043.2.1143." + patient;
            image.pixel = [i](int r, int c) { return WsPattern(i, r, c); };
            Receive(prefix + std::to_string(i + 1) + ".dcm", image);
        }
    }
    // Looks in the receive folder alone; a file moved to the outbox counts as gone.
    bool Exists(const std::string& name) const { return std::filesystem::exists(JoinPath(m_strReceiveDir, name)); }
    std::string ShownPatient(CPlavexDlg& dlg) const { return dlg.GetExam() ? dlg.GetExam()->GetPatientID() : ""; }
};

}  // namespace

TEST_F(ExamFlow, ASecondExaminationWaitsSurvivesTheFirstsSaveAndSendAndThenLoads)
{
    ReceiveExam("FIRST", "f", 2);
    WsDialog& dlg = OpenDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.senderStarted; }, 1000));
    ASSERT_EQ(ShownPatient(dlg), "FIRST");
    dlg.GetView()->StepWindow(0, 5, 5, false, false);  // the title reads out the window meanwhile
    EXPECT_EQ(dlg.windowTitle().left(4), "WW :");

    ReceiveExam("SECOND", "s", 3);  // arrives while the first is on screen
    SendMessage(&dlg, WM_RECEIVE_COMPLETE, 0, 5);
    EXPECT_EQ(ShownPatient(dlg), "FIRST");
    EXPECT_EQ(dlg.GetExamStatusText(), "Waits to be shown: TEST, PATIENT, ID SECOND, 3 images");

    m_bAnswer = true;  // the bands are saved as they lie, unaligned
    dlg.OnSave();  // handed to the sender: the waiting one takes the screen
    const std::string saved = dlg.GetSavedPath();
    EXPECT_EQ(ShownPatient(dlg), "SECOND");
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Torvane Manager \u2014 TEST, PATIENT, ID SECOND");
    EXPECT_EQ(dlg.GetView()->GetLayers().size(), 3u);
    // Its files went to the outbox with the save, kept there until every archive has the image.
    EXPECT_FALSE(Exists("f1.dcm") || Exists("f2.dcm"));
    const std::filesystem::path entry = std::filesystem::path(saved).parent_path();
    EXPECT_TRUE(std::filesystem::exists(entry / "received" / "f1.dcm"));

    SendMessage(&dlg, WM_SEND_STATUS, SEND_STATUS_DONE, 0, saved);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(RetainedFiles().size(), 3u);
    EXPECT_TRUE(Exists("s1.dcm") && Exists("s2.dcm") && Exists("s3.dcm"));
    EXPECT_EQ(ShownPatient(dlg), "SECOND");

    // Cancel, answered Yes, discards the shown examination's files and nothing else.
    ReceiveExam("THIRD", "t", 1);
    m_bAnswer = true;
    dlg.OnOK();
    EXPECT_EQ(ReceivedFiles(), (std::vector<std::string>{"t1.dcm"}));
    EXPECT_EQ(dlg.GetExam(), nullptr);
    dlg.LoadReceivedImages(m_strReceiveDir);  // as when the delay has passed
    EXPECT_EQ(dlg.GetExamStatusText(), "Waiting, TEST, PATIENT, ID THIRD, 1 image: only 1 image; a set needs 2 or 3");
}

// Saved, then next: a saved set stays until another examination takes the screen, which it
// does at once from a saved set and never from an unsaved one; nothing is saved twice.
TEST_F(ExamFlow, ASavedSetStaysUntilTheNextTakesTheScreenAndNothingIsSavedTwice)
{
    enum Step { Arrive, Move, Window, Undo, Save, Done, Cancel, Post };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* shown;     // on screen at the end ("" none)
        int saves;             // instances saved, and queued once each
        const char* says;      // in the status line beside the lamp ("" not looked at)
        int questions;         // asked of the operator
        int postExit;          // of the last Post (-1 none)
    };
    const Case cases[] = {
        {"saved, nothing waits: it stays", {Save}, "FIRST", 1, "Saved FIRST", 0, -1},
        {"sent everywhere: it still stays", {Save, Done}, "FIRST", 1, "", 0, -1},
        {"one waits: it takes the screen from the saved set", {Arrive, Save}, "SECOND", 1, "Saved FIRST", 0, -1},
        {"one arrives: it takes the screen from the saved set", {Save, Arrive}, "SECOND", 1, "", 0, -1},
        {"one arrives: it waits behind the unsaved set", {Arrive}, "FIRST", 0, "", 0, -1},
        {"one arrives: it waits behind a correction", {Save, Move, Arrive}, "FIRST", 1, "", 0, -1},
        {"one arrives: it waits behind a window changed since the save", {Save, Window, Arrive}, "FIRST", 1, "", 0, -1},
        {"Cancel on a window changed since the save: asked", {Save, Window, Cancel}, "", 1, "Closed", 1, -1},
        {"the correction saved: it takes the screen", {Save, Move, Arrive, Save}, "SECOND", 2, "", 0, -1},
        {"unchanged: nothing saved again", {Save, Save}, "FIRST", 1, "Not saved: TEST, PATIENT, ID FIRST is unchanged since its save at ", 0, -1},
        {"undone back to the save: nothing saved again", {Save, Move, Undo, Save}, "FIRST", 1, "is unchanged since", 0, -1},
        {"undone back to the save, one waits: it takes the screen at Save", {Save, Move, Arrive, Undo, Save}, "SECOND", 1, "is unchanged since", 0, -1},
        {"a correction: a second instance", {Save, Move, Save}, "FIRST", 2, "", 0, -1},
        {"Cancel on the saved set: closed, nothing asked", {Save, Cancel}, "", 1, "Closed TEST, PATIENT, ID FIRST; its image saved at ", 0, -1},
        {"Cancel on a correction: asked, then closed", {Save, Move, Cancel}, "", 1, "Closed TEST, PATIENT, ID FIRST", 1, -1},
        {"Cancel on the saved set: the waiting one follows", {Save, Move, Arrive, Undo, Cancel}, "SECOND", 1, "Closed", 0, -1},
        {"posted on the saved set: refused", {Save, Post}, "FIRST", 1, "is unchanged since", 0, 1},
        {"posted on a correction: saved", {Save, Move, Post}, "FIRST", 2, "", 0, 0},
        {"posted, one arrives, posted again: each saved once", {Post, Arrive, Post}, "SECOND", 2, "Saved SECOND", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_pDlg.reset();
        std::filesystem::remove_all(JoinPath(m_settings.strWorkDir, "outbox"));
        std::filesystem::remove(SendQueuePath(m_settings));
        for (const std::string& name : ReceivedFiles())
            std::filesystem::remove(JoinPath(m_strReceiveDir, name));
        ReceiveExam("FIRST", "f", 2);
        WsDialog& dlg = OpenDialog();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.senderStarted; }, 1000));
        dlg.GetView()->SelectLayer(1);
        QTest::keyClick(&dlg, Qt::Key_Down);  // aligned by hand: Save asks nothing
        m_questions.clear();
        m_bAnswer = true;
        int postExit = -1;
        for (Step step : c.steps) {
            switch (step) {
            case Arrive:
                ReceiveExam("SECOND", "s", 3);
                SendMessage(&dlg, WM_RECEIVE_COMPLETE, 0, 3);
                break;
            case Move: QTest::keyClick(&dlg, Qt::Key_Left); break;
            case Window: dlg.GetView()->StepWindow(dlg.GetView()->GetSelectedLayer(), 0, 100, false, false); break;
            case Undo: QTest::keyClick(&dlg, Qt::Key_Z, Qt::ControlModifier); break;
            case Save: dlg.OnSave(); break;
            case Done: SendMessage(&dlg, WM_SEND_STATUS, SEND_STATUS_DONE, 0, dlg.GetSavedPath()); break;
            case Cancel: dlg.OnOK(); break;
            case Post:
                if (ShownPatient(dlg) == "SECOND") {  // its middle image moved: both seams seen
                    dlg.GetView()->SelectLayer(1);
                    QTest::keyClick(&dlg, Qt::Key_Down);
                }
                postExit = RunProcess(PLAVEX_EXECUTABLE, {"--post", "2041"}, nullptr, 10000);
                QTest::qWait(100);  // the posted save, when it was taken
                break;
            }
        }
        EXPECT_EQ(ShownPatient(dlg), c.shown);
        EXPECT_EQ(postExit, c.postExit);
        EXPECT_EQ(int(m_questions.size()), c.questions);
        const std::string said = qobject_cast<QLabel*>(dlg.GetDlgItem(IDC_SEND_STATUS))->text().toStdString();
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        // Every save once in the queue and once to the sender; a correction the next Instance
        // Number of the same series. A saved set closed or handed on leaves its saves as they were.
        SendQueue queue;
        ASSERT_TRUE(queue.Open(SendQueuePath(m_settings)));
        const bool retired = std::find(c.steps.begin(), c.steps.end(), Done) != c.steps.end();
        std::vector<std::string> queued, sent;
        std::map<std::string, int> inSeries;  // saves by patient and stitched series
        for (const SendJob& job : queue.Unfinished()) {
            queued.push_back(job.strFile);
            if (retired)
                continue;  // every archive has it: in retention
            ASSERT_TRUE(std::filesystem::exists(job.strFile)) << job.strFile;
            const int n = ++inSeries[WsReadText(job.strFile, 0x0010, 0x0020) + WsReadText(job.strFile, 0x0020, 0x000E)];
            EXPECT_EQ(WsReadText(job.strFile, 0x0020, 0x0013), std::to_string(n)) << job.strFile;
        }
        for (const WsDialog::Post& post : dlg.posts)
            if (post.message == WM_SEND_FILE)
                sent.push_back(post.text);
        EXPECT_EQ(int(queued.size()), c.saves);
        EXPECT_EQ(sent, queued);
        EXPECT_EQ(std::set<std::string>(queued.begin(), queued.end()).size(), queued.size());
    }
}

TEST_F(ExamFlow, ASetOpensAtTheAlignmentProposalAutoPutsItBackAndNoProposalIsSaidInWords)
{
    m_settings.nAutoAlign = 1;
    PhantomParams params;
    params.nPlates = 2;
    params.nSeed = 4;
    const PhantomSet set = MakePhantom(params);
    WsWritePlates(m_strReceiveDir, set);
    WsDialog& dlg = OpenDialog();
    ASSERT_NE(dlg.GetExam(), nullptr);
    ASSERT_TRUE(dlg.GetExam()->GetProposal().bConfident);
    auto placed = [&](int id) {
        const QPoint at = dlg.GetView()->LayerRect(id).topLeft();
        return ExamPlacement{at.x(), at.y()};
    };
    EXPECT_EQ(placed(1), dlg.GetExam()->GetProposal().placements[1]);
    EXPECT_EQ(dlg.GetExamStatusText(), "");
    const QImage opened = dlg.GetView()->grab().toImage();
    dlg.GetView()->SelectLayer(1);
    dlg.GetView()->MoveSelectedLayer(0, 40);
    EXPECT_NE(placed(1), dlg.GetExam()->GetProposal().placements[1]);
    EXPECT_NE(dlg.GetView()->grab().toImage(), opened);
    QTest::keyClick(&dlg, Qt::Key_A);
    EXPECT_EQ(placed(1), dlg.GetExam()->GetProposal().placements[1]);
    EXPECT_EQ(dlg.GetView()->grab().toImage(), opened) << "the view paints what the model holds after Auto";
    EXPECT_EQ(placed(0), dlg.GetExam()->GetProposal().placements[0]);

    // Two plates of noise: nothing to align on; the layers stay one under the other.
    m_bAnswer = true;
    dlg.OnOK();
    ReceiveExam("NOISE", "n", 2);
    dlg.LoadReceivedImages(m_strReceiveDir);
    ASSERT_EQ(ShownPatient(dlg), "NOISE");
    EXPECT_EQ(placed(1), (ExamPlacement{0, 100}));
    EXPECT_EQ(dlg.GetExamStatusText(), "No automatic alignment found \u2014 align by hand");
    EXPECT_EQ(qobject_cast<QLabel*>(dlg.GetDlgItem(IDC_EXAM_STATUS))->text().toStdString(), dlg.GetExamStatusText());
}

// `plavex stitch` as a user runs it.
TEST_F(ExamFlow, TheStitchCommandWritesOnlyWhatItCouldAlignAndNamesBadInput)
{
    PhantomParams params;
    params.nSeed = 9;
    const std::vector<std::string> plates = WsWritePlates(m_settings.strWorkDir, MakePhantom(params));
    ReceiveExam("OTHER", "o", 2);
    ReceiveExam("NOISE", "n", 2);
    WsImage eight;
    eight.nBitsAllocated = eight.nBitsStored = 8;
    eight.strPatientID = "NOISE";
    eight.strStudyUID = "1.2.826.0.1.3680043.2.1143.NOISE";
    Receive("eight.dcm", eight);
    const std::string out = JoinPath(m_settings.strWorkDir, "out.dcm");
    auto in = [&](const std::string& name) { return JoinPath(m_strReceiveDir, name); };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exit;
        bool written;
        std::string says;
    };
    const Case cases[] = {
        {"aligned", {"--json", "-o", out, plates[2], plates[0], plates[1]}, 0, true, ""},
        {"noise", {"-o", out, in("n1.dcm"), in("n2.dcm")}, 1, false, "No automatic alignment found"},
        {"noise, as JSON", {"--json", "-o", out, in("n1.dcm"), in("n2.dcm")}, 1, false, ""},
        {"noise, no alignment asked", {"--no-align", "-o", out, in("n2.dcm"), in("n1.dcm")}, 0, true, ""},
        {"two patients", {"-o", out, in("n1.dcm"), in("o1.dcm")}, 2, false, in("o1.dcm") + ": another patient"},
        {"8 bits", {"-o", out, in("n1.dcm"), in("eight.dcm")}, 2, false, in("eight.dcm") + ": not a 16-bit grey"},
        {"unreadable", {"-o", out, in("n1.dcm"), in("none.dcm")}, 2, false, in("none.dcm") + ": not a readable"},
        {"one input", {"-o", out, in("n1.dcm")}, 2, false, "2 or 3 input files"},
        {"no output", {in("n1.dcm"), in("n2.dcm")}, 2, false, "no output file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(out);
        QStringList args{"stitch"};
        for (const std::string& a : c.args)
            args << QString::fromStdString(a);
        ProcessRunner plavex;
        plavex.SetSeparateChannels();
        plavex.Start(PLAVEX_EXECUTABLE, args);
        const int exit = plavex.Wait(120000);
        const QByteArray printed = plavex.StandardOutput();
        const std::string said = (printed + plavex.StandardError()).toStdString();
        ASSERT_NE(exit, -1) << said;
        EXPECT_EQ(exit, c.exit) << said;
        EXPECT_EQ(std::filesystem::exists(out), c.written) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        if (c.args[0] == "--json") {
            // Per seam its offsets, score and verdict, the best proposal's even when not confident.
            const QJsonObject json = QJsonDocument::fromJson(printed).object();
            const bool confident = c.exit == 0;
            EXPECT_EQ(json["confident"].toBool(), confident) << said;
            const int images = int(c.args.size()) - 3;
            const QJsonArray order = json["order"].toArray(), seams = json["seams"].toArray();
            ASSERT_EQ(order.size(), images);
            ASSERT_EQ(seams.size(), images - 1) << said;
            for (int k = 0; confident && k < 3; ++k)
                EXPECT_EQ(order[k].toString().toStdString(), plates[k]);
            const QJsonArray offsets = json["offsets"].toArray();
            ASSERT_EQ(offsets.size(), images);
            for (int k = 0; k + 1 < images; ++k) {
                const QJsonObject seam = seams[k].toObject();
                EXPECT_EQ(seam["verdict"].toString() == "confident", confident) << said;
                EXPECT_GE(seam["score"].toDouble(), 0.0);
                const int dy = offsets[k + 1].toArray()[1].toInt() - offsets[k].toArray()[1].toInt();
                EXPECT_EQ(seam["offset"].toArray()[1].toInt(), dy) << said;
            }
        }
    }
}
