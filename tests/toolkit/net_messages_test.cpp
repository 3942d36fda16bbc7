// Every DIMSE message reaches its own notification with its fields and data set, and every send
// operation of the requesting side puts the right PDU on the wire.

#include "tests/support/netnode.h"
#include "tests/support/netpeer.h"
#include "tests/support/netport.h"
#include "tests/support/rawpdu.h"

#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomwire.h"
#include "toolkit/ul/dimse.h"
#include "toolkit/ul/inflightbudget.h"
#include "toolkit/ul/pdu.h"

#include <gtest/gtest.h>

namespace {

using namespace ul;

// Exercises DIMSE traffic over loopback sockets in both roles. For receiving, a raw peer sends
// hand-built P-DATA to a listener whose accepted peers, made by m_makePeer, turn each notification
// into one text line in a shared log, and the tests look for that line. For sending, Associated
// runs a NetNode as requestor against a scripted acceptor and decodes what arrives there. The last
// tests vary who takes a C-STORE data set: a sink while it comes in, an OnReceiveCStoreData
// override once it is assembled, or the toolkit, which parses it.
const char* const kVerification = "1.2.840.10008.1.1";
const char* const kCommitment = "1.2.840.10008.1.20.1";
const char* const kImplicit = "1.2.840.10008.1.2";

QByteArray Bytes(const std::vector<uint8_t>& v) { return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size())); }

// (0010,0010) PN "A^B " in implicit VR little endian: the smallest data set worth reading.
const QByteArray kDataSet("\x10\x00\x10\x00\x04\x00\x00\x00" "A^B ", 12);

// Records just whether a data set came. The overrides below neither keep nor delete the pointer.
std::string Ds(LDicomDS* p) { return p ? " ds" : " -"; }
// Numbers are logged in decimal, so a status of 0xB000 reads 45056 in the expected lines.
std::string N(unsigned v) { return " " + std::to_string(v); }

// Writes each DIMSE notification as "name context id class instance status extra ds".
class Recording : public NetNode {
public:
    using NetNode::NetNode;
    // An empty originator title still gets its separators, so a plain store shows two spaces
    // between priority and originator id. Nothing here sends a response.
    void OnReceiveCStoreRequest(uint8_t pc, uint16_t id, const std::string& c, const std::string& i, uint16_t prio,
                                const std::string& ae, uint16_t aeid, LDicomDS* ds) override
    {
        Add("c-store-rq" + N(pc) + N(id) + " " + c + " " + i + N(prio) + " " + ae + N(aeid) + Ds(ds));
    }
    void OnReceiveCStoreResponse(uint8_t pc, uint16_t id, const std::string& c, const std::string& i, uint16_t s) override
    {
        Add("c-store-rsp" + N(pc) + N(id) + " " + c + " " + i + N(s));
    }
    void OnReceiveCEchoRequest(uint8_t pc, uint16_t id, const std::string& c) override { Add("c-echo-rq" + N(pc) + N(id) + " " + c); }
    void OnReceiveCFindRequest(uint8_t pc, uint16_t id, const std::string& c, uint16_t prio, LDicomDS* ds) override
    {
        Add("c-find-rq" + N(pc) + N(id) + " " + c + N(prio) + Ds(ds));
    }
    void OnReceiveCFindResponse(uint8_t pc, uint16_t id, const std::string& c, uint16_t s, LDicomDS* ds) override
    {
        Add("c-find-rsp" + N(pc) + N(id) + " " + c + N(s) + Ds(ds));
    }
    void OnReceiveCGetRequest(uint8_t pc, uint16_t id, const std::string& c, uint16_t prio, LDicomDS* ds) override
    {
        Add("c-get-rq" + N(pc) + N(id) + " " + c + N(prio) + Ds(ds));
    }
    void OnReceiveCMoveRequest(uint8_t pc, uint16_t id, const std::string& c, uint16_t prio, const std::string& ae,
                               LDicomDS* ds) override
    {
        Add("c-move-rq" + N(pc) + N(id) + " " + c + N(prio) + " " + ae + Ds(ds));
    }
    void OnReceiveCCancelRequest(uint8_t pc, uint16_t id) override { Add("c-cancel-rq" + N(pc) + N(id)); }
    void OnReceiveNReportRequest(uint8_t pc, uint16_t id, const std::string& c, const std::string& i, uint16_t ev,
                                 LDicomDS* ds) override
    {
        Add("n-event-report-rq" + N(pc) + N(id) + " " + c + " " + i + N(ev) + Ds(ds));
    }
    void OnReceiveNGetRequest(uint8_t pc, uint16_t id, const std::string& c, const std::string& i,
                              const std::vector<uint32_t>& attributes) override
    {
        Add("n-get-rq" + N(pc) + N(id) + " " + c + " " + i + N(unsigned(attributes.size())));
    }
    void OnReceiveNSetRequest(uint8_t pc, uint16_t id, const std::string& c, const std::string& i, LDicomDS* ds) override
    {
        Add("n-set-rq" + N(pc) + N(id) + " " + c + " " + i + Ds(ds));
    }
    void OnReceiveNActionRequest(uint8_t pc, uint16_t id, const std::string& c, const std::string& i, uint16_t a,
                                 LDicomDS* ds) override
    {
        Add("n-action-rq" + N(pc) + N(id) + " " + c + " " + i + N(a) + Ds(ds));
    }
    void OnReceiveNActionResponse(uint8_t pc, uint16_t id, const std::string& c, const std::string& i, uint16_t s,
                                  uint16_t a, LDicomDS* ds) override
    {
        Add("n-action-rsp" + N(pc) + N(id) + " " + c + " " + i + N(s) + N(a) + Ds(ds));
    }
    void OnReceiveNCreateRequest(uint8_t pc, uint16_t id, const std::string& c, const std::string& i, LDicomDS* ds) override
    {
        Add("n-create-rq" + N(pc) + N(id) + " " + c + " " + i + Ds(ds));
    }
    void OnReceiveNDeleteRequest(uint8_t pc, uint16_t id, const std::string& c, const std::string& i) override
    {
        Add("n-delete-rq" + N(pc) + N(id) + " " + c + " " + i);
    }
};

