#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

// A scripted peer on a raw socket for the upper-layer tests: it sends exactly the bytes it is
// given (see rawpdu.h) and reads whole PDUs back, on the calling thread's event loop, every wait
// bounded.
class NetFakePeer {
public:
    bool Connect(int nPort, int nTimeoutMs = 5000);
    // The other way round: listens on a free port of 127.0.0.1 (returned, 0 on failure), then
    // takes the first connection that comes.
    int Listen();
    bool AcceptOne(int nTimeoutMs = 5000);
    void Send(const QByteArray& bytes);
    // The next whole PDU (header included), or empty when none came in time or the link closed.
    QByteArray ReadPdu(int nTimeoutMs = 5000);
    // True once the other side has closed the connection.
    bool WaitClosed(int nTimeoutMs = 5000);
    bool IsOpen() const { return m_pSocket->state() == QAbstractSocket::ConnectedState; }
    void Close() { m_pSocket->abort(); }
    QTcpSocket& Socket() { return *m_pSocket; }

private:
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_pOwned = std::make_unique<QTcpSocket>();
    QTcpSocket* m_pSocket = m_pOwned.get();
    QByteArray m_in;
};

// One connection to a listening socket of the test's own on 127.0.0.1: the scripted peer on one
// end, the accepted socket on the other, owned by `owner` with whatever the test makes on it.
struct NetAcceptedLink {
    QTcpServer server;
    NetFakePeer peer;
    QObject owner;
    QTcpSocket* pAccepted = nullptr;

    bool Open();
};
