#pragma once

// The transport under one association: a TCP socket (a QSslSocket works the same), the byte
// stream cut into whole PDUs, the queue of PDUs going out, and the pause that paces a peer.

#include "toolkit/ul/pdu.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;
class QSslSocket;
class QTcpSocket;

namespace ul {

// The one translation of a socket's error into the toolkit's result codes; nOtherwise for the
// errors that have no code of their own where they happened.
int NetErrorFromSocket(int nSocketError, int nOtherwise);

// What the transport tells the association above it; never from inside one of its own calls.
class TransportUser {
public:
    virtual ~TransportUser() = default;
    virtual void TransportConnected() = 0;
    // Bytes arrived, or a pause ended: the association reads the PDUs (NextPdu).
    virtual void TransportReadable() = 0;
    // The peer closed or the socket failed; also once a pause ends that a close came during.
    virtual void TransportClosed() = 0;
    // A PDU has gone to the system whole.
    virtual void TransportSent(uint8_t nPduType, uint32_t nBytes) = 0;
};

class Transport : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,       // no socket
        Connecting, // a connection to the peer is being made
        Open,
        Paused,     // open, no PDU processed until the pause ends
        PausedLost, // the peer closed during a pause: the close waits behind the unread PDUs
        Discarding, // after a protocol error the stream has no PDU boundaries: read only for the close
    };
    // Makes the socket Connect uses (plain TCP when unset); a TLS layer gives its own.
    using SocketFactory = std::function<QTcpSocket*(QObject* pParent)>;

    explicit Transport(TransportUser& user);
    ~Transport() override;

    State GetState() const { return m_state; }
    bool HasSocket() const { return m_pSocket != nullptr; }
    bool IsOpen() const { return m_state != State::Idle && m_state != State::Connecting; }
    bool IsConnected() const;
    void SetSocketFactory(SocketFactory factory) { m_factory = std::move(factory); }
    // How long a graceful close waits for the last bytes to leave.
    void SetCloseTimeout(int nMilliseconds) { m_nCloseTimeout = nMilliseconds; }

    // Takes an accepted connection (already open).
    void Adopt(QTcpSocket* pSocket);
    // Makes the socket of a connection this side starts, bound to the local address when one is
    // given; returns 0 or the result code of a local address that cannot be used.
    int OpenSocket(const std::string& strLocalAddress, uint32_t nLocalPort);
    void ConnectToHost(const std::string& strHost, uint16_t nPort);
    // Drops the socket; bGraceful lets what is queued go out first (bounded by the close time-out).
    void Close(bool bGraceful);
    // The result code for the end of the connection, from the socket's last error.
    int LossError(int nOtherwise) const;
    bool LastErrorUnknown() const;
    int GetPeerInfo(std::string& strAddress, uint32_t* pnPort) const;
    // Why the TLS handshake of a connection this side started failed, in plain words; empty
    // when it did not (or the connection is plain).
    const std::string& TlsError() const { return m_strTlsError; }

    // Input. The next whole PDU already read or readable now, header included; the bytes stay
    // valid until the next call. nAnnouncedMax: the maximum length this side announced (0 none).
    enum class Next { Pdu, None, Fault };
    Next NextPdu(uint32_t nAnnouncedMax, bool bAssociated, const uint8_t*& pPdu, size_t& nPdu, uint8_t& nFault);
    // After a protocol error: whatever comes is read and dropped.
    void Discard();
    void Pause(int nMilliseconds);
    // The bytes the message under way is sure still to bring (0: none or unknown). Plain TCP
    // then waits for a large share of them instead of waking at every segment.
    void SetBytesOwed(uint64_t nBytes);
    // Holds the input, like a pause without an end, until the matching ResumeReading: each stop
    // is lifted by its own resume, and reading goes on once every stop and any pause are over.
    // Meanwhile the socket takes in no more than a small buffer: the peer is held back by TCP.
    void StopReading();
    void ResumeReading();
    bool IsPaused() const { return m_state == State::Paused || m_state == State::PausedLost; }
    // A close that came during the pause: told once the pause is over.
    void HoldLoss() { m_state = State::PausedLost; }

    // Output. Queues bytes (copied) until the next Flush; nPduBytes non-zero: a PDU of that
    // size ends here.
    void Write(const uint8_t* p, size_t n, uint8_t nType, uint32_t nPduBytes);
    // Queues bytes of a buffer shared with the caller, not copied until their turn.
    void WriteShared(std::shared_ptr<std::vector<uint8_t>> pOwner, const uint8_t* p, size_t n, uint8_t nType,
                     uint32_t nPduBytes);
    // Drops the queued PDUs that have not started (an abort goes before them).
    void DropUnstartedPdus();
    // Hands what is queued to the system at once, not at the next turn of the event loop, and
    // tells of the PDUs that have gone whole; the rest of a large data set follows as the socket
    // drains.
    void Flush();
    // Where outgoing data sets are encoded; a large buffer that has gone out comes back here.
    std::vector<uint8_t>& SendScratch() { return m_sendScratch; }

