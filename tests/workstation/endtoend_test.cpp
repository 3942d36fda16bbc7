// The road of one examination through a running station: storescu sends a three-image set, the
// set loads, the operator moves, merges and saves, and the station sends the stitched image on.
#include <QAbstractButton>
#include <QDir>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/settings.h"
#include "rcvsupport.h"
#include "workstation/cdialogtemplate.h"
#include "workstation/cplavexdlg.h"
#include "wsfixture.h"
#include "tests/support/netport.h"
#include "tests/support/processrunner.h"

namespace {

// Runs the station as a whole, with real DICOM tools as its peers. The first test sends three
// images in, aligns them with button and mouse clicks, saves, and follows the result to the
// archive. It compares the pixels with ExpectedStitch, which works out the stitch separately from
// the layer positions in the view. The second test starts the program as a process without a
// display and reaches it through a DICOM echo and posted messages. Ports and settings must be in
// place before the station starts, and the event loop has to run while a test waits.
constexpr int kRows = 600, kColumns = 400;

// Full pixels of one sent image, stored row by row with kColumns per row. The position in the
// vector must equal the layer's image id, because ExpectedStitch looks images up by it.
struct Source {
    std::vector<uint16_t> pixels;
};

// The stitch as the operator sees it, pixel by pixel: each image placed at its position in the
// arrangement; in each vertical overlap the image on top in the view keeps
// the rows; the first image (top to bottom) that covers a point gives its value.
std::vector<uint16_t> ExpectedStitch(const CPlavexCtrl& view, const std::vector<Source>& sources, int* width,
                                     int* height)
{
    struct Part {
        int id, order, left, top, right, bottom, cut, y;
    };
    std::vector<Part> parts;
    for (const CLayerInfo& l : view.GetLayers()) {
        const QRect r = view.LayerRect(l.m_nImageId);
        parts.push_back({l.m_nImageId, l.m_nOrder, r.left(), r.top(), r.left() + r.width(), r.top() + r.height(), 0,
                         r.top()});
    }
    std::sort(parts.begin(), parts.end(),
              [](const Part& a, const Part& b) { return a.y != b.y ? a.y < b.y : a.id < b.id; });
    const std::vector<Part> untrimmed = parts;
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        const Part& up = untrimmed[k];
        const Part& down = untrimmed[k + 1];
        if (up.bottom <= down.top)
            continue;
        if (up.order > down.order) {
            parts[k + 1].top = up.bottom;
            parts[k + 1].cut = up.bottom - down.top;
        } else {
            parts[k].bottom = down.top;
        }
    }
    int minLeft = INT32_MAX, minTop = INT32_MAX, maxRight = INT32_MIN, maxBottom = INT32_MIN;
    for (const Part& p : parts) {
        minLeft = std::min(minLeft, p.left);
        minTop = std::min(minTop, p.top);
        maxRight = std::max(maxRight, p.right);
        maxBottom = std::max(maxBottom, p.bottom);
    }
    const int w = (maxRight - minLeft) - (maxRight - minLeft) % 4;
    const int h = (maxBottom - minTop) - (maxBottom - minTop) % 4;
    std::vector<uint16_t> out(static_cast<size_t>(w) * h, 0);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            for (const Part& p : parts) {
                const int left = p.left - minLeft, top = p.top - minTop;
                const int right = p.right - minLeft, bottom = p.bottom - minTop;
                if (col >= left && col < right && row >= top && row < bottom) {
                    const int srcRow = row - top + p.cut;
                    out[static_cast<size_t>(row) * w + col] =
                        sources[p.id].pixels[static_cast<size_t>(srcRow) * kColumns + (col - left)];
                    break;
                }
            }
    *width = w;
    *height = h;
    return out;
}

// The id must belong to a button, since the cast result is used unchecked. click() has no effect
// on a disabled button, so a step the operator could not take fails here too.
void Click(CPlavexDlg& dlg, int id) { qobject_cast<QAbstractButton*>(dlg.GetDlgItem(id))->click(); }

}  // namespace

using EndToEnd = WsFixture;

