// The storage SCU and its connections, driven by calling their handlers as the toolkit would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/settings.h"
#include "send/csendlog.h"
#include "tests/send/sendfixture.h"
#include "tests/support/sendpeers.h"
#include "toolkit/ldicomassociate.h"

namespace {

constexpr const char* kTwoArchives =
    "[DSEND]\nCnt=2\n"
    "[DSEND_1]\nServerAE=FIRST\nServerIP=127.0.0.1\nServerPort=1\n"
    "[DSEND_2]\nServerAE=SECOND\nServerIP=127.0.0.1\nServerPort=1\n";

int Count(const std::vector<int>& v, int x) { return static_cast<int>(std::count(v.begin(), v.end(), x)); }

// The storage SCU opened and ready, as 200 ms after the send thread started (without the
// start-up verification, which would connect).
void Ready(SendHarness& h)
{
    h.m_pDlg->OnInitDialog();
    h.m_pDlg->m_timerStartup.stop();
    h.m_pDlg->m_bReady = 1;
}

} // namespace

TEST(SendLink, FilesThatCannotGoAreSetAsideAndTheNextFollowsOnTheSameAssociation)
{
    SendHarness h;
    h.WriteIni("[DSEND_1]\nServerAE=PACS\nServerIP=127.0.0.1\nServerPort=1\n");
    TestImage noInstance = SendStitchedImage(4, 4, "");
    noInstance.bSOPInstanceUID = false;
    WriteTestImage(h.Path("noinstance.dcm"), noInstance);
    TestImage ct = SendStitchedImage(4, 4, "1.2.3.4.5");
    ct.strSOPClassUID = "1.2.840.10008.5.1.4.1.1.2";
    WriteTestImage(h.Path("ct.dcm"), ct);
    Ready(h);
    const std::vector<std::string> files = {h.Path("missing.dcm"), h.Path("noinstance.dcm"), h.Path("ct.dcm")};
    for (const std::string& f : files)
        ASSERT_TRUE(QueueForSending(h.Settings(), f));
    SendLink* link = h.m_pDlg->Link(1);
    ASSERT_TRUE(link->Kick());
    EXPECT_EQ(link->State(), SendState::Connecting);
    link->OnConnect(0);
    LDicomAssociate accept(false);
    MakeAccept(accept);  // CR only
    link->OnReceiveAssociateAccept(&accept);

    EXPECT_EQ(link->State(), SendState::Releasing) << "nothing left to send";
    const std::vector<SendJob> jobs = h.m_pDlg->Queue().Unfinished();
    ASSERT_EQ(jobs.size(), 3u);
    for (const SendJob& job : jobs)
        EXPECT_EQ(job.state, JobState::Failed) << job.strFile;
    for (const std::string& f : files)
        EXPECT_NE(h.ReadLog().find("=" + f + "\n"), std::string::npos) << "one line each, even in one second";
    EXPECT_EQ(h.m_lastView.arrRows.size(), 3u);
    EXPECT_EQ(h.m_lastView.arrRows[0].strStatus, "Fail");
    EXPECT_EQ(h.m_lastView.arrRows[0].strArchive, "PACS");
    link->OnReceiveReleaseResponse();
    EXPECT_EQ(link->State(), SendState::Idle);
    EXPECT_FALSE(link->Kick()) << "a file that cannot go is not tried again on its own";
    EXPECT_EQ(Count(h.m_arrStatus, SEND_STATUS_DONE), 0);
}

TEST(SendLink, FailedAttemptsWaitLongerEachTimeAndTellWhy)
{
    SendHarness h;
    h.WriteIni(kTwoArchives);
    Ready(h);
    ASSERT_TRUE(QueueForSending(h.Settings(), h.Path("a.dcm"), "1.2.3"));
    SendLink* first = h.m_pDlg->Link(1);
    ASSERT_TRUE(first->Kick());
    first->OnConnect(0);
    first->OnReceiveAssociateReject(1, 1, 7);
    const int reject = h.FindEntry("Receive Associate Reject: 1");
    ASSERT_NE(reject, -1);
    EXPECT_EQ(h.Children(reject), (std::vector<std::string>{"Result: Rejected permanent",
                                                            "Source: Upper Layer service-user",
                                                            "Reason: Called AE Title not recognized"}));
    EXPECT_EQ(h.m_lastView.strStatus, "Reason: Called AE Title not recognized");
    EXPECT_EQ(first->State(), SendState::RetryWait);
    EXPECT_EQ(first->RetryDelay(), 1000);
    ASSERT_FALSE(h.m_arrReports.empty());
    EXPECT_EQ(h.m_arrReports.back().kind, SendReport::Kind::Failed);
    EXPECT_EQ(h.m_arrReports.back().strAE, "FIRST");
    EXPECT_EQ(h.m_arrReports.back().nRetryMs, 1000);
    EXPECT_EQ(h.m_arrReports.back().nPending, 1);
    EXPECT_EQ(h.m_arrReports.back().nPendingAll, 2);

    first->OnRetryDue();
    EXPECT_EQ(first->State(), SendState::Connecting) << "the retry connects again";
    first->OnReceiveAbort(2, 6);
    const int abort = h.FindEntry("Receive Associate Abort");
    EXPECT_EQ(h.Children(abort), (std::vector<std::string>{"Abort Source: Upper Layer service-provider",
                                                           "Abort Reason: Invalid PDU parameter value"}));
    EXPECT_EQ(first->RetryDelay(), 2000) << "doubled";

    // The other archive is not held up by the first.
    SendLink* second = h.m_pDlg->Link(2);
    EXPECT_TRUE(second->Kick());
    EXPECT_EQ(second->State(), SendState::Connecting);
    EXPECT_EQ(h.ReadLog(), "") << "a connection that failed is not an outcome of the file";
}

