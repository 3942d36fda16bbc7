// LDicomNet as the station uses it: raw PDUs before processing, handlers that close or delete
// their own object, notifications on the creating thread, the requestor's checks of an accept,
// fragmentation to the peer's maximum, files sent with their pixels as read, and calls made in
// the wrong state.

#include "tests/support/testimage.h"
#include "tests/support/netnode.h"
#include "tests/support/netpeer.h"
#include "tests/support/netport.h"
#include "tests/support/rawpdu.h"

#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomstorefile.h"
#include "toolkit/ul/dimse.h"
#include "toolkit/ul/pdu.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>

namespace {

const char* const kVerification = "1.2.840.10008.1.1";
const char* const kCR = "1.2.840.10008.5.1.4.1.1.1";
const char* const kImplicit = "1.2.840.10008.1.2";
const char* const kExplicit = "1.2.840.10008.1.2.1";

// Copies the bytes, so the result stays valid when the vector was a temporary, as it is in most
// calls here.
QByteArray Bytes(const std::vector<uint8_t>& v) { return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size())); }

// Proposes two contexts: 1 for verification, in implicit only, and 3 for CR images in the syntax
// given. Scripted::AcceptBytes answers the same two IDs, so the two functions have to be changed
// together. Context IDs are odd in DICOM.
LDicomAssociate Request(const char* pszImageTransfer = kExplicit)
{
    LDicomAssociate rq(true);
    rq.SetCalled("PLAVEX");
    rq.SetCalling("DEVICE");
    rq.SetMaxLength(16384);
    rq.AddPresentation(1, 0, kVerification);
    rq.AddTransfer(1, kImplicit);
    rq.AddPresentation(3, 0, kCR);
    rq.AddTransfer(3, pszImageTransfer);
    return rq;
}

// One whole C-ECHO request on context 1. The control byte 0x03 has bit 0 set for a command and bit
// 1 for the last fragment.
QByteArray Echo()
{
    ul::Command c;
    c.nCommandField = ul::C_ECHO_RQ;
    c.nMessageID = 1;
    c.strClassUID = kVerification;
    return rawpdu::PData(1, 0x03, Bytes(ul::EncodeCommand(c)));
}

// The length is passed because the bytes contain zeros; without it the array would end at the
// first one. Type 5 is followed by a length of 4, so the PDU has 6 + 4 = 10 bytes.
const QByteArray kRelease("\x05\x00\x00\x00\x00\x04\x00\x00\x00\x00", 10);

class NetApi : public ::testing::Test {
protected:
    // Fills m_nPort for the peers. If Listen fails, the ASSERT keeps the test body from running.
    void SetUp() override
    {
        m_nPort = FreePort();
        ASSERT_EQ(m_listener.Listen("127.0.0.1", uint32_t(m_nPort), 5), 0);
    }
    // The peer that associated, echoed and released closes: the listener saw each PDU once, in order.
    void ClosedAfterEchoAndRelease(NetFakePeer& peer)
    {
        // Call this only with m_bLogReceive set before the peer connected, as the expected list
        // contains the "pdu" lines. The listener and the peers it accepted write to one log, which
        // is why "accept" and "associate-rq" stand in the same list.
        peer.Close();
        NetNode::Log& log = m_listener.GetLog();
        ASSERT_TRUE(NetWaitUntil([&] { return log.nClosed == 1; }, 5000)) << log.Joined();
        const std::vector<std::string> expected = {"accept 0", "pdu 1", "associate-rq", "pdu 4", "echo-rq",
                                                   "pdu 5", "release-rq", "close 0"};
        EXPECT_EQ(log.events, expected) << log.Joined();
    }
    NetNode m_listener;
    int m_nPort = 0;
};

TEST_F(NetApi, EveryPduReachesOnReceiveWholeBeforeItIsProcessed)
{
    // Set before the connection is made, so that the association request itself is logged as "pdu
    // 1".
    m_listener.m_bLogReceive = true;
    NetFakePeer peer;
    ASSERT_TRUE(peer.Connect(m_nPort));
    const QByteArray rq = Bytes(ul::EncodeAssociate(Request()));
    peer.Send(rq);
    // The accept has to be in before any data goes out; P-DATA is allowed only on an established
    // association.
    ASSERT_FALSE(peer.ReadPdu().isEmpty());
    // Two PDUs in one write: the engine cuts them apart.
    peer.Send(Echo() + kRelease);
    EXPECT_EQ(uint8_t(peer.ReadPdu()[0]), PDU_DATA);
    EXPECT_EQ(uint8_t(peer.ReadPdu()[0]), PDU_RELEASE_RESPONSE);
    ClosedAfterEchoAndRelease(peer);
}

