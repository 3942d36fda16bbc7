// The main dialog: layout, opening, messages, timers, options and the lamp.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLocalSocket>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <QTimer>
#include <algorithm>

#include "app/cplavexapp.h"
#include "app/dialogunits.h"
#include "app/messages.h"
#include "app/settings.h"
#include "workstation/caboutdlg.h"
#include "workstation/cdialogtemplate.h"
#include "workstation/cplavexdlg.h"
#include "workstation/cstationmessageserver.h"
#include "workstation/stationkeys.h"
#include "tests/support/processrunner.h"
#include "wsfixture.h"

namespace {

// Gives null when the control is missing or is not a button. Click and most other callers use the
// result unchecked, so they must pass the id of an existing button.
QAbstractButton* Button(CPlavexDlg& dlg, int id) { return qobject_cast<QAbstractButton*>(dlg.GetDlgItem(id)); }

// A point inside the layer of this image, away from its edges.
// The screen point over pixel (dx, dy) of an image (the view shows these small images larger
// than their pixels, so the point lies on that pixel alone).
QPoint Inside(CPlavexDlg& dlg, int imageId, int dx = 6, int dy = 6)
{
    const QPoint at = dlg.GetView()->LayerRect(imageId).topLeft();
    return dlg.GetView()->GetTransform().ToScreen(QPointF(at.x() + dx + 0.5, at.y() + dy + 0.5)).toPoint();
}

QPoint PointOf(CPlavexCtrl* view, int imageId)
{
    const std::vector<QPoint> points = view->GetModel()->Points(imageId);
    return points.empty() ? QPoint(-1, -1) : points.front();
}

QPoint PositionOf(CPlavexCtrl* view, int imageId)
{
    return view->LayerRect(imageId).topLeft();
}

void Click(CPlavexDlg& dlg, int id) { Button(dlg, id)->click(); }

// Records the station's messages that reach the dialog.
class MessageSpy : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Station messages arrive as Qt events whose type is the message number. The range test
        // records whatever lies between the two constants, so a message numbered outside them
        // would go unnoticed.
        const int type = static_cast<int>(e->type());
        if (type >= WM_RECEIVE_NOTIFY && type <= WM_REQUEST_SAVE)
            seen.push_back(type);
        // Returning false lets the event travel on, so the dialog still handles what the spy has
        // recorded.
        return false;
    }
    std::vector<int> seen;
};

}  // namespace

using DialogLayout = WsFixture;
using DialogOpening = WsFixture;
using DialogMessages = WsFixture;
using DialogOptions = WsFixture;

TEST_F(DialogLayout, ControlsSitAtTheirTemplateRectanglesInPixels)
{
    CPlavexDlg dlg(m_settings);
    // Dialog units to pixels: x × 6 / 4 and y × 13 / 8 on every edge.
    struct Case {
        int id;
        QRect pixels;
        const char* caption;
    };
    const Case cases[] = {
        {IDC_VIEW, QRect(10, 35, 464, 985), ""},
        {IDC_LAYER1, QRect(475, 40, 44, 59), "1"},
        {IDOK, QRect(502, 373, 164, 59), "Cancel"},
        {IDC_LAMP, QRect(637, 978, 27, 37), ""},
        // Check boxes reach into the free room to their right, up to the dialog's margin.
        {IDC_FIX_HORIZONTAL, QRect(534, 778, 166, 24), "Fix horizontally"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QWidget* w = dlg.GetDlgItem(c.id);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.pixels);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(b->text().toStdString(), c.caption);
        }
    }
    for (const ControlTemplate& c : DialogTemplate::Main().controls)
        EXPECT_NE(dlg.GetDlgItem(c.id), nullptr) << c.id;
    EXPECT_EQ(dlg.size(), QSize(706, 1031));
    EXPECT_EQ(dlg.windowTitle(), "Torvane Manager");
    EXPECT_TRUE(qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK))->isDefault());
    EXPECT_TRUE(Button(dlg, IDC_LAYER2)->isCheckable());

    AboutDialog about;
    EXPECT_EQ(about.windowTitle(), "About Plavex");
    EXPECT_NE(about.findChild<QLabel*>(QString::number(IDC_ABOUT_TEXT)), nullptr);
    EXPECT_EQ(about.findChild<QLabel*>(QString::number(IDC_ABOUT_TEXT))->text(), "Plavex Version 1.1");
    EXPECT_FALSE(about.findChild<QLabel*>(QString::number(IDC_ABOUT_ICON))->pixmap().isNull());
}

