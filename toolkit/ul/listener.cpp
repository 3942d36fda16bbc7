#include "toolkit/ul/listener.h"

#include "toolkit/ul/results.h"
#include "toolkit/ul/transport.h"

#include "toolkit/ul/descriptors.h"
#include "toolkit/ul/tls.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>

namespace ul {

namespace {
constexpr int kProbeMs = 500;
}

Listener::Listener(std::function<void()> onPending, std::function<bool()> onShort)
    : m_onPending(std::move(onPending)), m_onShort(std::move(onShort))
{
    // Queued, and one at a time: taken from inside the server's own accept loop, a connection
    // would leave a pause no way to stop that loop, which then accepts into the open-file
    // limit and spins.
    m_server.setMaxPendingConnections(1);
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] { m_onPending(); },
            Qt::QueuedConnection);
    m_probe.setSingleShot(true);
    connect(&m_probe, &QTimer::timeout, this, &Listener::OnProbe);
    connect(&m_server, &QTcpServer::acceptError, this, &Listener::OnAcceptError);
}

Listener::~Listener() { RefusePending(); }

void Listener::Server::incomingConnection(qintptr nDescriptor)
{
    if (m_bTls) {
        StartHandshake(nDescriptor);
        return;
    }
    QTcpServer::incomingConnection(nDescriptor);
}

void Listener::Server::StartHandshake(qintptr nDescriptor)
{
    auto* s = new QSslSocket(this);
    if (!s->setSocketDescriptor(nDescriptor)) {
        delete s;
        return;
    }
    s->setSslConfiguration(m_tls);
    auto* pReason = new std::string;  // what the handshake complained of, until it ends
    connect(s, &QObject::destroyed, s, [pReason] { delete pReason; });
    connect(s, &QSslSocket::sslErrors, s, [this, s, pReason](const QList<QSslError>& errors) {
        // Without the requirement a device may come without a certificate, never with a bad one.
        const bool bOnlyMissing = std::all_of(errors.begin(), errors.end(),
                                              [](const QSslError& e) { return e.error() == QSslError::NoPeerCertificate; });
        if (!m_bRequirePeer && bOnlyMissing)
            s->ignoreSslErrors(errors);
        else
            *pReason = DescribeTlsErrors(errors);
    });
    const auto refuse = [this, s, pReason](const std::string& strWhy) {
        // Once: an error and the time-out may both come before the socket is gone.
        if (s->property("refused").toBool())
            return;
        s->setProperty("refused", true);
        s->disconnect(this);
        if (m_onRefused)
            m_onRefused(s->peerAddress().toString().toStdString() + ": TLS handshake failed: " +
                        (pReason->empty() ? strWhy : *pReason));
        s->abort();
        s->deleteLater();
    };
    connect(s, &QSslSocket::errorOccurred, this, [s, refuse] { refuse(s->errorString().toStdString()); });
    // A device that never completes its handshake goes as ARTIM ends a silent one.
    QTimer::singleShot(m_nHandshakeMs, s, [s, refuse] {
        if (!s->isEncrypted())
            refuse("no handshake within the time-out");
    });
    connect(s, &QSslSocket::encrypted, this, [this, s] {
        s->disconnect(this);
        addPendingConnection(s);
    });
    s->startServerEncryption();
}

void Listener::SetTls(const QSslConfiguration& config, bool bRequirePeer, int nHandshakeMs,
                      std::function<void(const std::string&)> onRefused)
{
    m_server.m_bTls = true;
    m_server.m_tls = config;
    m_server.m_bRequirePeer = bRequirePeer;
    m_server.m_nHandshakeMs = nHandshakeMs;
    m_server.m_onRefused = std::move(onRefused);
}

void Listener::RestIfOutOfDescriptors()
{
    if (!m_probe.isActive() && DescriptorsRunningOut())
        Rest();
}

void Listener::Rest()
{
    m_server.pauseAccepting();
    m_probe.start(kProbeMs);
}

void Listener::OnAcceptError(QAbstractSocket::SocketError error)
{
    // The server has stopped accepting. Out of descriptors (EMFILE, ENFILE), the connections
    // given up make room at once; any other failure is tried again after a rest, never in a spin.
    if (error == QAbstractSocket::SocketResourceError && m_onShort && m_onShort()) {
        m_server.resumeAccepting();
        return;
    }
    if (!m_probe.isActive())
        Rest();
}

void Listener::OnProbe()
{
    if (DescriptorsRunningOut() && !(m_onShort && m_onShort())) {
        m_probe.start(kProbeMs);
        return;
    }
    m_server.resumeAccepting();
    m_onPending();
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
    m_probe.stop();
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
