// Loading a received set into layers.
#include <algorithm>
#include <QAbstractButton>
#include <QStandardPaths>
#include <filesystem>

#include "app/cplavexapp.h"
#include "app/settings.h"
#include "workstation/cdialogtemplate.h"
#include "workstation/cplavexdlg.h"
#include "workstation/reducedimage.h"
#include "tests/support/processrunner.h"
#include "wsfixture.h"

namespace {

// Drives the loading of received files into the dialog, from image files on disk to layers in the
// view. The tests write small images with a position-dependent pattern into the receive folder,
// open the dialog, and then compare the view's layers, the exam's full images and the dialog's
// reduced pictures with that pattern. The order of files, the borrowing of window values, the
// waiting of sets that cannot be loaded, and inverted and compressed images are covered in turn.
// Where a test runs several cases, it empties the receive folder before writing the next set.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

using Loader = WsFixture;

// Reduction samples pixels instead of averaging them, so the expected picture can be stated
// exactly. Both extents are divided first and then rounded down to a multiple of four: 19 / 5 is
// 3, which leaves 0.
TEST(ReducedImage, EveryFifthPixelCutToAMultipleOfFour)
{
    EXPECT_EQ(ReducedExtent(2010, 5), 400);  // 402 → 400
    EXPECT_EQ(ReducedExtent(2500, 5), 500);
    EXPECT_EQ(ReducedExtent(19, 5), 0);
    // Rows the reduction should skip carry the marker 9 in place of a row number. A sample from
    // row 6 would read 27000 plus its column, far from a value expected here. The largest value,
    // 2009 + 27000, still fits in 16 bits.
    std::vector<uint16_t> full(2010 * 25);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 2010; ++c)
            full[r * 2010 + c] = static_cast<uint16_t>(c + 3000 * (r % 5 == 0 ? r / 5 : 9));
    int w = 0, h = 0;
    // The 25 rows give 25 / 5 = 5 and are cut to 4, so full row 20 is dropped. The last two
    // sampled columns of 402 go the same way.
    const std::vector<uint16_t> reduced = ReduceImage(full.data(), 2010, 25, 5, &w, &h);
    ASSERT_EQ(w, 400);
    ASSERT_EQ(h, 4);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            ASSERT_EQ(reduced[r * w + c], 5 * c + 3000 * r) << r << "," << c;  // full row 5r, column 5c
}

TEST_F(Loader, ThreeFilesStackTopToBottomInNameOrderWithoutOtherHints)
{
    // Written out of order: without Instance Number or times the file names decide.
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
    ASSERT_NE(dlg.GetExam(), nullptr);
    const ExamLayers* model = dlg.GetLayerModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->Reduction(), 5);
    EXPECT_EQ(view->GetImageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CLayerInfo* layer = view->FindLayer(i);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(view->LayerRect(i).topLeft(), QPoint(0, 250 * i));  // end to end
        EXPECT_EQ(layer->m_bitmap.size(), QSize(40, 48));  // 200/5 = 40, 250/5 = 50 → 48
        const LayerImage image = model->Image(i);
        EXPECT_EQ(image.nReduction, 5);
        EXPECT_EQ(layer->m_nReceivedWidth, 4096);
        EXPECT_EQ(layer->m_bVisible, 1);
        EXPECT_EQ(layer->m_nBitsStored, 12);
        EXPECT_EQ(layer->m_nWindowWidth, 4096);
        EXPECT_EQ(layer->m_nWindowLevel, 2048);
        const std::vector<uint16_t>& full = dlg.GetExam()->GetImage(i).pixels;
        ASSERT_EQ(full.size(), 250u * 200u);
        EXPECT_EQ(full[7 * 200 + 11], WsPattern(i, 7, 11));  // image i is file i
        ASSERT_EQ(image.reduced.nCount, 40u * 48u);
        EXPECT_EQ(image.reduced.pData[2 * 40 + 3], WsPattern(i, 10, 15));
    }
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(view->IsFitting());
    EXPECT_EQ(view->GetArrangementRect(), QRect(0, 0, 200, 750));
    EXPECT_TRUE(QRectF(view->rect()).adjusted(-0.01, -0.01, 0.01, 0.01).contains(
        view->GetTransform().ToScreen(QRectF(view->GetArrangementRect()))));
    EXPECT_TRUE(dlg.GetDlgItem(IDC_LAYER3)->isVisible());
}

