// Hostile and broken peers against an acceptor on LDicomNet: each case ends in the standard's
// reaction (an A-ABORT with the provider's reason, or the close) and the right notifications,
// with every accepted peer deleted again.

#include "tests/support/netnode.h"
#include "tests/support/netpeer.h"
#include "tests/support/netport.h"
#include "tests/support/rawpdu.h"

#include "toolkit/ldicomassociate.h"
#include "toolkit/ul/dimse.h"
#include "toolkit/ul/pdu.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Plays a badly behaved peer over a real loopback connection: NetFakePeer sends prepared bytes to
// a NetNode listener, and the tests look at the PDU that comes back and at the listener's log. The
// table cases share one test body that associates first if the case asks for it, sends the script,
// reads the abort and closes the peer. The timer tests leave the closing to the listener instead.
// The log is searched after nClosed and nLivePeers show that the connection has ended, so late
// entries are not missed.
const char* const kVerification = "1.2.840.10008.1.1";
const char* const kImplicit = "1.2.840.10008.1.2";

QByteArray Bytes(const std::vector<uint8_t>& v) { return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size())); }

// Offers context 1 for verification and context 3 for an image class, so the echo goes on 1, the
// store on 3, and 5 is free to stand for a context that was not accepted.
LDicomAssociate Request(uint32_t nMaxLength = 16384)
{
    LDicomAssociate rq(true);
    rq.SetCalled("PLAVEX");
    rq.SetCalling("DEVICE");
    rq.SetMaxLength(nMaxLength);
    rq.AddPresentation(1, 0, kVerification);
    rq.AddTransfer(1, kImplicit);
    rq.AddPresentation(3, 0, "1.2.840.10008.5.1.4.1.1.1");
    rq.AddTransfer(3, kImplicit);
    return rq;
}

// Control byte 0x03 marks a command and its last fragment, so this one PDU is a whole echo
// message.
QByteArray EchoCommand(uint8_t nContext = 1)
{
    ul::Command c;
    c.nCommandField = ul::C_ECHO_RQ;
    c.nMessageID = 1;
    c.strClassUID = kVerification;
    return rawpdu::PData(nContext, 0x03, Bytes(ul::EncodeCommand(c)));
}

// Announces a data set that is not included: the listener has to wait for it on context 3 before
// it can report the store.
QByteArray StoreCommand()
{
    ul::Command c;
    c.nCommandField = ul::C_STORE_RQ;
    c.nMessageID = 1;
    c.strClassUID = "1.2.840.10008.5.1.4.1.1.1";
    c.strInstanceUID = "1.2.3.4";
    c.bDataSet = true;
    return rawpdu::PData(3, 0x03, Bytes(ul::EncodeCommand(c)));
}

struct HostileCase {
    const char* pszName;
    uint32_t nAssociateMax; // 0xFFFFFFFF: send nothing before the script
    std::function<QByteArray()> script;
    int nAbortReason;       // the A-ABORT reason expected back, -1 for none
    std::vector<std::string> mustHave;
    std::vector<std::string> mustNotHave;
};

// Zero could not mark this, since it is a real value in the table: a maximum length of 0 means
// unlimited.
constexpr uint32_t kNoAssociation = 0xFFFFFFFF;

class NetHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(NetHostile, EndsInTheStandardsReaction)
{
    const HostileCase& c = GetParam();
    NetNode listener;
    listener.SetArtimTimeout(1000);
    const int nPort = FreePort();
    ASSERT_EQ(listener.Listen("127.0.0.1", uint32_t(nPort), 5), 0);
    NetNode::Log& log = listener.GetLog();