TEST_F(DialogLayout, TheTemplateScalesWithTheWindowAndTheViewTakesTheRoomBeyondItsProportions)
{
    CPlavexDlg dlg(m_settings);
    const QSize t = DialogTemplate::Main().PixelSize();
    EXPECT_EQ(dlg.minimumSize(), t * CPlavexDlg::kMinLayoutScale);
    struct Case {
        const char* name;
        QSize client;
        double scale;
        double minViewShare;  // of the window's width
    } const cases[] = {
        {"the template size", t, 1.0, 0.65},
        {"twice the template", t * 2, 2.0, 0.65},
        {"maximised at 1920 x 1080", QSize(1920, 1050), 1050.0 / t.height(), 0.85},
        {"maximised at 1280 x 1024", QSize(1280, 994), 994.0 / t.height(), 0.75},
        {"narrow and tall: the width decides", QSize(600, 1200), 600.0 / t.width(), 0.65},
    };
    const QRect view = DluToPixels(7, 22, 309, 606), save = DluToPixels(335, 192, 109, 36);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dlg.resize(c.client);
        dlg.grab();  // delivers the resize
        EXPECT_DOUBLE_EQ(dlg.GetLayoutScale(), c.scale);
        const QRect v = dlg.GetDlgItem(IDC_VIEW)->geometry(), s = dlg.GetDlgItem(IDC_SAVE)->geometry();
        const QRect scaledView = DluToPixels(7, 22, 309, 606, c.scale), scaledSave = DluToPixels(335, 192, 109, 36, c.scale);
        // The view keeps the template's margins on every side and takes the rest of the room.
        EXPECT_EQ(v.topLeft(), scaledView.topLeft());
        EXPECT_NEAR(c.client.width() - v.right(), (t.width() - view.right()) * c.scale, 1.5);
        EXPECT_NEAR(c.client.height() - v.bottom(), (t.height() - view.bottom()) * c.scale, 1.5);
        EXPECT_GE(v.width(), c.minViewShare * c.client.width());
        // The panel beside it keeps its scaled size and its place against the window's right edge.
        EXPECT_EQ(s.size(), scaledSave.size());
        EXPECT_EQ(s.top(), scaledSave.top());
        EXPECT_NEAR(c.client.width() - s.right(), (t.width() - save.right()) * c.scale, 1.5);
        EXPECT_GT(s.left(), v.right());
        // The patient line above the view is as wide as the view's side of the window.
        EXPECT_GE(dlg.GetDlgItem(IDC_PATIENT)->geometry().right(), v.right());
    }
}

TEST_F(DialogLayout, NoCaptionIsCutWithDejaVuAlone)
{
    CPlavexDlg dlg(m_settings);
    for (double scale : {1.0, 0.95, CPlavexDlg::kMinLayoutScale}) {
        QFont dejavu("DejaVu Sans");
        dejavu.setPixelSize(TemplateFont(scale).pixelSize());
        DialogTemplate::Main().PlaceControls(&dlg, scale, dejavu);
        EXPECT_GE(dlg.font().pixelSize(), DialogTemplate::kMinFontPixels) << scale;
        for (const ControlTemplate& c : DialogTemplate::Main().controls) {
            auto* b = qobject_cast<QAbstractButton*>(dlg.GetDlgItem(c.id));
            if (!b || b->text().isEmpty())
                continue;
            const int text = QFontMetrics(b->font()).horizontalAdvance(b->text());
            // A check box's indicator and spacing come first; a button has its frame.
            const int need = qobject_cast<QCheckBox*>(b) ? b->sizeHint().width() : text + 4;
            EXPECT_LE(need, b->width()) << scale << " " << c.caption;
        }
    }
}

