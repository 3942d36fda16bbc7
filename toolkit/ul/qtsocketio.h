#pragma once

// A connection's bytes through Qt's own socket buffers: TLS, and plain TCP wherever the
// descriptor cannot be used directly.

#include "toolkit/ul/socketio.h"

class QSslSocket;

namespace ul {

class QtSocketIo : public SocketIo {
    Q_OBJECT
public:
    QtSocketIo(QTcpSocket* pSocket, QObject* pParent);

    void ConnectToHost(const QString& strHost, quint16 nPort) override;
    bool IsConnected() const override;
    QHostAddress PeerAddress() const override;
    quint16 PeerPort() const override;
    int LastError() const override { return m_nLastError; }
    const std::string& TlsError() const override { return m_strTlsError; }
    void Close(bool bGraceful, int nTimeout) override;

    qint64 Read(uint8_t* p, size_t n) override;
    qint64 Available() const override;
    bool MayHoldMore() const override { return false; }
    void Rearm() override {}
    void SetBytesOwed(uint64_t) override {}
    void HoldInput(bool bHold) override;

    qint64 Write(const QByteArray& block, bool bLast) override;
    qint64 BytesToWrite() const override;
    bool Flush() override;

protected:
    // The connection is up, before anyone is told.
    virtual void Opened() {}
    QTcpSocket* Socket() const { return m_pSocket; }
    int m_nLastError = 0;

private:
    void OnConnected();
    void OnError();

    QTcpSocket* m_pSocket;
    QSslSocket* m_pTls; // m_pSocket when it is a TLS socket
    bool m_bTlsHandshake = false; // connected over TCP, TLS handshake not yet done
    std::string m_strTlsError;
    qint64 m_nReadBufferBeforeHold = 0;
};

} // namespace ul
