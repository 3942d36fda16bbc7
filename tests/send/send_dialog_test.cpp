// The storage SCU's state logic, driven by calling its handlers as the toolkit would.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "send/csendlog.h"
#include "send/gsendpath.h"
#include "tests/send/sendfixture.h"
#include "tests/support/sendpeers.h"
#include "toolkit/ldicomassociate.h"

namespace {

constexpr const char* kThreeArchives =
    "[DSEND]\nCnt=3\n"
    "[DSEND_1]\nServerAE=FIRST\nServerIP=127.0.0.1\nServerPort=1\n"
    "[DSEND_2]\nServerAE=SECOND\nServerIP=127.0.0.1\nServerPort=2\n"
    "[DSEND_3]\nServerAE=THIRD\nServerIP=127.0.0.1\nServerPort=3\n";

// Puts the harness in the state of an open sending association whose C-STORE of path is out.
void StoreInFlight(SendHarness& h, const std::string& path)
{
    g_strSendPath = path;
    h.m_pDlg->AddRequest(path);
    h.m_pDlg->m_bStoreMode = 1;
    h.m_pDlg->m_bConnected = 1;
    h.m_pDlg->m_strCurrentFile = path;
    h.m_pDlg->m_nPendingStep = STEP_STORE;
}

int Count(const std::vector<int>& v, int x) { return static_cast<int>(std::count(v.begin(), v.end(), x)); }

} // namespace

TEST(SendQueue, RequestReadsItsDestinationAndReplacesTheRow)
{
    SendHarness h;
    h.WriteIni("[DSEND_2]\nServerAE=PACS2\nServerIP=10.0.0.2\n[DSEND]\nDebug=1\n");
    h.m_pDlg->m_nDestIndex = 2;
    h.m_pDlg->AddRequest("/a.dcm");
    h.m_pDlg->AddRequest("/b.dcm");
    ASSERT_EQ(h.m_lastView.arrRows.size(), 1u);
    EXPECT_EQ(h.m_lastView.arrRows[0].strImage, "/b.dcm");
    EXPECT_EQ(h.m_lastView.arrRows[0].strStatus, "Process");
    EXPECT_EQ(h.m_lastView.strServerAE, "PACS2");
    EXPECT_EQ(h.m_lastView.strServerIP, "10.0.0.2");
    EXPECT_EQ(h.m_lastView.strServerPort, "1100");  // missing key: the default
    EXPECT_EQ(h.m_pDlg->m_strLocalAE, "ZUDERAZOZARIRU");
    EXPECT_TRUE(h.m_lastView.bTreeVisible);
    EXPECT_TRUE(h.m_lastView.bButtonsEnabled);

    h.WriteIni("[DSEND]\nDebug=0\n");
    h.m_pDlg->m_nDestIndex = 3;  // no such section at all
    h.m_pDlg->AddRequest("/c.dcm");
    EXPECT_EQ(h.m_lastView.strServerPort, "1100");
    EXPECT_TRUE(h.m_lastView.bTreeVisible) << "the tree stays once shown";
}

TEST(SendQueue, CountBelowOneCountsAsOne)
{
    SendHarness h;
    h.WriteIni("[DSEND]\nCnt=0\n");
    h.m_pDlg->OnInitDialog();
    EXPECT_EQ(h.m_pDlg->m_nDestCount, 1);
    StoreInFlight(h, "/x.dcm");
    h.m_pDlg->OnReceiveCStoreResponse(11, 1, "", "", 0);
    h.m_pDlg->OnReceiveReleaseResponse();
    EXPECT_EQ(Count(h.m_arrStatus, SEND_STATUS_DONE), 1);
}