// The same PDUs in pieces that arrive one by one, cut inside a PDU header, inside a PDV header
// and inside the command: each is still processed once, whole, in order.
TEST_F(NetApi, PdusCutIntoPiecesAreProcessedWhole)
{
    m_listener.m_bLogReceive = true;
    NetFakePeer peer;
    ASSERT_TRUE(peer.Connect(m_nPort));
    const QByteArray stream = Bytes(ul::EncodeAssociate(Request())) + Echo() + kRelease;
    const qsizetype nAssociate = qsizetype(ul::EncodeAssociate(Request()).size());
    // Offsets into the whole stream, which must ascend because each piece runs from the previous
    // cut to this one. A PDU header has 6 bytes and a PDV header 6 more: 1 and 3 cut inside the
    // first header and 6 right after it, + 1 inside the echo's header, + 9 inside its PDV header
    // and + 20 eight bytes into the command.
    const qsizetype cuts[] = {1, 3, 6, nAssociate, nAssociate + 1, nAssociate + 9, nAssociate + 20, stream.size() - 2};
    qsizetype nSent = 0;
    for (const qsizetype nCut : cuts) {
        peer.Send(stream.mid(nSent, nCut - nSent));
        nSent = nCut;
        // The condition is never true, so this just runs the event loop for 20 ms. Without the gap
        // several pieces could arrive as one.
        NetWaitUntil([] { return false; }, 20); // the station reads what has come so far
    }
    peer.Send(stream.mid(nSent));
    for (const uint8_t nType : {PDU_ASSOCIATE_ACCEPT, PDU_DATA, PDU_RELEASE_RESPONSE}) {
        const QByteArray pdu = peer.ReadPdu();
        ASSERT_FALSE(pdu.isEmpty()) << m_listener.GetLog().Joined();
        EXPECT_EQ(uint8_t(pdu[0]), nType);
    }
    ClosedAfterEchoAndRelease(peer);
}

TEST_F(NetApi, HandlersMayCloseOrDeleteTheirOwnObject)
{
    for (bool bDelete : {false, true}) {
        // The handler is set on the listener but runs for the accepted peer, which is the pNode it
        // may delete. bDelete is copied, since the closure stays in the listener after this round.
        m_listener.m_onAssociateRequest = [bDelete](NetNode* pNode, LDicomAssociate*) {
            if (bDelete)
                delete pNode;
            else
                pNode->Close();
        };
        // Both rounds share the listener's log, so closes are counted from here and not from zero.
        const int nClosedBefore = m_listener.GetLog().nClosed;
        NetFakePeer peer;
        ASSERT_TRUE(peer.Connect(m_nPort));
        peer.Send(Bytes(ul::EncodeAssociate(Request())));
        EXPECT_TRUE(peer.WaitClosed(5000));
        NetNode::Log& log = m_listener.GetLog();
        // Waits for the accepted object to be gone, whether its handler deleted it or the listener
        // did after the close.
        ASSERT_TRUE(NetWaitUntil([&] { return log.nLivePeers == 0; }, 5000)) << log.Joined();
        // A peer closed by its own handler is still reported to (and deleted by) the listener.
        if (!bDelete) {
            EXPECT_EQ(log.nClosed, nClosedBefore + 1);
        }
    }
}

// Pauses its reading after the first P-DATA PDU and has a timer fire inside the pause.
class PausingNode : public NetNode {
public:
    // In milliseconds.
    static constexpr int kPause = 300;
    using NetNode::NetNode;
    // Called with each raw PDU before it is processed. The first P-DATA starts the pause;
    // whichever PDU comes next, of any type, finds m_bPaused set and logs whether the full time
    // has passed.
    void OnReceive(int nError, uint8_t nType, const uint8_t* p, uint32_t nBytes) override
    {
        NetNode::OnReceive(nError, nType, p, nBytes);
        if (m_bPaused) {
            // One millisecond of slack, because the event loop's timer and the elapsed timer may
            // round differently.
            Add("after " + std::string(m_held.elapsed() >= kPause - 1 ? "the pause" : "too soon"));
            m_bPaused = false;
        } else if (nType == PDU_DATA && !m_bDone) {
            m_bDone = m_bPaused = true;
            m_held.start();
            // Holds back only later PDUs: the one being received is still processed, so "echo-rq"
            // is logged ahead of "tick".
            PauseReading(kPause);
            // Fires after 75 ms, well within the 300. It holds the log and not the node, so it
            // does not depend on the node still being there.
            QTimer::singleShot(kPause / 4, [log = SharedLog()] { log->events.push_back("tick"); });
        }
    }

private:
    bool m_bDone = false;
    bool m_bPaused = false;
    QElapsedTimer m_held;
};