    NetFakePeer peer;
    ASSERT_TRUE(peer.Connect(nPort));
    if (c.nAssociateMax != kNoAssociation) {
        LDicomAssociate rq = Request(c.nAssociateMax);
        peer.Send(Bytes(ul::EncodeAssociate(rq)));
        // The accept is taken off the stream here; otherwise the read after the script would
        // return it in place of the abort.
        const QByteArray ac = peer.ReadPdu();
        ASSERT_FALSE(ac.isEmpty()) << log.Joined();
        ASSERT_EQ(uint8_t(ac[0]), PDU_ASSOCIATE_ACCEPT);
    }
    peer.Send(c.script());
    if (c.nAbortReason >= 0) {
        const QByteArray abort = peer.ReadPdu();
        // Six header bytes and four of body, with source and reason in the last two. The size is
        // asserted because a failed read gives an empty array that must not be indexed.
        ASSERT_EQ(abort.size(), 10) << log.Joined();
        EXPECT_EQ(uint8_t(abort[0]), PDU_ABORT);
        EXPECT_EQ(uint8_t(abort[8]), ul::kAbortSourceProvider);
        EXPECT_EQ(int(uint8_t(abort[9])), c.nAbortReason);
    }
    peer.Close();
    ASSERT_TRUE(NetWaitUntil([&] { return log.nClosed == 1 && log.nLivePeers == 0; }, 5000)) << log.Joined();
    for (const std::string& e : c.mustHave)
        EXPECT_TRUE(log.Has(e)) << e << " missing from: " << log.Joined();
    for (const std::string& e : c.mustNotHave)
        EXPECT_FALSE(log.Has(e)) << e << " in: " << log.Joined();
}

// The fixed part of the request takes 74 bytes: 6 of header, 2 of version, 2 reserved, two titles
// of 16 and 32 reserved. Byte 3 of the item that follows is the low byte of its length, which
// becomes 240.
QByteArray WithBrokenItem()
{
    std::vector<uint8_t> rq = ul::EncodeAssociate(Request());
    rq[74 + 3] = 0xF0; // the application context item claims more than the PDU holds
    return Bytes(rq);
}

QByteArray RawContext(uint8_t nID) { return rawpdu::PresentationContext(nID, kVerification, {kImplicit}); }

const QByteArray kTitles = rawpdu::Titles("PLAVEX", "DEVICE");
const QByteArray kApplicationItem = rawpdu::ApplicationContext();
const QByteArray kUserItem = rawpdu::UserInformation(16384);

// Context ids are odd, so 1 to 255 gives 128 of them: i = 127 yields 255, and i = 128 falls back
// to 1. A count of 0 leaves a request that is otherwise well formed.
QByteArray RequestWithContexts(int nCount)
{
    QByteArray contexts;
    for (int i = 0; i < nCount; ++i)
        contexts += RawContext(uint8_t(i < 128 ? 2 * i + 1 : 1)); // past 128 an id must repeat
    return rawpdu::AssociateRq(kTitles, kApplicationItem + contexts + kUserItem);
}

// The title block is replaced as a whole, so a reader going by fixed offsets finds the letter A
// where the first item should begin.
QByteArray WithLongTitle() { return rawpdu::AssociateRq(QByteArray(2000, 'A'), kApplicationItem + RawContext(1) + kUserItem); }

// The command begins after 12 bytes of PDU and PDV headers. Its first element is the group length,
// whose value follows 4 bytes of tag and 4 of length. Adding 4 claims four bytes that do not
// belong to the group.
QByteArray WrongGroupLength()
{
    QByteArray pdu = EchoCommand();
    pdu[12 + 8] = char(pdu[12 + 8] + 4);
    return pdu;
}

QByteArray Accept()
{
    LDicomAssociate ac(false);
    ac.AddPresentation(1, 0, kVerification);
    ac.AddTransfer(1, kImplicit);
    return Bytes(ul::EncodeAssociate(ac));
}

QByteArray DataOf(size_t n) { return rawpdu::PData(3, 0x00, QByteArray(qsizetype(n), 'x')); }

