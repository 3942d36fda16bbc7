// Loading a received set into layers.
#include <QProcess>
#include <algorithm>
#include <QStandardPaths>
#include <filesystem>

#include "app/cplavexapp.h"
#include "app/settings.h"
#include "workstation/cdialogtemplate.h"
#include "workstation/cplavexdlg.h"
#include "workstation/reducedimage.h"
#include "wsfixture.h"

using Loader = WsFixture;

TEST(ReducedImage, EveryFifthPixelCutToAMultipleOfFour)
{
    EXPECT_EQ(ReducedExtent(2010, 5), 400);  // 402 → 400
    EXPECT_EQ(ReducedExtent(2500, 5), 500);
    EXPECT_EQ(ReducedExtent(19, 5), 0);
    std::vector<uint16_t> full(2010 * 25);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 2010; ++c)
            full[r * 2010 + c] = static_cast<uint16_t>(c + 3000 * (r % 5 == 0 ? r / 5 : 9));
    int w = 0, h = 0;
    const std::vector<uint16_t> reduced = ReduceImage(full.data(), 2010, 25, 5, &w, &h);
    ASSERT_EQ(w, 400);
    ASSERT_EQ(h, 4);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            ASSERT_EQ(reduced[r * w + c], 5 * c + 3000 * r) << r << "," << c;  // full row 5r, column 5c
}

TEST_F(Loader, ThreeFilesStackInNameOrderAndAreShownWhole)
{
    // Written out of order: the listing, not the writing, decides the order from the top.
    for (int i : {2, 0, 1}) {
        WsImage image;
        image.nRows = 250;
        image.nColumns = 200;
        image.pixel = [i](int r, int c) { return WsPattern(i, r, c); };
        Receive(std::string(1, char('A' + i)) + ".dcm", image);
    }
    CPlavexDlg& dlg = OpenDialog();
    CPlavexCtrl* view = dlg.GetView();
    ASSERT_EQ(view->GetLayers().size(), 3u);
    EXPECT_EQ(dlg.m_nReduction, 5);
    EXPECT_EQ(view->GetImageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CLayerInfo* layer = view->FindLayer(i);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(QPoint(layer->m_nX, layer->m_nY), QPoint(0, 250 * i));  // end to end
        EXPECT_EQ(layer->m_bitmap.size(), QSize(40, 48));  // 200/5 = 40, 250/5 = 50 → 48
        EXPECT_EQ(layer->m_nReduction, 5);
        EXPECT_EQ(layer->m_nReceivedWidth, 4096);
        EXPECT_EQ(layer->m_bVisible, 1);
        EXPECT_EQ(layer->m_nBitsStored, 12);
        EXPECT_EQ(layer->m_nWindowWidth, 4096);
        EXPECT_EQ(layer->m_nWindowLevel, 2048);
        ASSERT_EQ(dlg.m_arrFull[i].size(), 250u * 200u);
        EXPECT_EQ(dlg.m_arrFull[i][7 * 200 + 11], WsPattern(i, 7, 11));  // image i is file i
        ASSERT_EQ(dlg.m_arrReduced[i].size(), 40u * 48u);
        EXPECT_EQ(dlg.m_arrReduced[i][2 * 40 + 3], WsPattern(i, 10, 15));
    }
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(view->IsFitting());
    EXPECT_EQ(view->GetArrangementRect(), QRect(0, 0, 200, 750));
    EXPECT_TRUE(QRectF(view->rect()).adjusted(-0.01, -0.01, 0.01, 0.01).contains(
        view->GetTransform().ToScreen(QRectF(view->GetArrangementRect()))));
    EXPECT_TRUE(dlg.GetDlgItem(IDC_LAYER3)->isVisible());
    EXPECT_FALSE(dlg.GetStitchedInstanceUID().empty());
}

TEST_F(Loader, MissingValuesComeFromThePreviousFileOrTheDefaults)
{
    WsImage first;
    first.strWindowCenter = first.strWindowWidth = "";
    Receive("A.dcm", first);
    WsImage second;
    second.strWindowCenter = "1000.7\\1500";  // a fraction is cut, only the first value counts
    second.strWindowWidth = "";
    Receive("B.dcm", second);
    CPlavexDlg& dlg = OpenDialog();
    const CLayerInfo* a = dlg.GetView()->FindLayer(0);
    const CLayerInfo* b = dlg.GetView()->FindLayer(1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->m_nWindowWidth, 16383);
    EXPECT_EQ(a->m_nWindowLevel, 8192);
    EXPECT_EQ(b->m_nWindowWidth, 16383);
    EXPECT_EQ(b->m_nWindowLevel, 1000);
}

