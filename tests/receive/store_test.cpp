// Filing a received data set in the ordinary mode, and the answer to verification.
#include "rcvfixture.h"

#include "app/format.h"
#include "receive/cdicomnetclient.h"
#include "receive/filing.h"
#include "receive/incoming.h"
#include "tests/support/rcvsupport.h"
#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

class StoreTest : public RcvStationTest {
protected:
    void SetUp() override
    {
        RcvStationTest::SetUp();
        m_strUID = LoadSmallCrImage(m_ds);
        ASSERT_FALSE(m_strUID.empty());
        m_pPeer = std::make_unique<CDicomNetClient>(m_settings);
        m_pPeer->m_pOwner = &m_owner;
    }
    std::string ReadFile(const std::string& strPath)
    {
        std::ifstream in(strPath, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_strUID;
    LDicomDS m_ds;
    StationEventsRecorder m_owner;
    std::unique_ptr<CDicomNetClient> m_pPeer; // made once the settings point at this test's folder
};

TEST_F(StoreTest, FilesTheDataSetUnderItsInstanceUIDAndReplacesAnotherCopy)
{
    EXPECT_EQ(m_pPeer->StoreDataSet(m_strUID, &m_ds), 0);
    const std::string strName = m_strUID + ".dcm";
    const std::string strFile = JoinPath(m_settings.strReceiveDir, strName);
    EXPECT_TRUE(m_owner.Saw("[Received...] " + strName));

    LDicomDS stored;
    ASSERT_EQ(stored.LoadDS(strFile), 0);
    EXPECT_EQ(stored.GetTransferSyntax(), "1.2.840.10008.1.2.1");
    EXPECT_EQ(stored.GetStringValue(stored.FindFirstElement(nullptr, TAG_SOP_INSTANCE_UID)), m_strUID);
    EXPECT_EQ(stored.GetStringValue(stored.FindFirstElement(nullptr, TAG_IMPLEMENTATION_CLASS_UID)),
              LDICOM_IMPLEMENTATION_CLASS_UID);
    const std::string strVersion =
        stored.GetStringValue(stored.FindFirstElement(nullptr, TAG_IMPLEMENTATION_VERSION_NAME));
    EXPECT_EQ(strVersion, LDICOM_IMPLEMENTATION_VERSION);
    EXPECT_LE(strVersion.size(), 16u) << "an SH value";
    std::vector<unsigned char> arrSent, arrStored;
    ASSERT_TRUE(m_ds.GetBinaryValue(m_ds.FindFirstElement(nullptr, TAG_PIXEL_DATA), arrSent));
    ASSERT_TRUE(stored.GetBinaryValue(stored.FindFirstElement(nullptr, TAG_PIXEL_DATA), arrStored));
    EXPECT_EQ(arrSent, arrStored);

    // A second object with the same instance UID replaces the first; nothing else is left behind.
    m_ds.SetStringValue(m_ds.FindFirstElement(nullptr, TAG_PATIENT_ID), "SECOND");
    EXPECT_EQ(m_pPeer->StoreDataSet(m_strUID, &m_ds), 0);
    EXPECT_EQ(Entries(m_settings.strReceiveDir), (std::vector<std::string>{".incoming", strName}));
    EXPECT_TRUE(Entries(JoinPath(m_settings.strReceiveDir, ".incoming")).empty());
    ASSERT_EQ(stored.LoadDS(strFile), 0);
    EXPECT_EQ(stored.GetStringValue(stored.FindFirstElement(nullptr, TAG_PATIENT_ID)), "SECOND");
}

TEST_F(StoreTest, InstanceUIDsThatCannotBeAFileNameAreRefused)
{
    const std::string arrBad[] = {"../../x", "1.2.3/4", std::string(65, '1'), "", "1..2", ".1.2",
                                  "1.2.", "1.2\\3", std::string("1.2\0.3", 6), "   ",
                                  std::string(1 << 20, '7')};
    for (const std::string& strUID : arrBad) {
        SCOPED_TRACE(Excerpt(strUID));
        m_owner.m_arrLines.clear();
        EXPECT_EQ(m_pPeer->StoreDataSet(strUID, &m_ds), ul::STATUS_CANNOT_UNDERSTAND);
        ASSERT_FALSE(m_owner.m_arrLines.empty());
        EXPECT_EQ(m_owner.m_arrLines.back().strText.rfind("=> [Error: Invalid SOP Instance UID]", 0), 0u);
        EXPECT_LT(m_owner.m_arrLines.back().strText.size(), 200u) << "the line shows a bounded prefix";
    }
    // Nothing was written anywhere: not in the receive folder, not beside or above it.
    EXPECT_TRUE(Entries(m_settings.strReceiveDir).empty());
    EXPECT_EQ(Entries(JoinPath(m_strWork, "dcm")), (std::vector<std::string>{"CR_1205"}));
    EXPECT_EQ(Entries(m_strWork), (std::vector<std::string>{"dcm"})) << "logging is off: no program log";
}

TEST_F(StoreTest, PaddingIsStrippedFromAValidUID)
{
    const std::string arrPadded[] = {m_strUID + std::string(1, '\0'), m_strUID + " ", m_strUID};
    for (const std::string& strUID : arrPadded)
        EXPECT_EQ(m_pPeer->StoreDataSet(strUID, &m_ds), 0);
    EXPECT_EQ(Entries(m_settings.strReceiveDir), (std::vector<std::string>{".incoming", m_strUID + ".dcm"}));
    std::string strLongest(64, '9');
    strLongest[1] = '.';
    EXPECT_EQ(m_pPeer->StoreDataSet(strLongest, &m_ds), 0);
}

TEST_F(StoreTest, ADataSetThatCouldNotBeReadIsRefused)
{
    EXPECT_EQ(m_pPeer->StoreDataSet(m_strUID, nullptr), ul::STATUS_CANNOT_UNDERSTAND);
    EXPECT_TRUE(Entries(m_settings.strReceiveDir).empty());
}

TEST_F(StoreTest, AFolderThatRefusesTheWriteIsAnsweredOutOfResources)
{
    const std::string strName = m_strUID + ".dcm";
    const std::string strLine = "=> [Error: Cannot Save DS Pointer] " + strName;
    // The hidden folder cannot be made: a file is in its way.
    CreateFolderPath(m_settings.strReceiveDir);
    std::ofstream(JoinPath(m_settings.strReceiveDir, ".incoming")) << "in the way";
    EXPECT_EQ(m_pPeer->StoreDataSet(m_strUID, &m_ds), ul::STATUS_OUT_OF_RESOURCES);
    EXPECT_FALSE(fs::exists(JoinPath(m_settings.strReceiveDir, strName)));
    ASSERT_GE(m_owner.m_arrLines.size(), 2u);
    EXPECT_EQ(m_owner.m_arrLines[m_owner.m_arrLines.size() - 1].strText, strLine);
    EXPECT_EQ(m_owner.m_arrLines[m_owner.m_arrLines.size() - 2].strText, strLine);
    fs::remove(JoinPath(m_settings.strReceiveDir, ".incoming"));

#ifdef __linux__
    // A folder no one may write, root included.
    m_settings.strReceiveDir = "/proc/plavex-receive-test/CR_1205";
    EXPECT_EQ(m_pPeer->StoreDataSet(m_strUID, &m_ds), ul::STATUS_OUT_OF_RESOURCES);
    m_settings.strReceiveDir = JoinPath(JoinPath(m_strWork, "dcm"), "CR_1205");
#endif

    // A read-only receive folder (root writes anyway, so only an ordinary user can show it).
#ifndef _WIN32
    if (::geteuid() == 0)
        return;
#endif
    fs::permissions(m_settings.strReceiveDir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(m_pPeer->StoreDataSet(m_strUID, &m_ds), ul::STATUS_OUT_OF_RESOURCES);
    fs::permissions(m_settings.strReceiveDir, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(JoinPath(m_settings.strReceiveDir, strName)));
}

TEST_F(StoreTest, ADestinationThatCannotBeReplacedKeepsNoPartialFile)
{
    // A folder under the final name: the rename fails after a complete write.
    CreateFolderPath(JoinPath(JoinPath(m_settings.strReceiveDir, m_strUID + ".dcm"), "x"));
    EXPECT_EQ(m_pPeer->StoreDataSet(m_strUID, &m_ds), ul::STATUS_OUT_OF_RESOURCES);
    EXPECT_TRUE(Entries(JoinPath(m_settings.strReceiveDir, ".incoming")).empty());
}

TEST_F(StoreTest, EveryObjectWritesTheFolderLineWhenLoggingIsOn)
{
    WriteIni("[ETC]\nUse LogFile=1\n");
    // Two peers hold the log at once and both write.
    CDicomNetClient first(m_settings), second(m_settings);
    ASSERT_NE(first.m_pLogFile, nullptr);
    ASSERT_NE(second.m_pLogFile, nullptr);
    EXPECT_EQ(first.StoreDataSet(m_strUID, &m_ds), 0);
    EXPECT_EQ(second.StoreDataSet(m_strUID, &m_ds), 0);
    EXPECT_EQ(m_pPeer->m_pLogFile, nullptr) << "created before logging was on: no descriptor held";
    EXPECT_EQ(m_pPeer->StoreDataSet(m_strUID, &m_ds), 0);
    const std::string strLine = "\r\n\r\n[Received Folder: ]\r\n";
    EXPECT_EQ(ReadFile(m_settings.strLogPath), strLine + strLine);
}

TEST_F(StoreTest, StoreRequestMarksTheAssociationAndRereadsTheMode)
{
    m_pPeer->OnReceiveCStoreRequest(1, 1, "1.2.840.10008.5.1.4.1.1.1", m_strUID, 0, "", 0, &m_ds);
    EXPECT_TRUE(m_owner.Receiving());
    EXPECT_TRUE(fs::exists(JoinPath(m_settings.strReceiveDir, m_strUID + ".dcm")));
    WriteIni("[CONTROL]\nReceive Type=1\n");
    m_pPeer->OnReceiveCStoreRequest(1, 2, "1.2.840.10008.5.1.4.1.1.1", m_strUID, 0, "", 0, &m_ds);
    EXPECT_EQ(m_pPeer->m_nReceiveType, 1);
}

TEST_F(StoreTest, EchoIsAnsweredOnlyOnAnAcceptedVerificationContext)
{
    LDicomAssociate accept(false);
    accept.AddPresentation(1, 0, "1.2.840.10008.1.1");
    accept.AddTransfer(1, "1.2.840.10008.1.2");
    accept.AddPresentation(3, 4, "1.2.840.10008.5.1.4.1.1.1");
    struct Row {
        const char* pszClass;
        uint16_t nStatus;
        const char* pszReport; // or null
    };
    const Row rows[] = {
        {"1.2.840.10008.1.1", 0, nullptr},
        {"1.2.840.10008.5.1.4.1.1.1", 0x0122,
         "C-ECHO-REQUEST-Abstract Syntax [Computed Radiography Image Storage] Not Supported by Association"},
        {"1.2.840.10008.5.1.4.1.1.2", 0x0122,
         "C-ECHO-REQUEST-Abstract Syntax [CT Image Storage] Not Supported by Association"},
        {"1.2.3.4", 0x0122, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszClass);
        m_owner.m_arrLines.clear();
        EXPECT_EQ(m_pPeer->EchoStatus(accept, row.pszClass), row.nStatus);
        if (row.pszReport) {
            ASSERT_EQ(m_owner.m_arrLines.size(), 1u);
            EXPECT_EQ(m_owner.m_arrLines[0].strText, row.pszReport);
        } else {
            EXPECT_TRUE(m_owner.m_arrLines.empty());
        }
    }
}

} // namespace

TEST_F(StoreTest, StartUpRemovesWhatNoDeviceWasToldIsStoredAndNothingElse)
{
    // What a kill leaves: a capture work file, a save cut short in a subfolder; beside them a
    // stored object and a capture file kept under its instance UID.
    const fs::path root(m_settings.strReceiveDir);
    fs::create_directories(root / ".incoming" / "deeper");
    fs::create_directories(root / "EXAM1");
    for (const fs::path& p : {root / ".incoming" / "1.2.3", root / ".incoming" / "deeper" / "x",
                              root / "EXAM1" / "A.dcm.part", root / "A.dcm", root / "1.2.4", root / "EXAM1" / "B.dcm"})
        std::ofstream(p) << "x";
    EXPECT_EQ(ClearUnacknowledged(m_settings.strReceiveDir), 4);
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            left.push_back(fs::relative(e.path(), root).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"1.2.4", "A.dcm", "EXAM1/B.dcm"}));
    EXPECT_EQ(ClearUnacknowledged(JoinPath(m_settings.strReceiveDir, "missing")), 0);
    // A save cut short in the outbox: only its ".part" goes.
    const fs::path outbox = root.parent_path() / "outbox" / "1.2.5";
    fs::create_directories(outbox);
    for (const fs::path& p : {outbox / "X.dcm.part", outbox / "Y.dcm"})
        std::ofstream(p) << "x";
    EXPECT_EQ(RemoveCutShortSaves(outbox.parent_path().string()), 1);
    EXPECT_TRUE(fs::exists(outbox / "Y.dcm"));
}
