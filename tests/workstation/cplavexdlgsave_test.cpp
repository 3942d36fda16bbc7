// Saving the stitched image.
#include <filesystem>

#include <QTest>

#include "app/messages.h"
#include "app/settings.h"
#include "workstation/cplavexdlg.h"
#include "workstation/savedfile.h"
#include "wsfixture.h"

using Save = WsFixture;

TEST(SavedFile, ThePatientIdBecomesOneSafeFileName)
{
    struct Case {
        const char* id;
        const char* name;
    };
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
        EXPECT_EQ(SavedFilePath("/rcv", c.id), std::string("/rcv/") + c.name) << '"' << c.id << '"';
}

TEST(SavedFile, TheStitchedInstanceUidIsValidStableAndPerSet)
{
    const std::string a = MakeStitchedInstanceUID({"1.2.3.1", "1.2.3.2"});
    EXPECT_EQ(a, MakeStitchedInstanceUID({"1.2.3.1", "1.2.3.2"}));
    EXPECT_NE(a, MakeStitchedInstanceUID({"1.2.3.1", "1.2.3.3"}));
    EXPECT_EQ(a.rfind(kStationUidRoot, 0), 0u);
    EXPECT_LE(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789."), std::string::npos);
    EXPECT_EQ(a.find(".0"), std::string::npos);  // no component with a leading zero
}

TEST_F(Save, TheStitchedImageGoesIntoTheBottomTemplateUnderThePatientId)
{
    WsImage top, bottom;
    top.nRows = bottom.nRows = 200;
    top.nColumns = bottom.nColumns = 160;
    top.pixel = [](int r, int c) { return WsPattern(0, r, c); };
    bottom.pixel = [](int r, int c) { return WsPattern(1, r, c); };
    top.strPatientID = "OTHER";
    const std::string topUid = Receive("A.dcm", top);
    const std::string bottomUid = Receive("B.dcm", bottom);
    WsDialog& dlg = OpenDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.senderStarted; }, 1000));

    dlg.OnSave();
    const std::string path = JoinPath(m_strReceiveDir, "12345.dcm");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(g_strSavedPath, path);
    // What the view stitches is what the file holds.
    int width = 0, height = 0;
    const std::unique_ptr<uint16_t[]> stitched = dlg.GetView()->StitchTwoImages(&width, &height);
    ASSERT_TRUE(stitched);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 400);  // end to end: 2 × 200 rows, none lost
    EXPECT_EQ(WsReadText(path, 0x0028, 0x0011), std::to_string(width));
    EXPECT_EQ(WsReadText(path, 0x0028, 0x0010), std::to_string(height));
    const std::vector<uint16_t> pixels = WsReadPixels(path);
    ASSERT_EQ(pixels, std::vector<uint16_t>(stitched.get(), stitched.get() + size_t(width) * height));
    EXPECT_EQ(pixels[5 * 160 + 9], WsPattern(0, 5, 9));
    // Everything else of the bottom image stays, but the instance is the station's own.
    EXPECT_EQ(WsReadText(path, 0x0010, 0x0020), "12345");
    EXPECT_EQ(WsReadText(path, 0x0020, 0x000D), "1.2.826.0.1.3680043.2.1143.4242");
    EXPECT_EQ(WsReadText(path, 0x0028, 0x1050), "2048");
    EXPECT_EQ(WsReadText(path, 0x0028, 0x0004), "MONOCHROME2");
    EXPECT_EQ(WsReadText(path, 0x0028, 0x0100), "16");
    const std::string uid = WsReadText(path, 0x0008, 0x0018);
    EXPECT_EQ(uid, dlg.GetStitchedInstanceUID());
    EXPECT_NE(uid, bottomUid);
    EXPECT_NE(uid, topUid);
    EXPECT_EQ(WsReadText(path, 0x0002, 0x0003), uid);

    // A second save writes the same file with the same instance.
    std::filesystem::remove(path);
    dlg.OnSave();
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(WsReadText(path, 0x0008, 0x0018), uid);
    EXPECT_EQ(WsReadText(path, 0x0028, 0x0010), std::to_string(height));
    using P = WsDialog::Post;
    EXPECT_EQ(dlg.posts, (std::vector<P>{P{WM_SEND_FILE, path}, P{WM_SEND_FILE, path}}));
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
    dlg.OnSave();
    const std::string path = JoinPath(m_strReceiveDir, "torvane.dcm");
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
    g_nWholeSpineType = 1;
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
        dlg.OnSave();
        const std::string path = JoinPath(m_strReceiveDir, "12345.dcm");
        EXPECT_EQ(WsReadText(path, 0x0028, 0x1051), std::to_string(width + 100));
        EXPECT_EQ(WsReadText(path, 0x0028, 0x1050), c.center);
    }
}
