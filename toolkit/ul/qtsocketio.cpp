#include "toolkit/ul/qtsocketio.h"

#include "toolkit/ul/tls.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace ul {

namespace {
// What the socket may still take in while input is held: its own buffer would otherwise grow
// with all the peer sends.
constexpr qint64 kHeldReadBuffer = 64 << 10;
} // namespace

QtSocketIo::QtSocketIo(QTcpSocket* pSocket, QObject* pParent)
    : SocketIo(pParent), m_pSocket(pSocket), m_pTls(qobject_cast<QSslSocket*>(pSocket))
{
    // Nagle's algorithm would hold back the last fragment of every message.
    pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_pTls)
        connect(m_pTls, &QSslSocket::encryptedBytesWritten, this, [this] { emit Written(0); });
    if (m_pTls && pSocket->state() != QAbstractSocket::ConnectedState) {
        // Over TLS the association starts once the handshake is done; what fails after the TCP
        // connection is up is the handshake's, and says why.
        connect(m_pTls, &QSslSocket::encrypted, this, &QtSocketIo::OnConnected);
        connect(m_pTls, &QSslSocket::connected, this, [this] { m_bTlsHandshake = true; });
        connect(m_pTls, &QSslSocket::sslErrors, this,
                [this](const QList<QSslError>& errors) { m_strTlsError = DescribeTlsErrors(errors); });
    } else {
        connect(pSocket, &QTcpSocket::connected, this, &QtSocketIo::OnConnected);
    }
    connect(pSocket, &QTcpSocket::readyRead, this, [this] {
        Rearm();
        emit Readable();
    });
    connect(pSocket, &QTcpSocket::disconnected, this, &SocketIo::Closed);
    connect(pSocket, &QTcpSocket::errorOccurred, this, &QtSocketIo::OnError);
    connect(pSocket, &QTcpSocket::bytesWritten, this, &SocketIo::Written);
}

void QtSocketIo::OnConnected()
{
    m_bTlsHandshake = false;
    m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Opened();
    emit Connected();
}

void QtSocketIo::OnError()
{
    m_nLastError = m_pSocket->error();
    if (m_bTlsHandshake && m_strTlsError.empty())
        m_strTlsError = m_pSocket->errorString().toStdString();
    if (m_pSocket->state() != QAbstractSocket::ConnectedState)
        emit Closed();
}

void QtSocketIo::ConnectToHost(const QString& strHost, quint16 nPort)
{
    if (m_pTls)
        m_pTls->connectToHostEncrypted(strHost, nPort, strHost);
    else
        m_pSocket->connectToHost(strHost, nPort);
}

bool QtSocketIo::IsConnected() const { return m_pSocket->state() == QAbstractSocket::ConnectedState; }

QHostAddress QtSocketIo::PeerAddress() const { return m_pSocket->peerAddress(); }

quint16 QtSocketIo::PeerPort() const { return m_pSocket->peerPort(); }

void QtSocketIo::Close(bool bGraceful, int nTimeout)
{
    QTcpSocket* s = m_pSocket;
    s->disconnect(this);
    if (bGraceful && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() > 0) {
        // Let the last PDU (a reject, a release response) reach the peer, but not wait forever.
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QTimer::singleShot(nTimeout, s, [s] {
            s->abort();
            s->deleteLater();
        });
        s->disconnectFromHost();
    } else {
        s->abort();
        s->deleteLater();
    }
}

qint64 QtSocketIo::Read(uint8_t* p, size_t n)
{
    if (m_pSocket->bytesAvailable() <= 0)
        return 0;
    return std::max<qint64>(0, m_pSocket->read(reinterpret_cast<char*>(p), static_cast<qint64>(n)));
}

qint64 QtSocketIo::Available() const { return m_pSocket->bytesAvailable(); }

void QtSocketIo::HoldInput(bool bHold)
{
    if (bHold) {
        m_nReadBufferBeforeHold = m_pSocket->readBufferSize();
        m_pSocket->setReadBufferSize(kHeldReadBuffer);
    } else {
        m_pSocket->setReadBufferSize(m_nReadBufferBeforeHold);
    }
}

qint64 QtSocketIo::Write(const QByteArray& block, bool)
{
    m_pSocket->write(block);
    return 0;
}

qint64 QtSocketIo::BytesToWrite() const
{
    // Over TLS what waits in the TCP socket under the encryption counts as well.
    return m_pSocket->bytesToWrite() + (m_pTls ? m_pTls->encryptedBytesToWrite() : 0);
}

bool QtSocketIo::Flush()
{
    if (m_pSocket->bytesToWrite() <= 0)
        return false;
    m_pSocket->flush(); // tells of what it wrote through Written
    return true;
}

} // namespace ul