TEST_F(DialogLayout, F1OpensAPageOfEveryKeyAndEveryControlsTipNamesItsKey)
{
    CPlavexDlg& dlg = OpenDialog();
    QString title, page;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        page = box->findChild<QLabel*>("help")->text();
        box->close();
    });
    QTest::keyClick(&dlg, Qt::Key_F1);
    EXPECT_EQ(title, "Plavex \u2014 keys and mouse");
    EXPECT_TRUE(page.contains("Plavex Version 1.1"));
    for (const StationKey& k : StationKeys())
        EXPECT_TRUE(page.contains(QString::fromStdString(KeyNames(k)).toHtmlEscaped())) << KeyNames(k);
    for (const MouseAction& m : MouseActions())
        EXPECT_TRUE(page.contains(QString::fromUtf8(m.mouse).toHtmlEscaped())) << m.mouse;

    // Every control the operator presses or ticks says its key, and the key does what a click does.
    struct Case {
        int id;
        const char* key;
    } const cases[] = {
        {IDC_LAYER1, "Key: 1"},           {IDC_LAYER2, "Key: 2"},           {IDC_POINT1, "Key: Ctrl+1"},
        {IDC_AUTO, "Key: A"},             {IDC_MERGE, "Key: Ctrl+M"},       {IDC_SAVE, "Key: Ctrl+S"},
        {IDOK, "Key: Del"},               {IDC_UP, "Key: Up"},              {IDC_LEFT, "Key: Left"},
        {IDC_FINE_TUNING, "Key: T"},      {IDC_FIX_HORIZONTAL, "Key: H"},   {IDC_FIX_VERTICAL, "Key: V"},
        {IDC_FIX_IMAGES, "Key: L"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(dlg.GetDlgItem(c.id)->toolTip().endsWith(c.key)) << dlg.GetDlgItem(c.id)->toolTip().toStdString();
    for (const ControlTemplate& c : DialogTemplate::Main().controls) {
        auto* b = qobject_cast<QAbstractButton*>(dlg.GetDlgItem(c.id));
        if (b && !c.hidden) {
            EXPECT_TRUE(b->toolTip().contains("\nKey: ")) << c.caption;
        }
    }
    struct Toggle {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int id;
    } const toggles[] = {
        {Qt::Key_T, {}, IDC_FINE_TUNING},         {Qt::Key_H, {}, IDC_FIX_HORIZONTAL},
        {Qt::Key_V, {}, IDC_FIX_VERTICAL},        {Qt::Key_L, {}, IDC_FIX_IMAGES},
        {Qt::Key_1, Qt::ControlModifier, IDC_POINT1},
    };
    for (const Toggle& k : toggles) {
        QTest::keyClick(&dlg, k.key, k.mods);
        EXPECT_TRUE(Button(dlg, k.id)->isChecked()) << k.id;
        QTest::keyClick(&dlg, k.key, k.mods);
        EXPECT_FALSE(Button(dlg, k.id)->isChecked()) << k.id;
    }
    EXPECT_EQ(dlg.GetFixImages(), 0);
}

TEST_F(DialogOpening, ATwoOrThreeImageExaminationLoadsAnyOtherCountWaitsReported)
{
    struct Case {
        int files;
        bool loaded;
    };
    for (const Case c : {Case{1, false}, Case{4, false}, Case{3, true}, Case{2, true}}) {
        SCOPED_TRACE(c.files);
        for (const std::string& name : ReceivedFiles())
            std::remove(JoinPath(m_strReceiveDir, name).c_str());
        ReceiveSet(c.files);
        CPlavexDlg& dlg = OpenDialog();
        EXPECT_EQ(dlg.GetView()->GetLayers().size(), c.loaded ? size_t(c.files) : 0u);
        EXPECT_EQ(ReceivedFiles().size(), size_t(c.files));  // never deleted unseen
        EXPECT_TRUE(dlg.isVisible());  // shown, or reported
        EXPECT_EQ(dlg.GetExamStatusText().find("Waiting, TEST, PATIENT, ID 12345, " + std::to_string(c.files)) == 0, !c.loaded)
            << dlg.GetExamStatusText();
        EXPECT_EQ(dlg.GetDlgItem(IDC_LAYER3)->isVisibleTo(&dlg), c.loaded && c.files == 3);
        EXPECT_EQ(dlg.GetDlgItem(IDC_POINT3)->isVisibleTo(&dlg), c.loaded && c.files == 3);
        EXPECT_TRUE(dlg.IsTimerArmed(CPlavexDlg::TIMER_START_SENDER));
    }
}

TEST_F(DialogOpening, ReceiveOnlyDisablesTheStitchingButtonsAndLeavesTheFolder)
{
    m_settings.nWholeSpineType = 1;
    ReceiveSet(3);
    Receive("D.dcm", WsImage());
    CPlavexDlg& dlg = OpenDialog();
    EXPECT_TRUE(dlg.GetView()->GetLayers().empty());
    EXPECT_EQ(ReceivedFiles().size(), 4u);
    for (int id : {IDC_LAYER1, IDC_LAYER2, IDC_LAYER3, IDC_UNDO, IDC_MERGE, IDC_AUTO, IDC_SAVE, IDC_UP, IDC_DOWN,
                   IDC_LEFT, IDC_RIGHT})
        EXPECT_FALSE(dlg.GetDlgItem(id)->isEnabled()) << id;
    for (int id : {IDOK, IDC_FINE_TUNING, IDC_FIX_HORIZONTAL, IDC_FIX_VERTICAL, IDC_FIX_IMAGES, IDC_POINT1})
        EXPECT_TRUE(dlg.GetDlgItem(id)->isEnabled()) << id;
}

TEST_F(DialogMessages, ThreeImagesLoadAtOnceTwoAfterTheDelayUnlessAnotherAssociationBegan)
{
    CPlavexDlg& dlg = OpenDialog();
    ReceiveSet(3);
    SendMessage(&dlg, WM_RECEIVE_COMPLETE, 0, 3);
    EXPECT_EQ(dlg.GetView()->GetLayers().size(), 3u);

    dlg.ClearImages(true);
    ReceiveSet(2);
    SendMessage(&dlg, WM_RECEIVE_COMPLETE, 0, 2);
    EXPECT_TRUE(dlg.GetView()->GetLayers().empty());
    EXPECT_TRUE(dlg.IsTimerArmed(CPlavexDlg::TIMER_LOAD_DELAY));
    dlg.OnReceivingStarted();  // a third image is on its way
    QTest::qWait(CPlavexDlg::kLoadDelayMs + 300);
    EXPECT_FALSE(dlg.IsTimerArmed(CPlavexDlg::TIMER_LOAD_DELAY));
    EXPECT_TRUE(dlg.GetView()->GetLayers().empty());

    dlg.OnReceivingEnded();
    SendMessage(&dlg, WM_RECEIVE_COMPLETE, 0, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.GetView()->GetLayers().size() == 2; },
                                CPlavexDlg::kLoadDelayMs + 2000));
    // The daily retention purge outlives every load delay.
    EXPECT_TRUE(dlg.IsTimerArmed(CPlavexDlg::TIMER_RETENTION));
}