// Stops its reading twice after the first P-DATA PDU, with a short timed pause on top, and lifts
// the stops one by one from timers: only the last lift lets the later PDUs in.
class StoppingNode : public NetNode {
public:
    using NetNode::NetNode;
    // Acts once, on the first P-DATA; later PDUs are only logged by the base class.
    void OnReceive(int nError, uint8_t nType, const uint8_t* p, uint32_t nBytes) override
    {
        NetNode::OnReceive(nError, nType, p, nBytes);
        if (nType != PDU_DATA || m_bDone)
            return;
        m_bDone = true;
        // Stops are counted: two of them need two calls of ResumeReading.
        StopReading();
        StopReading();
        // This pause runs out at 50 ms, before the first lift at 150, and its end must not lift
        // the stops.
        PauseReading(50);
        // Both timers call the node itself, so it has to live for 300 ms. It does so because the
        // PDUs and the close that would end it are held until the second lift.
        QTimer::singleShot(150, [this, log = SharedLog()] {
            log->events.push_back("one lifted");
            ResumeReading();
        });
        // Logs first and resumes second, so PDUs let in by the call itself would still be listed
        // after "both lifted".
        QTimer::singleShot(300, [this, log = SharedLog()] {
            log->events.push_back("both lifted");
            ResumeReading();
        });
    }

private:
    bool m_bDone = false;
};

// A close straight after the last PDU must not overtake what a pause or a stop still holds.
struct HeldReadingCase {
    const char* name;
    std::function<NetNode*(std::shared_ptr<NetNode::Log>)> makePeer;
    // Goes out in the same write as the first echo, right behind it.
    QByteArray tail;
    // True makes the peer hang up without reading replies; false makes it read both echo replies
    // and the release reply first.
    bool bCloseAtOnce;
    // The events after the association, in order; the log is cleared before the PDUs are sent.
    std::vector<std::string> expected;
};

TEST_F(NetApi, HeldReadingKeepsLaterPdusWaitingWhileTheLoopGoesOn)
{
    // Source and reason are the last two bytes, both 0, which the log shows as "abort 0 0".
    const QByteArray kAbort("\x07\x00\x00\x00\x00\x04\x00\x00\x00\x00", 10);
    const auto pausing = [](std::shared_ptr<NetNode::Log> pLog) { return new PausingNode(pLog); };
    const auto stopping = [](std::shared_ptr<NetNode::Log> pLog) { return new StoppingNode(pLog); };
    const HeldReadingCase cases[] = {
        {"pause", pausing, Echo() + kRelease, false,
         {"pdu 4", "echo-rq", "tick", "pdu 4", "after the pause", "echo-rq", "pdu 5", "release-rq", "close 0"}},
        {"pause, then close", pausing, kAbort, true,
         {"pdu 4", "echo-rq", "tick", "pdu 7", "after the pause", "abort 0 0", "close 34"}},
        {"stops", stopping, Echo() + kRelease, false,
         {"pdu 4", "echo-rq", "one lifted", "both lifted", "pdu 4", "echo-rq", "pdu 5", "release-rq", "close 0"}},
        {"stops, then close", stopping, kAbort, true,
         {"pdu 4", "echo-rq", "one lifted", "both lifted", "pdu 7", "abort 0 0", "close 34"}},
    };
    for (const HeldReadingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own listener, so nClosed counts from zero and the peer class of one
        // case cannot leak into the next.
        NetNode listener;
        const int nPort = FreePort();
        ASSERT_EQ(listener.Listen("127.0.0.1", uint32_t(nPort), 5), 0);
        listener.m_bLogReceive = true;
        // Has to be set before the peer connects, as the object is made when the connection is
        // accepted.
        listener.m_makePeer = c.makePeer;
        NetFakePeer peer;
        ASSERT_TRUE(peer.Connect(nPort));
        peer.Send(Bytes(ul::EncodeAssociate(Request())));
        ASSERT_FALSE(peer.ReadPdu().isEmpty());
        NetNode::Log& log = listener.GetLog();
        // Drops the lines of the association, which the expected lists leave out.
        log.events.clear();
        // One write: without the pause or stop the engine would take every PDU in one go.
        peer.Send(Echo() + c.tail);
        if (c.bCloseAtOnce) {
            // Qt sends what is still buffered before it closes, so the echo and the abort reach
            // the station ahead of the hang-up.
            peer.Socket().disconnectFromHost();
        } else {
            for (uint8_t nType : {PDU_DATA, PDU_DATA, PDU_RELEASE_RESPONSE}) {
                const QByteArray pdu = peer.ReadPdu();
                ASSERT_FALSE(pdu.isEmpty()) << log.Joined();
                EXPECT_EQ(uint8_t(pdu[0]), nType);
            }
            peer.Close();
        }
        ASSERT_TRUE(NetWaitUntil([&] { return log.nClosed == 1; }, 5000)) << log.Joined();
        const std::vector<std::string>& events = log.events;
        EXPECT_EQ(events, c.expected) << log.Joined();
    }
}

