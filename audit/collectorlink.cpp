#include "audit/collectorlink.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSslSocket>
#include <QUdpSocket>

#include "audit/syslogframe.h"
#include "toolkit/ul/tls.h"

namespace {

QHostAddress Resolve(const std::string& host)
{
    const QHostAddress address(QString::fromStdString(host));
    if (!address.isNull()) return address;
    const QList<QHostAddress> found = QHostInfo::fromName(QString::fromStdString(host)).addresses();
    return found.isEmpty() ? QHostAddress() : found.front();
}

}  // namespace

CollectorLink::CollectorLink(CollectorAddress address, QSslConfiguration config)
    : m_address(std::move(address)), m_config(std::move(config))
{
}

CollectorLink::~CollectorLink() = default;

bool CollectorLink::Connect(int msec, std::string& error)
{
    m_pSocket = std::make_unique<QSslSocket>();
    m_pSocket->setSslConfiguration(m_config);
    // The collector's certificate must name the host the station was told to reach.
    m_pSocket->setPeerVerifyName(QString::fromStdString(m_address.strHost));
    m_pSocket->connectToHostEncrypted(QString::fromStdString(m_address.strHost), static_cast<quint16>(m_address.nPort));
    if (m_pSocket->waitForEncrypted(msec)) return true;
    const QList<QSslError> errors = m_pSocket->sslHandshakeErrors();
    error = errors.isEmpty() ? m_pSocket->errorString().toStdString() : ul::DescribeTlsErrors(errors);
    m_pSocket.reset();
    return false;
}

bool CollectorLink::Send(const std::string& message, int msec, std::string& error)
{
    if (m_address.bUdp) {
        QUdpSocket socket;
        const QHostAddress address = Resolve(m_address.strHost);
        if (address.isNull()) {
            error = "the host name is not known";
            return false;
        }
        if (socket.writeDatagram(message.data(), static_cast<qint64>(message.size()), address,
                                 static_cast<quint16>(m_address.nPort)) < 0) {
            error = socket.errorString().toStdString();
            return false;
        }
        return true;
    }
    // A collector that closed the connection meanwhile shows only when the socket is looked at.
    if (m_pSocket) m_pSocket->waitForReadyRead(0);
    if (m_pSocket && m_pSocket->state() != QAbstractSocket::ConnectedState) m_pSocket.reset();
    if (!m_pSocket && !Connect(msec, error)) return false;
    const std::string framed = OctetCounted(message);
    m_pSocket->write(framed.data(), static_cast<qint64>(framed.size()));
    while (m_pSocket->bytesToWrite() > 0 || m_pSocket->encryptedBytesToWrite() > 0) {
        if (!m_pSocket->waitForBytesWritten(msec)) {
            error = m_pSocket->errorString().toStdString();
            m_pSocket.reset();
            return false;
        }
    }
    return true;
}