TEST_F(DialogMessages, RequestsFromOtherProgramsReachTheSenderOnlyWhileItRuns)
{
    WsDialog& dlg = OpenDialog();
    SendMessage(&dlg, WM_REQUEST_SHOW_SENDER);  // within the first 10 ms: no thread yet
    EXPECT_TRUE(dlg.posts.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.senderStarted; }, 1000));
    // Five requests go in and three posts come out. The show request is passed on as
    // WM_SHOW_SENDER, the file and stop requests under their own numbers, and the two after the
    // stop are dropped because the sender no longer runs.
    for (int message : {WM_REQUEST_SHOW_SENDER, WM_SEND_FILE, WM_STOP_SENDER, WM_REQUEST_SHOW_SENDER, WM_SEND_FILE})
        SendMessage(&dlg, message, 77, 88);
    using P = WsDialog::Post;
    EXPECT_EQ(dlg.posts, (std::vector<P>{P{WM_SHOW_SENDER, ""}, P{WM_SEND_FILE, ""}, P{WM_STOP_SENDER, ""}}));
    SendMessage(&dlg, WM_RECEIVE_NOTIFY, 0, 0);  // answered and ignored
    EXPECT_EQ(dlg.posts.size(), 3u);
}

TEST_F(DialogMessages, EnterDiscardsNothingAndEscapeOrCloseAskBeforeEndingTheDialog)
{
    ReceiveSet(2);
    WsDialog& dlg = OpenDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.senderStarted; }, 1000));
    ASSERT_EQ(dlg.GetView()->GetLayers().size(), 2u);
    QSignalSpy finished(&dlg, &QDialog::finished);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(&dlg, key);
    EXPECT_EQ(dlg.GetView()->GetLayers().size(), 2u);
    EXPECT_EQ(ReceivedFiles(), (std::vector<std::string>{"A.dcm", "B.dcm"}));
    EXPECT_TRUE(m_questions.empty());
    EXPECT_EQ(finished.count(), 0);

    // Escape and the window's close button ask; No keeps the station receiving.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    dlg.close();
    EXPECT_EQ(finished.count(), 0);
    ASSERT_EQ(m_questions.size(), 2u);
    EXPECT_EQ(m_questions[0], "Stop receiving images and close the station?");
    EXPECT_EQ(m_questions[1], m_questions[0]);
    m_bAnswer = true;
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(dlg.posts.back().message, WM_STOP_SENDER);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST_F(DialogMessages, TheLampFollowsTheSendStatusAndDoneRetiresTheOutboxEntryWhileTheSetStays)
{
    ReceiveSet(2);
    CPlavexDlg& dlg = OpenDialog();
    SendMessage(&dlg, WM_SEND_STATUS, SEND_STATUS_DONE, 0);  // nothing saved: nothing done
    EXPECT_EQ(dlg.GetView()->GetLayers().size(), 2u);
    m_bAnswer = true;  // the bands are saved as they lie, unaligned
    dlg.OnSave();
    const std::string saved = dlg.GetSavedPath();
    ASSERT_TRUE(std::filesystem::exists(saved));
    struct Case {
        int status;
        int icon;
    };
    for (const Case c : {Case{2, IDI_LAMP_BLUE}, Case{1, IDI_LAMP_GREY}, Case{7, IDI_LAMP_GREY}, Case{3, IDI_LAMP_ORANGE}}) {
        SendMessage(&dlg, WM_SEND_STATUS, c.status, 0);
        EXPECT_EQ(dlg.GetLampIcon(), c.icon) << c.status;
    }
    EXPECT_EQ(dlg.GetView()->GetLayers().size(), 2u);

    SendMessage(&dlg, WM_SEND_STATUS, SEND_STATUS_DONE, 0, saved);
    EXPECT_EQ(dlg.GetLampIcon(), IDI_LAMP_GREY);
    EXPECT_EQ(dlg.GetView()->GetLayers().size(), 2u) << "on screen until the next examination";
    EXPECT_NE(dlg.GetExamStatusText().find(" \u2014 sent to every archive"), std::string::npos)
        << dlg.GetExamStatusText();
    // Every archive has it: its outbox entry, received images and all, goes into retention.
    const std::filesystem::path entry = std::filesystem::path(saved).parent_path();
    EXPECT_FALSE(std::filesystem::exists(entry));
    const std::vector<std::string> kept = RetainedFiles();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_NE(kept[0].find("-sent/" + entry.filename().string() + "/"), std::string::npos) << kept[0];
}

