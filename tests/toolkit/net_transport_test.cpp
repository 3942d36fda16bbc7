// The transport under an association, on its own: a peer's PDUs reach it whole and in order,
// whether Qt had already read some of them before the transport took the socket or the system
// still holds them; an arrival nobody reads after is not told again at every turn of the loop;
// the end of the stream is told once, after the last bytes.

#include "tests/support/netpeer.h"
#include "tests/support/netport.h"
#include "tests/support/rawpdu.h"

#include "toolkit/ul/transport.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <random>

namespace {

struct Reader : ul::TransportUser {
    ul::Transport transport{*this};
    bool bRead = true;
    int nReadable = 0;
    int nClosed = 0;
    QByteArray got;

    void TransportConnected() override {}
    void TransportReadable() override
    {
        ++nReadable;
        if (bRead)
            Drain();
    }
    void TransportClosed() override
    {
        ++nClosed;
        Drain();
    }
    void TransportSent(uint8_t, uint32_t) override {}
    void Drain()
    {
        const uint8_t* p = nullptr;
        size_t n = 0;
        uint8_t nFault = 0;
        while (transport.NextPdu(16384, true, p, n, nFault) == ul::Transport::Next::Pdu)
            got.append(reinterpret_cast<const char*>(p), qsizetype(n));
    }
};

// P-DATA PDUs of random bytes, about 3 MB: more than the system's buffers hold at once.
QByteArray ManyPdus()
{
    std::mt19937 random(11);
    QByteArray out;
    for (int i = 0; i < 200; ++i) {
        QByteArray fragment(16000, Qt::Uninitialized);
        for (char& c : fragment)
            c = char(random());
        out += rawpdu::PData(1, 0x00, fragment);
    }
    return out;
}

TEST(NetTransport, PdusArriveWholeAndInOrderAndTheEndOnceAfterThem)
{
    const QByteArray rest = ManyPdus();
    const QByteArray first = rawpdu::PData(1, 0x03, QByteArray(100, 'a'));
    for (const bool bQtReadFirst : {true, false}) {
        SCOPED_TRACE(bQtReadFirst ? "Qt had read the first PDU" : "the system held everything");
        NetAcceptedLink link;
        ASSERT_TRUE(link.Open());
        Reader reader;
        link.peer.Send(first);
        if (bQtReadFirst) {
            ASSERT_TRUE(NetWaitUntil([&] { return link.pAccepted->bytesAvailable() == first.size(); }, 5000));
        }
        reader.transport.Adopt(link.pAccepted);
        link.peer.Send(rest);
        ASSERT_TRUE(NetWaitUntil([&] { return link.peer.Socket().bytesToWrite() == 0; }, 10000));
        link.peer.Close();
        ASSERT_TRUE(NetWaitUntil([&] { return reader.nClosed > 0; }, 10000));
        NetWaitUntil([] { return false; }, 100); // a second report would come meanwhile
        EXPECT_EQ(reader.nClosed, 1);
        EXPECT_TRUE(reader.got == first + rest) << reader.got.size() << " of " << (first + rest).size();
        reader.transport.Close(false);
    }
}

TEST(NetTransport, AnArrivalNobodyReadsAfterIsNotToldAgainAndAgain)
{
    const QByteArray sent = ManyPdus();
    NetAcceptedLink link;
    ASSERT_TRUE(link.Open());
    Reader reader;
    reader.bRead = false; // held, as while paused or held back
    reader.transport.Adopt(link.pAccepted);
    link.peer.Send(sent);
    NetWaitUntil([] { return false; }, 300);
    EXPECT_GE(reader.nReadable, 1);
    EXPECT_LE(reader.nReadable, 3) << "told at every turn of the loop";

    // A later read (the pause over) takes up the stream where it was.
    reader.bRead = true;
    reader.Drain();
    ASSERT_TRUE(NetWaitUntil([&] { return reader.got.size() == sent.size(); }, 10000)) << reader.got.size();
    EXPECT_TRUE(reader.got == sent);
    reader.transport.Close(false);
}

} // namespace