TEST(SendLink, EachStepsTimeOutHasItsText)
{
    struct Case {
        bool bConnected;
        const char* pszStatus;
    };
    const Case cases[] = {
        {false, "No Accept Reponse From DICOM SCP[PACS]. Connection Failed"},
        {true, "No ASSOCIATE-RSP From DICOM SCP[PACS]. Connection Closed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszStatus);
        SendHarness h;
        h.WriteIni("[DSEND_1]\nServerAE=PACS\nServerIP=127.0.0.1\nServerPort=1\n");
        Ready(h);
        ASSERT_TRUE(QueueForSending(h.Settings(), h.Path("a.dcm"), "1.2.3"));
        SendLink* link = h.m_pDlg->Link(1);
        ASSERT_TRUE(link->Kick());
        if (c.bConnected)
            link->OnConnect(0);
        link->OnResponseTimeout();
        EXPECT_EQ(h.m_lastView.strStatus, c.pszStatus);
        EXPECT_EQ(link->State(), SendState::RetryWait);
        EXPECT_EQ(Count(h.m_arrStatus, SEND_STATUS_FAILED), 1);
        EXPECT_EQ(h.m_pDlg->Queue().Unfinished().at(0).state, JobState::Pending) << "the image still waits";
    }
}

TEST(SendQueueWindow, DeleteCancelsTheSelectedJobsAndRecordsIt)
{
    SendHarness h;
    h.WriteIni(kTwoArchives);
    Ready(h);
    ASSERT_TRUE(QueueForSending(h.Settings(), "/keep.dcm", "1.2.3"));
    h.m_pDlg->RefreshQueue();
    ASSERT_EQ(h.m_lastView.arrRows.size(), 2u);
    EXPECT_EQ(h.m_lastView.arrRows[1].strArchive, "SECOND");
    h.m_pDlg->OnDeleteButton({1, 7});
    ASSERT_EQ(h.m_lastView.arrRows.size(), 1u);
    EXPECT_EQ(h.m_lastView.arrRows[0].strArchive, "FIRST");
    EXPECT_NE(h.ReadLog().find("[SendCancel]\n"), std::string::npos);
    EXPECT_NE(h.ReadLog().find("=SECOND@127.0.0.1:1"), std::string::npos);
    const std::vector<SendOutcome> audit = h.m_pDlg->Queue().LastOutcomes(50);
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].strOutcome, "cancelled");
    EXPECT_EQ(audit[0].strDestination, "SECOND@127.0.0.1:1");
}

TEST(SendQueueWindow, ARestartResumesWhatACrashLeftAndSaysWhatWaits)
{
    SendHarness h;
    h.WriteIni(kTwoArchives);
    {
        // What the station left when it was killed: FIRST's C-STORE out, SECOND done.
        SendQueue crashed;
        ASSERT_TRUE(crashed.Open(SendQueuePath(h.Settings())));
        const int64_t batch = crashed.Enqueue("/s.dcm", "1.2.3", ReadDestinations(h.Settings()));
        ASSERT_TRUE(crashed.MarkSending(batch));
        ASSERT_TRUE(crashed.Record(batch + 1, JobState::Sent, 0, "Success"));
    }
    h.m_pDlg->OnInitDialog();
    const std::vector<SendJob> jobs = h.m_pDlg->Queue().Unfinished();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, JobState::Pending);
    EXPECT_EQ(jobs[0].dest.strAE, "FIRST");
    ASSERT_EQ(h.m_arrReports.size(), 1u);
    EXPECT_EQ(h.m_arrReports[0].kind, SendReport::Kind::Waiting);
    EXPECT_EQ(h.m_arrReports[0].strAE, "FIRST");
    EXPECT_EQ(h.m_arrReports[0].nPending, 1);
}

