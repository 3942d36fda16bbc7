#pragma once

// The transport under one association: the byte stream cut into whole PDUs, the queue of PDUs
// going out, and the pause that paces a peer, over a TCP socket (a QSslSocket works the same)
// whose bytes go through a SocketIo.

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

class QTcpSocket;

namespace ul {

class SocketIo;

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
    bool HasSocket() const { return m_pIo != nullptr; }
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
    const std::string& TlsError() const;

    // Input. The next whole PDU already read or readable now, header included; the bytes stay
    // valid until the next call. nAnnouncedMax: the maximum length this side announced (0 none).
    enum class Next { Pdu, None, Fault };
    Next NextPdu(uint32_t nAnnouncedMax, bool bAssociated, const uint8_t*& pPdu, size_t& nPdu, uint8_t& nFault);
    // Gives the input buffer back when it holds no unread byte: between messages, a connection
    // keeps none (the PDU last returned is then gone too).
    void ReleaseIdleInput();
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
    void OnReadable();
    void OnCatchUp();
    void OnClosed();
    void OnWritten(qint64 nBytes);
    void OnPauseEnded();

private:
    void Reset();
    // Hands queued bytes to the socket while it holds less than a few megabytes.
    void Pump(bool bAll = false);
    void ReportSent();
    // Moves the next bytes of the queue into one block for the socket.
    QByteArray TakeBlock();
    bool ReadMore();
    void DiscardInput();

    TransportUser& m_user;
    State m_state = State::Idle;
    SocketIo* m_pIo = nullptr; // the socket's, for as long as this transport has one
    SocketFactory m_factory;
    // The last connection's end, kept once its socket has gone.
    int m_nLastError = 0;
    std::string m_strTlsError;
    int m_nCloseTimeout = 30000;
    QTimer m_pause;
    int m_nStops = 0;

    // A connection starts reading in small pieces and keeps no buffer while nothing is under way.
    static constexpr size_t kFirstChunk = 16u << 10;
    std::vector<uint8_t> m_in; // empty while no bytes wait to be cut into PDUs
    size_t m_nChunk = kFirstChunk; // the room a read asks for now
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