TEST_F(DialogMessages, CancelAsksThenKeepsOrDeletesAsKeepDaysSays)
{
    for (int keepDays : {3, 0}) {
        SCOPED_TRACE(keepDays);
        std::ofstream(m_settings.strIniPath)
            << "[RECEIVER]\nKeepDays=" << keepDays << "\n";
        std::filesystem::remove_all(JoinPath(m_settings.strWorkDir, "discarded"));
        m_questions.clear();
        m_bAnswer = false;
        ReceiveSet(2);
        m_pDlg.reset();
        WsDialog& dlg = OpenDialog();
        ASSERT_EQ(dlg.GetView()->GetLayers().size(), 2u);
        Click(dlg, IDOK);
        ASSERT_EQ(m_questions.size(), 1u);
        EXPECT_EQ(m_questions[0], "Discard the examination of TEST, PATIENT, ID 12345 (2 images)?");
        EXPECT_EQ(ReceivedFiles().size(), 2u) << "No keeps it";
        m_bAnswer = true;
        Click(dlg, IDOK);
        EXPECT_TRUE(dlg.GetView()->GetLayers().empty());
        EXPECT_TRUE(ReceivedFiles().empty());
        EXPECT_EQ(RetainedFiles().size(), keepDays == 0 ? 0u : 2u);
    }
}

