#include "tests/support/netpeer.h"

#include "tests/support/netport.h"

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
        if (m_in.size() < 6)
            return 0;
        const auto* p = reinterpret_cast<const uint8_t*>(m_in.constData());
        const qsizetype n = 6 + ((qsizetype(p[2]) << 24) | (qsizetype(p[3]) << 16) | (qsizetype(p[4]) << 8) | p[5]);
        return m_in.size() >= n ? n : 0;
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

QByteArray NetBE32(uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

QByteArray NetBE16(uint16_t v)
{
    const char b[2] = {char(v >> 8), char(v)};
    return QByteArray(b, 2);
}

QByteArray NetPData(uint8_t nContextID, uint8_t nHeader, const QByteArray& fragment)
{
    QByteArray pdv = NetBE32(uint32_t(fragment.size() + 2)) + char(nContextID) + char(nHeader) + fragment;
    return QByteArray(1, char(0x04)) + char(0) + NetBE32(uint32_t(pdv.size())) + pdv;
}