TEST(SendLog, OutcomesGoToTheDaysLogInTheirSections)
{
    SendHarness h;
    std::time_t now = std::time(nullptr);
    h.m_pDlg->m_fnNow = [&] { return now; };
    const std::string key = CSendLog::TimeKey(now);
    h.m_pDlg->AddRequest("/img/a.dcm");
    h.m_pDlg->RecordResult("/img/a.dcm", RESULT_FAILED);
    EXPECT_EQ(h.m_lastView.arrRows.at(0).strStatus, "Fail");
    h.m_pDlg->RecordResult("/img/b.dcm", RESULT_FAILED);  // same second: replaces a.dcm
    h.m_pDlg->RecordResult("", RESULT_CANCELLED);
    h.m_pDlg->m_strCurrentFile = "/img/a.dcm";
    h.m_pDlg->RecordResult("/img/a.dcm", RESULT_SENT);
    EXPECT_TRUE(h.m_lastView.arrRows.empty());
    EXPECT_EQ(h.ReadLog(), "[SendFail]\n" + key + "=/img/b.dcm\n[SendCancel]\n" + key + "=\n[Send]\n" + key +
                               "=/img/a.dcm\n")
        << "the Log folder is made on a fresh installation";
    EXPECT_EQ(h.m_arrStatus, (std::vector<int>{1, 3, 1, 3, 1, 3, 1, 2}));
}

// Which C-STORE statuses mean the archive took the image.
struct StoreStatusCase {
    uint16_t nStatus;
    bool bStored;
};

class SendStoreStatus : public ::testing::TestWithParam<StoreStatusCase> {};

TEST_P(SendStoreStatus, OnlyStoredImagesAdvanceAndReportDone)
{
    const StoreStatusCase c = GetParam();
    SendHarness h;
    h.WriteIni("[DSEND]\nCnt=1\n");
    h.m_pDlg->OnInitDialog();
    StoreInFlight(h, "/set/stitched.dcm");
    h.m_pDlg->OnReceiveCStoreResponse(11, 1, "", "", c.nStatus);
    h.m_pDlg->OnReceiveReleaseResponse();

    EXPECT_EQ(h.ReadLog().find(c.bStored ? "[Send]" : "[SendFail]") != std::string::npos, true);
    EXPECT_EQ(Count(h.m_arrStatus, SEND_STATUS_DONE), c.bStored ? 1 : 0);
    EXPECT_EQ(Count(h.m_arrStatus, SEND_STATUS_FAILED), c.bStored ? 0 : 1);
    if (c.bStored) {
        EXPECT_TRUE(h.m_pDlg->m_arrRows.empty());
    } else {
        ASSERT_EQ(h.m_pDlg->m_arrRows.size(), 1u) << "the set is kept for the next attempt";
        EXPECT_EQ(h.m_pDlg->m_arrRows[0].strStatus, "Fail");
        EXPECT_TRUE(h.m_pDlg->m_arrRows[0].bSendable);
    }
    EXPECT_NE(h.FindEntry("Send Association Release Request"), -1);
}

INSTANTIATE_TEST_SUITE_P(Statuses, SendStoreStatus,
                         ::testing::Values(StoreStatusCase{0x0000, true}, StoreStatusCase{0xB000, true},
                                           StoreStatusCase{0xB006, true}, StoreStatusCase{0xB007, true},
                                           StoreStatusCase{0xA700, false}, StoreStatusCase{0xA900, false},
                                           StoreStatusCase{0xC000, false}, StoreStatusCase{0x0110, false},
                                           StoreStatusCase{0xFE00, false}));

TEST(SendDestinations, EachArchiveInTurnThenOneDone)
{
    SendHarness h;
    h.WriteIni(kThreeArchives);
    h.m_pDlg->OnInitDialog();
    StoreInFlight(h, "/s.dcm");
    for (const char* ae : {"FIRST", "SECOND", "THIRD"}) {
        EXPECT_EQ(h.m_pDlg->m_strServerAE, ae);
        h.m_pDlg->m_bConnected = 1;
        h.m_pDlg->m_bConnecting = 0;
        h.m_pDlg->m_strCurrentFile = "/s.dcm";
        h.m_pDlg->OnReceiveCStoreResponse(11, 1, "", "", 0);
        h.m_pDlg->OnReceiveReleaseResponse();
    }
    EXPECT_EQ(Count(h.m_arrStatus, SEND_STATUS_DONE), 1);
    EXPECT_EQ(h.m_pDlg->m_nDestIndex, 1);
}