TEST_F(DialogMessages, OtherProgramsPostThroughTheLocalSocket)
{
#ifndef PLAVEX_EXECUTABLE
    GTEST_SKIP() << "the station executable is not known to this build";
#else
    auto post = [](const QStringList& args, QString* output) { return RunProcess(PLAVEX_EXECUTABLE, args, output, 10000); };
    QString out;
    EXPECT_EQ(post({"--post", "2036"}, &out), 1);
    EXPECT_TRUE(out.contains("no station is running")) << out.toStdString();
    EXPECT_EQ(post({"--post", "2024"}, &out), 2);

    CPlavexDlg& dlg = OpenDialog();
    MessageSpy spy;
    dlg.installEventFilter(&spy);
    for (const char* message : {"2036", "2038", "2040", "2041"})
        EXPECT_EQ(post({"--post", message}, &out), 0) << message << out.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.seen.size() == 4; }, 2000));
    EXPECT_EQ(spy.seen, (std::vector<int>{WM_REQUEST_SHOW_SENDER, WM_SEND_FILE, WM_STOP_SENDER, WM_REQUEST_SAVE}));

    // Anything else is refused by the station itself.
    QLocalSocket raw;
    raw.connectToServer(StationMessageServer::ServerName());
    ASSERT_TRUE(raw.waitForConnected(2000));
    raw.write("2025\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return raw.canReadLine(); }, 2000));
    EXPECT_TRUE(raw.readLine().startsWith("1 "));
    dlg.removeEventFilter(&spy);
#endif
}

TEST_F(DialogOptions, APointBoxTakesOneClickUntilUntickedAndFixImagesClearsEveryPoint)
{
    ReceiveSet(2);
    CPlavexDlg& dlg = OpenDialog();
    CPlavexCtrl* view = dlg.GetView();
    QTest::mouseClick(view, Qt::LeftButton, {}, Inside(dlg, 1));
    EXPECT_EQ(PointOf(view, 1), QPoint(-1, -1));  // no box armed

    Click(dlg, IDC_POINT2);
    QTest::mouseClick(view, Qt::LeftButton, {}, Inside(dlg, 1));
    QTest::mouseClick(view, Qt::LeftButton, {}, Inside(dlg, 1, 20, 20));
    EXPECT_EQ(PointOf(view, 1), QPoint(6, 6));  // pixel of image 2 itself
    EXPECT_EQ(dlg.GetPointTaken(1), 1);
    EXPECT_TRUE(Button(dlg, IDC_LAYER2)->isChecked());
    EXPECT_FALSE(Button(dlg, IDC_LAYER1)->isChecked());

    Click(dlg, IDC_POINT2);  // untick: the point goes
    EXPECT_EQ(PointOf(view, 1), QPoint(-1, -1));
    EXPECT_EQ(dlg.GetPointTaken(1), 0);
    Click(dlg, IDC_POINT2);  // armed again for one new click
    QTest::mouseClick(view, Qt::LeftButton, {}, Inside(dlg, 1, 20, 20));
    EXPECT_EQ(PointOf(view, 1), QPoint(20, 20));

    Click(dlg, IDC_POINT1);
    QTest::mouseClick(view, Qt::LeftButton, {}, Inside(dlg, 0));
    Click(dlg, IDC_FIX_IMAGES);
    EXPECT_EQ(dlg.GetFixImages(), 1);
    Click(dlg, IDC_FIX_IMAGES);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(dlg.GetSetPoint(k), 0);
        EXPECT_EQ(dlg.GetPointTaken(k), 0);
        EXPECT_FALSE(Button(dlg, IDC_POINT1 + k)->isChecked());
    }
    EXPECT_EQ(PointOf(view, 0), QPoint(-1, -1));
    EXPECT_EQ(PointOf(view, 1), QPoint(-1, -1));
}

