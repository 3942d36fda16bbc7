#pragma once

// How the bytes of one connection reach the system and come back, below the transport's
// framing: Qt's socket as it is (QtSocketIo), or plain TCP read and written at the descriptor
// (PosixSocketIo). MakeSocketIo chooses.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

class QTcpSocket;

namespace ul {

class SocketIo : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Connection
    virtual void ConnectToHost(const QString& strHost, quint16 nPort) = 0;
    virtual bool IsConnected() const = 0;
    virtual QHostAddress PeerAddress() const = 0;
    virtual quint16 PeerPort() const = 0;
    // The socket's last error (QAbstractSocket::SocketError), and why a TLS handshake this side
    // started failed, in plain words (empty when it did not).
    virtual int LastError() const = 0;
    virtual const std::string& TlsError() const = 0;
    // Lets the socket go; bGraceful lets what it holds leave first, within nTimeout ms.
    virtual void Close(bool bGraceful, int nTimeout) = 0;

    // Input. Up to n bytes that have arrived, without waiting; 0 when none.
    virtual qint64 Read(uint8_t* p, size_t n) = 0;
    // What is known to wait to be read, and whether the system may hold more than that.
    virtual qint64 Available() const = 0;
    virtual bool MayHoldMore() const = 0;
    // A new turn of reading begins (an arrival told, a pause over).
    virtual void Rearm() = 0;
    // The bytes the message under way is sure still to bring (0: none or unknown).
    virtual void SetBytesOwed(uint64_t nBytes) = 0;
    // While held, the socket takes in no more than a small buffer: the peer is held back by TCP.
    virtual void HoldInput(bool bHold) = 0;

    // Output. Takes the whole block; returns what of it went to the system at once, the rest is
    // told by Written as it leaves. bLast: nothing is queued behind it.
    virtual qint64 Write(const QByteArray& block, bool bLast) = 0;
    // What was handed over and has not yet gone to the system.
    virtual qint64 BytesToWrite() const = 0;
    // Hands what waits to the system now; false when nothing waits.
    virtual bool Flush() = 0;

signals:
    void Connected();
    void Readable();
    // A long message's wait ran out: read whatever came.
    void CatchUp();
    // nBytes of the written blocks have gone to the system (0: room freed under the encryption).
    void Written(qint64 nBytes);
    // The peer closed or the socket failed.
    void Closed();
};

// The socket's I/O, a child of pParent; the socket itself stays the caller's.
SocketIo* MakeSocketIo(QTcpSocket* pSocket, QObject* pParent);

} // namespace ul