TEST(SendCommitment, ReportWithWrongIdentifiersIsLoggedThreeTimes)
{
    SendHarness h;
    Ready(h);
    h.m_pDlg->Link(1)->OnReceiveNReportRequest(7, 5, "1.2.3", "1.2.3.4", 1, nullptr);
    EXPECT_NE(h.FindEntry("You do Select the wrong Presentation Context ID for Storage Commitment PUSH SOP Class"), -1);
    EXPECT_NE(h.FindEntry("You do Select the wrong Storage Commitment PUSH SOP Class UID"), -1);
    EXPECT_NE(h.FindEntry("You do Select the wrong Storage Commitment PUSH SOP Instances UID"), -1);
    EXPECT_EQ(h.m_arrStatus, (std::vector<int>{SEND_STATUS_BUSY}));
}

TEST(SendCommitment, AssociateRequestOnTheSendingConnection)
{
    SendHarness h;
    Ready(h);
    SendLink* link = h.m_pDlg->Link(1);
    LDicomAssociate request(true);
    request.SetCalling("PACS");
    request.SetCalled("ME");
    request.AddPresentation(1, 0, "1.2.840.10008.1.20.1");
    request.AddTransfer(1, "1.2.840.10008.1.2.1");
    request.AddTransfer(1, "1.2.840.10008.1.2");
    request.SetRoleSelect(1, true, 1, 1);
    request.AddPresentation(3, 0, "1.2.840.10008.1.20.1");
    request.AddTransfer(3, "1.2.840.10008.1.2.1");
    request.SetRoleSelect(3, true, 1, 0);
    link->OnReceiveAssociateRequest(&request);
    EXPECT_EQ(link->Current().strAE, "PACS");
    EXPECT_EQ(link->Current().strLocalAE, "ME");
    int response = -1;
    for (const LogEntry& e : h.m_arrLog)
        if (e.nParent == 0 && e.strText.rfind("Send Associate Response", 0) == 0)
            response = e.nId;
    ASSERT_NE(response, -1);
    const std::vector<std::string> top = h.Children(response);
    EXPECT_EQ(top.at(4), "Presentation Context: 1 Acceptance");
    EXPECT_EQ(top.at(5), "Presentation Context: 3 Transfer syntaxes not supported");
    int abstract1 = -1, abstract3 = -1;
    for (const LogEntry& e : h.m_arrLog)
        if (e.strText.rfind("Abstract Syntax:", 0) == 0 && e.nId > response)
            (abstract1 == -1 ? abstract1 : abstract3) = e.nId;
    EXPECT_EQ(h.Children(abstract1).back(), "Role Select: User Support - Provider Non Support");
    EXPECT_EQ(h.Children(abstract3).size(), 1u) << "only the SCU role asked: no role selection";

    request.SetVersion(2);
    h.m_arrStatus.clear();
    link->OnReceiveAssociateRequest(&request);
    EXPECT_NE(h.FindEntry("Associate Reject sent - Invalid protocol version"), -1);
    EXPECT_EQ(h.m_arrStatus, (std::vector<int>{SEND_STATUS_FAILED}));
}

TEST(SendQueueWindow, AnOutboxEntryAKillKeptFromTheQueueIsQueuedAndOneAlreadySentIsDoneAgain)
{
    SendHarness h;
    h.WriteIni(kTwoArchives);
    const std::string outbox = JoinPath(h.Path("dcm"), "outbox");
    std::filesystem::create_directories(JoinPath(JoinPath(outbox, "1.2.3"), "received"));
    std::filesystem::create_directories(JoinPath(outbox, "1.2.4"));
    const std::string unqueued = JoinPath(JoinPath(outbox, "1.2.3"), "P1.dcm");
    const std::string sent = JoinPath(JoinPath(outbox, "1.2.4"), "P2.dcm");
    for (const std::string& f : {unqueued, sent, JoinPath(JoinPath(outbox, "1.2.3"), "received/A.dcm"),
                                 JoinPath(JoinPath(outbox, "1.2.3"), "P1.dcm.part")})
        std::ofstream(f) << "x";
    {
        SendQueue before;
        ASSERT_TRUE(before.Open(SendQueuePath(h.Settings())));
        const int64_t batch = before.Enqueue(sent, "1.2.4", ReadDestinations(h.Settings()));
        ASSERT_TRUE(before.Record(batch, JobState::Sent, 0, "Success"));
        ASSERT_TRUE(before.Record(batch + 1, JobState::Sent, 0, "Success"));  // killed before the retention move
    }
    h.m_pDlg->OnInitDialog();
    const std::vector<SendJob> jobs = h.m_pDlg->Queue().Unfinished();
    ASSERT_EQ(jobs.size(), 2u) << "the saved image, for both archives; not its received images, not a .part";
    EXPECT_EQ(jobs[0].strFile, unqueued);
    EXPECT_EQ(jobs[0].strInstanceUID, "1.2.3");
    h.m_pDlg->OnTimer(TIMER_STARTUP);
    EXPECT_EQ(h.m_arrDone, (std::vector<std::string>{sent}));
}
