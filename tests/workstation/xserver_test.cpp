// The station in a real X server with a window manager: the window stands wholly on the screen
// (title bar included) from start-up, maximised its view takes most of the width, a set arrives
// by storescu, every layer shows, and Ctrl+S typed on the keyboard saves; the next set takes the
// screen from the saved one. Run through xserver.sh, which gives the screen its size.
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>

#include "app/messages.h"
#include "app/settings.h"
#include "workstation/cdialogtemplate.h"
#include "rcvsupport.h"
#include "view/windowlevel.h"
#include "wsfixture.h"
#include "tests/support/processrunner.h"

namespace {

constexpr int kRows = 1200, kColumns = 1000;

// Value of image i: one grey per image, so that a screenshot tells the layers apart.
uint16_t Value(int i) { return static_cast<uint16_t>(800 + 1200 * i); }

// The window as the X server has it, frame included, from xwininfo.
QRect ServerFrame(WId id)
{
    QString output;
    if (RunProcess("xwininfo", {"-frame", "-id", QString::number(id)}, &output, 5000) == -1)
        return {};
    int x = 0, y = 0, w = 0, h = 0;
    for (const QString& line : output.split('\n')) {
        const QString value = line.section(':', 1).trimmed();
        if (line.contains("Absolute upper-left X"))
            x = value.toInt();
        else if (line.contains("Absolute upper-left Y"))
            y = value.toInt();
        else if (line.trimmed().startsWith("Width"))
            w = value.toInt();
        else if (line.trimmed().startsWith("Height"))
            h = value.toInt();
    }
    return QRect(x, y, w, h);
}

// The top-level X window the window manager made around ours (xwininfo -frame reports it).
WId Toplevel(QWidget& w) { return w.window()->winId(); }

std::string Describe(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// Wholly on screen, title bar included: by Qt's account and by the X server's.
void ExpectWhollyOnScreen(CPlavexDlg& dlg)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = dlg.frameGeometry();
    EXPECT_GT(frame.top(), dlg.geometry().top() - 200);
    EXPECT_LT(frame.top(), dlg.geometry().top()) << "no title bar above the client area";
    EXPECT_TRUE(screen.contains(frame)) << "frame " << Describe(frame);
    const QRect server = ServerFrame(Toplevel(dlg));
    EXPECT_TRUE(screen.contains(server)) << "X frame " << Describe(server);
    EXPECT_GE(dlg.GetLayoutScale(), CPlavexDlg::kMinLayoutScale);
}


class XServer : public WsFixture {
protected:
    void SetUp() override
    {
        WsFixture::SetUp();
        ASSERT_FALSE(QStandardPaths::findExecutable("storescu").isEmpty()) << "storescu (dcmtk) is a test dependency";
        ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty()) << "xdotool is a test dependency";
    }
    // Three images of one patient, image i in grey Value(i), sent by storescu on one association.
    bool SendSet(const std::string& patient)
    {
        QStringList files;
        for (int i = 0; i < 3; ++i) {
            WsImage image;
            image.nRows = kRows;
            image.nColumns = kColumns;
            image.pixel = [i](int, int) { return Value(i); };
            image.strPatientID = patient;
            image.strStudyUID = "1.2.826.0.1.3680043.2.1143." + patient;
            const std::string path = JoinPath(m_settings.strWorkDir, patient + "-" + std::to_string(i) + ".dcm");
            WriteTestImage(path, image);
            files << QString::fromStdString(path);
        }
        ProcessRunner scu(QStandardPaths::findExecutable("storescu"),
                          QStringList{"-aec", "ZUDERAZOZARIRU", "127.0.0.1", QString::number(m_settings.nLocalPort)} + files);
        return scu.Wait(60000) == 0;
    }
    // Ctrl+S typed on the keyboard into the station's window.
    void TypeCtrlS(QWidget& dlg)
    {
        RunProcess("xdotool", {"windowactivate", "--sync", QString::number(Toplevel(dlg))});
        QTest::qWait(300);
        EXPECT_EQ(RunProcess("xdotool", {"key", "--clearmodifiers", "ctrl+s"}), 0);
    }
};

}  // namespace

TEST_F(XServer, TheWindowStandsOnScreenFromStartUpBeforeAnySet)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    WsDialog& dlg = OpenDialog();
    dlg.show();  // as exec() does in the station
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    QTest::qWait(1500);  // the window manager's frame, and the station's answer to it
    EXPECT_TRUE(dlg.GetView()->GetLayers().empty());
    EXPECT_FALSE(dlg.isMinimized());
    ExpectWhollyOnScreen(dlg);
}