// The expected text is the complete log line, with the fields in the order its override writes
// them. bData both sets the command's data set flag and decides whether kDataSet is sent.
struct MessageCase {
    const char* pszName;
    Command command;
    bool bData;
    std::string expected;
};

// Puts the id into both id fields, so the same helper serves requests and responses and the
// expected line shows that id either way. Fields not set here keep their defaults, such as
// priority 0.
Command Make(uint16_t f, uint16_t id, const char* c = "", const char* i = "")
{
    Command m;
    m.nCommandField = f;
    m.nMessageID = m.nRespondedTo = id;
    m.strClassUID = c;
    m.strInstanceUID = i;
    return m;
}

std::vector<MessageCase> Cases()
{
    std::vector<MessageCase> v;
    // The variable is reused below, but assigning from Make replaces it whole, so a priority or
    // originator does not leak into a later row. Id 7, priority 1 and originator id 9 differ, so
    // swapped arguments would show.
    Command c = Make(C_STORE_RQ, 7, "1.2.840.10008.5.1.4.1.1.1", "1.2.3.4");
    c.nPriority = 1;
    c.strMoveOriginatorAE = "MOVER";
    c.nMoveOriginatorID = 9;
    v.push_back({"c_store_rq", c, true, "c-store-rq 3 7 1.2.840.10008.5.1.4.1.1.1 1.2.3.4 1 MOVER 9 ds"});
    c = Make(C_STORE_RSP, 8, "1.2.840.10008.5.1.4.1.1.1", "1.2.3.4");
    c.nStatus = 0xB000;
    v.push_back({"c_store_rsp", c, false, "c-store-rsp 3 8 1.2.840.10008.5.1.4.1.1.1 1.2.3.4 45056"});
    v.push_back({"c_echo_rq", Make(C_ECHO_RQ, 2, kVerification), false, "c-echo-rq 3 2 1.2.840.10008.1.1"});
    c = Make(C_FIND_RQ, 3, "1.2.840.10008.5.1.4.1.2.1.1");
    c.nPriority = 2;
    v.push_back({"c_find_rq", c, true, "c-find-rq 3 3 1.2.840.10008.5.1.4.1.2.1.1 2 ds"});
    c = Make(C_FIND_RSP, 3, "1.2.840.10008.5.1.4.1.2.1.1");
    c.nStatus = 0xFF00;
    v.push_back({"c_find_rsp", c, true, "c-find-rsp 3 3 1.2.840.10008.5.1.4.1.2.1.1 65280 ds"});
    v.push_back({"c_get_rq", Make(C_GET_RQ, 4, "1.2.3"), true, "c-get-rq 3 4 1.2.3 0 ds"});
    c = Make(C_MOVE_RQ, 5, "1.2.3");
    c.strMoveDestination = "DEST";
    v.push_back({"c_move_rq", c, true, "c-move-rq 3 5 1.2.3 0 DEST ds"});
    v.push_back({"c_cancel_rq", Make(C_CANCEL_RQ, 5), false, "c-cancel-rq 3 5"});
    c = Make(N_EVENT_REPORT_RQ, 6, kCommitment, "1.2.840.10008.1.20.1.1");
    c.nEventTypeID = 1;
    v.push_back({"n_event_report_rq", c, true, "n-event-report-rq 3 6 1.2.840.10008.1.20.1 1.2.840.10008.1.20.1.1 1 ds"});
    c = Make(N_GET_RQ, 7, "1.2.3", "1.2.3.4");
    c.attributes = {0x00100010};
    v.push_back({"n_get_rq", c, false, "n-get-rq 3 7 1.2.3 1.2.3.4 1"});
    v.push_back({"n_set_rq", Make(N_SET_RQ, 8, "1.2.3", "1.2.3.4"), true, "n-set-rq 3 8 1.2.3 1.2.3.4 ds"});
    c = Make(N_ACTION_RQ, 9, kCommitment, "1.2.840.10008.1.20.1.1");
    c.nActionTypeID = 1;
    v.push_back({"n_action_rq", c, true, "n-action-rq 3 9 1.2.840.10008.1.20.1 1.2.840.10008.1.20.1.1 1 ds"});
    c = Make(N_ACTION_RSP, 9, kCommitment, "1.2.840.10008.1.20.1.1");
    c.nActionTypeID = 1;
    v.push_back({"n_action_rsp", c, false, "n-action-rsp 3 9 1.2.840.10008.1.20.1 1.2.840.10008.1.20.1.1 0 1 -"});
    v.push_back({"n_create_rq", Make(N_CREATE_RQ, 10, "1.2.3", "1.2.3.4"), true, "n-create-rq 3 10 1.2.3 1.2.3.4 ds"});
    v.push_back({"n_delete_rq", Make(N_DELETE_RQ, 11, "1.2.3", "1.2.3.4"), false, "n-delete-rq 3 11 1.2.3 1.2.3.4"});
    return v;
}