// The requestor lives on a thread of its own, like the station's send thread.
class Worker : public QObject {
public:
    // Atomic because the worker's thread writes them while the test thread polls. The events
    // vector is plain: it is filled before bDone is set and read after the thread has been told to
    // stop and waited for.
    std::atomic<bool> bDone{false};
    std::atomic<int> nWrongThread{0};
    std::vector<std::string> events;

    // Must run on the worker's thread: the node is created here, and the creating thread is the
    // one its notifications have to arrive on. The handlers then drive the exchange step by step:
    // connect, associate, echo, release.
    void Run(int nPort)
    {
        auto* pNode = new NetNode();
        QThread* pOwn = QThread::currentThread();
        auto check = [this, pOwn] {
            if (QThread::currentThread() != pOwn)
                ++nWrongThread;
        };
        pNode->m_onConnect = [check](NetNode* p, int nError) {
            check();
            LDicomAssociate rq = Request();
            if (nError == 0)
                p->SendAssociateRequest(&rq);
        };
        pNode->m_onAssociateAccept = [check](NetNode* p) {
            check();
            p->SendCEchoRequest(1, 1, kVerification);
        };
        pNode->m_onEchoResponse = [check](NetNode* p, uint16_t) {
            check();
            p->SendReleaseRequest();
        };
        pNode->m_onReleaseResponse = [this, check](NetNode* p) {
            check();
            Worker* pWorker = this; // the closure goes with the node
            // The log goes with the node, so its events are copied out before the delete.
            pWorker->events = p->GetLog().events;
            delete p; // from its own handler, on its own thread
            // Set last, since the test thread may go on as soon as it sees it.
            pWorker->bDone = true;
        };
        // When the call itself fails, no handler is left to finish the run, so the node is deleted
        // and the end reported here.
        if (pNode->Connect("", 0, "127.0.0.1", uint32_t(nPort)) != 0) {
            delete pNode;
            bDone = true;
        }
    }
};

TEST_F(NetApi, NotificationsArriveOnTheCreatingThread)
{
    QThread thread;
    Worker worker;
    // Gives the worker to the new thread, so that the call below is queued to that thread's event
    // loop and does not run here.
    worker.moveToThread(&thread);
    thread.start();
    const int nPort = m_nPort;
    QMetaObject::invokeMethod(&worker, [&worker, nPort] { worker.Run(nPort); });
    // Waiting also runs this thread's event loop, which the listener needs to answer the worker's
    // node.
    EXPECT_TRUE(NetWaitUntil([&] { return worker.bDone.load(); }, 10000));
    thread.quit();
    thread.wait(5000);
    EXPECT_EQ(worker.nWrongThread.load(), 0);
    EXPECT_EQ(worker.events, (std::vector<std::string>{"connect 0", "associate-ac", "echo-rsp 0", "release-rp"}));
    EXPECT_TRUE(NetWaitUntil([&] { return m_listener.GetLog().nLivePeers == 0; }, 5000));
}

// Connect returning 0 means only that the attempt has begun; the refusal arrives later through the
// connect notification.
TEST(NetApiRequestor, ConnectionRefusedIsTheConnectsOutcome)
{
    NetNode node;
    // Nothing listens on this port, so the connection is refused.
    const int nPort = FreePort();
    ASSERT_EQ(node.Connect("", 0, "127.0.0.1", uint32_t(nPort)), 0);
    ASSERT_TRUE(NetWaitUntil([&] { return !node.GetLog().events.empty(); }, 5000));
    // Gives a second, unwanted notification another 100 ms to show up before the list is compared.
    NetWaitUntil([] { return false; }, 100);
    EXPECT_EQ(node.GetLog().events, (std::vector<std::string>{"connect 35"}));
    EXPECT_FALSE(node.IsConnected());
}

// A requestor against a scripted acceptor.
struct Scripted {
    NetFakePeer acceptor;
    NetNode node;

    // Returns once the accept has been sent, not once the node has taken it in. Callers still have
    // to wait for IsAssociated, or for the abort when the accept is meant to fail. The accept must
    // name the same transfer syntax as pszImageTransfer to be taken.
    bool Associate(const QByteArray& accept, const char* pszImageTransfer = kExplicit)
    {
        const int nPort = acceptor.Listen();
        node.m_onConnect = [pszImageTransfer](NetNode* p, int) {
            LDicomAssociate rq = Request(pszImageTransfer);
            p->SendAssociateRequest(&rq);
        };
        // The order matters: the port must be listening before the node connects, and the
        // connection is taken up only after that.
        if (nPort == 0 || node.Connect("", 0, "127.0.0.1", uint32_t(nPort)) != 0 || !acceptor.AcceptOne())
            return false;
        const QByteArray rq = acceptor.ReadPdu();
        if (rq.isEmpty() || uint8_t(rq[0]) != PDU_ASSOCIATE_REQUEST)
            return false;
        acceptor.Send(accept);
        return true;
    }

