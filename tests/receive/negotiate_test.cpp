// What a receiving peer answers to an associate request, release, abort and reject.
#include "rcvfixture.h"

#include "receive/cdicomnetclient.h"
#include "receive/filing.h"
#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"

#include <fstream>

namespace {

constexpr const char* kCR = "1.2.840.10008.5.1.4.1.1.1";
constexpr const char* kVerification = "1.2.840.10008.1.1";
constexpr const char* kUnknownClass = "1.2.3.4.5.6.7";
constexpr const char* kImplicit = "1.2.840.10008.1.2";
constexpr const char* kExplicit = "1.2.840.10008.1.2.1";
constexpr const char* kJpegLossless = "1.2.840.10008.1.2.4.70";
constexpr const char* kDxPresentation = "1.2.840.10008.5.1.4.1.1.1.1";
constexpr const char* kCommitmentPush = "1.2.840.10008.1.20.1";
constexpr const char* kCommitmentPull = "1.2.840.10008.1.20.2";
constexpr const char* kStudyRootFind = "1.2.840.10008.5.1.4.1.2.2.1";
constexpr const char* kWorklistFind = "1.2.840.10008.5.1.4.31";
constexpr const char* kMpps = "1.2.840.10008.3.1.2.3.3";

// The default called title is the one the station accepts without further settings. Both titles
// and the length come back in the accept, so a change here has to be made in
// AcceptCarriesTheRequestsTitlesAndLengthAndOurIdentity too.
LDicomAssociate Request(const std::string& strCalled = "ZUDERAZOZARIRU")
{
    LDicomAssociate request(true);
    request.SetCalled(strCalled);
    request.SetCalling("STORESCU");
    request.SetMaxLength(28672);
    return request;
}

void AddContext(LDicomAssociate& request, uint8_t nID, const char* pszAbstract,
                std::initializer_list<const char*> transfers)
{
    // The context is added first, and the transfer syntaxes then go under its ID in order of
    // proposal; that order decides the answer when no syntax rule is set.
    request.AddPresentation(nID, 0, pszAbstract);
    for (const char* pszTransfer : transfers)
        request.AddTransfer(nID, pszTransfer);
}

class NegotiationTest : public RcvStationTest {};

TEST_F(NegotiationTest, AcceptCarriesTheRequestsTitlesAndLengthAndOurIdentity)
{
    CDicomNetClient peer(m_settings);
    LDicomAssociate request = Request();
    AddContext(request, 1, kCR, {kExplicit});
    LDicomAssociate accept(false);
    CDicomNetClient::AssociateReject reject;
    ASSERT_TRUE(peer.ExamineAssociateRequest(request, accept, reject));
    EXPECT_EQ(accept.GetCalled(), "ZUDERAZOZARIRU");
    EXPECT_EQ(accept.GetCalling(), "STORESCU");
    EXPECT_EQ(accept.GetMaxLength(), 28672u);
    EXPECT_EQ(accept.GetImplementClass(), LDICOM_IMPLEMENTATION_CLASS_UID);
    EXPECT_EQ(accept.GetImplementVersion(), LDICOM_IMPLEMENTATION_VERSION);
    EXPECT_LE(accept.GetImplementVersion().size(), 16u) << "an SH value";
    EXPECT_TRUE(accept.IsAsyncOperations());
    EXPECT_EQ(accept.GetInvokedOperations(), 1);
    EXPECT_EQ(accept.GetPerformedOperations(), 1);
}

// Each row: the [TRANSYNTAX] Syntax setting, one proposed context, the expected answer. A
// service the station does not provide is refused whatever the rule.
struct ContextRow {
    const char* pszName;
    const char* pszSyntax;
    const char* pszAbstract;
    std::vector<const char*> transfers;
    // The DICOM result of the context: 0 accepted, 3 abstract syntax not supported, 4 transfer
    // syntaxes not supported.
    uint8_t nResult;
    const char* pszAccepted; // the one transfer syntax of an accepted context
};

TEST_F(NegotiationTest, ContextsFollowTheSyntaxRule)
{
    const ContextRow rows[] = {
        {"no rule: first proposed", "", kCR, {kJpegLossless, kExplicit}, 0, kJpegLossless},
        {"no rule: unknown class accepted", "", kUnknownClass, {kImplicit}, 0, kImplicit},
        {"no rule: nothing proposed", "", kCR, {}, 4, nullptr},
        {"rule met further down", kExplicit, kCR, {kImplicit, kExplicit}, 0, kExplicit},
        {"rule not met", kExplicit, kCR, {kImplicit}, 4, nullptr},
        {"rule, unknown class", kExplicit, kUnknownClass, {kExplicit}, 3, nullptr},
        {"no rule: another storage class", "", kDxPresentation, {kExplicit}, 0, kExplicit},
        // Reports are taken from configured archives only (the test below).
        {"commitment reports from a peer no archive names", "", kCommitmentPush, {kImplicit}, 1, nullptr},
        {"no rule: study root query", "", kStudyRootFind, {kImplicit}, 3, nullptr},
        {"rule: study root query", kExplicit, kStudyRootFind, {kExplicit}, 3, nullptr},
        {"no rule: worklist", "", kWorklistFind, {kImplicit}, 3, nullptr},
        {"no rule: MPPS", "", kMpps, {kImplicit}, 3, nullptr},
        {"no rule: commitment pull", "", kCommitmentPull, {kImplicit}, 3, nullptr},
        {"no rule: a transfer syntax as abstract syntax", "", kExplicit, {kImplicit}, 3, nullptr},
    };
    for (const ContextRow& row : rows) {
        SCOPED_TRACE(row.pszName);
        WriteIni(std::string("[TRANSYNTAX]\nSyntax=\"") + row.pszSyntax + "\"\n");
        CDicomNetClient peer(m_settings);
        LDicomAssociate request = Request();
        AddContext(request, 1, kVerification, {kImplicit});
        request.AddPresentation(3, 0, row.pszAbstract);
        for (const char* pszTransfer : row.transfers)
            request.AddTransfer(3, pszTransfer);
        LDicomAssociate accept(false);
        CDicomNetClient::AssociateReject reject;
        // The association is accepted even when no context is.
        ASSERT_TRUE(peer.ExamineAssociateRequest(request, accept, reject));
        ASSERT_EQ(accept.GetPresentationCount(), 2);
        EXPECT_EQ(accept.GetPresentation(1), 3);
        EXPECT_EQ(accept.GetAbstract(3), row.pszAbstract);
        EXPECT_EQ(accept.GetResult(3), row.nResult);
        if (row.pszAccepted) {
            ASSERT_EQ(accept.GetTransferCount(3), 1);
            EXPECT_EQ(accept.GetTransfer(3, 0), row.pszAccepted);
        } else {
            EXPECT_EQ(accept.GetTransferCount(3), 0);
        }
    }
}

TEST_F(NegotiationTest, CommitmentReportsAreTakenFromConfiguredArchivesInTheRoleTheyAsk)
{
    constexpr const char* kCommitment = "1.2.840.10008.1.20.1";
    WriteIni("[DSEND]\nCnt=2\n[DSEND_1]\nServerAE=STORESCP\n[DSEND_2]\nServerAE=PACS\n");
    struct Row {
        const char* pszName;
        const char* pszCalling;
        bool bRoleSelect;
        uint8_t nResult;
    } const rows[] = {
        {"a configured archive, as SCP", "PACS", true, 0},
        {"a configured archive, no role item", "STORESCP", false, 0},
        {"anyone else", "MODALITY", true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        CDicomNetClient peer(m_settings);
        LDicomAssociate request = Request();
        request.SetCalling(row.pszCalling);
        AddContext(request, 1, kCommitment, {kImplicit});
        if (row.bRoleSelect)
            request.SetRoleSelect(1, true, 0, 1);
        LDicomAssociate accept(false);
        CDicomNetClient::AssociateReject reject;
        ASSERT_TRUE(peer.ExamineAssociateRequest(request, accept, reject));
        EXPECT_EQ(accept.GetResult(1), row.nResult);
        EXPECT_EQ(accept.IsRoleSelect(1), row.bRoleSelect && row.nResult == 0);
        if (accept.IsRoleSelect(1)) {
            EXPECT_EQ(accept.GetUserRole(1), 0);
            EXPECT_EQ(accept.GetProviderRole(1), 1);
        }
    }
}

TEST_F(NegotiationTest, RejectsAWrongProtocolVersionOrCalledTitle)
{
    struct Row {
        const char* pszName;
        const char* pszIni;
        uint16_t nVersion;
        const char* pszCalled;
        bool bAccepted;
        uint8_t nReason;
        const char* pszReport;
    };
    const Row rows[] = {
        {"our title", "", 1, "ZUDERAZOZARIRU", true, 0, ""},
        {"our title padded", "", 1, " ZUDERAZOZARIRU  ", true, 0, ""},
        {"other bits of the version untested", "", 3, "ZUDERAZOZARIRU", true, 0, ""},
        {"version without bit 0", "", 2, "ZUDERAZOZARIRU", false, 1,
         "Associate Reject sent - Invalid protocol version"},
        {"another title", "", 1, "ANY-SCP", false, 7, "Associate Reject sent - Invalid Called AE Title"},
        {"title case matters", "", 1, "zuderazozariru", false, 7,
         "Associate Reject sent - Invalid Called AE Title"},
        {"check switched off", "[RECEIVER]\nCheckCalledAE=0\n", 1, "ANY-SCP", true, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        WriteIni(row.pszIni);
        CDicomNetClient peer(m_settings);
        LDicomAssociate request = Request(row.pszCalled);
        request.SetVersion(row.nVersion);
        AddContext(request, 1, kCR, {kExplicit});
        LDicomAssociate accept(false);
        CDicomNetClient::AssociateReject reject;
        ASSERT_EQ(peer.ExamineAssociateRequest(request, accept, reject), row.bAccepted);
        if (!row.bAccepted) {
            EXPECT_EQ(reject.nResult, 1);
            EXPECT_EQ(reject.nSource, 1);
            EXPECT_EQ(reject.nReason, row.nReason);
            EXPECT_EQ(reject.strReport, row.pszReport);
        }
    }
}

TEST_F(NegotiationTest, ARejectedRequestLeavesNoAssociationInProgress)
{
    StationEventsRecorder owner;
    CDicomNetClient peer(m_settings);
    peer.m_pOwner = &owner;
    LDicomAssociate request = Request("ANY-SCP");
    AddContext(request, 1, kCR, {kExplicit});
    peer.OnReceiveAssociateRequest(&request);
    EXPECT_TRUE(owner.Saw("Associate Reject sent - Invalid Called AE Title"));
    EXPECT_FALSE(peer.IsReceiving());
    EXPECT_FALSE(owner.Receiving());
}

TEST_F(NegotiationTest, AbortLinesNameSourceAndReasonUnderTheHeadLine)
{
    struct Row {
        uint8_t nSource, nReason;
        const char* pszSource;
        const char* pszReason;
    };
    const Row rows[] = {
        {0, 3, "Abort Source: Upper Layer service-user", "Reason: 3"},
        {2, 0, "Abort Source: Upper Layer service-provider", "Abort Reason: Reason no specified"},
        {2, 1, "Abort Source: Upper Layer service-provider", "Abort Reason: Unrecognized PDU"},
        {2, 2, "Abort Source: Upper Layer service-provider", "Abort Reason: Unexpected PDU"},
        {2, 3, "Abort Source: Upper Layer service-provider", "Abort Reason: 3"},
        {2, 4, "Abort Source: Upper Layer service-provider", "Abort Reason: Unrecognized PDU parameter"},
        {2, 5, "Abort Source: Upper Layer service-provider", "Abort Reason: Unexpected PDU parameter"},
        {2, 6, "Abort Source: Upper Layer service-provider", "Abort Reason: Invalid PDU parameter value"},
        {1, 6, "Abort Source: 1", "Abort Reason: 6"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszReason);
        StationEventsRecorder owner;
        owner.m_nAnswer = 42;
        CDicomNetClient peer(m_settings);
        peer.m_pOwner = &owner;
        peer.OnReceiveAbort(row.nSource, row.nReason);
        ASSERT_EQ(owner.m_arrLines.size(), 3u);
        EXPECT_EQ(owner.m_arrLines[0].strText, "Receive Associate Abort");
        EXPECT_EQ(owner.m_arrLines[0].hParent, RECEIVE_NOTIFY_TOP);
        EXPECT_EQ(owner.m_arrLines[1].strText, row.pszSource);
        EXPECT_EQ(owner.m_arrLines[2].strText, row.pszReason);
        EXPECT_EQ(owner.m_arrLines[1].hParent, 42u);
        EXPECT_EQ(owner.m_arrLines[2].hParent, 42u);
    }
}

TEST_F(NegotiationTest, RejectLinesNameResultSourceAndReason)
{
    struct Row {
        uint8_t nResult, nSource, nReason;
        const char* pszResult;
        const char* pszSource;
        const char* pszReason;
    };
    const Row rows[] = {
        {1, 1, 1, "Result: Rejected permanent", "Source: Upper Layer service-user", "Reason: No reason given"},
        {1, 1, 2, "Result: Rejected permanent", "Source: Upper Layer service-user",
         "Reason: Application context name not supported"},
        {1, 1, 3, "Result: Rejected permanent", "Source: Upper Layer service-user",
         "Reason: Calling AE Title not recognized"},
        {1, 1, 7, "Result: Rejected permanent", "Source: Upper Layer service-user",
         "Reason: Called AE Title not recognized"},
        {1, 1, 4, "Result: Rejected permanent", "Source: Upper Layer service-user", "Reason: 4"},
        {2, 2, 1, "Result: Rejected transient", "Source: Upper Layer service-provider (ASCE related function)",
         "Reason: No reason given"},
        {2, 2, 2, "Result: Rejected transient", "Source: Upper Layer service-provider (ASCE related function)",
         "Reason: Protocol version not supported"},
        {2, 3, 1, "Result: Rejected transient",
         "Source: Upper Layer service-provider (Presentation related function)", "Reason: Temporary congestion"},
        {2, 3, 2, "Result: Rejected transient",
         "Source: Upper Layer service-provider (Presentation related function)", "Reason: Local limit exceeded"},
        {5, 9, 7, "Result: 5", "Source: 9", "Reason: 7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszReason);
        StationEventsRecorder owner;
        owner.m_nAnswer = 7;
        CDicomNetClient peer(m_settings);
        peer.m_pOwner = &owner;
        peer.OnReceiveAssociateReject(row.nResult, row.nSource, row.nReason);
        ASSERT_EQ(owner.m_arrLines.size(), 4u);
        EXPECT_EQ(owner.m_arrLines[0].strText, "Receive Associate Reject");
        EXPECT_EQ(owner.m_arrLines[0].nCode, row.nResult);
        EXPECT_EQ(owner.m_arrLines[1].strText, row.pszResult);
        EXPECT_EQ(owner.m_arrLines[2].strText, row.pszSource);
        EXPECT_EQ(owner.m_arrLines[3].strText, row.pszReason);
        EXPECT_EQ(owner.m_arrLines[3].hParent, 7u);
    }
}

TEST_F(NegotiationTest, ReleaseAnnouncesWhatTheFolderHoldsForTheDialogToGroup)
{
    struct Row {
        int nFiles;
        int nWholeSpineType;
        std::vector<int> arrPosted;
    };
    const Row rows[] = {
        {0, 0, {}}, {1, 0, {1}}, {2, 0, {2}}, {3, 0, {3}}, {4, 0, {4}}, {3, 1, {}}, {3, 2, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.nFiles * 10 + row.nWholeSpineType);
        std::filesystem::remove_all(m_settings.strReceiveDir);
        CreateFolderPath(m_settings.strReceiveDir + "/.incoming/sub"); // folders never count
        for (int i = 0; i < row.nFiles; ++i)
            std::ofstream(JoinPath(m_settings.strReceiveDir, std::to_string(i) + ".dcm")) << "x";
        m_settings.nWholeSpineType = row.nWholeSpineType;
        StationEventsRecorder owner;
        CDicomNetClient peer(m_settings); // stored nothing: counts the receive folder itself
        peer.m_pOwner = &owner;
        peer.OnReceiveReleaseRequest();
        QCoreApplication::processEvents();
        EXPECT_EQ(owner.m_arrComplete, row.arrPosted);
        ASSERT_EQ(owner.m_arrLines.size(), 3u);
        EXPECT_EQ(owner.m_arrLines[0].strText, "Send Associate Release Response");
        EXPECT_EQ(owner.m_arrLines[1].strText, "Waiting...");
        EXPECT_EQ(owner.m_arrLines[2].strText, "Dicom Receiver");
        EXPECT_EQ(owner.m_arrLines[2].nCode, RECEIVE_CODE_RECEIVER);
    }
}

TEST_F(NegotiationTest, ReceivingStaysSetWhileAnyPeerIsInAnAssociation)
{
    StationEventsRecorder owner;
    auto pFirst = std::make_unique<CDicomNetClient>(m_settings);
    auto pSecond = std::make_unique<CDicomNetClient>(m_settings);
    pFirst->m_pOwner = &owner;
    pSecond->m_pOwner = &owner;
    LDicomAssociate request = Request();
    AddContext(request, 1, kCR, {kExplicit});
    pFirst->OnReceiveAssociateRequest(&request);
    pSecond->OnReceiveAssociateRequest(&request);
    EXPECT_TRUE(owner.Receiving());

    pFirst->OnReceiveReleaseRequest();
    EXPECT_TRUE(owner.Receiving()) << "the second device is still sending";
    pFirst->OnReceiveAssociateRequest(&request);
    pFirst->OnReceiveAbort(0, 0);
    EXPECT_TRUE(owner.Receiving());
    pSecond.reset(); // its connection dropped and the peer went
    EXPECT_FALSE(owner.Receiving());
    pFirst->EndReceiving(); // its connection dropped after the abort
    pFirst.reset();
    // The window counts: an association ended twice would keep it from loading for good.
    EXPECT_EQ(owner.m_nReceiving, 0);
}

TEST_F(NegotiationTest, RequestingRoleHandlersReportWhatTheyMiss)
{
    struct Row {
        const char* pszName;
        bool bFile;
        const char* pszClass; // null: element left out
        const char* pszInstance;
        std::vector<std::string> arrLines;
    };
    const Row rows[] = {
        {"no file", false, nullptr, nullptr, {"-->Receive Associate Accept"}},
        {"no class", true, nullptr, "1.2.3",
         {"-->Receive Associate Accept", "There is no SOP_Class_UID Field in File"}},
        {"no instance", true, kCR, nullptr,
         {"-->Receive Associate Accept", "There is no SOP_Class_Instance_UID Field in File"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        const std::string strStore = JoinPath(m_strWork, "store.dcm");
        std::filesystem::remove(strStore);
        if (row.bFile) {
            LDicomDS ds;
            if (row.pszClass)
                ds.SetStringValue(ds.InsertElement(nullptr, false, TAG_SOP_CLASS_UID, VR_UI), row.pszClass);
            if (row.pszInstance)
                ds.SetStringValue(ds.InsertElement(nullptr, false, TAG_SOP_INSTANCE_UID, VR_UI),
                                  row.pszInstance);
            ds.SetStringValue(ds.InsertElement(nullptr, false, TAG_MODALITY, VR_CS), "CR");
            ASSERT_EQ(ds.SaveDS(strStore, LDicomDS::SAVE_EXPLICIT_LE), 0);
        }
        StationEventsRecorder owner;
        CDicomNetClient peer(m_settings);
        peer.m_pOwner = &owner;
        LDicomAssociate accept(false);
        peer.OnReceiveAssociateAccept(&accept);
        std::vector<std::string> arrSeen;
        for (const auto& line : owner.m_arrLines)
            arrSeen.push_back(line.strText);
        EXPECT_EQ(arrSeen, row.arrLines);
        EXPECT_TRUE(owner.Receiving());
    }
}

TEST_F(NegotiationTest, ConnectingAsRequestorReportsTheRequestItSent)
{
    StationEventsRecorder owner;
    CDicomNetClient peer(m_settings);
    peer.m_pOwner = &owner;
    peer.OnConnect(36); // a failed connection: nothing
    EXPECT_TRUE(owner.m_arrLines.empty());
    peer.OnConnect(0);
    ASSERT_EQ(owner.m_arrLines.size(), 2u);
    EXPECT_EQ(owner.m_arrLines[0].strText, "-->Accept Connection");
    EXPECT_EQ(owner.m_arrLines[1].strText, "-->Send Associate Request");
    EXPECT_NE(owner.m_arrLines[1].nCode, 0) << "nothing is connected, so the send fails and says so";
}

} // namespace