TEST(SendDestinations, AnAssociationThatEndsWithoutTheFileNeverAdvances)
{
    SendHarness h;
    h.WriteIni(kThreeArchives);
    h.m_pDlg->OnInitDialog();
    StoreInFlight(h, "/s.dcm");
    // C-STORE time-out, then the archive answers the release.
    h.m_pDlg->OnTimer(TIMER_RESPONSE);
    EXPECT_EQ(h.m_lastView.strStatus, "No C-FIND-RSP From DICOM SCP[FIRST]. Association Released");
    h.m_pDlg->OnReceiveReleaseResponse();
    // Abort and peer close on a fresh attempt.
    h.m_pDlg->OnReceiveAbort(0, 0);
    h.m_pDlg->OnClose(0, h.m_pDlg);
    EXPECT_EQ(h.m_pDlg->m_nDestIndex, 1);
    EXPECT_EQ(h.m_pDlg->m_strServerAE, "FIRST");
    EXPECT_EQ(Count(h.m_arrStatus, SEND_STATUS_DONE), 0);
    ASSERT_EQ(h.m_pDlg->m_arrRows.size(), 1u);
    EXPECT_EQ(h.m_pDlg->m_arrRows[0].strStatus, "Process");
    EXPECT_EQ(h.ReadLog(), "") << "a time-out is not an outcome of the file";
}

TEST(SendDestinations, AVerificationNeverReportsDone)
{
    SendHarness h;
    h.WriteIni("[DSEND_1]\nServerAE=ECHOED\nServerIP=127.0.0.1\nServerPort=1\n");
    h.m_pDlg->OnInitDialog();
    h.m_pDlg->OnTimer(TIMER_STARTUP);  // start-up verification of the first archive
    EXPECT_EQ(h.m_pDlg->m_strServerAE, "ECHOED");
    EXPECT_TRUE(h.m_pDlg->m_arrRows.empty());
    h.m_pDlg->OnReceiveCEchoResponse(1, 1, "1.2.840.10008.1.1", 0);
    EXPECT_EQ(h.m_lastView.strStatus, "DICOM Storage SCP is running");
    EXPECT_EQ(h.m_pDlg->m_bEchoMode, 0);
    h.m_pDlg->OnReceiveReleaseResponse();
    EXPECT_EQ(Count(h.m_arrStatus, SEND_STATUS_DONE), 0);
    EXPECT_EQ(h.m_arrStatus.back(), SEND_STATUS_OK);
}

TEST(SendDestinations, ANewRequestStartsAtTheFirstArchive)
{
    SendHarness h;
    h.WriteIni(kThreeArchives);
    h.m_pDlg->OnInitDialog();
    h.m_pDlg->m_bReady = 1;
    h.m_pDlg->m_nDestIndex = 3;  // an earlier send stopped at the third archive
    h.m_pDlg->m_bConnected = 1;  // keep it from connecting
    h.m_pDlg->OnSendFileMessage("/new.dcm");
    EXPECT_EQ(h.m_pDlg->m_strServerAE, "FIRST");
    EXPECT_EQ(g_strSendPath, "/new.dcm");
}

TEST(SendRequests, ARequestDuringALaterArchivesAssociationRestartsAtTheFirst)
{
    SendHarness h;
    h.WriteIni(kThreeArchives);
    h.m_pDlg->OnInitDialog();
    h.m_pDlg->m_bReady = 1;
    h.m_pDlg->m_nDestIndex = 2;
    StoreInFlight(h, "/old.dcm");
    h.m_pDlg->m_nAssocDest = 2;
    h.m_pDlg->OnSendFileMessage("/new.dcm");
    EXPECT_EQ(h.m_pDlg->m_nDestIndex, 1);
    EXPECT_EQ(h.m_pDlg->m_strServerAE, "FIRST");
    EXPECT_EQ(h.m_pDlg->m_nAssocDest, 1) << "a new connection to the first archive started";
    EXPECT_EQ(h.m_arrLog.back().strText, "Try to Connect");
}