    // Accepts both contexts of Request. pszTransfer is the syntax for the image context and may be
    // one that was never proposed; an nMax of 0 states no limit.
    static QByteArray AcceptBytes(const char* pszTransfer, uint32_t nMax)
    {
        LDicomAssociate ac(false);
        ac.AddPresentation(1, 0, kVerification);
        ac.AddTransfer(1, kImplicit);
        ac.AddPresentation(3, 0, kCR);
        ac.AddTransfer(3, pszTransfer);
        ac.SetMaxLength(nMax);
        return Bytes(ul::EncodeAssociate(ac));
    }
};

TEST(NetApiScripted, AcceptOfAnUnproposedTransferSyntaxAborts)
{
    Scripted s;
    // Context 3 was proposed with explicit little endian only, so this syntax was not on offer.
    ASSERT_TRUE(s.Associate(Scripted::AcceptBytes("1.2.840.10008.1.2.4.50", 16384)));
    const QByteArray abort = s.acceptor.ReadPdu();
    // A 6-byte header plus 4 bytes, of which the last is the reason.
    ASSERT_EQ(abort.size(), 10);
    EXPECT_EQ(uint8_t(abort[0]), PDU_ABORT);
    EXPECT_EQ(uint8_t(abort[9]), ul::kAbortReasonInvalidParameter);
    ASSERT_TRUE(NetWaitUntil([&] { return s.node.GetLog().Has("abort 2 6"); }, 5000)) << s.node.GetLog().Joined();
    // The requestor's own code must not be told of an accept that breaks the proposal.
    EXPECT_FALSE(s.node.GetLog().Has("associate-ac"));
    EXPECT_FALSE(s.node.IsAssociated());
}

TEST(NetApiScripted, DataIsCutToThePeersMaximum)
{
    QTemporaryDir dir;
    TestImage f;
    f.nRows = 200;
    f.nColumns = 100; // 40,000 bytes of pixels
    const std::string strPath = dir.path().toStdString() + "/a.dcm";
    ASSERT_FALSE(WriteTestImage(strPath, f).empty());
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(strPath), 0);

    // Once with a limit that cuts the pixels into many fragments, and once with 0, where the peer
    // sets none.
    for (uint32_t nMax : {4096u, 0u}) {
        Scripted s;
        ASSERT_TRUE(s.Associate(Scripted::AcceptBytes(kExplicit, nMax)));
        ASSERT_TRUE(NetWaitUntil([&] { return s.node.IsAssociated(); }, 5000)) << s.node.GetLog().Joined();
        EXPECT_EQ(s.node.GetAssociate()->GetResult(3), 0);
        ASSERT_EQ(s.node.SendCStoreRequest(3, 1, kCR, "1.2.3.4", 0, "", 0, &ds), 0);
        size_t nData = 0, nLargest = 0;
        bool bLast = false;
        while (!bLast) {
            const QByteArray pdu = s.acceptor.ReadPdu();
            ASSERT_FALSE(pdu.isEmpty());
            ASSERT_EQ(uint8_t(pdu[0]), PDU_DATA);
            // The PDU length stands at offset 2, big endian, and leaves out the 6 bytes of the
            // header. The peer's maximum applies to this number, not to the size of the whole PDU.
            nLargest = std::max<size_t>(nLargest, ul::GetBE32(reinterpret_cast<const uint8_t*>(pdu.constData()) + 2));
            // The control byte follows the 6-byte PDU header, the 4-byte PDV length and the
            // context ID. Bit 0 marks a command, bit 1 the last fragment.
            const uint8_t nHeader = uint8_t(pdu[11]);
            // Counts data set bytes only, less 12 bytes of headers per PDU. This relies on one PDV
            // in each PDU.
            if ((nHeader & 1) == 0)
                nData += size_t(pdu.size()) - 12;
            // The command's last fragment carries 0x03, so only the end of the data set stops the
            // loop.
            bLast = nHeader == 0x02;
        }
        // More than the 40,000 pixel bytes, as the other elements travel too.
        EXPECT_GT(nData, 40000u);
        EXPECT_LE(nLargest, nMax == 0 ? ul::kUnlimitedFragment : nMax) << nMax;
        if (nMax == 4096) {
            // A full fragment of 4096 is made of the 4-byte PDV length, the context ID, the
            // control byte and 4090 bytes of data.
            EXPECT_EQ(nLargest, 4096u) << "fragments fill what the peer accepts";
        } else {
            EXPECT_GT(nLargest, 16384u) << "no limit still means bounded, not tiny";
        }
    }
}