TEST_F(DialogOptions, MergeAlignsThreeImagesAndLeavesThemMovableUnlessFixed)
{
    ReceiveSet(3);
    CPlavexDlg& dlg = OpenDialog();
    CPlavexCtrl* view = dlg.GetView();
    // One landmark per seam: the middle image takes one near its top and one near its bottom.
    const QPoint taken[] = {{10, 190}, {12, 4}, {30, 8}};
    const QPoint middleLower(14, 194);
    for (int id = 0; id < 3; ++id) {
        Click(dlg, IDC_POINT1 + id);
        QTest::mouseClick(view, Qt::LeftButton, {}, Inside(dlg, id, taken[id].x(), taken[id].y()));
        if (id == 1)
            QTest::mouseClick(view, Qt::LeftButton, {}, Inside(dlg, id, middleLower.x(), middleLower.y()));
    }
    const QPoint top = PositionOf(view, 0);

    Click(dlg, IDC_MERGE);  // both seams in one pass
    EXPECT_EQ(dlg.GetFixImages(), 0);
    EXPECT_FALSE(Button(dlg, IDC_FIX_IMAGES)->isChecked());
    EXPECT_EQ(PositionOf(view, 0), top);
    EXPECT_EQ(PositionOf(view, 1) + taken[1], top + taken[0]);  // 2 to 1
    EXPECT_EQ(PositionOf(view, 2) + taken[2], PositionOf(view, 1) + middleLower);  // 3 to 2

    // Still movable after the merge, until the operator fixes them.
    struct Case {
        bool fixed;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.fixed);
        if (c.fixed)
            Click(dlg, IDC_FIX_IMAGES);
        const QPoint at = PositionOf(view, 2);
        const QPoint from = Inside(dlg, 2, 8, 8);
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, from + QPoint(0, 40));
        QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(0, 40));
        EXPECT_EQ(PositionOf(view, 2) == at, c.fixed);
    }
}

