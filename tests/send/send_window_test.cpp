// The storage window on the GUI thread, and the send thread that drives it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <fstream>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeWidget>

#include "app/messages.h"
#include "app/settings.h"
#include "send/cdsendthread.h"
#include "app/dialogunits.h"
#include "send/cstoragewnd.h"
#include "tests/send/sendfixture.h"
#include "tests/send/sendapp.h"
#include "tests/support/netport.h"
#include "tests/support/sendpeers.h"
#include "tests/support/stationeventsrecorder.h"


TEST(SendWindow, TemplateInPixels)
{
    SendEnsureApp();
    EXPECT_EQ(DluToPixels(7, 7, 255, 184), QRect(10, 11, 383, 299));
    EXPECT_EQ(DluToPixels(188, 242, 64, 16), QRect(282, 393, 96, 26));
    StorageWindow wnd;
    EXPECT_EQ(wnd.windowTitle(), "StorageSCU");
    EXPECT_EQ(wnd.size(), QSize(403, 432));
    EXPECT_EQ(wnd.Queue()->geometry(), wnd.Tree()->geometry()) << "one rectangle, one of them visible";
    EXPECT_EQ(wnd.Queue()->horizontalHeaderItem(0)->text(), "No.");
    EXPECT_EQ(wnd.Queue()->horizontalHeaderItem(1)->text(), "Image");
    EXPECT_EQ(wnd.Queue()->horizontalHeaderItem(2)->text(), "Archive");
    EXPECT_EQ(wnd.Queue()->horizontalHeaderItem(3)->text(), "Status");
    EXPECT_EQ(wnd.Queue()->columnWidth(0), 30);
    EXPECT_EQ(wnd.Queue()->columnWidth(1), 383 - 90 - 80);
    EXPECT_EQ(wnd.Queue()->columnWidth(2), 80);
    EXPECT_EQ(wnd.Queue()->columnWidth(3), 55);
    EXPECT_EQ(wnd.Status()->text(), "Static");
    EXPECT_TRUE(wnd.OkButton()->isDefault());
}

TEST(SendWindow, MirrorsTheViewAndHandsBackTheButtons)
{
    SendEnsureApp();
    StorageWindow wnd;
    wnd.show();
    StorageView view;
    view.arrRows = {{"/a.dcm", "PACS", "Process", 1}, {"/b.dcm", "PACS2", "Fail", 2}};
    view.strServerAE = "PACS";
    view.strServerPort = "104";
    view.strServerIP = "10.1.1.1";
    view.strStatus = "Connection Open";
    view.bButtonsEnabled = true;
    wnd.ApplyView(view);
    EXPECT_EQ(wnd.Queue()->rowCount(), 2);
    EXPECT_EQ(wnd.Queue()->item(1, 0)->text(), "2");
    EXPECT_EQ(wnd.Queue()->item(1, 1)->text(), "/b.dcm");
    EXPECT_EQ(wnd.Queue()->item(1, 2)->text(), "PACS2");
    EXPECT_EQ(wnd.Queue()->item(1, 3)->text(), "Fail");
    EXPECT_EQ(wnd.ServerAE()->text(), "PACS");
    EXPECT_EQ(wnd.ServerPort()->text(), "104");
    EXPECT_EQ(wnd.ServerIP()->text(), "10.1.1.1");
    EXPECT_EQ(wnd.Status()->text(), "Connection Open");
    EXPECT_TRUE(wnd.SendButton()->isEnabled());
    EXPECT_TRUE(wnd.Queue()->isVisible());
    EXPECT_FALSE(wnd.Tree()->isVisible());

    QSignalSpy del(&wnd, &StorageWindow::DeleteClicked);
    wnd.Queue()->selectRow(1);
    wnd.DeleteButton()->click();
    ASSERT_EQ(del.count(), 1);
    EXPECT_EQ(del.at(0).at(0).value<QList<int>>(), QList<int>{1});

    wnd.AddLogItem(1, 0, "Try to Connect");
    wnd.AddLogItem(2, 1, "child");
    EXPECT_EQ(wnd.Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(wnd.Tree()->topLevelItem(0)->child(0)->text(0), "child");
    EXPECT_EQ(wnd.Tree()->currentItem(), wnd.Tree()->topLevelItem(0));

    view.arrRows.clear();
    view.bButtonsEnabled = false;
    view.bTreeVisible = true;
    wnd.ApplyView(view);
    EXPECT_FALSE(wnd.SendButton()->isEnabled());
    EXPECT_FALSE(wnd.DeleteButton()->isEnabled());
    EXPECT_TRUE(wnd.OkButton()->isEnabled());
    EXPECT_TRUE(wnd.Tree()->isVisible());
    EXPECT_FALSE(wnd.Queue()->isVisible());

    QSignalSpy closed(&wnd, &StorageWindow::Closed);
    wnd.close();
    EXPECT_FALSE(wnd.isVisible());
    EXPECT_EQ(closed.count(), 1);
}

class SendThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SendEnsureApp();
        m_pThread = CDSendThread::Begin(m_folder.settings, m_main);
    }
    void TearDown() override { CDSendThread::End(m_pThread, 3000); }
    // Port 1 on the loopback: refused at once, so the thread keeps reporting.
    StationFolder m_folder{"[DSEND_1]\nServerIP=127.0.0.1\nServerPort=1\n"};
    StationEventsRecorder m_main;
    CDSendThread* m_pThread = nullptr;
};