// The data set of one C-STORE as the acceptor receives it, fragments joined.
QByteArray ReceiveDataSet(NetFakePeer& acceptor)
{
    QByteArray data;
    for (int i = 0; i < 100000; ++i) {
        const QByteArray pdu = acceptor.ReadPdu();
        // An empty PDU, meaning nothing arrived, ends here too, and the size check keeps the read
        // of byte 11 in range.
        if (pdu.size() < 12 || uint8_t(pdu[0]) != PDU_DATA)
            return QByteArray("no whole data set");
        const uint8_t nHeader = uint8_t(pdu[11]);
        if ((nHeader & 1) == 0)
            data += pdu.mid(12);
        if (nHeader == 0x02)
            return data;
    }
    return QByteArray("no last fragment");
}

// A fixture image with what decides whether its pixels can go as the file holds them.
struct StoreFileCase {
    const char* name;
    const char* fileTransfer;
    const char* contextTransfer;
    bool iconSequence;  // a Pixel Data inside an item before the image's own
    bool afterPixels;   // an element after the pixel data
    // Has an effect only together with iconSequence or afterPixels, since the file is not edited
    // otherwise.
    bool iconOnly;      // the icon's Pixel Data, in an item of defined length, ends the file
    // What KeepsPixelBytes must report after loading. The bytes sent must be the same either way.
    bool keptAsBytes;
};

TEST(NetApiScripted, AStoreFileSendsTheDataSetTheLoadedFileWould)
{
    const StoreFileCase cases[] = {
        {"explicit file, implicit context", kExplicit, kImplicit, false, false, false, true},
        {"explicit file, explicit context", kExplicit, kExplicit, false, false, false, true},
        {"implicit file, explicit context", kImplicit, kExplicit, false, false, false, true},
        {"icon image before the pixels", kExplicit, kImplicit, true, false, false, true},
        {"only an icon image's pixels", kExplicit, kImplicit, true, false, true, false},
        {"padding after the pixels", kExplicit, kImplicit, false, true, false, false},
        {"big endian file", "1.2.840.10008.1.2.2", kImplicit, false, false, false, false},
    };
    for (const StoreFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        TestImage f;
        f.nRows = 200;
        f.nColumns = 101; // 40,400 bytes of pixels: many fragments, none a multiple of the piece
        f.strTransferSyntax = c.fileTransfer;
        const std::string strPath = dir.path().toStdString() + "/a.dcm";
        ASSERT_FALSE(WriteTestImage(strPath, f).empty());
        if (c.iconSequence || c.afterPixels) {
            DcmFileFormat file;
            ASSERT_TRUE(file.loadFile(strPath.c_str()).good());
            DcmDataset* ds = file.getDataset();
            if (c.iconSequence) {
                DcmItem* icon = nullptr;
                ASSERT_TRUE(ds->findOrCreateSequenceItem(DCM_IconImageSequence, icon).good());
                const Uint8 pixels[4] = {1, 2, 3, 4};
                icon->putAndInsertUint16(DCM_Rows, 2);
                icon->putAndInsertUint16(DCM_Columns, 2);
                icon->putAndInsertUint8Array(DCM_PixelData, pixels, 4);
            }
            if (c.afterPixels)
                ds->putAndInsertUint8Array(DCM_DataSetTrailingPadding, reinterpret_cast<const Uint8*>("\0\0"), 2);
            if (c.iconOnly)
                delete ds->remove(DCM_PixelData);
            ASSERT_TRUE(file.saveFile(strPath.c_str(), DcmXfer(c.fileTransfer).getXfer(), EET_ExplicitLength).good());
        }
        LDicomDS whole;
        ASSERT_EQ(whole.LoadDS(strPath), 0);
        std::vector<uint8_t> expected;
        ASSERT_EQ(whole.WriteDataSet(expected, c.contextTransfer), 0);

        DicomStoreFile file;
        ASSERT_EQ(file.Load(strPath), 0);
        EXPECT_EQ(file.KeepsPixelBytes(), c.keptAsBytes);
        Scripted s;
        ASSERT_TRUE(s.Associate(Scripted::AcceptBytes(c.contextTransfer, 4096), c.contextTransfer));
        ASSERT_TRUE(NetWaitUntil([&] { return s.node.IsAssociated(); }, 5000)) << s.node.GetLog().Joined();
        ASSERT_EQ(s.node.SendCStoreRequest(3, 1, kCR, "1.2.3.4", 0, "", 0, &file), 0);
        const QByteArray command = s.acceptor.ReadPdu();
        ASSERT_FALSE(command.isEmpty());
        EXPECT_EQ(uint8_t(command[11]), 0x03);
        EXPECT_TRUE(ReceiveDataSet(s.acceptor) == Bytes(expected)) << "byte for byte what the data set encodes to";
    }
}

