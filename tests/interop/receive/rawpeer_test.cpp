// Devices that misbehave in ways real tools never do, written byte by byte.
#include "rcvstation.h"

#include "tests/support/rcvrawpeer.h"
#include "tests/support/wirebytes.h"

#include <QFile>

#include <atomic>
#include <future>
#include <thread>

namespace {

// Plays a faulty device against the receiving station and checks that whole objects stay while
// cut-off or malformed ones leave no file behind. The device's script blocks on its own thread
// while the test thread pumps the station's event loop, and a script waiting for an answer gets it
// only while that loop runs. Where the station has to be looked at in mid-transfer, an atomic
// stage passes the turn: the device sets 1 once its part is sent, the test sets 2 once it has
// looked. Checks on the end of an association pump further, since the station notices it later
// than the device.
constexpr const char* kCR = "1.2.840.10008.5.1.4.1.1.1";
constexpr const char* kVerification = "1.2.840.10008.1.1";
constexpr const char* kImplicit = "1.2.840.10008.1.2";
constexpr const char* kExplicit = "1.2.840.10008.1.2.1";

class RawPeerTest : public RcvListeningTest {
protected:
    // Runs the device's script on its own thread while the station's loop runs here.
    template <typename Script>
    auto RunDevice(const Script& script) -> decltype(script())
    {
        // The script is passed by reference, which holds because the future of std::async is not
        // destroyed until the thread has finished.
        auto result = std::async(std::launch::async, std::cref(script));
        // Polls with a zero wait so the loop keeps turning; blocking on the result here would stop
        // the station from answering the script.
        PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000);
        EXPECT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        // The station sees the end of the connection after the script has ended.
        PumpUntil([] { return false; }, 200);
        return result.get();
    }
};