TEST_F(Loader, FilesThatCannotBeStitchedEndTheLoadAndLeaveNoHalfSet)
{
    struct Case {
        const char* what;
        std::function<void(WsImage&)> spoil;
    };
    const Case cases[] = {
        {"8 bits allocated", [](WsImage& i) { i.nBitsAllocated = 8, i.nBitsStored = 8; }},
        {"no pixel data", [](WsImage& i) { i.bPixelData = false; }},
        {"no rows", [](WsImage& i) { i.bRows = false; }},
        {"no columns", [](WsImage& i) { i.bColumns = false; }},
        {"smaller than a display picture", [](WsImage& i) { i.nRows = 12; }},
        {"not DICOM", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : ReceivedFiles())
            std::remove(JoinPath(m_strReceiveDir, name).c_str());
        ReceiveSet(3);  // A, B, C, all good; then B spoiled
        if (c.spoil) {
            WsImage bad;
            c.spoil(bad);
            Receive("B.dcm", bad);
        } else {
            std::FILE* f = std::fopen(JoinPath(m_strReceiveDir, "B.dcm").c_str(), "wb");
            std::fputs("not an image", f);
            std::fclose(f);
        }
        m_messages.clear();
        CPlavexDlg& dlg = OpenDialog();
        // Says which file and what to do.
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].rfind("The images just received could not be shown: B.dcm is not", 0), 0u)
            << m_messages[0];
        EXPECT_NE(m_messages[0].find("send the examination again"), std::string::npos);
        EXPECT_TRUE(dlg.GetView()->GetLayers().empty());
        EXPECT_TRUE(dlg.m_arrFull.empty());
        EXPECT_EQ(ReceivedFiles().size(), 3u);  // the received files stay
        dlg.OnSave();                           // nothing half-loaded can be saved
        EXPECT_EQ(ReceivedFiles().size(), 3u);
    }
}

TEST_F(Loader, ANewSetReplacesTheOldOneAndACountOfOneClearsIt)
{
    ReceiveSet(3);
    CPlavexDlg& dlg = OpenDialog();
    dlg.m_bFixImages = dlg.m_bSetPoint[0] = 1;
    std::remove(JoinPath(m_strReceiveDir, "C.dcm").c_str());
    dlg.LoadReceivedImages(m_strReceiveDir);
    EXPECT_EQ(dlg.GetView()->GetLayers().size(), 2u);
    EXPECT_EQ(dlg.m_bFixImages, 0);
    EXPECT_EQ(dlg.m_bSetPoint[0], 0);
    EXPECT_FALSE(dlg.GetDlgItem(IDC_LAYER3)->isVisible());

    theApp().m_bReceiving = 1;  // while receiving nothing changes, not even the count
    std::remove(JoinPath(m_strReceiveDir, "B.dcm").c_str());
    dlg.LoadReceivedImages(m_strReceiveDir);
    EXPECT_EQ(dlg.GetView()->GetImageCount(), 2);
    EXPECT_EQ(dlg.GetView()->GetLayers().size(), 2u);

    theApp().m_bReceiving = 0;
    dlg.LoadReceivedImages(m_strReceiveDir);
    EXPECT_EQ(dlg.GetView()->GetImageCount(), 1);
    EXPECT_TRUE(dlg.GetView()->GetLayers().empty());
    dlg.GetView()->repaint();  // one band count with no layers: paints without dividing by layers
}

TEST_F(Loader, MonochromeOneIsShownInvertedAndKeptAsReceived)
{
    for (const char* name : {"A.dcm", "B.dcm"}) {
        WsImage image;
        image.strPhotometric = "MONOCHROME1";
        image.pixel = [](int, int c) { return static_cast<uint16_t>(c < 40 ? 4000 : 100); };
        Receive(name, image);
    }
    CPlavexDlg& dlg = OpenDialog();
    ASSERT_EQ(dlg.m_arrFull.size(), 2u);
    EXPECT_EQ(dlg.m_arrFull[0][0], 4000);  // as received
    const QImage& picture = dlg.GetView()->FindLayer(0)->m_bitmap;
    // High values are dark in MONOCHROME1: the left half must be darker than the right.
    EXPECT_LT(qGray(picture.pixel(1, 1)), qGray(picture.pixel(picture.width() - 2, 1)));
}

TEST_F(Loader, CompressedFilesDecodeToTheSamePixels)
{
    const QString tool = QStandardPaths::findExecutable("dcmcjpls");
    if (tool.isEmpty())
        GTEST_SKIP() << "dcmcjpls not installed";
    ReceiveSet(2);
    const std::string plain = JoinPath(m_strReceiveDir, "B.dcm");
    const std::string packed = JoinPath(g_strWorkDir, "B.jls.dcm");
    ASSERT_EQ(QProcess::execute(tool, {QString::fromStdString(plain), QString::fromStdString(packed)}), 0);
    std::filesystem::rename(packed, plain);
    CPlavexDlg& dlg = OpenDialog();
    ASSERT_EQ(dlg.m_arrFull.size(), 2u);
    WsImage expected;
    expected.nRows = 200;
    expected.nColumns = 160;
    expected.pixel = [](int r, int c) { return WsPattern(1, r, c); };
    EXPECT_EQ(dlg.m_arrFull[1], WsPixels(expected));
}
