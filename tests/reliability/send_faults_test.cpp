// The whole station's sending leg under archive faults: a received set is loaded, stitched and
// saved, and the archive fails in the middle. The stitched image must arrive exactly once, the
// received set must stay in the receive folder until it has, and the day's send log must tell
// what happened.
#include <QAbstractButton>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/settings.h"
#include "scriptedarchive.h"
#include "sendpeers.h"
#include "workstation/cdialogtemplate.h"
#include "workstation/cplavexdlg.h"
#include "wsfixture.h"
#include "tests/support/netport.h"

namespace {

class SendFaults : public WsFixture {
protected:
    // The station with destination 1 at `port` and short time-outs, the set loaded and saved.
    void OpenAndSave(int port)
    {
        std::ofstream(m_settings.strIniPath) << "[DSEND]\nCnt=1\nConnectTimeout=2000\nAssociateTimeout=3000\nStoreTimeout=4000\n"
                                    << "[DSEND_1]\nServerAE=ARCHIVE\nServerIP=127.0.0.1\nServerPort=" << port
                                    << "\nLocalAE=ZUDERAZOZARIRU\n";
        ReceiveSet(3, 400, 300);
        m_pStation = std::make_unique<CPlavexDlg>(m_settings);  // the real one: listening, send thread and all
        m_pStation->OnInitDialog();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_pStation->IsTimerArmed(CPlavexDlg::TIMER_START_SENDER); }, 1000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_pStation->GetView()->GetLayers().size() == 3; }, 10000));
        // The operator saves after the station's start-up (its sender takes requests 200 ms on).
        QTest::qWait(1000);
        m_bAnswer = true;  // the bands are saved as they lie, unaligned
        qobject_cast<QAbstractButton*>(m_pStation->GetDlgItem(IDC_SAVE))->click();
        m_strSaved = m_pStation->GetSavedPath();
        ASSERT_TRUE(std::filesystem::exists(m_strSaved));
        m_savedPixels = WsReadPixels(m_strSaved);
    }

    void TearDown() override
    {
        m_pStation.reset();
        WsFixture::TearDown();
    }

    std::string SendLog() const
    {
        QFile f(QString::fromStdString(JoinPath(JoinPath(m_settings.strWorkDir, "Log"),
                                                QDate::currentDate().toString("yyyyMMdd").toStdString() + ".log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }

    // While the archive fails, the set and the saved image wait in the outbox; the receive folder
    // is free for the next patient.
    void ExpectSetKept(const char* when)
    {
        EXPECT_TRUE(ReceivedFiles().empty()) << when;
        const std::filesystem::path entry = std::filesystem::path(m_strSaved).parent_path();
        EXPECT_TRUE(std::filesystem::exists(m_strSaved)) << when;
        for (const char* name : {"A.dcm", "B.dcm", "C.dcm"})
            EXPECT_TRUE(std::filesystem::exists(entry / "received" / name)) << when << ": " << name;
        EXPECT_EQ(m_pStation->GetView()->GetLayers().size(), 3u) << when;
    }

    // Once the archive has it, the outbox entry goes into retention, set and all.
    void ExpectDeliveredThenDiscarded()
    {
        const std::filesystem::path entry = std::filesystem::path(m_strSaved).parent_path();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists(entry); }, 30000)) << SendLog();
        EXPECT_EQ(RetainedFiles().size(), 4u);
        EXPECT_NE(SendLog().find("[Send]"), std::string::npos) << SendLog();
    }

    std::unique_ptr<CPlavexDlg> m_pStation;
    std::string m_strSaved;
    std::vector<uint16_t> m_savedPixels;
};

}  // namespace

TEST_F(SendFaults, ArchiveKilledMidTransferAndRestartedGetsTheImageOnce)
{
    if (QStandardPaths::findExecutable("storescp").isEmpty())
        GTEST_SKIP() << "DCMTK tools not installed";
    const int port = FreePort();
    const QString first = QString::fromStdString(m_folder.Path("archive-first")), second = QString::fromStdString(m_folder.Path("archive-second"));
    QDir().mkpath(first);
    QDir().mkpath(second);
    // It takes the request and holds it: the kill lands while the C-STORE is under way.
    auto archive = StartStorescp(port, first, {"-v", "--sleep-during", "30"});
    ASSERT_TRUE(archive->IsReady());
    QString output;
    OpenAndSave(port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (output += archive->Output()).contains("Received Store Request"); }, 20000))
        << output.toStdString();
    archive.reset();  // terminated mid-transfer, as a crashing or rebooting archive would be

    // No archive: connections are refused and retried; nothing is discarded meanwhile.
    QTest::qWait(3000);
    ExpectSetKept("with the archive down");
    EXPECT_TRUE(SendFilesIn(first).isEmpty()) << "the killed archive stored nothing";

    auto restarted = StartStorescp(port, second);
    ASSERT_TRUE(restarted->IsReady());
    ExpectDeliveredThenDiscarded();
    QTest::qWait(2000);  // a second delivery would come within the queue's tick
    const QStringList files = SendFilesIn(second);
    ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
    EXPECT_EQ(WsReadPixels(files[0].toStdString()), m_savedPixels) << "the stitched image arrived changed";
}

TEST_F(SendFaults, ArchiveOutOfResourcesKeepsTheSetUntilItTakesTheImage)
{
    ScriptedArchive archive;
    archive.m_arrStoreStatus = {0xA700, 0xA700};
    const int port = FreePort();
    ASSERT_TRUE(archive.Start(port));
    OpenAndSave(port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return archive.m_nStores >= 2; }, 20000))
        << archive.m_nAssociations << " associations; log: " << SendLog();
    ExpectSetKept("after two answers of 0xA700");
    EXPECT_NE(SendLog().find("[SendFail]"), std::string::npos) << SendLog();
    ExpectDeliveredThenDiscarded();
    QTest::qWait(2000);
    EXPECT_EQ(archive.m_nStores, 3) << "two refusals, then taken once";
    const std::string log = SendLog();
    EXPECT_LT(log.find("[SendFail]"), log.find("[Send]")) << log;
}