private slots:
    void OnConnected();
    void OnReadyRead();
    void OnDisconnected();
    void OnSocketError();
    void OnBytesWritten(qint64 nBytes);
    void OnPauseEnded();
    void OnTick();
    void OnReadable();

private:
    void Reset();
    // Hands queued bytes to the socket while it holds less than a few megabytes.
    void Pump(bool bAll = false);
    // Writes a block to a plain socket's descriptor when nothing waits before it in Qt's buffer;
    // returns what the system took.
    qint64 WriteSocket(const QByteArray& block);
    void ReportSent();
    qint64 InFlight() const;
    // Moves the next bytes of the queue into one block for the socket.
    QByteArray TakeBlock();
    bool ReadMore();
    // While a peer streams a long value, the socket wakes this side once a large share of it has
    // arrived (or at the tick) instead of at every segment.
    void Coalesce();
    void SetLowWater(uint64_t nBytes); // 0: every byte wakes
    // Reads up to n bytes that have arrived, without waiting; 0 when none.
    qint64 ReadSocket(uint8_t* p, size_t n);
    // A plain socket's descriptor is watched by a notifier of its own.
    void WatchDescriptor();
    void StopWatching();
    // The stream ended or failed under a read of the descriptor: told from the event loop, once.
    void Ended(int nSocketError);
    void DiscardInput();

    TransportUser& m_user;
    State m_state = State::Idle;
    QTcpSocket* m_pSocket = nullptr;
    QSslSocket* m_pTls = nullptr; // m_pSocket when it is a TLS socket
    SocketFactory m_factory;
    int m_nSocketError = 0;
    int m_nCloseTimeout = 30000;
    std::string m_strTlsError;
    bool m_bTlsHandshake = false;  // connected over TCP, TLS handshake not yet done
    bool m_bDirect = false;        // plain TCP: read from the descriptor, not through Qt's buffer
    QSocketNotifier* m_pReadable = nullptr; // the descriptor's, when direct
    qint64 m_nHeldCopied = 0;      // what of the bytes Qt read before it stopped has been copied
    bool m_bReadAsked = false;     // a read came during the current notification
    bool m_bEnded = false;         // a read of the descriptor met the end of the stream or an error
    bool m_bDrained = false;       // no more reading until the next notification
    size_t m_nReadBudget = 0;      // what the descriptor may still give before that
    uint64_t m_nBytesOwed = 0;     // what the message under way must still bring, at the least
    uint64_t m_nLowWater = 0;      // the socket's low-water mark; 0 when not raised
    bool m_bSlowPeer = false;      // this message came too slowly to wait for
    size_t m_nReadSinceTick = 0;
    QTimer m_tick;
    QTimer m_pause;
    int m_nStops = 0;
    qint64 m_nReadBufferBeforeStop = 0;

    std::vector<uint8_t> m_in;
    size_t m_nInBegin = 0;
    size_t m_nInEnd = 0;

    // What waits to go to the socket: a data set is referred to, not copied, until its turn.
    struct OutSegment {
        std::shared_ptr<std::vector<uint8_t>> pOwner;
        const uint8_t* p;
        size_t n;
        uint8_t nType;
        uint32_t nPduBytes;
    };
    std::deque<OutSegment> m_outQueue;
    bool m_bMidPdu = false; // a PDU is partly in the socket: its rest must follow
    struct Sent {
        uint8_t nType;
        uint32_t nBytes;
        qint64 nEnd;
    };
    std::deque<Sent> m_sent;
    qint64 m_nQueued = 0;
    qint64 m_nWritten = 0;
    std::vector<uint8_t> m_sendScratch;
};

} // namespace ul
