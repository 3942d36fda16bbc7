#include "toolkit/ul/listener.h"

#include "toolkit/ul/results.h"
#include "toolkit/ul/transport.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace ul {

Listener::Listener(std::function<void()> onPending)
{
    connect(&m_server, &QTcpServer::newConnection, this, std::move(onPending));
}

Listener::~Listener() { RefusePending(); }

void Listener::Server::incomingConnection(qintptr nDescriptor)
{
    if (!m_maker) {
        QTcpServer::incomingConnection(nDescriptor);
        return;
    }
    if (QTcpSocket* s = m_maker(nDescriptor, this))
        addPendingConnection(s);
}

int Listener::Listen(const std::string& strAddress, uint32_t nPort, int nBacklog)
{
    if (nPort > 0xFFFF)
        return NET_ERROR_PARAMETER;
    QHostAddress address(QHostAddress::AnyIPv4);
    if (!strAddress.empty() && !address.setAddress(QString::fromStdString(strAddress)))
        return NET_ERROR_ADDRESS_NOT_AVAILABLE;
    m_server.close();
    if (nBacklog > 0)
        m_server.setListenBacklogSize(nBacklog);
    if (!m_server.listen(address, static_cast<quint16>(nPort)))
        return NetErrorFromSocket(m_server.serverError(), NET_ERROR_FAILURE);
    return NET_SUCCESS;
}

void Listener::Close()
{
    RefusePending();
    m_server.close();
}

bool Listener::NextPending()
{
    RefusePending();
    if (!m_server.hasPendingConnections())
        return false;
    m_pPending = m_server.nextPendingConnection();
    return m_pPending != nullptr;
}

QTcpSocket* Listener::TakePending()
{
    QTcpSocket* s = m_pPending;
    m_pPending = nullptr;
    return s;
}

void Listener::RefusePending()
{
    if (!m_pPending)
        return;
    m_pPending->abort();
    m_pPending->deleteLater();
    m_pPending = nullptr;
}

} // namespace ul
