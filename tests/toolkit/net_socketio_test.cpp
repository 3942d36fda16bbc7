// The socket I/O under the transport, each way on its own: the one MakeSocketIo chooses for plain
// TCP here (the descriptor's fast path where there is one) and Qt's buffers (TLS's, and plain
// TCP's elsewhere). What the peer sends is read whole and in order, whether Qt had read some of it
// first or not, and the end told once after it; what is written reaches the peer, and what of it
// did not go at once is told as written, exactly once.

#include "tests/support/netpeer.h"
#include "tests/support/netport.h"

#include "toolkit/ul/qtsocketio.h"
#include "toolkit/ul/socketio.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

struct Strategy {
    const char* szName;
    std::function<ul::SocketIo*(QTcpSocket*, QObject*)> make;
};

const Strategy kStrategies[] = {
    {"the platform's choice", ul::MakeSocketIo},
    {"Qt's buffers", [](QTcpSocket* s, QObject* pParent) -> ul::SocketIo* { return new ul::QtSocketIo(s, pParent); }},
};

QByteArray RandomBytes(int nBytes)
{
    std::mt19937 random(7);
    QByteArray out(nBytes, Qt::Uninitialized);
    for (char& c : out)
        c = char(random());
    return out;
}

TEST(NetSocketIo, WhatThePeerSendsIsReadWholeAndInOrderAndTheEndOnceAfterIt)
{
    const QByteArray first(100, 'a');
    const QByteArray rest = RandomBytes(3 << 20); // more than the system's buffers hold at once
    for (const Strategy& strategy : kStrategies) {
        for (const bool bQtReadFirst : {true, false}) {
            SCOPED_TRACE(std::string(strategy.szName) + (bQtReadFirst ? ", Qt had read the first bytes" : ""));
            NetAcceptedLink link;
            ASSERT_TRUE(link.Open());
            link.peer.Send(first);
            if (bQtReadFirst) {
                ASSERT_TRUE(NetWaitUntil([&] { return link.pAccepted->bytesAvailable() == first.size(); }, 5000));
            }
            ul::SocketIo* pIo = strategy.make(link.pAccepted, &link.owner);
            QByteArray got;
            int nClosed = 0;
            const auto drain = [&] {
                uint8_t buffer[64 << 10];
                qint64 n = 0;
                for (int i = 0; i < 1000 && (n = pIo->Read(buffer, sizeof buffer)) > 0; ++i)
                    got.append(reinterpret_cast<const char*>(buffer), qsizetype(n));
            };
            QObject::connect(pIo, &ul::SocketIo::Readable, drain);
            QObject::connect(pIo, &ul::SocketIo::CatchUp, drain);
            QObject::connect(pIo, &ul::SocketIo::Closed, [&] {
                ++nClosed;
                drain();
            });
            drain(); // what came with the connection was announced before anyone listened
            link.peer.Send(rest);
            ASSERT_TRUE(NetWaitUntil([&] { return link.peer.Socket().bytesToWrite() == 0; }, 10000));
            link.peer.Close();
            ASSERT_TRUE(NetWaitUntil([&] { return nClosed > 0; }, 10000));
            NetWaitUntil([] { return false; }, 100); // a second report would come meanwhile
            EXPECT_EQ(nClosed, 1);
            EXPECT_TRUE(got == first + rest) << got.size() << " of " << (first + rest).size();
            EXPECT_FALSE(pIo->IsConnected());
            pIo->Close(false, 0);
        }
    }
}

TEST(NetSocketIo, WhatIsWrittenReachesThePeerAndWhatWasNotTakenAtOnceIsToldAsWritten)
{
    const QByteArray block = RandomBytes(4 << 20);
    for (const Strategy& strategy : kStrategies) {
        for (const bool bLast : {true, false}) {
            SCOPED_TRACE(std::string(strategy.szName) + (bLast ? ", nothing queued behind" : ", more queued behind"));
            NetAcceptedLink link;
            ASSERT_TRUE(link.Open());
            ul::SocketIo* pIo = strategy.make(link.pAccepted, &link.owner);
            qint64 nTold = 0;
            QObject::connect(pIo, &ul::SocketIo::Written, [&](qint64 n) { nTold += n; });
            const qint64 nAtOnce = pIo->Write(block, bLast);
            EXPECT_GE(nAtOnce, 0);
            EXPECT_EQ(pIo->BytesToWrite(), block.size() - nAtOnce);
            QByteArray got;
            ASSERT_TRUE(NetWaitUntil([&] {
                got += link.peer.Socket().readAll();
                return got.size() >= block.size() && nAtOnce + nTold >= block.size();
            }, 10000)) << got.size() << " arrived, " << nAtOnce + nTold << " told";
            EXPECT_EQ(nAtOnce + nTold, block.size());
            EXPECT_TRUE(got == block);
            EXPECT_EQ(pIo->BytesToWrite(), 0);
            pIo->Close(false, 0);
        }
    }
}

} // namespace
