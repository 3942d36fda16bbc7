#include "tests/support/netpeer.h"

#include "tests/support/netport.h"
#include "tests/support/rawpdu.h"

#include <QHostAddress>

bool NetFakePeer::Connect(int nPort, int nTimeoutMs)
{
    m_pSocket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(nPort));
    return NetWaitUntil([this] { return m_pSocket->state() == QAbstractSocket::ConnectedState; }, nTimeoutMs);
}

int NetFakePeer::Listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0) ? m_server.serverPort() : 0;
}

bool NetFakePeer::AcceptOne(int nTimeoutMs)
{
    if (!NetWaitUntil([this] { return m_server.hasPendingConnections(); }, nTimeoutMs))
        return false;
    m_pOwned.reset(m_server.nextPendingConnection());
    m_pOwned->setParent(nullptr);
    m_pSocket = m_pOwned.get();
    return true;
}

void NetFakePeer::Send(const QByteArray& bytes)
{
    m_pSocket->write(bytes);
    m_pSocket->flush();
}

QByteArray NetFakePeer::ReadPdu(int nTimeoutMs)
{
    auto whole = [this]() -> qsizetype {
        m_in += m_pSocket->readAll();
        const qsizetype n = rawpdu::PduSize(m_in);
        return n > 0 && m_in.size() >= n ? n : 0;
    };
    if (!NetWaitUntil([&] { return whole() > 0 || m_pSocket->state() != QAbstractSocket::ConnectedState; }, nTimeoutMs))
        return {};
    const qsizetype n = whole();
    if (n == 0)
        return {};
    QByteArray pdu = m_in.left(n);
    m_in.remove(0, n);
    return pdu;
}

bool NetFakePeer::WaitClosed(int nTimeoutMs)
{
    return NetWaitUntil([this] {
        m_in += m_pSocket->readAll();
        return m_pSocket->state() == QAbstractSocket::UnconnectedState;
    }, nTimeoutMs);
}

bool NetAcceptedLink::Open()
{
    if (!server.listen(QHostAddress::LocalHost, 0) || !peer.Connect(server.serverPort()) ||
        !NetWaitUntil([&] { return server.hasPendingConnections(); }, 5000))
        return false;
    pAccepted = server.nextPendingConnection();
    if (pAccepted)
        pAccepted->setParent(&owner);
    return pAccepted != nullptr;
}