// The sort keys are tried from strongest to weakest, and a weaker one counts only where the
// stronger one leaves a tie. In the last case B has number 2, C has 1 and A has none, so the order
// is C, B, A although the names say otherwise.
TEST_F(Loader, InstanceNumberThenTimeThenFileNameOrderTheImages)
{
    struct Case {
        const char* what;
        int instance[3];  // 0: no Instance Number
        const char* time[3];
        const char* order;  // file names top to bottom
    };
    const Case cases[] = {
        // Names in reverse of the numbers, as with UUID-derived UIDs for names.
        {"instance numbers", {3, 2, 1}, {"", "", ""}, "CBA"},
        {"times where the numbers are equal", {1, 1, 1}, {"101500", "101000", "102000"}, "BAC"},
        {"names where nothing else tells", {0, 0, 0}, {"", "", ""}, "ABC"},
        {"images without a number last", {0, 2, 1}, {"", "", ""}, "CBA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : ReceivedFiles())
            std::remove(JoinPath(m_strReceiveDir, name).c_str());
        for (int i = 0; i < 3; ++i) {
            WsImage image;
            // Zero stands for a missing number and must become an empty string, because "0" would
            // be a real value to sort by.
            image.strInstanceNumber = c.instance[i] ? std::to_string(c.instance[i]) : "";
            image.pixel = [i](int r, int col) { return WsPattern(i, r, col); };
            const std::string name = std::string(1, char('A' + i)) + ".dcm";
            Receive(name, image);
            // The time is patched into the file after it has been written, so this has to follow
            // Receive. An empty time leaves the file as it was.
            if (*c.time[i])
                WsSetText(JoinPath(m_strReceiveDir, name), 0x0008, 0x0032, c.time[i]);  // Acquisition Time
        }
        CPlavexDlg& dlg = OpenDialog();
        ASSERT_NE(dlg.GetExam(), nullptr);
        std::string order;
        // Image ids run from top to bottom, so joining the first letters of the file names by id
        // spells the loaded order.
        for (int id = 0; id < 3; ++id)
            order += dlg.GetExam()->GetImage(id).info.strFileName.substr(0, 1);
        EXPECT_EQ(order, c.order);
    }
}

// Width and center are filled in separately. A gives a width but no center, B a center but no
// width, so B takes 3000 from A while A, with no file before it, falls back to the default center.
TEST_F(Loader, MissingValuesComeFromThePreviousFileOrTheDefaults)
{
    WsImage first;
    first.strWindowCenter = "";
    first.strWindowWidth = "3000";
    Receive("A.dcm", first);
    WsImage second;
    second.strWindowCenter = "1000.7\\1500";  // a fraction is cut, only the first value counts
    second.strWindowWidth = "";
    Receive("B.dcm", second);
    CPlavexDlg& dlg = OpenDialog();
    const CLayerInfo* a = dlg.GetView()->FindLayer(0);
    const CLayerInfo* b = dlg.GetView()->FindLayer(1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->m_nWindowWidth, 3000);
    EXPECT_EQ(a->m_nWindowLevel, 8192);  // the default
    EXPECT_EQ(b->m_nWindowWidth, 3000);  // the file before
    EXPECT_EQ(b->m_nWindowLevel, 1000);
}

TEST_F(Loader, AnExaminationThatCannotBeStitchedWaitsReportedAndIsNeverDeleted)
{
    struct Case {
        const char* what;
        std::function<void(WsImage&)> spoil;
        const char* reason;
        bool bCutShort = false;  // the file ends inside its pixels: grouped by the elements before
    };
    const Case cases[] = {
        {"8 bits allocated", [](WsImage& i) { i.nBitsAllocated = 8, i.nBitsStored = 8; }, "B.dcm: not a 16-bit grey image"},
        {"no pixel data", [](WsImage& i) { i.bPixelData = false; }, "B.dcm: no image in the file"},
        {"no rows", [](WsImage& i) { i.bRows = false; }, "B.dcm: no image in the file"},
        {"smaller than a display picture", [](WsImage& i) { i.nRows = 12; }, "B.dcm: too small to show"},
        {"pixel data cut short", [](WsImage&) {}, "B.dcm: not a readable DICOM file", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : ReceivedFiles())
            std::remove(JoinPath(m_strReceiveDir, name).c_str());
        ReceiveSet(3);  // A, B, C, all good; then B spoiled
        WsImage bad;
        c.spoil(bad);
        Receive("B.dcm", bad);
        if (c.bCutShort) {
            const std::string b = JoinPath(m_strReceiveDir, "B.dcm");
            std::filesystem::resize_file(b, std::filesystem::file_size(b) - 100);
        }
        CPlavexDlg& dlg = OpenDialog();
        EXPECT_TRUE(dlg.GetView()->GetLayers().empty());
        EXPECT_EQ(dlg.GetExam(), nullptr);
        const std::string status = dlg.GetExamStatusText();
        EXPECT_TRUE(Contains(status, "TEST, PATIENT, ID 12345, 3 images: ") && Contains(status, c.reason)) << status;
        dlg.OnSave();  // nothing half-loaded can be saved
        dlg.ClearImages(true);
        EXPECT_EQ(ReceivedFiles().size(), 3u);  // the received files stay
    }
}

// Text has no elements to group by, so unlike a damaged image this file cannot hold back A and C.
// Two layers appear and the status still reports B.
TEST_F(Loader, AFileThatIsNotDicomWaitsAloneAndTheRestIsShown)
{
    ReceiveSet(3);
    std::FILE* f = std::fopen(JoinPath(m_strReceiveDir, "B.dcm").c_str(), "wb");
    std::fputs("not an image", f);
    std::fclose(f);
    CPlavexDlg& dlg = OpenDialog();
    EXPECT_EQ(dlg.GetView()->GetLayers().size(), 2u);
    EXPECT_TRUE(Contains(dlg.GetExamStatusText(), "B.dcm: not a readable DICOM file")) << dlg.GetExamStatusText();
}

TEST_F(Loader, WhileReceivingNothingChangesAndUndoLetsTheSetWaitAgain)
{
    ReceiveSet(3);
    CPlavexDlg& dlg = OpenDialog();
    for (int box : {IDC_FIX_IMAGES, IDC_POINT1})
        qobject_cast<QAbstractButton*>(dlg.GetDlgItem(box))->click();
    ASSERT_EQ(dlg.GetFixImages(), 1);
    ASSERT_EQ(dlg.GetSetPoint(0), 1);
    dlg.ClearImages(false);  // "Undo": the view empties, the files stay and wait again
    EXPECT_TRUE(dlg.GetView()->GetLayers().empty());
    EXPECT_EQ(dlg.GetFixImages(), 0);
    EXPECT_EQ(dlg.GetSetPoint(0), 0);
    EXPECT_EQ(ReceivedFiles().size(), 3u);

    dlg.OnReceivingStarted();
    dlg.LoadReceivedImages(m_strReceiveDir);
    EXPECT_TRUE(dlg.GetView()->GetLayers().empty());
    dlg.OnReceivingEnded();
    dlg.LoadReceivedImages(m_strReceiveDir);
    EXPECT_EQ(dlg.GetView()->GetLayers().size(), 3u);
}

// Inversion belongs to the display picture alone. The exam keeps the received values, which saving
// relies on to write them back unchanged.
TEST_F(Loader, MonochromeOneIsShownInvertedAndKeptAsReceived)
{
    for (const char* name : {"A.dcm", "B.dcm"}) {
        WsImage image;
        image.strPhotometric = "MONOCHROME1";
        // The split at column 40 halves the fixture's default 80 columns. Reduced by 5, picture
        // column 1 comes from column 5 and picture column 14 from column 70, one on either side.
        image.pixel = [](int, int c) { return static_cast<uint16_t>(c < 40 ? 4000 : 100); };
        Receive(name, image);
    }
    CPlavexDlg& dlg = OpenDialog();
    ASSERT_NE(dlg.GetExam(), nullptr);
    EXPECT_EQ(dlg.GetExam()->GetImage(0).pixels[0], 4000);  // as received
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
    const std::string packed = JoinPath(m_settings.strWorkDir, "B.jls.dcm");
    ASSERT_EQ(RunProcess(tool, {QString::fromStdString(plain), QString::fromStdString(packed)}), 0);
    std::filesystem::rename(packed, plain);
    CPlavexDlg& dlg = OpenDialog();
    ASSERT_NE(dlg.GetExam(), nullptr);
    WsImage expected;
    expected.nRows = 200;
    expected.nColumns = 160;
    expected.pixel = [](int r, int c) { return WsPattern(1, r, c); };
    EXPECT_EQ(dlg.GetExam()->GetImage(1).pixels, TestImagePixels(expected));
}
