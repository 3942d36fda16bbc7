// Saving the stitched image.
#include <filesystem>

#include <QAbstractButton>
#include <QTest>

#include "send/sendqueue.h"
#include "tests/support/phantom.h"
#include "app/messages.h"
#include "app/settings.h"
#include "workstation/cdialogtemplate.h"
#include "workstation/cplavexdlg.h"
#include "workstation/savedfile.h"
#include "wsfixture.h"

using Save = WsFixture;

// Checks what a save leaves behind: the file and its name, its pixels and header values, the
// received images, the messages posted and the jobs in the send queue. The first test covers the
// naming alone; the others receive a set, open the dialog, call OnSave and read the file back
// through the saved path. That path is a global that a later save overwrites, so tests that need
// it afterwards copy it first.
TEST(SavedFile, ThePatientIdBecomesOneSafeFileName)
{
    struct Case {
        const char* id;
        const char* name;
    };
    // Separators and characters such as the colon become underscores, and outer blanks and leading
    // dots go. So "../../etc/passwd" first turns into ".._.._etc_passwd" and then loses its first
    // two dots. An id with nothing usable left falls back to the fixed name, and device names get
    // an underscore in front in either letter case.
    const Case cases[] = {
        {"12345", "12345.dcm"},
        {"", "torvane.dcm"},
        {"   ", "torvane.dcm"},
        {"..", "torvane.dcm"},
        {"../../etc/passwd", "_.._etc_passwd.dcm"},
        {"a/b\\c", "a_b_c.dcm"},
        {"///", "torvane.dcm"},
        {"ID:7*?", "ID_7__.dcm"},
        {"nul", "_nul.dcm"},
        {"COM3", "_COM3.dcm"},
        {"  P 12 ", "P 12.dcm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SavedFilePath("/dcm/CR_1205", c.id, "1.2.3"), std::string("/dcm/outbox/1.2.3/") + c.name)
            << '"' << c.id << '"';
}

TEST_F(Save, EverySaveIsANewInstanceInTheOutboxAndTheSetStaysForCorrection)
{
    WsImage top, bottom;
    top.nRows = bottom.nRows = 200;
    top.nColumns = bottom.nColumns = 160;
    top.pixel = [](int r, int c) { return WsPattern(0, r, c); };
    bottom.pixel = [](int r, int c) { return WsPattern(1, r, c); };
    const std::string topUid = Receive("A.dcm", top);
    const std::string bottomUid = Receive("B.dcm", bottom);
    WsDialog& dlg = OpenDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.senderStarted; }, 1000));

    m_bAnswer = true;  // the bands are saved as they lie, unaligned
    dlg.OnSave();
    const std::string first = dlg.GetSavedPath();
    const std::string uid = dlg.GetStitchedInstanceUID();
    EXPECT_EQ(first, SavedFilePath(m_strReceiveDir, "12345", uid));
    ASSERT_TRUE(std::filesystem::exists(first));
    // The model's stitch is what the file holds: the two images one under the other.
    int width = 0, height = 0;
    const std::vector<uint16_t> stitched = dlg.GetExam()->Stitch(&width, &height);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 400);
    EXPECT_EQ(WsReadText(first, 0x0028, 0x0011), "160");
    EXPECT_EQ(WsReadText(first, 0x0028, 0x0010), "400");
    const std::vector<uint16_t> pixels = WsReadPixels(first);
    ASSERT_EQ(pixels, stitched);
    EXPECT_EQ(pixels[5 * 160 + 9], WsPattern(0, 5, 9));
    EXPECT_EQ(pixels[205 * 160 + 9], WsPattern(1, 5, 9));
    // The template is the bottom image: its patient, study and window values stay.
    EXPECT_EQ(WsReadText(first, 0x0010, 0x0020), "12345");
    EXPECT_EQ(WsReadText(first, 0x0020, 0x000D), "1.2.826.0.1.3680043.2.1143.4242");
    EXPECT_EQ(WsReadText(first, 0x0028, 0x1050), "2048");
    EXPECT_EQ(WsReadText(first, 0x0028, 0x0004), "MONOCHROME2");
    EXPECT_EQ(WsReadText(first, 0x0028, 0x0100), "16");
    EXPECT_NE(uid, bottomUid);
    EXPECT_NE(uid, topUid);
    EXPECT_EQ(WsReadText(first, 0x0008, 0x0018), uid);

    // A correction saved again is another instance in a file of its own; the first is untouched.
    dlg.GetView()->SelectLayer(1);
    dlg.GetView()->MoveSelectedLayer(0, CPlavexDlg::kArrowStep);
    dlg.OnSave();
    const std::string second = dlg.GetSavedPath();
    EXPECT_NE(second, first);
    EXPECT_NE(WsReadText(second, 0x0008, 0x0018), uid);
    EXPECT_EQ(WsReadText(second, 0x0020, 0x000E), WsReadText(first, 0x0020, 0x000E));  // one series
    EXPECT_EQ(WsReadText(first, 0x0008, 0x0018), uid);
    EXPECT_NE(WsReadText(second, 0x0028, 0x0010), "400");
    EXPECT_EQ(dlg.GetView()->GetLayers().size(), 2u);  // nothing else waits: the set stays
    using P = WsDialog::Post;
    EXPECT_EQ(dlg.posts, (std::vector<P>{P{WM_SEND_FILE, first}, P{WM_SEND_FILE, second}}));
    // The receive folder is free at once: the received images went with the first save.
    EXPECT_TRUE(ReceivedFiles().empty());
    const std::filesystem::path entry = std::filesystem::path(first).parent_path();
    EXPECT_TRUE(std::filesystem::exists(entry / "received" / "A.dcm"));
    EXPECT_TRUE(std::filesystem::exists(entry / "received" / "B.dcm"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(second).parent_path() / "received"));
    // Each save was committed to the send queue before OnSave returned.
    SendQueue queue;
    ASSERT_TRUE(queue.Open(SendQueuePath(m_settings)));
    const std::vector<SendJob> jobs = queue.Unfinished();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].strFile, first);
    EXPECT_EQ(jobs[0].strInstanceUID, uid);
    EXPECT_EQ(jobs[1].strFile, second);
}