// One context, 3, carries all the messages of the table. Its class 1.2.3 differs from the one in
// the store commands, and the notifications are expected all the same.
LDicomAssociate Request()
{
    LDicomAssociate rq(true);
    rq.SetCalled("PLAVEX");
    rq.SetCalling("DEVICE");
    rq.SetMaxLength(16384);
    rq.AddPresentation(3, 0, "1.2.3");
    rq.AddTransfer(3, kImplicit);
    return rq;
}

// The raw peer connects to the listener and has the association accepted.
bool Associate(NetNode& listener, NetFakePeer& peer)
{
    // Set m_makePeer before calling this, since the peer object is needed as soon as the
    // connection comes in. The accept is read off here, so the next PDU a caller reads answers its
    // own message.
    const int nPort = FreePort();
    if (listener.Listen("127.0.0.1", uint32_t(nPort), 5) != 0 || !peer.Connect(nPort))
        return false;
    peer.Send(Bytes(EncodeAssociate(Request())));
    const QByteArray answer = peer.ReadPdu();
    return !answer.isEmpty() && uint8_t(answer[0]) == PDU_ASSOCIATE_ACCEPT;
}

class NetMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(NetMessages, ReachTheirNotification)
{
    const MessageCase& c = GetParam();
    NetNode listener;
    // The peer object made here shares the listener's log, which lets the test read from the
    // listener what the accepted connection recorded.
    listener.m_makePeer = [](std::shared_ptr<NetNode::Log> pLog) { return new Recording(std::move(pLog)); };
    NetFakePeer peer;
    ASSERT_TRUE(Associate(listener, peer));