TEST_F(EndToEnd, ASetSentByStorescuIsAlignedStitchedSavedAndSentOn)
{
    const QString storescu = QStandardPaths::findExecutable("storescu");
    const QString storescp = QStandardPaths::findExecutable("storescp");
    if (storescu.isEmpty() || storescp.isEmpty())
        GTEST_SKIP() << "DCMTK tools not installed";

    // The archive the station sends to.
    const QString archive = QString::fromStdString(m_folder.Path("archive"));
    QDir().mkpath(archive);
    const int archivePort = FreePort();
    ProcessRunner scp(storescp, {"-v", "-aet", "ARCHIVE", "-od", archive, QString::number(archivePort)});
    std::ofstream(m_settings.strIniPath) << "[DSEND]\nCnt=1\n[DSEND_1]\nServerAE=ARCHIVE\nServerIP=127.0.0.1\nServerPort="
                                << archivePort << "\nLocalAE=ZUDERAZOZARIRU\n";

    CPlavexDlg dlg(m_settings);  // the real station: listening, send thread and all
    dlg.OnInitDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.IsTimerArmed(CPlavexDlg::TIMER_START_SENDER); }, 1000));
    // The storage side takes requests once it has greeted its archive, 200 ms after it starts.
    QTest::qWait(500);

    // Three partial images of a patient, sent on one association; their instance UIDs name the
    // received files, top to bottom.
    std::vector<Source> sources(3);
    auto sendSet = [&](const std::string& patient) {
        QStringList files;
        for (int i = 0; i < 3; ++i) {
            WsImage image;
            image.nRows = kRows;
            image.nColumns = kColumns;
            image.pixel = [i](int r, int c) { return static_cast<uint16_t>((i << 12) | ((r * 5 + c) & 0x0FFF)); };
            image.nBitsStored = 14;
            image.strPatientID = patient;
            image.strStudyUID = "1.2.826.0.1.3680043.2.1143." + patient;
            image.strSOPInstanceUID = "1.2.826.0.1.3680043.2.1143.777." + patient + "." + std::to_string(i + 1);
            const std::string path = JoinPath(m_settings.strWorkDir, patient + std::to_string(i) + ".dcm");
            WriteTestImage(path, image);
            sources[i].pixels = TestImagePixels(image);
            files << QString::fromStdString(path);
        }
        ProcessRunner scu(storescu, QStringList{"-aec", "ZUDERAZOZARIRU", "127.0.0.1", QString::number(m_settings.nLocalPort)} + files);
        return scu.Wait(30000) == 0;
    };
    ASSERT_TRUE(sendSet("1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.GetView()->GetLayers().size() == 3; }, 10000));
    EXPECT_TRUE(dlg.isVisible());

    CPlavexCtrl* view = dlg.GetView();
    // The selected layer (image 3, the last to arrive) goes down 3 steps and left 1; then image
    // 2's point meets image 1's.
    const QPoint image3 = view->LayerRect(2).topLeft();
    for (int id : {IDC_DOWN, IDC_DOWN, IDC_DOWN, IDC_LEFT})
        Click(dlg, id);
    EXPECT_EQ(view->LayerRect(2).topLeft(), image3 + QPoint(-10, 30));
    auto inside = [&](int id, int dx, int dy) {
        const QPoint at = view->LayerRect(id).topLeft();
        return view->GetTransform().ToScreen(QPointF(at.x() + dx + 0.5, at.y() + dy + 0.5)).toPoint();
    };
    Click(dlg, IDC_POINT1);
    QTest::mouseClick(view, Qt::LeftButton, {}, inside(0, 10, kRows - 8));
    Click(dlg, IDC_POINT2);
    QTest::mouseClick(view, Qt::LeftButton, {}, inside(1, 14, 4));
    Click(dlg, IDC_MERGE);
    const std::vector<QPoint> a = view->GetModel()->Points(0), b = view->GetModel()->Points(1);
    ASSERT_TRUE(a.size() == 1 && b.size() == 1);
    EXPECT_EQ(view->LayerRect(1).topLeft() + b[0], view->LayerRect(0).topLeft() + a[0]);
    EXPECT_EQ(dlg.GetFixImages(), 0);

    Click(dlg, IDC_SAVE);
    const std::string saved = dlg.GetSavedPath();
    ASSERT_TRUE(std::filesystem::exists(saved));
    int width = 0, height = 0;
    const std::vector<uint16_t> expected = ExpectedStitch(*view, sources, &width, &height);
    EXPECT_EQ(WsReadText(saved, 0x0028, 0x0011), std::to_string(width));
    EXPECT_EQ(WsReadText(saved, 0x0028, 0x0010), std::to_string(height));
    const std::vector<uint16_t> pixels = WsReadPixels(saved);
    ASSERT_EQ(pixels.size(), expected.size());
    EXPECT_TRUE(pixels == expected) << "the saved image differs from the expected stitch";

    // Sent to the archive; once every destination has it the set is discarded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(archive).entryList(QDir::Files).size() == 1; }, 30000))
        << "left: " << (ReceivedFiles().empty() ? "" : ReceivedFiles().front());
    const QString archived = QDir(archive).filePath(QDir(archive).entryList(QDir::Files).front());
    ASSERT_TRUE(QTest::qWaitFor([&] { return WsReadPixels(archived.toStdString()) == expected; }, 5000));
    EXPECT_EQ(WsReadText(archived.toStdString(), 0x0008, 0x0018), dlg.GetStitchedInstanceUID());
    EXPECT_TRUE(ReceivedFiles().empty()) << "the receive folder is free from the save on";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists(std::filesystem::path(saved).parent_path()); },
                                10000))
        << "every archive has it: the outbox entry goes to retention";
    EXPECT_EQ(dlg.GetLampIcon(), IDI_LAMP_GREY);
    // The saved set stays, marked, until the next examination takes the screen from it.
    EXPECT_EQ(view->GetLayers().size(), 3u);
    EXPECT_NE(dlg.GetExamStatusText().find(" \u2014 sent to ARCHIVE"), std::string::npos) << dlg.GetExamStatusText();
    QString said;
    EXPECT_EQ(RunProcess(PLAVEX_EXECUTABLE, {"--post", "2041"}, &said, 10000), 1) << "unchanged: nothing saved";
    EXPECT_TRUE(said.contains("is unchanged since its save at")) << said.toStdString();
    ASSERT_TRUE(sendSet("2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.GetExam() && dlg.GetExam()->GetPatientID() == "2"; }, 10000));
    m_bAnswer = true;  // its seams as the alignment left them
    Click(dlg, IDC_SAVE);
    Click(dlg, IDC_SAVE);
    // At the archive the first set's image and the second's, and no other save of either.
    auto atArchive = [&] {
        std::set<std::string> uids;
        for (const QString& name : QDir(archive).entryList(QDir::Files))
            uids.insert(WsReadText(QDir(archive).filePath(name).toStdString(), 0x0008, 0x0018));
        return uids;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return atArchive().size() == 2; }, 30000));
    QTest::qWait(1000);  // what would come twice
    EXPECT_EQ(atArchive().size(), 2u);
    EXPECT_EQ(atArchive().count(dlg.GetStitchedInstanceUID()), 1u);
}