TEST(SendRequests, ARequestDuringAnAssociationReplacesTheRowAndFollowsOnIt)
{
    SendHarness h;
    h.WriteIni("[DSEND]\nCnt=1\n");
    h.m_pDlg->OnInitDialog();
    h.m_pDlg->m_bReady = 1;
    StoreInFlight(h, "/first.dcm");
    h.m_pDlg->m_nAssocDest = 1;
    const size_t before = h.m_arrLog.size();
    h.m_pDlg->OnSendFileMessage("/second.dcm");
    EXPECT_EQ(h.m_pDlg->m_arrRows.size(), 1u);
    EXPECT_EQ(h.m_pDlg->m_arrRows[0].strImage, "/second.dcm");
    for (size_t i = before; i < h.m_arrLog.size(); ++i)
        EXPECT_NE(h.m_arrLog[i].strText, "Try to Connect") << "nothing new starts";

    // The first file's response: recorded as sent, and the new row follows on the same
    // association (it cannot be loaded here, so it fails) instead of a release.
    h.m_pDlg->OnReceiveCStoreResponse(11, 1, "", "", 0);
    EXPECT_NE(h.ReadLog().find("=/first.dcm"), std::string::npos);
    EXPECT_NE(h.ReadLog().find("[SendFail]"), std::string::npos);
    EXPECT_EQ(Count(h.m_arrStatus, SEND_STATUS_DONE), 0);
}

// Files that cannot go to the archive at all: recorded as failed once and never tried again.
TEST(SendFiles, UnsendableFilesFailOnceAndStopTheRetries)
{
    SendHarness h;
    h.WriteIni("[DSEND_1]\nServerIP=127.0.0.1\nServerPort=1\n");
    SendWriteImage(h.Path("noinstance.dcm"), 4, 4, "", false);
    SendWriteImage(h.Path("ct.dcm"), 4, 4, "1.2.3.4.5", true, "1.2.840.10008.5.1.4.1.1.2");
    LDicomAssociate accept(false);
    MakeAccept(accept);  // CR only
    for (const std::string& path : {h.Path("missing.dcm"), h.Path("noinstance.dcm"), h.Path("ct.dcm"),
                                    std::string()}) {
        SCOPED_TRACE(path);
        h.m_arrStatus.clear();
        h.m_pDlg->AddRequest(path);
        h.m_pDlg->m_bStoreMode = 1;
        h.m_pDlg->OnReceiveAssociateAccept(&accept);
        ASSERT_EQ(h.m_pDlg->m_arrRows.size(), 1u);
        EXPECT_EQ(h.m_pDlg->m_arrRows[0].strStatus, "Fail");
        EXPECT_FALSE(h.m_pDlg->m_arrRows[0].bSendable);
        EXPECT_EQ(h.m_arrStatus, (std::vector<int>{2, 1, 3}));
        EXPECT_NE(h.ReadLog().find("=" + path + "\n"), std::string::npos);
        // The tick no longer connects for this queue.
        h.m_pDlg->m_bConnected = 0;
        const size_t before = h.m_arrLog.size();
        h.m_pDlg->StartStore();
        EXPECT_EQ(h.m_arrLog.size(), before);
    }
}

TEST(SendTimeouts, EachStepHasItsText)
{
    struct Case {
        int nStep;
        const char* pszStatus;
        bool bFailed;
    };
    const Case cases[] = {
        {STEP_CONNECT, "No Accept Reponse From DICOM SCP[PACS]. Connection Failed", true},
        {STEP_ASSOCIATE, "No ASSOCIATE-RSP From DICOM SCP[PACS]. Connection Closed.", true},
        {STEP_STORE, "No C-FIND-RSP From DICOM SCP[PACS]. Association Released", true},
        {STEP_ECHO, "before", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nStep);
        SendHarness h;
        h.m_pDlg->m_strServerAE = "PACS";
        h.m_pDlg->SetStatusText("before");
        h.m_pDlg->m_bConnected = 1;
        h.m_pDlg->m_bConnecting = 1;
        h.m_pDlg->m_nPendingStep = c.nStep;
        h.m_pDlg->OnTimer(TIMER_RESPONSE);
        EXPECT_EQ(h.m_lastView.strStatus, c.pszStatus);
        EXPECT_EQ(h.m_pDlg->m_bConnected, 0);
        EXPECT_EQ(Count(h.m_arrStatus, SEND_STATUS_FAILED), c.bFailed ? 1 : 0);
        EXPECT_TRUE(h.m_pDlg->m_timerQueue.isActive());
    }
}