TEST_F(Save, NoPatientIdSavesAsTorvaneAndMonochromeOneStaysAsReceived)
{
    for (const char* name : {"A.dcm", "B.dcm"}) {
        WsImage image;
        image.strPatientID = "";
        image.strPhotometric = "MONOCHROME1";
        Receive(name, image);
    }
    CPlavexDlg& dlg = OpenDialog();
    m_bAnswer = true;  // the bands are saved as they lie, unaligned
    dlg.OnSave();
    const std::string path = dlg.GetSavedPath();
    EXPECT_EQ(std::filesystem::path(path).filename(), "torvane.dcm");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(WsReadText(path, 0x0028, 0x0004), "MONOCHROME1");
    const std::vector<uint16_t> pixels = WsReadPixels(path);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[3 * 80 + 4], WsPattern(0, 3, 4));  // not inverted
}

TEST_F(Save, ReceiveOnlyOrNoSetSavesNothing)
{
    CPlavexDlg& dlg = OpenDialog();
    dlg.OnSave();  // no set
    ReceiveSet(2);
    m_settings.nWholeSpineType = 1;
    dlg.LoadReceivedImages(m_strReceiveDir);
    dlg.OnSave();
    EXPECT_EQ(ReceivedFiles(), (std::vector<std::string>{"A.dcm", "B.dcm"}));
}