// Lengths are passed to QByteArray because the bytes contain zeros, which would end a plain
// string. The length FFFFFFFF and the one above the cap must be refused from the six header bytes
// alone, as nothing follows them. DataOf(4096) exceeds 4096 by its own framing: 4 bytes of item
// length, 1 of context and 1 of control make 4102. In close_mid_pdu the header announces 256 bytes
// and 8 arrive. An entry such as abort 2 6 gives source, then reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetHostile,
    ::testing::Values(
        HostileCase{"garbage_bytes", kNoAssociation, [] { return QByteArray("GET / HTTP/1.1\r\n\r\n"); },
                    ul::kAbortReasonUnrecognizedPdu, {}, {"associate-rq"}},
        HostileCase{"pdu_length_ffffffff", kNoAssociation, [] { return QByteArray("\x01\x00\xFF\xFF\xFF\xFF", 6); },
                    ul::kAbortReasonInvalidParameter, {}, {"associate-rq"}},
        HostileCase{"item_past_its_pdu", kNoAssociation, WithBrokenItem, ul::kAbortReasonInvalidParameter, {},
                    {"associate-rq"}},
        HostileCase{"no_presentation_context", kNoAssociation, [] { return RequestWithContexts(0); },
                    ul::kAbortReasonInvalidParameter, {}, {"associate-rq"}},
        HostileCase{"129_contexts", kNoAssociation, [] { return RequestWithContexts(129); },
                    ul::kAbortReasonInvalidParameter, {}, {"associate-rq"}},
        HostileCase{"2000_byte_ae_title", kNoAssociation, WithLongTitle, ul::kAbortReasonInvalidParameter, {},
                    {"associate-rq"}},
        HostileCase{"p_data_before_association", kNoAssociation, [] { return EchoCommand(); },
                    ul::kAbortReasonUnexpectedPdu, {}, {"echo-rq"}},
        HostileCase{"wrong_group_length", 16384, WrongGroupLength, ul::kAbortReasonInvalidParameter, {"abort 2 6"},
                    {"echo-rq"}},
        HostileCase{"context_not_accepted", 16384, [] { return EchoCommand(5); }, ul::kAbortReasonInvalidParameter,
                    {"abort 2 6"}, {"echo-rq"}},
        HostileCase{"data_before_command", 16384, [] { return DataOf(10); }, ul::kAbortReasonUnexpectedParameter,
                    {"abort 2 5"}, {}},
        HostileCase{"associate_accept_to_acceptor", 16384, Accept, ul::kAbortReasonUnexpectedPdu, {"abort 2 2"},
                    {"associate-ac"}},
        HostileCase{"associate_reject_to_acceptor", 16384,
                    [] { return QByteArray("\x03\x00\x00\x00\x00\x04\x00\x01\x01\x01", 10); },
                    ul::kAbortReasonUnexpectedPdu, {"abort 2 2"}, {"associate-rj 1 1 1"}},
        HostileCase{"second_associate_request", 16384, [] { return Bytes(ul::EncodeAssociate(Request())); },
                    ul::kAbortReasonUnexpectedPdu, {"abort 2 2"}, {}},
        HostileCase{"pdu_above_announced_maximum", 4096, [] { return StoreCommand() + DataOf(4096); },
                    ul::kAbortReasonInvalidParameter, {"abort 2 6"}, {"store-rq"}},
        HostileCase{"pdu_above_cap_when_unlimited", 0,
                    [] { return QByteArray("\x04\x00", 2) + rawpdu::BE32(ul::kMaxPduLengthCap + 1); },
                    ul::kAbortReasonInvalidParameter, {"abort 2 6"}, {}},
        HostileCase{"close_mid_pdu", kNoAssociation, [] { return QByteArray("\x01\x00\x00\x00\x01\x00 partial", 14); },
                    -1, {}, {"associate-rq"}},
        HostileCase{"close_mid_message", 16384, [] { return StoreCommand() + DataOf(100); }, -1,
                    {"abort 2 0", "close 36"}, {"store-rq"}},
        HostileCase{"close_mid_release", 16384, [] { return QByteArray("\x05\x00\x00\x00\x00\x04\x00\x00\x00\x00", 10); },
                    -1, {"release-rq"}, {}}),
    [](const ::testing::TestParamInfo<HostileCase>& i) { return std::string(i.param.pszName); });

class NetHostileTimers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ARTIM starts running when a connection is accepted, so the time-out is set before the
        // peer connects.
        m_listener.SetArtimTimeout(300);
        m_nPort = FreePort();
        ASSERT_EQ(m_listener.Listen("127.0.0.1", uint32_t(m_nPort), 5), 0);
        ASSERT_TRUE(m_peer.Connect(m_nPort));
    }
    bool PeersGone()
    {
        NetNode::Log& log = m_listener.GetLog();
        return NetWaitUntil([&] { return log.nClosed == 1 && log.nLivePeers == 0; }, 5000);
    }
    NetNode m_listener;
    int m_nPort = 0;
    NetFakePeer m_peer;
};

TEST_F(NetHostileTimers, SilentPeerIsEndedByArtim)
{
    // The peer has sent nothing and does not close, so the end has to come from the listener's 300
    // ms timer.
    EXPECT_TRUE(m_peer.WaitClosed(5000));
    ASSERT_TRUE(PeersGone()) << m_listener.GetLog().Joined();
    EXPECT_TRUE(m_listener.GetLog().Has("close 56")) << m_listener.GetLog().Joined();
}