// A PDU is on the wire when the call that sends it returns: the peer's socket has it before this
// side's event loop turns again. That it was sent is told only after the call, from the loop, so
// that no handler runs inside the caller's primitive.
TEST(NetApiScripted, APduLeavesBeforeTheCallThatSendsItReturns)
{
    Scripted s;
    s.node.m_bLogSend = true;
    ASSERT_TRUE(s.Associate(Scripted::AcceptBytes(kExplicit, 16384)));
    ASSERT_TRUE(NetWaitUntil([&] { return s.node.IsAssociated(); }, 5000));
    // The release has to come last, because no more data may be requested after it.
    const struct {
        const char* pszWhat;
        std::function<int()> send;
        uint8_t nType;
    } cases[] = {
        {"C-ECHO-RQ", [&] { return s.node.SendCEchoRequest(1, 1, kVerification); }, PDU_DATA},
        {"A-RELEASE-RQ", [&] { return s.node.SendReleaseRequest(); }, PDU_RELEASE_REQUEST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string sent = "send " + std::to_string(c.nType);
        // The log runs on through both cases, so each compares with the count before its own call.
        const int nBefore = s.node.GetLog().Count(sent);
        ASSERT_EQ(c.send(), 0);
        // The event loop has not turned since the call, so the count must still be the old one.
        EXPECT_EQ(s.node.GetLog().Count(sent), nBefore) << "told of inside the call";
        // Waits on the peer's socket alone: no event of this side is processed meanwhile.
        ASSERT_TRUE(s.acceptor.Socket().waitForReadyRead(5000));
        const QByteArray pdu = s.acceptor.ReadPdu();
        ASSERT_FALSE(pdu.isEmpty());
        EXPECT_EQ(uint8_t(pdu[0]), c.nType);
        EXPECT_TRUE(NetWaitUntil([&] { return s.node.GetLog().Count(sent) == nBefore + 1; }, 5000));
    }
}

TEST(NetApiScripted, AbortGoesBeforeDataNotYetSent)
{
    QTemporaryDir dir;
    TestImage f;
    f.nRows = 2000;
    f.nColumns = 2000; // 8 MB: more than the socket is given at once
    const std::string strPath = dir.path().toStdString() + "/big.dcm";
    ASSERT_FALSE(WriteTestImage(strPath, f).empty());
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(strPath), 0);

    Scripted s;
    ASSERT_TRUE(s.Associate(Scripted::AcceptBytes(kExplicit, 16384)));
    ASSERT_TRUE(NetWaitUntil([&] { return s.node.IsAssociated(); }, 5000));
    ASSERT_EQ(s.node.SendCStoreRequest(3, 1, kCR, "1.2.3.4", 0, "", 0, &ds), 0);
    // Follows the store with no turn of the event loop between, so most of the data set is still
    // waiting in the node.
    ASSERT_EQ(s.node.SendAbort(0, 0), 0);
    size_t nData = 0;
    QByteArray pdu;
    for (int i = 0; i < 100000; ++i) {
        pdu = s.acceptor.ReadPdu();
        ASSERT_FALSE(pdu.isEmpty()) << "every PDU arrives whole, ending with the abort";
        // The first PDU of another type ends the loop; the check below wants it to be the abort.
        if (uint8_t(pdu[0]) != PDU_DATA)
            break;
        nData += size_t(pdu.size());
    }
    EXPECT_EQ(uint8_t(pdu[0]), PDU_ABORT);
    // The limit is 4,194,304 bytes, about half of the 8,000,000 pixel bytes. An abort queued
    // behind the data would arrive only after all of them.
    EXPECT_LT(nData, size_t(4) << 20) << "the abort did not wait behind the whole data set";
}

TEST(NetApiState, CallsInTheWrongStateFailWithoutEffect)
{
    NetNode node;
    LDicomAssociate rq = Request();
    EXPECT_EQ(node.SendAssociateRequest(&rq), NET_ERROR_NOT_CONNECTED);
    EXPECT_EQ(node.SendReleaseRequest(), NET_ERROR_NOT_CONNECTED);
    EXPECT_EQ(node.SendCEchoRequest(1, 1, kVerification), NET_ERROR_NOT_CONNECTED);
    EXPECT_EQ(node.SendAbort(0, 0), NET_ERROR_NOT_CONNECTED);
    // The null argument is reported first, ahead of the fact that no connection is pending.
    EXPECT_EQ(node.Accept(nullptr), NET_ERROR_PARAMETER);
    NetNode other;
    EXPECT_EQ(node.Accept(&other), NET_ERROR_INVALID_CONNECTION) << "nothing pending";
    EXPECT_EQ(node.GetAssociate(), nullptr);
    EXPECT_FALSE(node.IsAssociated());
    // Failure is told by the return value alone; no handler may have run.
    EXPECT_TRUE(node.GetLog().events.empty());
}