    Command cmd = c.command;
    // The flag has to agree with what is sent: if it were set without a second PDU, the listener
    // would go on waiting for the data set.
    cmd.bDataSet = c.bData;
    peer.Send(rawpdu::PData(3, 0x03, Bytes(EncodeCommand(cmd))));
    if (c.bData)
        peer.Send(rawpdu::PData(3, 0x02, kDataSet));
    NetNode::Log& log = listener.GetLog();
    EXPECT_TRUE(NetWaitUntil([&] { return log.Has(c.expected); }, 5000)) << log.Joined();
    peer.Close();
    EXPECT_TRUE(NetWaitUntil([&] { return log.nLivePeers == 0; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Cases, NetMessages, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<MessageCase>& i) { return std::string(i.param.pszName); });

// A requestor against a scripted acceptor that accepts everything it is asked.
struct Associated {
    NetFakePeer acceptor;
    NetNode node;

    // Returns as soon as the answer is written, before the node has necessarily handled it, so
    // callers wait for IsAssociated or for a log entry. The answer is raw bytes and may be a
    // reject as well as an accept.
    bool Open(const QByteArray& answer)
    {
        const int nPort = acceptor.Listen();
        // Turns on the "send" entries, whose number is the PDU type: 1 for the associate request,
        // 7 for the abort.
        node.m_bLogSend = true;
        // The request goes out from the connect callback because it needs the transport to be up.
        // Context 5 is added for the storage commitment messages, beside context 3 from Request.
        node.m_onConnect = [](NetNode* p, int) {
            LDicomAssociate rq = Request();
            rq.AddPresentation(5, 0, kCommitment);
            rq.AddTransfer(5, kImplicit);
            p->SendAssociateRequest(&rq);
        };
        if (nPort == 0 || node.Connect("", 0, "127.0.0.1", uint32_t(nPort)) != 0 || !acceptor.AcceptOne())
            return false;
        if (acceptor.ReadPdu().isEmpty())
            return false;
        acceptor.Send(answer);
        return true;
    }
    // An accept names contexts by id without repeating their class, hence the empty strings.
    // Context 7 is not among them.
    static QByteArray Accept()
    {
        LDicomAssociate ac(false);
        ac.AddPresentation(3, 0, "");
        ac.AddTransfer(3, kImplicit);
        ac.AddPresentation(5, 0, "");
        ac.AddTransfer(5, kImplicit);
        ac.SetMaxLength(16384);
        return Bytes(EncodeAssociate(ac));
    }
    // The command field of the next P-DATA carrying a command.
    uint16_t NextCommand()
    {
        // A send with a data set puts more on the wire than the command, and those PDUs are still
        // unread at the next call. They are skipped by their clear command bit, and the limit of
        // four keeps a stream of data from holding the test. 0 reports a failure, as no expected
        // command has that value.
        for (int i = 0; i < 4; ++i) {
            const QByteArray pdu = acceptor.ReadPdu();
            // The size check comes first because the control byte at 11 and the command from 12 on
            // are read without another: 6 bytes of PDU header, 4 of item length, 1 of context, 1
            // of control.
            if (pdu.size() < 12 || uint8_t(pdu[0]) != PDU_DATA)
                return 0;
            if ((uint8_t(pdu[11]) & 1) == 0)
                continue;
            Command c;
            if (!DecodeCommand(reinterpret_cast<const uint8_t*>(pdu.constData()) + 12, size_t(pdu.size()) - 12, c))
                return 0;
            return c.nCommandField;
        }
        return 0;
    }
};

TEST(NetRequestor, RejectIsReportedAndTheConnectionEnds)
{
    Associated a;
    ASSERT_TRUE(a.Open(QByteArray("\x03\x00\x00\x00\x00\x04\x00\x01\x01\x07", 10)));
    ASSERT_TRUE(NetWaitUntil([&] { return a.node.GetLog().Has("close 0"); }, 5000)) << a.node.GetLog().Joined();
    EXPECT_TRUE(a.node.GetLog().Has("associate-rj 1 1 7"));
    EXPECT_FALSE(a.node.IsConnected());
    EXPECT_TRUE(a.acceptor.WaitClosed(5000));
}

TEST(NetRequestor, SendOperationsPutTheirPdusOnTheWire)
{
    Associated a;
    ASSERT_TRUE(a.Open(Associated::Accept()));
    ASSERT_TRUE(NetWaitUntil([&] { return a.node.IsAssociated(); }, 5000)) << a.node.GetLog().Joined();
    std::string strAddress;
    uint32_t nPort = 0;
    ASSERT_EQ(a.node.GetPeerInfo(strAddress, &nPort), 0);
    EXPECT_EQ(strAddress, "127.0.0.1");
    EXPECT_NE(nPort, 0u);

    LDicomDS ds;
    ASSERT_EQ(ds.ReadDataSet(reinterpret_cast<const unsigned char*>(kDataSet.constData()), size_t(kDataSet.size()), kImplicit), 0);
    EXPECT_EQ(a.node.SendNReportResponse(5, 1, kCommitment, "1.2.840.10008.1.20.1.1", 0, 2, &ds), 0);
    EXPECT_EQ(a.NextCommand(), N_EVENT_REPORT_RSP);
    EXPECT_EQ(a.node.SendCFindRequest(3, 2, "1.2.3", 0, &ds), 0);
    EXPECT_EQ(a.NextCommand(), C_FIND_RQ);
    EXPECT_EQ(a.node.SendNActionRequest(5, 3, kCommitment, "1.2.840.10008.1.20.1.1", 1, &ds), 0);
    EXPECT_EQ(a.NextCommand(), N_ACTION_RQ);
    // The data set of the N-ACTION before it is still unread, and NextCommand passes over it. A
    // cancel has none itself, so nothing is left on the stream afterwards.
    EXPECT_EQ(a.node.SendCCancelRequest(3, 2), 0);
    EXPECT_EQ(a.NextCommand(), C_CANCEL_RQ);
    // Context 7 was neither offered nor accepted, so the send fails. The next PDU read is the
    // abort, which shows that nothing was written for the echo.
    EXPECT_NE(a.node.SendCEchoRequest(7, 4, kVerification), 0) << "no such context";

    EXPECT_EQ(a.node.SendAbort(0, 3), 0);
    const QByteArray abort = a.acceptor.ReadPdu();
    EXPECT_EQ(abort, QByteArray("\x07\x00\x00\x00\x00\x04\x00\x00\x00\x03", 10));
    a.acceptor.Close();
    ASSERT_TRUE(NetWaitUntil([&] { return a.node.GetLog().Has("close 0"); }, 5000)) << a.node.GetLog().Joined();
    EXPECT_TRUE(a.node.GetLog().Has("send 1")) << "OnSend for the associate request";
    EXPECT_TRUE(a.node.GetLog().Has("send 7"));
}

// A receiver that takes C-STORE data sets raw when told to, at their start or once the budget holds
// them back, and logs what its sink saw.
class SinkNode : public Recording, public DicomDataSink {
public:
    SinkNode(std::shared_ptr<Log> pLog, bool bTake) : Recording(std::move(pLog)), m_bTake(bTake) { SetDataSink(this); }
    bool BeginDataSet(uint8_t pc, const Command& c, const std::string& strTransfer) override
    {
        Add("begin" + N(pc) + " " + c.strInstanceUID + " " + strTransfer);
        return m_bTake;
    }
    void DataFragment(const uint8_t* p, size_t n, bool bLast) override
    {
        m_data.append(reinterpret_cast<const char*>(p), n);
        Add("fragment" + N(unsigned(n)) + (bLast ? " last" : ""));
        if (bLast)
            Add("data " + m_data);
    }
    bool TakeDataSetSoFar(uint8_t pc, const Command& c, const std::string& strTransfer,
                          std::shared_ptr<const std::vector<uint8_t>> pSoFar) override
    {
        Add("so far" + N(pc) + " " + c.strInstanceUID + " " + strTransfer + N(unsigned(pSoFar->size())));
        m_data.append(reinterpret_cast<const char*>(pSoFar->data()), pSoFar->size());
        return true;
    }
    void AbandonDataSet() override { Add("abandoned"); }

private:
    bool m_bTake;
    std::string m_data;
};

struct SinkCase {
    const char* pszName;
    bool bTake;
    QByteArray dataSet;      // sent in two fragments, one PDU each
    bool bAbortMidway;       // the peer aborts after the first fragment
    bool bPastBudget;        // another holds more than the budget: the data set is held back
    std::vector<std::string> expected;
    std::vector<std::string> absent;
};

class NetDataSink : public ::testing::TestWithParam<SinkCase> {};

TEST_P(NetDataSink, TakesTheDataSetRawOrLeavesItToTheToolkit)
{
    const SinkCase& c = GetParam();
    // The budget outlives the listener, whose peers give their share back as they go.
    ul::InFlightBudget budget(1);
    struct : ul::InFlightHolder {
        void HoldBack(bool) override {}
    } other;
    NetNode listener;
    if (c.bPastBudget) {
        budget.Charge(other, 1 << 20);
        listener.SetInFlightBudget(&budget);
    }
    const bool bTake = c.bTake;
    listener.m_makePeer = [bTake](std::shared_ptr<NetNode::Log> pLog) { return new SinkNode(std::move(pLog), bTake); };
    NetFakePeer peer;
    ASSERT_TRUE(Associate(listener, peer));

    Command cmd = Make(C_STORE_RQ, 7, "1.2.840.10008.5.1.4.1.1.1", "1.2.3.4");
    cmd.bDataSet = true;
    peer.Send(rawpdu::PData(3, 0x03, Bytes(EncodeCommand(cmd))));
    const qsizetype nHalf = c.dataSet.size() / 2;
    peer.Send(rawpdu::PData(3, 0x00, c.dataSet.left(nHalf)));
    NetNode::Log& log = listener.GetLog();
    if (c.bAbortMidway) {
        ASSERT_TRUE(NetWaitUntil([&] { return log.Has("fragment" + N(unsigned(nHalf))); }, 5000)) << log.Joined();
        peer.Send(QByteArray("\x07\x00\x00\x00\x00\x04\x00\x00\x00\x00", 10));
    } else {
        peer.Send(rawpdu::PData(3, 0x02, c.dataSet.mid(nHalf)));
        // Nothing answered the store by itself: the next PDU is the answer to the release.
        peer.Send(QByteArray("\x05\x00\x00\x00\x00\x04\x00\x00\x00\x00", 10));
        EXPECT_EQ(uint8_t(peer.ReadPdu()[0]), PDU_RELEASE_RESPONSE) << log.Joined();
        peer.Close();
    }
    EXPECT_TRUE(NetWaitUntil([&] { return log.nLivePeers == 0; }, 5000)) << log.Joined();
    for (const std::string& e : c.expected)
        EXPECT_TRUE(log.Has(e)) << e << " in " << log.Joined();
    for (const std::string& e : c.absent)
        EXPECT_FALSE(log.Has(e)) << e << " in " << log.Joined();
}

// The gap between the zeros is the empty originator title. Users append the data set mark, ds or a
// dash.
const std::string kStoreRq = "c-store-rq 3 7 1.2.840.10008.5.1.4.1.1.1 1.2.3.4 0  0";
// Ten bytes of an element that announces four: no parser could read it.
const QByteArray kBroken = kDataSet.left(10);

INSTANTIATE_TEST_SUITE_P(
    Cases, NetDataSink,
    ::testing::Values(
        SinkCase{"taken_unparsed", true, kBroken, false, false,
                 {"begin 3 1.2.3.4 1.2.840.10008.1.2", "fragment 5", "fragment 5 last", "data " + kBroken.toStdString(),
                  kStoreRq + " -"},
                 {"abandoned"}},
        SinkCase{"declined", false, kDataSet, false, false, {"begin 3 1.2.3.4 1.2.840.10008.1.2", kStoreRq + " ds"},
                 {"fragment 6"}},
        SinkCase{"cut_off", true, kDataSet, true, false, {"fragment 6", "abandoned"}, {kStoreRq + " -"}},
        // Held back after its first half, it is handed over with what came and read on, every
        // byte once.
        SinkCase{"taken_past_the_budget", false, kDataSet, false, true,
                 {"so far 3 1.2.3.4 1.2.840.10008.1.2 6", "fragment 6 last", "data " + kDataSet.toStdString(),
                  kStoreRq + " -"},
                 {"fragment 6", "abandoned"}}),
    [](const ::testing::TestParamInfo<SinkCase>& i) { return std::string(i.param.pszName); });

// Takes every C-STORE data set the toolkit assembled as it came, as a receiver that reads it
// elsewhere does, and answers at once.
class UnreadStoreNode : public Recording {
public:
    using Recording::Recording;
    void OnReceiveCStoreData(DicomStoreRequest& r) override
    {
        Add("c-store-data" + N(r.nPresentationID) + N(r.nMessageID) + " " + r.strInstanceUID + " " + r.strTransferSyntax +
            " " + std::string(r.pData->begin(), r.pData->end()));
        SendCStoreResponse(r.nPresentationID, r.nMessageID, r.strClassUID, r.strInstanceUID, 0);
    }
};

// The status of the next P-DATA, which must carry a whole command; -1 otherwise.
int ReadStatus(NetFakePeer& peer)
{
    // Both control bits must be set, command and last fragment, because a command cut into pieces
    // could not be decoded from one PDU. A status fits in 16 bits, so -1 cannot be mistaken for
    // one.
    const QByteArray pdu = peer.ReadPdu();
    Command c;
    if (pdu.size() < 12 || uint8_t(pdu[0]) != PDU_DATA || (uint8_t(pdu[11]) & 3) != 3 ||
        !DecodeCommand(reinterpret_cast<const uint8_t*>(pdu.constData()) + 12, size_t(pdu.size()) - 12, c))
        return -1;
    return c.nStatus;
}

TEST(NetStoreData, TheDataSetIsReadOnlyWhenTheReceiverLeavesItToTheToolkit)
{
    const struct {
        const char* pszName;
        bool bTakesIt;
        QByteArray dataSet;
        int nStatus;
        std::string expected; // in the log; empty: no notification at all
        // A failed attempt counts too, hence 1 for the unreadable row.
        uint64_t nReads;      // data sets the toolkit read meanwhile
    } cases[] = {
        {"taken unread", true, kBroken, 0, "c-store-data 3 7 1.2.3.4 1.2.840.10008.1.2 " + kBroken.toStdString(), 0},
        {"left, readable", false, kDataSet, 0, kStoreRq + " ds", 1},
        {"left, unreadable", false, kBroken, 0xC000, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        NetNode listener;
        const bool bTakesIt = c.bTakesIt;
        listener.m_makePeer = [bTakesIt](std::shared_ptr<NetNode::Log> pLog) -> NetNode* {
            if (bTakesIt)
                return new UnreadStoreNode(std::move(pLog));
            return new Recording(std::move(pLog));
        };
        NetFakePeer peer;
        ASSERT_TRUE(Associate(listener, peer));
        NetNode::Log& log = listener.GetLog();
        // The counter is static and keeps its value between cases, so the difference is what gets
        // compared.
        const uint64_t nReadsBefore = LDicomDS::GetReadCount();
        Command cmd = Make(C_STORE_RQ, 7, "1.2.840.10008.5.1.4.1.1.1", "1.2.3.4");
        cmd.bDataSet = true;
        peer.Send(rawpdu::PData(3, 0x03, Bytes(EncodeCommand(cmd))) + rawpdu::PData(3, 0x02, c.dataSet));
        // This wait also puts the counter check after the work: once the reply or the entry is
        // here, the reading is over. The readable case waits for the log instead, because
        // Recording sends no response.
        if (c.bTakesIt || c.nStatus != 0)
            EXPECT_EQ(ReadStatus(peer), c.nStatus) << log.Joined();
        else
            EXPECT_TRUE(NetWaitUntil([&] { return log.Has(c.expected); }, 5000)) << log.Joined();
        EXPECT_EQ(LDicomDS::GetReadCount() - nReadsBefore, c.nReads);
        // With the data set unreadable, the 0xC000 reply comes from the toolkit itself and no
        // store notification reaches the receiver.
        if (c.expected.empty())
            EXPECT_EQ(log.Joined().find("c-store"), std::string::npos) << log.Joined();
        else
            EXPECT_TRUE(log.Has(c.expected)) << log.Joined();
        peer.Close();
        EXPECT_TRUE(NetWaitUntil([&] { return log.nLivePeers == 0; }, 5000));
    }
}


} // namespace
