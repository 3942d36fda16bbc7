#include "tests/support/netpeer.h"

#include "tests/support/netport.h"

#include <QHostAddress>

bool NetFakePeer::Connect(int nPort, int nTimeoutMs)
{
    m_socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(nPort));
    return NetWaitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, nTimeoutMs);
}

void NetFakePeer::Send(const QByteArray& bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

QByteArray NetFakePeer::ReadPdu(int nTimeoutMs)
{
    auto whole = [this]() -> qsizetype {
        m_in += m_socket.readAll();
        if (m_in.size() < 6)
            return 0;
        const auto* p = reinterpret_cast<const uint8_t*>(m_in.constData());
        const qsizetype n = 6 + ((qsizetype(p[2]) << 24) | (qsizetype(p[3]) << 16) | (qsizetype(p[4]) << 8) | p[5]);
        return m_in.size() >= n ? n : 0;
    };
    if (!NetWaitUntil([&] { return whole() > 0 || m_socket.state() != QAbstractSocket::ConnectedState; }, nTimeoutMs))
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
        m_in += m_socket.readAll();
        return m_socket.state() == QAbstractSocket::UnconnectedState;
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