TEST(SendAssociation, RejectAndAbortExplainThemselves)
{
    SendHarness h;
    h.m_pDlg->m_bConnected = 1;
    h.m_pDlg->OnReceiveAssociateReject(1, 1, 7);
    const int reject = h.FindEntry("Receive Associate Reject: 1");
    ASSERT_NE(reject, -1);
    EXPECT_EQ(h.Children(reject), (std::vector<std::string>{"Result: Rejected permanent",
                                                            "Source: Upper Layer service-user",
                                                            "Reason: Called AE Title not recognized"}));
    EXPECT_EQ(h.m_lastView.strStatus, "Reason: Called AE Title not recognized");
    EXPECT_EQ(h.m_arrStatus, (std::vector<int>{SEND_STATUS_FAILED}));
    EXPECT_EQ(h.m_pDlg->m_bConnected, 1) << "the associate time-out still ends the attempt";

    h.m_pDlg->OnReceiveAbort(2, 6);
    const int abort = h.FindEntry("Receive Associate Abort");
    EXPECT_EQ(h.Children(abort), (std::vector<std::string>{"Abort Source: Upper Layer service-provider",
                                                           "Abort Reason: Invalid PDU parameter value"}));
    EXPECT_EQ(h.m_pDlg->m_bConnected, 0);
}

TEST(SendVerification, EchoStatusTexts)
{
    SendHarness h;
    h.m_pDlg->m_bEchoMode = 1;
    h.m_pDlg->OnReceiveCEchoResponse(1, 1, "", 0x0110);
    EXPECT_EQ(h.m_lastView.strStatus, "Proccesing failure");
    EXPECT_EQ(h.m_arrStatus, (std::vector<int>{SEND_STATUS_FAILED}));
    EXPECT_EQ(h.m_pDlg->m_bEchoMode, 1);
    EXPECT_NE(h.FindEntry("Receive C-ECHO Response: 272"), -1);
    h.m_pDlg->OnReceiveCEchoResponse(1, 1, "", 0x1234);
    EXPECT_EQ(h.m_lastView.strStatus, "") << "a status without a text empties the line";
}

TEST(SendCommitment, ReportWithWrongIdentifiersIsLoggedThreeTimes)
{
    SendHarness h;
    h.m_pDlg->OnReceiveNReportRequest(7, 5, "1.2.3", "1.2.3.4", 1, nullptr);
    EXPECT_NE(h.FindEntry("You do Select the wrong Presentation Context ID for Storage Commitment PUSH SOP Class"), -1);
    EXPECT_NE(h.FindEntry("You do Select the wrong Storage Commitment PUSH SOP Class UID"), -1);
    EXPECT_NE(h.FindEntry("You do Select the wrong Storage Commitment PUSH SOP Instances UID"), -1);
    EXPECT_EQ(h.m_arrStatus, (std::vector<int>{SEND_STATUS_BUSY}));
}

TEST(SendCommitment, AssociateRequestOnTheSendingConnection)
{
    SendHarness h;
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
    h.m_pDlg->OnReceiveAssociateRequest(&request);
    EXPECT_EQ(h.m_pDlg->m_strServerAE, "PACS");
    EXPECT_EQ(h.m_pDlg->m_strLocalAE, "ME");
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
    h.m_pDlg->OnReceiveAssociateRequest(&request);
    EXPECT_NE(h.FindEntry("Associate Reject sent - Invalid protocol version"), -1);
    EXPECT_EQ(h.m_arrStatus, (std::vector<int>{SEND_STATUS_FAILED}));
}