TEST_F(EndToEnd, WithoutADisplayTheStationRunsHeadlessReceivesAndTakesPosts)
{
    const QString echoscu = QStandardPaths::findExecutable("echoscu");
    if (echoscu.isEmpty())
        GTEST_SKIP() << "DCMTK tools not installed";
    const int port = FreePort();
    std::ofstream(JoinPath(m_settings.strWorkDir, "ZuderazOzariru.ini"))
        << "[RECEIVER]\nLocalIP=127.0.0.1\nLocalPort=" << port << "\nSavePath=" << m_settings.strWorkDir
        << "\n[DSEND_1]\nServerIP=127.0.0.1\nServerPort=" << FreePort() << "\n";

    ProcessRunner station;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        station.Environment().remove(name);  // XDG_RUNTIME_DIR stays this test's own
    station.SetWorkingDirectory(QString::fromStdString(m_folder.Path()));
    ASSERT_TRUE(station.Start(PLAVEX_EXECUTABLE, {}));
    auto post = [&](const char* message) {
        ProcessRunner p;
        p.Environment() = station.Environment();
        p.Start(PLAVEX_EXECUTABLE, {"--post", message});
        return p.Wait(5000);
    };
    // Up once --post reaches it; bounded.
    const bool up = QTest::qWaitFor([&] { return post("2036") == 0; }, 15000);
    const int echo = up ? RunProcess(echoscu, {"-aec", "ZUDERAZOZARIRU", "127.0.0.1", QString::number(port)}) : -1;
    const bool stopped = up && post("2040") == 0;
    station.Stop();
    const std::string output = station.Output().toStdString();
    EXPECT_TRUE(up) << output;
    EXPECT_NE(output.find("headless"), std::string::npos) << output;
    EXPECT_EQ(echo, 0) << output;
    EXPECT_TRUE(stopped);
}