TEST_F(Save, TheSavedImageCarriesTheWindowLeftOnScreen)
{
    struct Case {
        const char* photometric;
        const char* center;  // the received 2048 with the on-screen step of +40
    } const cases[] = {
        {"MONOCHROME2", "2088"},
        {"MONOCHROME1", "2008"},  // shown mirrored (4095 - 2048 + 40), saved in its own values
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photometric);
        for (const std::string& name : ReceivedFiles())
            std::remove(JoinPath(m_strReceiveDir, name).c_str());
        for (const char* name : {"A.dcm", "B.dcm"}) {
            WsImage image;
            image.strPhotometric = c.photometric;
            Receive(name, image);
        }
        CPlavexDlg& dlg = OpenDialog();
        CPlavexCtrl* view = dlg.GetView();
        int width = 0, level = 0;
        ASSERT_TRUE(view->GetShownWindow(&width, &level));
        // 12 bits stored: one unit per mouse pixel; 40 right and 100 up, all layers together.
        view->StepWindow(0, 40, 100, false, false);
        m_bAnswer = true;  // the bands are saved as they lie, unaligned
        dlg.OnSave();
        const std::string path = dlg.GetSavedPath();
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(WsReadText(path, 0x0028, 0x1051), std::to_string(width + 100));
        EXPECT_EQ(WsReadText(path, 0x0028, 0x1050), c.center);
    }
}

// Matched brightness is for the eye: on or off (B), the file holds the received pixels and the
// window of the selected plate, which the others are matched to; B alone changes nothing saved.
TEST_F(Save, MatchedBrightnessLeavesTheSavedPixelsAndWindowAsReceived)
{
    PhantomParams params = SizedPhantomParams(160, 200, 2, 5);
    params.dMinGain = 0.75;
    params.dMaxGain = 1.35;
    const PhantomSet set = MakePhantom(params);
    struct Saved {
        std::vector<uint16_t> pixels;
        std::string width, center;
    };
    std::vector<Saved> saves;
    for (bool matched : {true, false}) {
        SCOPED_TRACE(matched);
        for (const std::string& name : ReceivedFiles())
            std::remove(JoinPath(m_strReceiveDir, name).c_str());
        WsWritePlates(m_strReceiveDir, set);
        CPlavexDlg& dlg = OpenDialog();
        CPlavexCtrl* view = dlg.GetView();
        if (!matched)
            QTest::keyClick(&dlg, Qt::Key_B);
        EXPECT_EQ(view->IsMatchedBrightness(), matched);
        EXPECT_EQ(qobject_cast<QAbstractButton*>(dlg.GetDlgItem(IDC_MATCHED_BRIGHTNESS))->isChecked(), matched);
        // Overlapping as the phantom cut them (whichever image id each plate has), so that image
        // 1 is the reference and image 0 is matched to it.
        const int top = dlg.GetExam()->GetImage(0).pixels == set.plates[0].pixels ? 0 : 1;
        dlg.GetExam()->SetPlacement(top, {0, 0});
        dlg.GetExam()->SetPlacement(1 - top, {set.SeamDx(0), set.SeamDy(0)});
        view->SelectLayer(1);
        view->StepWindow(0, 40, 100, false, true);  // the other plate's window alone
        view->SelectLayer(0);
        view->StepWindow(0, 20, 50, false, true);   // then the selected plate's, alone again
        view->Refresh();
        view->grab();
        EXPECT_EQ(view->FindLayer(1)->m_tone != Tone{}, matched);
        EXPECT_EQ(view->FindLayer(0)->m_tone, Tone{});
        const CLayerInfo reference = *view->FindLayer(0);

        m_bAnswer = true;
        dlg.OnSave();
        const std::string path = dlg.GetSavedPath();
        ASSERT_TRUE(std::filesystem::exists(path));
        int width = 0, height = 0;
        const std::vector<uint16_t> received = dlg.GetExam()->Stitch(&width, &height);
        saves.push_back({WsReadPixels(path), WsReadText(path, 0x0028, 0x1051), WsReadText(path, 0x0028, 0x1050)});
        EXPECT_EQ(saves.back().pixels, received);
        EXPECT_EQ(saves.back().width, std::to_string(reference.m_nWindowWidth));
        EXPECT_EQ(saves.back().center, std::to_string(reference.m_nWindowLevel));
        QTest::keyClick(&dlg, Qt::Key_B);
        EXPECT_EQ(dlg.DiscardQuestion(), "") << "B alone leaves the saved set unchanged";
    }
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].pixels, saves[1].pixels);
    EXPECT_EQ(saves[0].width, saves[1].width);
    EXPECT_EQ(saves[0].center, saves[1].center);
}