TEST_F(SendThreadTest, RequestsBeforeReadyAreDroppedAndShowToggles)
{
    m_pThread->PostThreadMessage(WM_SEND_FILE, 0, 0, "/early.dcm");
    m_pThread->PostThreadMessage(WM_SHOW_SENDER);
    StorageWindow* wnd = m_pThread->Window();
    ASSERT_TRUE(NetWaitUntil([&] { return !m_main.m_arrStatus.empty(); }, 20000)) << "the start-up verification reports";
    EXPECT_EQ(wnd->Queue()->rowCount(), 0);
    EXPECT_FALSE(wnd->isVisible());
    EXPECT_EQ(wnd->ServerPort()->text(), "1") << "the verification reads the first archive";

    m_pThread->PostThreadMessage(WM_SEND_FILE, 0, 0, "/late.dcm");
    m_pThread->PostThreadMessage(WM_SHOW_SENDER);
    ASSERT_TRUE(NetWaitUntil([&] { return wnd->isVisible() && wnd->Queue()->rowCount() == 1; }, 20000));
    EXPECT_EQ(wnd->Queue()->item(0, 1)->text(), "/late.dcm");
    m_pThread->PostThreadMessage(WM_SHOW_SENDER);
    EXPECT_TRUE(NetWaitUntil([&] { return !wnd->isVisible(); }, 20000));
}

TEST_F(SendThreadTest, EndDoesNotDeadlockWhileTheThreadWaitsForTheMainWindow)
{
    m_pThread->PostThreadMessage(WM_SEND_FILE, 0, 0, "/x.dcm");
    ASSERT_TRUE(NetWaitUntil([&] { return !m_main.m_arrStatus.empty(); }, 20000));
    // The GUI thread stops running its loop, as at program end: the send thread is left waiting
    // for a status to be handled.
    QThread::msleep(1500);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(CDSendThread::End(m_pThread, 3000));
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(m_pThread, nullptr);
}

TEST_F(SendThreadTest, StopBeforeReadyStillEndsTheThread)
{
    CDSendThread* thread = m_pThread;
    thread->PostThreadMessage(WM_STOP_SENDER);
    EXPECT_TRUE(thread->wait(2000));
    thread->PostThreadMessage(WM_SEND_FILE, 0, 0, "/after.dcm");  // dropped, no crash
}

TEST(SendButtons, OkAndSendWithoutAConnection)
{
    SendHarness h;
    h.WriteIni("[DSEND_1]\nServerIP=127.0.0.1\nServerPort=1\n");
    h.m_pDlg->OnInitDialog();
    h.m_pDlg->m_timerStartup.stop();
    h.m_pDlg->m_bReady = 1;
    QSignalSpy shown(h.m_pDlg, &CDlgDStorageSCU::ShowRequested);
    h.m_pDlg->OnOkButton();  // hidden, empty queue: nothing visible happens
    h.m_pDlg->OnSendButton();
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(h.FindEntry("Try to Connect"), -1);
    ASSERT_TRUE(QueueForSending(h.Settings(), "/queued.dcm", "1.2.3"));
    h.m_pDlg->OnSendButton();  // a queued file: the button starts a send
    EXPECT_NE(h.FindEntry("Try to Connect"), -1);
}