TEST_F(XServer, MaximisedTheViewTakesMostOfTheWindowsWidth)
{
    const QString wmctrl = QStandardPaths::findExecutable("wmctrl");
    ASSERT_FALSE(wmctrl.isEmpty()) << "wmctrl is a test dependency";
    WsDialog& dlg = OpenDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    QTest::qWait(700);
    ASSERT_EQ(RunProcess(wmctrl, {"-i", "-r", QString::number(Toplevel(dlg)), "-b",
                                  "add,maximized_vert,maximized_horz"}),
              0);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.isMaximized() && dlg.width() > screen.width() * 0.9; }, 10000))
        << Describe(dlg.geometry());
    QTest::qWait(300);  // the layout follows the last resize
    const QRect server = ServerFrame(Toplevel(dlg));
    const int view = dlg.GetView()->width();
    EXPECT_GE(view, 0.6 * server.width()) << "view " << view << " of a window " << Describe(server);
    const QRect panel = dlg.GetDlgItem(IDC_SAVE)->geometry();
    EXPECT_LE(panel.right(), dlg.width()) << "the panel beside the view stays in the window";
    if (!qEnvironmentVariableIsEmpty("PLAVEX_SHOT_DIR"))
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir(QString::fromLocal8Bit(qgetenv("PLAVEX_SHOT_DIR")))
                .filePath(QString("xserver-maximised-%1x%2.png").arg(screen.width()).arg(screen.height())));
}

TEST_F(XServer, ASetArrivesTheWindowStandsOnScreenEveryLayerShowsAndCtrlSSaves)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    WsDialog& dlg = OpenDialog();
    ASSERT_TRUE(SendSet("12345"));
    CPlavexCtrl* view = dlg.GetView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->GetLayers().size() == 3; }, 15000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    QTest::qWait(1500);  // the window manager's frame, and the station's answer to it

    ExpectWhollyOnScreen(dlg);

    // A screenshot of the screen shows each layer's own grey where the view puts it.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QString png = QDir(QString::fromLocal8Bit(qgetenv("PLAVEX_SHOT_DIR")))
                            .filePath(QString("xserver-%1x%2.png").arg(screen.width()).arg(screen.height()));
    if (!qEnvironmentVariableIsEmpty("PLAVEX_SHOT_DIR"))
        shot.save(png);
    const std::vector<uint8_t> table = BuildWindowLevelTable(12, 4096, 2048);
    for (int i = 0; i < 3; ++i) {
        const QPointF centre = view->GetTransform().ToScreen(QRectF(view->LayerRect(i)).center());
        const QPoint at = view->mapToGlobal(centre.toPoint()) - screen.topLeft();
        ASSERT_TRUE(shot.rect().contains(at)) << i;
        EXPECT_NEAR(qGray(shot.pixel(at)), table[Value(i)], 2) << "layer " << i << " at " << at.x() << "," << at.y();
    }

    // Ctrl+S on the keyboard, into the focused station window.
    m_bAnswer = true;  // the bands are saved as they lie, unaligned
    TypeCtrlS(dlg);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.GetSavedPath().empty() && std::filesystem::exists(dlg.GetSavedPath()); },
                                15000));
    EXPECT_EQ(WsReadText(dlg.GetSavedPath(), 0x0028, 0x0010), std::to_string(3 * kRows));
}

TEST_F(XServer, ASecondExaminationTakesTheScreenFromTheSavedOneAndNothingIsSavedTwice)
{
    WsDialog& dlg = OpenDialog();
    ASSERT_TRUE(SendSet("FIRST"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.GetExam() && dlg.GetView()->GetLayers().size() == 3; }, 15000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    m_bAnswer = true;  // the bands are saved as they lie, unaligned
    TypeCtrlS(dlg);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.GetSavedPath().empty(); }, 15000));
    const std::string first = dlg.GetSavedPath();
    TypeCtrlS(dlg);  // again, unchanged
    QTest::qWait(500);
    EXPECT_EQ(dlg.GetSavedPath(), first);
    ASSERT_NE(dlg.GetExam(), nullptr);
    EXPECT_EQ(dlg.GetExam()->GetPatientID(), "FIRST") << "saved, it stays while nothing else waits";

    ASSERT_TRUE(SendSet("SECOND"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.GetExam() && dlg.GetExam()->GetPatientID() == "SECOND"; }, 15000))
        << "the saved set gives the screen to the next at once";
    QTest::qWait(500);  // painted
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    CPlavexCtrl* view = dlg.GetView();
    const QPointF centre = view->GetTransform().ToScreen(QRectF(view->LayerRect(2)).center());
    const QPoint at = view->mapToGlobal(centre.toPoint()) - screen.topLeft();
    ASSERT_TRUE(shot.rect().contains(at));
    EXPECT_NEAR(qGray(shot.pixel(at)), BuildWindowLevelTable(12, 4096, 2048)[Value(2)], 2) << "the second set on screen";
    EXPECT_TRUE(dlg.windowTitle().contains("SECOND")) << dlg.windowTitle().toStdString();
    TypeCtrlS(dlg);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.GetSavedPath() != first; }, 15000));

    // Each set saved and handed to the sender once.
    std::vector<std::string> sent;
    for (const WsDialog::Post& post : dlg.posts)
        if (post.message == WM_SEND_FILE)
            sent.push_back(post.text);
    EXPECT_EQ(sent, (std::vector<std::string>{first, dlg.GetSavedPath()}));
}