TEST(NetApiTexts, ResultCodesSayWhatTheyMean)
{
    EXPECT_EQ(LDicomNet::GetNetErrorText(0), "Success");
    EXPECT_EQ(LDicomNet::GetNetErrorText(NET_ERROR_CONNECTION_RESET), "Connection reset by the remote side");
    EXPECT_EQ(LDicomNet::GetNetErrorText(NET_ERROR_TIME_OUT), "Time out");
    EXPECT_EQ(LDicomNet::GetNetErrorText(NET_ERROR_CONNECTION_REJECTED), "Connection rejected");
    EXPECT_EQ(LDicomNet::GetNetErrorText(902), "Rejected unknown server title");
    // A code without a text comes back as its decimal number: 0x0122 is 256 + 34 = 290.
    EXPECT_EQ(LDicomNet::GetNetErrorText(0x0122), "290");
}

TEST(NetApiTexts, AssociateRejectLines)
{
    struct Case {
        unsigned r, s, why;
        std::vector<std::string> texts;
    };
    // The reason's text depends on the source: reason 2 is the protocol version for source 2 but
    // the local limit for source 3. Unknown numbers are printed as they are, and with the unknown
    // source 4 even reason 2 stays a number.
    const Case cases[] = {
        {1, 1, 1, {"Result: Rejected permanent", "Source: Upper Layer service-user", "Reason: No reason given"}},
        {2, 2, 2,
         {"Result: Rejected transient", "Source: Upper Layer service-provider (ASCE related function)",
          "Reason: Protocol version not supported"}},
        {2, 3, 1,
         {"Result: Rejected transient", "Source: Upper Layer service-provider (Presentation related function)",
          "Reason: Temporary congestion"}},
        {1, 1, 3, {"Result: Rejected permanent", "Source: Upper Layer service-user", "Reason: Calling AE Title not recognized"}},
        {1, 3, 2, {"Result: Rejected permanent", "Source: Upper Layer service-provider (Presentation related function)", "Reason: Local limit exceeded"}},
        {1, 2, 7, {"Result: Rejected permanent", "Source: Upper Layer service-provider (ASCE related function)", "Reason: 7"}},
        {9, 4, 2, {"Result: 9", "Source: 4", "Reason: 2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LDicomNet::GetRejectTexts(c.r, c.s, c.why), c.texts) << c.r << "/" << c.s << "/" << c.why;
}

TEST(NetApiTexts, AbortLines)
{
    using Lines = std::vector<std::string>;
    // For source 0 the reason is always just a number and its label is "Reason", while the other
    // sources use "Abort Reason".
    EXPECT_EQ(LDicomNet::GetAbortTexts(0, 3), (Lines{"Abort Source: Upper Layer service-user", "Reason: 3"}));
    EXPECT_EQ(LDicomNet::GetAbortTexts(2, 0),
              (Lines{"Abort Source: Upper Layer service-provider", "Abort Reason: Reason no specified"}));
    EXPECT_EQ(LDicomNet::GetAbortTexts(2, 3).back(), "Abort Reason: 3");
    // Source 1 has no text, so both lines show the plain numbers.
    EXPECT_EQ(LDicomNet::GetAbortTexts(1, 1), (Lines{"Abort Source: 1", "Abort Reason: 1"}));
}

TEST(NetApiAssociate, FindAbstractPrefersTheAcceptedContext)
{
    LDicomAssociate ac(false);
    // The refused context comes first, so a search that took the first match would return 1 and
    // not 3.
    ac.AddPresentation(1, PDU_ACCEPT_RESULT_TRANSFER_SYNTAX, kCR);
    ac.AddPresentation(3, PDU_ACCEPT_RESULT_SUCCESS, kCR);
    EXPECT_EQ(ac.FindAbstract(kCR), 3);
    // 0 can mean "not found" because context IDs start at 1.
    EXPECT_EQ(ac.FindAbstract("1.2.3"), 0);
    // An ID that was never added gives 0xFF, which cannot be mistaken for the 0 of an accepted
    // context.
    EXPECT_EQ(ac.GetResult(9), 0xFF);

    LDicomAssociate d;
    d.SetCalling("ME");
    // Called after SetCalling to show that it fills in the rest and keeps a calling title already
    // set.
    d.Default();
    EXPECT_EQ(d.GetCalling(), "ME");
    EXPECT_EQ(d.GetMaxLength(), 16384u);
    EXPECT_EQ(d.GetImplementVersion(), LDICOM_IMPLEMENTATION_VERSION);
    EXPECT_LE(d.GetImplementVersion().size(), 16u) << "an SH value";
    // rfind with position 0 looks only at the start, so a result of 0 means the class UID begins
    // with the root.
    EXPECT_EQ(d.GetImplementClass().rfind(LDICOM_UID_ROOT, 0), 0u);
    EXPECT_LE(d.GetImplementClass().size(), 64u);
    EXPECT_EQ(d.FindAbstract(kVerification), 1);
    EXPECT_NE(d.FindAbstract(kCR), 0);
}

} // namespace