TEST_F(RawPeerTest, AnAbortHalfWayThroughTheSecondImageKeepsTheFirstAndFilesNothingPartial)
{
    std::vector<std::string> arrUIDs;
    const std::vector<std::string> arrFiles = MakeSet(2, "img", &arrUIDs);
    const std::vector<uint8_t> arrFirst = FileDataSetBytes(arrFiles[0]);
    const std::vector<uint8_t> arrSecond = FileDataSetBytes(arrFiles[1]);
    ASSERT_FALSE(arrFirst.empty());
    ASSERT_FALSE(arrSecond.empty());

    // The device stops half-way and waits until the station has been looked at, then aborts.
    std::atomic<int> nStage{0};
    auto device = std::async(std::launch::async, [&] {
        RcvRawPeer peer;
        if (!peer.Connect(m_nPort) || peer.Associate("ZUDERAZOZARIRU", {{1, kCR, {kExplicit}}}) != 2)
            return -2;
        peer.SendStore(1, 1, kCR, arrUIDs[0], arrFirst);
        const int nStatus = peer.ReadStatus();
        peer.SendStore(1, 2, kCR, arrUIDs[1], arrSecond, 8192, arrSecond.size() / 2);
        nStage = 1;
        for (int i = 0; i < 1000 && nStage != 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        peer.SendAbort();
        return nStatus;
    });
    ASSERT_TRUE(PumpUntil([&] { return nStage == 1; }, 30000));
    PumpUntil([] { return false; }, 200); // the half-sent object reaches the station
    EXPECT_TRUE(m_owner.Receiving());
    nStage = 2;
    PumpUntil([&] { return device.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
    const int nFirstStatus = device.get();
    EXPECT_EQ(nFirstStatus, 0);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(Received(arrUIDs[0]))));
    EXPECT_EQ(Entries(m_settings.strReceiveDir), (std::vector<std::string>{".incoming", arrUIDs[0] + ".dcm"}));
    EXPECT_TRUE(Entries(JoinPath(m_settings.strReceiveDir, ".incoming")).empty());
    EXPECT_TRUE(PumpUntil([this] { return !m_owner.Receiving(); }));
    EXPECT_TRUE(m_owner.m_arrComplete.empty());
}

TEST_F(RawPeerTest, ALargeImageIsWrittenWhileItArrivesAndNothingOfItStaysWhenItIsCutOff)
{
    const std::string strFile = JoinPath(m_strSend, "large.dcm");
    const std::string strUID = WriteTestImage(strFile, RcvCrImage(2400, 2000, 7));
    const std::vector<uint8_t> arrDataSet = FileDataSetBytes(strFile);
    ASSERT_GT(arrDataSet.size(), 9000000u);
    const std::string strIncoming = JoinPath(m_settings.strReceiveDir, ".incoming");
    const auto incomingBytes = [&] {
        uintmax_t n = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(strIncoming, error))
            n += entry.file_size(error);
        return n;
    };

    std::atomic<int> nStage{0};
    auto device = std::async(std::launch::async, [&] {
        RcvRawPeer peer;
        if (!peer.Connect(m_nPort) || peer.Associate("ZUDERAZOZARIRU", {{1, kCR, {kExplicit}}}) != 2)
            return false;
        peer.SendStore(1, 1, kCR, strUID, arrDataSet, 16000, arrDataSet.size() * 3 / 4);
        nStage = 1;
        for (int i = 0; i < 1000 && nStage != 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return peer.SendAbort();
    });
    // Most of what came is on disk before the object is whole.
    EXPECT_TRUE(PumpUntil([&] { return nStage == 1 && incomingBytes() > arrDataSet.size() / 2; }, 30000));
    nStage = 2;
    PumpUntil([&] { return device.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
    EXPECT_TRUE(device.get());
    EXPECT_TRUE(PumpUntil([&] { return !m_owner.Receiving() && Entries(strIncoming).empty(); }));
    EXPECT_EQ(Entries(m_settings.strReceiveDir), std::vector<std::string>{".incoming"});
}

TEST_F(RawPeerTest, ServicesNotProvidedAreRefusedAndRequestsNobodyServesGetAFailure)
{
    constexpr const char* kStudyRootFind = "1.2.840.10008.5.1.4.1.2.2.1";
    constexpr const char* kWorklistFind = "1.2.840.10008.5.1.4.31";
    constexpr const char* kMpps = "1.2.840.10008.3.1.2.3.3";
    constexpr const char* kCommitment = "1.2.840.10008.1.20.1";
    struct Answers {
        uint8_t nAssociate = 0;
        uint8_t arrResults[6] = {};
        int nFind = -2, nMove = -2, nAction = -2, nUnknown = -2, nEcho = -2;
        bool bReleased = false;
    };
    const Answers answers = RunDevice([&] {
        Answers a;
        RcvRawPeer peer;
        if (!peer.Connect(m_nPort))
            return a;
        a.nAssociate = peer.Associate("ZUDERAZOZARIRU", {{1, kCR, {kExplicit}},
                                                         {3, kStudyRootFind, {kImplicit}},
                                                         {5, kWorklistFind, {kImplicit}},
                                                         {7, kMpps, {kImplicit}},
                                                         {9, kCommitment, {kImplicit}},
                                                         {11, kVerification, {kImplicit}}});
        for (int i = 0; i < 6; ++i)
            a.arrResults[i] = peer.Result(uint8_t(2 * i + 1));
        // Requests on accepted contexts that cannot serve them: each is answered, in turn.
        peer.SendRequest(1, 0x0020, 2, kStudyRootFind);  // C-FIND
        a.nFind = peer.ReadStatus();
        peer.SendRequest(1, 0x0021, 3, kStudyRootFind);  // C-MOVE
        a.nMove = peer.ReadStatus();
        peer.SendRequest(1, 0x0130, 4, kCR);             // N-ACTION: the station performs nothing
        a.nAction = peer.ReadStatus();
        peer.SendRequest(1, 0x0077, 5, kCR);             // no service defines it
        a.nUnknown = peer.ReadStatus();
        peer.SendEcho(11, 6, kVerification);
        a.nEcho = peer.ReadStatus();
        a.bReleased = peer.Release();
        return a;
    });
    ASSERT_EQ(answers.nAssociate, 2);
    // 3: abstract syntax not supported; 1: commitment reports are taken from configured archives only.
    const uint8_t arrExpected[6] = {0, 3, 3, 3, 1, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(answers.arrResults[i], arrExpected[i]) << "context " << 2 * i + 1;
    EXPECT_EQ(answers.nFind, 0xC000);
    EXPECT_EQ(answers.nMove, 0xC000);
    EXPECT_EQ(answers.nAction, 0x0110);
    EXPECT_EQ(answers.nUnknown, 0x0211);
    EXPECT_EQ(answers.nEcho, 0) << "the association goes on after the refusals";
    EXPECT_TRUE(answers.bReleased);
}

TEST_F(RawPeerTest, ADroppedConnectionEndsTheAssociation)
{
    const bool bAccepted = RunDevice([&] {
        RcvRawPeer peer;
        const bool bOk = peer.Connect(m_nPort) && peer.Associate("ZUDERAZOZARIRU", {{1, kCR, {kExplicit}}}) == 2;
        peer.Close(); // no release, no abort
        return bOk;
    });
    EXPECT_TRUE(bAccepted);
    EXPECT_TRUE(PumpUntil([this] { return !m_owner.Receiving(); }));
}

TEST_F(RawPeerTest, ADataSetThatCannotBeParsedIsAnsweredWithAFailureAndNothingWritten)
{
    // A tag whose length runs far past the end of what is sent.
    const std::vector<uint8_t> arrGarbage = {0x08, 0x00, 0x16, 0x00, 'U', 'I', 0xF0, 0xFF,
                                             '1', '.', '2', 0x00};
    // The bytes read as element (0008,0016), VR UI, with the little-endian length 0xFFF0, or
    // 65,520, of which only four bytes follow.
    const int nStatus = RunDevice([&] {
        RcvRawPeer peer;
        if (!peer.Connect(m_nPort) || peer.Associate("ZUDERAZOZARIRU", {{1, kCR, {kExplicit}}}) != 2)
            return -2;
        peer.SendStore(1, 1, kCR, "1.2.3.4", arrGarbage);
        const int n = peer.ReadStatus();
        peer.Release();
        return n;
    });
    // A status in the 0xCxxx range tells a C-STORE sender that the object could not be understood;
    // the device gets this answer and not a broken connection.
    EXPECT_EQ(nStatus, 0xC000);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Received("1.2.3.4"))));
}

TEST_F(RawPeerTest, HostileInstanceUIDsStoreNothing)
{
    const std::vector<std::string> arrFiles = MakeSet(1);
    const std::vector<uint8_t> arrDataSet = FileDataSetBytes(arrFiles[0]);
    const std::vector<std::string> arrBad = {"../../x", "1.2.3/4", std::string(65, '1'), ""};
    std::vector<int> arrStatus;
    RunDevice([&] {
        RcvRawPeer peer;
        if (!peer.Connect(m_nPort) || peer.Associate("ZUDERAZOZARIRU", {{1, kCR, {kExplicit}}}) != 2)
            return false;
        uint16_t nMessage = 1;
        for (const std::string& strUID : arrBad) {
            peer.SendStore(1, nMessage++, kCR, strUID, arrDataSet);
            arrStatus.push_back(peer.ReadStatus());
        }
        return peer.Release();
    });
    ASSERT_EQ(arrStatus.size(), arrBad.size());
    for (int nStatus : arrStatus)
        EXPECT_EQ(nStatus, 0xC000);
    EXPECT_TRUE(Entries(m_settings.strReceiveDir).empty());
    EXPECT_EQ(Entries(JoinPath(m_strWork, "dcm")), (std::vector<std::string>{"CR_1205"}));
}

TEST_F(RawPeerTest, AnEchoWhoseClassTheAssociationRefusedGets0122)
{
    // Leaves Explicit VR Little Endian as the accepted syntax. Verification is offered with
    // Implicit only and is refused, while the CR context is accepted and keeps the association
    // alive.
    WriteIni("[TRANSYNTAX]\nSyntax=1.2.840.10008.1.2.1\n");
    // Starts at a value that is no presentation context result, so a result never filled in cannot
    // pass for one.
    uint8_t nVerificationResult = 0xFF;
    const std::vector<RcvRawPeer::Context> arrContexts{{1, kVerification, {kImplicit}}, {3, kCR, {kExplicit}}};
    const int nStatus = RunDevice([&] {
        RcvRawPeer peer;
        if (!peer.Connect(m_nPort) || peer.Associate("ZUDERAZOZARIRU", arrContexts) != 2)
            return -2;
        nVerificationResult = peer.Result(1);
        // The echo travels on context 3, which was accepted for CR, because context 1 was refused.
        peer.SendEcho(3, 1, kVerification);
        const int n = peer.ReadStatus();
        peer.Release();
        return n;
    });
    // Result 4 means that none of the offered transfer syntaxes is supported; status 0x0122 means
    // that the SOP class is not supported.
    EXPECT_EQ(nVerificationResult, 4);
    EXPECT_EQ(nStatus, 0x0122);
    EXPECT_TRUE(m_owner.Saw("C-ECHO-REQUEST-Abstract Syntax [Verification SOP Class] Not Supported by Association"));
}

} // namespace