TEST_F(NetHostileTimers, AbortedPeerThatStaysIsClosedByArtim)
{
    // 0xFF is no PDU type, so the first byte already earns an abort. The peer then keeps its
    // socket open.
    m_peer.Send("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF");
    EXPECT_EQ(uint8_t(m_peer.ReadPdu()[0]), PDU_ABORT);
    EXPECT_TRUE(m_peer.WaitClosed(5000)) << "after the abort the peer gets ARTIM to close, then we do";
    EXPECT_TRUE(PeersGone());
}

// Inside the association, bytes that keep coming keep the peer, however slowly its PDU arrives;
// silence past the idle time-out aborts it.
TEST(NetHostilePeers, IdleTimeoutCountsFromThePeersLastBytes)
{
    NetNode listener;
    listener.SetIdleTimeout(300);
    const int nPort = FreePort();
    ASSERT_EQ(listener.Listen("127.0.0.1", uint32_t(nPort), 5), 0);
    NetFakePeer peer;
    ASSERT_TRUE(peer.Connect(nPort));
    peer.Send(Bytes(ul::EncodeAssociate(Request())));
    ASSERT_EQ(uint8_t(peer.ReadPdu()[0]), PDU_ASSOCIATE_ACCEPT);
    const QByteArray echo = EchoCommand();
    const int nPieces = 8;  // 100 ms apart: the whole PDU takes more than twice the time-out
    for (int i = 0; i < nPieces; ++i) {
        NetWaitUntil([] { return false; }, 100);
        // Both ends of a piece come from the same formula, so the pieces join without gap or
        // overlap when the size is not a multiple of 8: 70 bytes would be cut at 8, 17, 26 and so
        // on.
        const qsizetype nFrom = echo.size() * i / nPieces;
        peer.Send(echo.mid(nFrom, echo.size() * (i + 1) / nPieces - nFrom));
    }
    // An answer to the echo shows that its last piece, some 800 ms after the accept, still found
    // the association open. The next read meets silence and waits long enough for the abort.
    EXPECT_EQ(uint8_t(peer.ReadPdu()[0]), PDU_DATA) << listener.GetLog().Joined();
    EXPECT_EQ(uint8_t(peer.ReadPdu(5000)[0]), PDU_ABORT) << listener.GetLog().Joined();
    peer.Close();
    NetNode::Log& log = listener.GetLog();
    ASSERT_TRUE(NetWaitUntil([&] { return log.nClosed == 1 && log.nLivePeers == 0; }, 5000)) << log.Joined();
    EXPECT_EQ(log.Count("echo-rq"), 1);
}

// Both associations are open at the same time and the answers are read from their own sockets, so
// a reply sent to the wrong peer would leave one of the reads without its PDU.
TEST(NetHostilePeers, TwoPeersAtOnce)
{
    NetNode listener;
    const int nPort = FreePort();
    ASSERT_EQ(listener.Listen("127.0.0.1", uint32_t(nPort), 5), 0);
    NetFakePeer a, b;
    ASSERT_TRUE(a.Connect(nPort));
    ASSERT_TRUE(b.Connect(nPort));
    const QByteArray rq = Bytes(ul::EncodeAssociate(Request()));
    a.Send(rq);
    b.Send(rq);
    EXPECT_EQ(uint8_t(a.ReadPdu()[0]), PDU_ASSOCIATE_ACCEPT);
    EXPECT_EQ(uint8_t(b.ReadPdu()[0]), PDU_ASSOCIATE_ACCEPT);
    // Interleaved: b's echo first, then a's.
    b.Send(EchoCommand());
    a.Send(EchoCommand());
    EXPECT_EQ(uint8_t(b.ReadPdu()[0]), PDU_DATA);
    EXPECT_EQ(uint8_t(a.ReadPdu()[0]), PDU_DATA);
    const QByteArray release("\x05\x00\x00\x00\x00\x04\x00\x00\x00\x00", 10);
    a.Send(release);
    b.Send(release);
    EXPECT_EQ(uint8_t(a.ReadPdu()[0]), PDU_RELEASE_RESPONSE);
    EXPECT_EQ(uint8_t(b.ReadPdu()[0]), PDU_RELEASE_RESPONSE);
    a.Close();
    b.Close();
    NetNode::Log& log = listener.GetLog();
    ASSERT_TRUE(NetWaitUntil([&] { return log.nClosed == 2 && log.nLivePeers == 0; }, 5000)) << log.Joined();
    EXPECT_EQ(log.Count("echo-rq"), 2);
    EXPECT_EQ(log.Count("close 0"), 2);
}

} // namespace