TEST_F(DialogOptions, ArrowsMoveTheSelectedLayerTenPixelsOrOneWithFineTuning)
{
    ReceiveSet(3);
    CPlavexDlg& dlg = OpenDialog();
    CPlavexCtrl* view = dlg.GetView();
    EXPECT_TRUE(Button(dlg, IDC_LAYER3)->isChecked());  // the last image is selected on arrival
    Click(dlg, IDC_LAYER1);
    EXPECT_TRUE(Button(dlg, IDC_LAYER1)->isChecked());
    EXPECT_FALSE(Button(dlg, IDC_LAYER3)->isChecked());
    struct Case {
        bool fine;
        int step;
    };
    for (const Case c : {Case{false, 10}, Case{true, 1}}) {
        SCOPED_TRACE(c.fine);
        if (c.fine)
            Click(dlg, IDC_FINE_TUNING);
        const QPoint at = PositionOf(view, 0);
        const QPoint others[] = {PositionOf(view, 1), PositionOf(view, 2)};
        Click(dlg, IDC_DOWN);
        Click(dlg, IDC_RIGHT);
        QTest::keyClick(&dlg, Qt::Key_Down);
        QTest::keyClick(&dlg, Qt::Key_Left);
        EXPECT_EQ(PositionOf(view, 0), at + QPoint(0, 2 * c.step));
        EXPECT_EQ(PositionOf(view, 1), others[0]);
        EXPECT_EQ(PositionOf(view, 2), others[1]);
    }
    QTest::mouseClick(view, Qt::LeftButton, {}, Inside(dlg, 1, 20, 100));  // a click selects too
    EXPECT_TRUE(Button(dlg, IDC_LAYER2)->isChecked());
    const QPoint at = PositionOf(view, 1);
    QTest::keyClick(&dlg, Qt::Key_Up);
    EXPECT_EQ(PositionOf(view, 1), at - QPoint(0, 1));

    // Undo takes the arrows back one press at a time; both redo keys take them forward again.
    QTest::keyClick(&dlg, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(PositionOf(view, 1), at);
    QTest::keyClick(&dlg, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(PositionOf(view, 1), at - QPoint(0, 1));
    QTest::keyClick(&dlg, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&dlg, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(PositionOf(view, 1), at - QPoint(0, 1));
}

TEST_F(DialogOptions, KeysMergeFitAndSave)
{
    ReceiveSet(2);
    CPlavexDlg& dlg = OpenDialog();
    CPlavexCtrl* view = dlg.GetView();
    Click(dlg, IDC_POINT1);
    QTest::mouseClick(view, Qt::LeftButton, {}, Inside(dlg, 0, 10, 190));
    Click(dlg, IDC_POINT2);
    QTest::mouseClick(view, Qt::LeftButton, {}, Inside(dlg, 1, 12, 6));
    QTest::keyClick(&dlg, Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(PositionOf(view, 1) + QPoint(12, 6), PositionOf(view, 0) + QPoint(10, 190));

    view->ZoomAt(QPointF(view->width() / 2.0, view->height() / 2.0), 3);
    QTest::keyClick(&dlg, Qt::Key_F);
    EXPECT_TRUE(view->IsFitting());

    QTest::keyClick(&dlg, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(dlg.GetSavedPath().empty());
    EXPECT_TRUE(std::filesystem::exists(dlg.GetSavedPath()));
}

TEST_F(DialogOptions, TheFixBoxesHoldTheDraggedLayerOnTheirAxis)
{
    ReceiveSet(2);
    CPlavexDlg& dlg = OpenDialog();
    CPlavexCtrl* view = dlg.GetView();
    struct Case {
        int box;  // 0: none ticked
        bool movesX, movesY;
    };
    for (const Case c : {Case{0, true, true}, Case{IDC_FIX_HORIZONTAL, false, true},
                         Case{IDC_FIX_VERTICAL, true, false}}) {
        SCOPED_TRACE(c.box);
        if (c.box)
            Click(dlg, c.box);
        const QPoint at = PositionOf(view, 0);
        const QPoint from = Inside(dlg, 0, 8, 8);
        const QPoint to = from + QPoint(17, 15);
        // The expected move is taken from the view's own conversion of the two screen points,
        // since 17 by 15 screen pixels are fewer image pixels at this zoom.
        const QPoint step = view->ImagePointAt(to) - view->ImagePointAt(from);
        // With a step of 0 on either axis, a held layer and a moved one would look the same.
        ASSERT_TRUE(step.x() > 0 && step.y() > 0);
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
        EXPECT_EQ(PositionOf(view, 0) - at, QPoint(c.movesX ? step.x() : 0, c.movesY ? step.y() : 0));
        // Unticks the box again, so that the next round is held on its own axis alone.
        if (c.box)
            Click(dlg, c.box);
    }
}

// A full disk comes first in the status line while it lasts, whatever the sender says meanwhile;
// room again is said once and gives the line back to the sender.
TEST_F(DialogMessages, AFullDiskLeadsTheStatusLineUntilThereIsRoomAgain)
{
    CPlavexDlg& dlg = OpenDialog();
    auto* status = dlg.findChild<QLabel*>(QString::number(IDC_SEND_STATUS));
    ASSERT_NE(status, nullptr);
    dlg.OnDiskRoom(true, "The disk of /dcm is full: received images cannot be stored");
    EXPECT_EQ(status->text().toStdString(), "The disk of /dcm is full: received images cannot be stored");
    SendMessage(&dlg, WM_SEND_STATUS, SEND_STATUS_OK, 0);
    EXPECT_EQ(status->text().toStdString().rfind("The disk of /dcm is full: received images cannot be stored — ", 0), 0u)
        << status->text().toStdString();
    dlg.OnDiskRoom(false, "The disk of /dcm has room again: received images are stored");
    EXPECT_EQ(status->text().toStdString(), "The disk of /dcm has room again: received images are stored");
    SendMessage(&dlg, WM_SEND_STATUS, SEND_STATUS_OK, 0);
    EXPECT_EQ(status->text().toStdString().find("full"), std::string::npos);
}
