// Received objects are filed on the filing thread: the event loop serves other devices meanwhile,
// a device's later requests and its release wait for its object, and an object whose filing has
// begun is kept through an abort and through the station's shutdown.
#include "rcvstation.h"

#include "receive/filingqueue.h"
#include "tests/support/rcvrawpeer.h"
#include "tests/support/wirebytes.h"

#include <QFile>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

constexpr const char* kCR = "1.2.840.10008.5.1.4.1.1.1";
constexpr const char* kVerification = "1.2.840.10008.1.1";
constexpr const char* kExplicit = "1.2.840.10008.1.2.1";
constexpr const char* kImplicit = "1.2.840.10008.1.2";

// Holds every filing on the filing thread until Open, so that a test can watch the station while
// an object is being filed. The queue is not kept alive by the gate: it goes with the endpoints.
class FilingGate {
public:
    FilingGate() : m_pState(std::make_shared<State>()), m_pQueue(FilingQueue::Shared())
    {
        m_pQueue.lock()->SetBeforeEachJob([pState = m_pState] {
            ++pState->nHeld;
            for (int i = 0; i < 3000 && !pState->bOpen; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
    }
    ~FilingGate()
    {
        Open();
        if (auto pQueue = m_pQueue.lock())
            pQueue->SetBeforeEachJob({});
    }
    void Open() { m_pState->bOpen = true; }
    // How many filings have reached the gate.
    int Held() const { return m_pState->nHeld; }

private:
    struct State {
        std::atomic<int> nHeld{0};
        std::atomic<bool> bOpen{false};
    };
    std::shared_ptr<State> m_pState;
    std::weak_ptr<FilingQueue> m_pQueue;
};

class FilingTest : public RcvListeningTest {
protected:
    void SetUp() override
    {
        RcvListeningTest::SetUp();
        const std::vector<std::string> arrFiles = MakeSet(1, "img", &m_arrUIDs);
        m_arrDataSet = FileDataSetBytes(arrFiles[0]);
        ASSERT_FALSE(m_arrDataSet.empty());
    }
    template <typename Script>
    static auto StartDevice(const Script& script)
    {
        return std::async(std::launch::async, script);
    }
    template <typename Result>
    static bool Done(std::future<Result>& device)
    {
        return device.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // A device's association for the object, and the object sent; false when it fell short.
    bool Offer(RcvRawPeer& peer) const
    {
        return peer.Connect(m_nPort) && peer.Associate("ZUDERAZOZARIRU", {{1, kCR, {kExplicit}}}) == 2 &&
               peer.SendStore(1, 1, kCR, m_arrUIDs[0], m_arrDataSet);
    }
    // The device's object as filed, and nothing left in the work folder.
    void ExpectFiled() const
    {
        EXPECT_TRUE(QFile::exists(QString::fromStdString(Received(m_arrUIDs[0]))));
        EXPECT_TRUE(Entries(JoinPath(m_settings.strReceiveDir, ".incoming")).empty());
    }
    int LineIndex(const std::string& strText) const
    {
        for (size_t i = 0; i < m_owner.m_arrLines.size(); ++i)
            if (m_owner.m_arrLines[i].strText == strText)
                return int(i);
        return -1;
    }

    std::vector<std::string> m_arrUIDs;
    std::vector<uint8_t> m_arrDataSet;
};

TEST_F(FilingTest, AnotherDeviceIsAnsweredWhileAnObjectIsFiled)
{
    FilingGate gate;
    auto storing = StartDevice([&] {
        RcvRawPeer peer;
        if (!Offer(peer))
            return -2;
        const int nStatus = peer.ReadStatus(30000);
        peer.Release();
        return nStatus;
    });
    ASSERT_TRUE(PumpUntil([&] { return gate.Held() == 1; }, 30000));

    auto echoing = StartDevice([&] {
        RcvRawPeer peer;
        if (!peer.Connect(m_nPort) || peer.Associate("ZUDERAZOZARIRU", {{1, kVerification, {kImplicit}}}) != 2)
            return -2;
        peer.SendEcho(1, 1, kVerification);
        const int nStatus = peer.ReadStatus();
        peer.Release();
        return nStatus;
    });
    ASSERT_TRUE(PumpUntil([&] { return Done(echoing); }, 30000));
    EXPECT_EQ(echoing.get(), 0);
    EXPECT_FALSE(Done(storing)) << "the object is still being filed: its device has no answer yet";

    gate.Open();
    ASSERT_TRUE(PumpUntil([&] { return Done(storing); }, 30000));
    EXPECT_EQ(storing.get(), 0);
    ExpectFiled();
}

TEST_F(FilingTest, LaterRequestsAndTheReleaseWaitForTheObjectBeingFiled)
{
    FilingGate gate;
    std::atomic<bool> bAllSent{false};
    const std::vector<RcvRawPeer::Context> arrContexts{{1, kCR, {kExplicit}}, {3, kVerification, {kImplicit}}};
    auto device = StartDevice([&] {
        std::array<int, 3> arrAnswers{-2, -2, -2};
        RcvRawPeer peer;
        if (!peer.Connect(m_nPort) || peer.Associate("ZUDERAZOZARIRU", arrContexts) != 2)
            return arrAnswers;
        // Everything at once, without waiting for an answer. An echo of an unknown class is
        // answered 0x0122, which tells its answer from the store's.
        peer.SendStore(1, 1, kCR, m_arrUIDs[0], m_arrDataSet);
        peer.SendEcho(3, 2, "1.2.3.4");
        peer.SendReleaseRequest();
        bAllSent = true;
        arrAnswers[0] = peer.ReadStatus(30000);
        arrAnswers[1] = peer.ReadStatus();
        arrAnswers[2] = peer.ReadReleaseResponse() ? 1 : 0;
        return arrAnswers;
    });
    ASSERT_TRUE(PumpUntil([&] { return gate.Held() == 1 && bAllSent; }, 30000));
    PumpUntil([] { return false; }, 200); // the echo and the release reach the station
    EXPECT_TRUE(m_owner.m_arrComplete.empty());
    EXPECT_EQ(LineIndex("Receive C-ECHO Request"), -1);

    gate.Open();
    ASSERT_TRUE(PumpUntil([&] { return Done(device); }, 30000));
    EXPECT_EQ(device.get(), (std::array<int, 3>{0, 0x0122, 1}));
    ExpectFiled();
    // Announced once the object is in the folder: the set counts it.
    ASSERT_TRUE(PumpUntil([&] { return !m_owner.m_arrComplete.empty(); }));
    EXPECT_EQ(m_owner.m_arrComplete, (std::vector<int>{1}));
}

TEST_F(FilingTest, AnAbortWhileTheObjectIsFiledKeepsTheObject)
{
    FilingGate gate;
    auto device = StartDevice([&] {
        RcvRawPeer peer;
        const bool bSent = Offer(peer) && peer.SendAbort();
        peer.Close();
        return bSent;
    });
    ASSERT_TRUE(PumpUntil([&] { return gate.Held() == 1 && Done(device); }, 30000));
    EXPECT_TRUE(device.get());
    PumpUntil([] { return false; }, 200); // the abort and the close reach the station

    gate.Open();
    ASSERT_TRUE(PumpUntil([this] { return !m_owner.Receiving(); }, 30000));
    ExpectFiled();
    // Told in the order it happened: the object was filed, then the device's abort was read.
    const std::string strFiled = "[Received...] " + m_arrUIDs[0] + ".dcm";
    ASSERT_NE(LineIndex(strFiled), -1);
    ASSERT_NE(LineIndex("Receive Associate Abort"), -1);
    EXPECT_LT(LineIndex(strFiled), LineIndex("Receive Associate Abort"));
    EXPECT_TRUE(m_owner.m_arrComplete.empty());
}

TEST_F(FilingTest, ShuttingDownWaitsForTheObjectBeingFiled)
{
    FilingGate gate;
    auto device = StartDevice([&] {
        RcvRawPeer peer;
        return Offer(peer) ? peer.ReadStatus(30000) : -2;
    });
    ASSERT_TRUE(PumpUntil([&] { return gate.Held() == 1; }, 30000));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        gate.Open();
    });
    m_arrServers.clear(); // the endpoints, their peers, and the filing thread go
    ExpectFiled();
    opener.join();
    // The station went before it could answer.
    EXPECT_EQ(device.get(), -1);
}

} // namespace
