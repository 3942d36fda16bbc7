#include "toolkit/ul/transport.h"

#include "toolkit/ul/tls.h"

#include <QSslSocket>

#include "toolkit/ul/results.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <sys/socket.h>
#endif

namespace ul {

namespace {

constexpr size_t kReadChunk = 256u << 10;
// How much one notification of a plain socket reads at most before the event loop has its turn.
constexpr size_t kReadPerNotification = 4 * kReadChunk;
// What the socket may still take in while reading is stopped: its own buffer would otherwise
// grow with all the peer sends.
constexpr qint64 kStoppedReadBuffer = 64 << 10;
// How much of a streamed message the socket gathers at most before it wakes this side, and the
// least a message must still owe for the wait to be worth a system call.
constexpr uint64_t kCoalesceBytes = 256 << 10;
constexpr uint64_t kCoalesceAtLeast = 64 << 10;
// A peer that sends less than a quarter share between two ticks is read as its bytes come; the
// tick also reads whatever came, should a peer announce more than it sends.
constexpr int kTickMilliseconds = 5;

} // namespace

int NetErrorFromSocket(int nSocketError, int nOtherwise)
{
    switch (nSocketError) {
    case QAbstractSocket::ConnectionRefusedError: return NET_ERROR_CONNECTION_REJECTED;
    case QAbstractSocket::RemoteHostClosedError: return NET_ERROR_CONNECTION_RESET;
    case QAbstractSocket::HostNotFoundError: return NET_ERROR_HOST_NOT_FOUND;
    case QAbstractSocket::SocketAccessError: return NET_ERROR_ARGUMENT;
    case QAbstractSocket::SocketResourceError: return NET_ERROR_NO_DESCRIPTORS;
    case QAbstractSocket::SocketTimeoutError: return NET_ERROR_TIME_OUT;
    case QAbstractSocket::NetworkError: return NET_ERROR_UNREACHABLE;
    case QAbstractSocket::AddressInUseError: return NET_ERROR_ADDRESS_IN_USE;
    case QAbstractSocket::SocketAddressNotAvailableError: return NET_ERROR_ADDRESS_NOT_AVAILABLE;
    case QAbstractSocket::UnsupportedSocketOperationError: return NET_ERROR_ADDRESS_FAMILY;
    default: return nOtherwise;
    }
}

Transport::Transport(TransportUser& user) : m_user(user)
{
    // A coarse timer may fire early, and the pause is a promise to the peer.
    m_pause.setSingleShot(true);
    m_pause.setTimerType(Qt::PreciseTimer);
    connect(&m_pause, &QTimer::timeout, this, &Transport::OnPauseEnded);
    m_tick.setSingleShot(true);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, &Transport::OnTick);
}

Transport::~Transport() = default;

void Transport::Reset()
{
    std::vector<uint8_t>().swap(m_in);
    m_nInBegin = m_nInEnd = 0;
    m_nSocketError = 0;
    m_strTlsError.clear();
    m_bTlsHandshake = false;
    m_bDirect = false;
    StopWatching();
    m_nHeldCopied = 0;
    m_bReadAsked = false;
    m_bEnded = false;
    m_bDrained = false;
    m_nReadBudget = kReadPerNotification;
    m_sent.clear();
    m_outQueue.clear();
    m_bMidPdu = false;
    m_nQueued = m_nWritten = 0;
    m_pause.stop();
    m_nStops = 0;
    m_tick.stop();
    m_nBytesOwed = 0;
    m_nLowWater = 0;
    m_bSlowPeer = false;
    m_nReadSinceTick = 0;
}

void Transport::Adopt(QTcpSocket* pSocket)
{
    Reset();
    m_pSocket = pSocket;
    pSocket->setParent(this);
    // Nagle's algorithm would hold back the last fragment of every message.
    pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto* pTls = qobject_cast<QSslSocket*>(pSocket);
#ifndef _WIN32
    // Plain TCP is read from the descriptor straight into the PDU buffer, watched by a notifier
    // of the transport's own. Qt's buffer is held full: what Qt has read already stays in it
    // (copied, never taken), so Qt reads nothing more and asks the system nothing at arrivals.
    m_bDirect = pTls == nullptr;
    if (m_bDirect) {
        pSocket->setReadBufferSize(1);
        if (pSocket->state() == QAbstractSocket::ConnectedState)
            WatchDescriptor();
    }
#endif
    m_pTls = pTls;
    if (pTls)
        connect(pTls, &QSslSocket::encryptedBytesWritten, this, [this] { Pump(); });
    if (pTls && pSocket->state() != QAbstractSocket::ConnectedState) {
        // Over TLS the association starts once the handshake is done; what fails after the TCP
        // connection is up is the handshake's, and says why.
        connect(pTls, &QSslSocket::encrypted, this, &Transport::OnConnected);
        connect(pTls, &QSslSocket::connected, this, [this] { m_bTlsHandshake = true; });
        connect(pTls, &QSslSocket::sslErrors, this,
                [this](const QList<QSslError>& errors) { m_strTlsError = DescribeTlsErrors(errors); });
    } else {
        connect(pSocket, &QTcpSocket::connected, this, &Transport::OnConnected);
    }
    connect(pSocket, &QTcpSocket::readyRead, this, &Transport::OnReadyRead);
    connect(pSocket, &QTcpSocket::disconnected, this, &Transport::OnDisconnected);
    connect(pSocket, &QTcpSocket::errorOccurred, this, &Transport::OnSocketError);
    connect(pSocket, &QTcpSocket::bytesWritten, this, &Transport::OnBytesWritten);
    m_state = pSocket->state() == QAbstractSocket::ConnectedState ? State::Open : State::Connecting;
}

int Transport::OpenSocket(const std::string& strLocalAddress, uint32_t nLocalPort)
{
    QTcpSocket* s = m_factory ? m_factory(this) : new QTcpSocket(this);
    if (!strLocalAddress.empty() || nLocalPort != 0) {
        QHostAddress local(QHostAddress::AnyIPv4);
        if (!strLocalAddress.empty() && !local.setAddress(QString::fromStdString(strLocalAddress))) {
            delete s;
            return NET_ERROR_ADDRESS_NOT_AVAILABLE;
        }
        if (!s->bind(local, static_cast<quint16>(nLocalPort))) {
            const int nError = NetErrorFromSocket(s->error(), NET_ERROR_ADDRESS_NOT_AVAILABLE);
            delete s;
            return nError;
        }
    }
    Adopt(s);
    m_state = State::Connecting;
    return NET_SUCCESS;
}

void Transport::ConnectToHost(const std::string& strHost, uint16_t nPort)
{
    if (auto* pTls = qobject_cast<QSslSocket*>(m_pSocket))
        pTls->connectToHostEncrypted(QString::fromStdString(strHost), nPort, QString::fromStdString(strHost));
    else if (m_pSocket)
        m_pSocket->connectToHost(QString::fromStdString(strHost), nPort);
}

void Transport::Close(bool bGraceful)
{
    if (!m_pSocket)
        return;
    StopWatching(); // before the descriptor is closed
    m_pause.stop();
    m_tick.stop();
    if (bGraceful)
        Pump(true);
    m_outQueue.clear();
    QTcpSocket* s = m_pSocket;
    m_pSocket = nullptr;
    m_pTls = nullptr;
    m_state = State::Idle;
    s->disconnect(this);
    if (bGraceful && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() > 0) {
        // Let the last PDU (a reject, a release response) reach the peer, but not wait forever.
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QTimer::singleShot(m_nCloseTimeout, s, [s] {
            s->abort();
            s->deleteLater();
        });
        s->disconnectFromHost();
    } else {
        s->abort();
        s->deleteLater();
    }
}

bool Transport::IsConnected() const
{
    return m_pSocket && !m_bEnded && m_pSocket->state() == QAbstractSocket::ConnectedState;
}

int Transport::LossError(int nOtherwise) const { return NetErrorFromSocket(m_nSocketError, nOtherwise); }

bool Transport::LastErrorUnknown() const { return m_nSocketError == QAbstractSocket::UnknownSocketError; }

int Transport::GetPeerInfo(std::string& strAddress, uint32_t* pnPort) const
{
    if (!m_pSocket)
        return NET_ERROR_NOT_CONNECTED;
    QHostAddress a = m_pSocket->peerAddress();
    bool bV4 = false;
    const quint32 v4 = a.toIPv4Address(&bV4);
    strAddress = (bV4 ? QHostAddress(v4) : a).toString().toStdString();
    if (pnPort)
        *pnPort = m_pSocket->peerPort();
    return NET_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Input

Transport::Next Transport::NextPdu(uint32_t nAnnouncedMax, bool bAssociated, const uint8_t*& pPdu, size_t& nPdu,
                                   uint8_t& nFault)
{
    for (;;) {
        if (!m_pSocket || IsPaused())
            return Next::None;
        if (m_state == State::Discarding) {
            DiscardInput();
            return Next::None;
        }
        if (m_nInEnd - m_nInBegin >= kPduHeaderSize) {
            const uint8_t* p = m_in.data() + m_nInBegin;
            const uint32_t nLength = GetBE32(p + 2);
            if (!IsKnownPduType(p[0])) {
                nFault = kAbortReasonUnrecognizedPdu;
                return Next::Fault;
            }
            if (nLength > MaxAcceptedLength(p[0], bAssociated ? nAnnouncedMax : 0)) {
                nFault = kAbortReasonInvalidParameter;
                return Next::Fault;
            }
            const size_t nTotal = kPduHeaderSize + nLength;
            if (m_nInEnd - m_nInBegin >= nTotal) {
                m_nInBegin += nTotal; // the bytes stay where they are until the next read
                pPdu = p;
                nPdu = nTotal;
                return Next::Pdu;
            }
        }
        if (!ReadMore())
            return Next::None;
    }
}

qint64 Transport::ReadSocket(uint8_t* p, size_t n)
{
    if (!m_bDirect) {
        if (m_pSocket->bytesAvailable() <= 0)
            return 0;
        return std::max<qint64>(0, m_pSocket->read(reinterpret_cast<char*>(p), static_cast<qint64>(n)));
    }
    m_bReadAsked = true;
    if (m_bEnded)
        return 0;
    if (m_pReadable && !m_pReadable->isEnabled())
        m_pReadable->setEnabled(true);
    qint64 nGot = 0;
    // What Qt holds came before all the system holds.
    const qint64 nHeld = m_pSocket->bytesAvailable();
    if (nHeld > m_nHeldCopied) {
        const QByteArray held = m_pSocket->peek(nHeld);
        nGot = std::min<qint64>(held.size() - m_nHeldCopied, static_cast<qint64>(n));
        std::memcpy(p, held.constData() + m_nHeldCopied, static_cast<size_t>(nGot));
        m_nHeldCopied += nGot;
    }
#ifndef _WIN32
    const qintptr nDescriptor = m_pSocket->socketDescriptor();
    if (static_cast<size_t>(nGot) < n && nDescriptor >= 0) {
        ssize_t nRead;
        do
            nRead = ::recv(static_cast<int>(nDescriptor), p + nGot, n - static_cast<size_t>(nGot), MSG_DONTWAIT);
        while (nRead < 0 && errno == EINTR);
        if (nRead > 0) {
            nGot += nRead;
            m_nReadSinceTick += static_cast<size_t>(nRead);
            m_nReadBudget -= std::min(static_cast<size_t>(nRead), m_nReadBudget);
        } else if (nRead == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            Ended(nRead == 0 || errno == ECONNRESET ? QAbstractSocket::RemoteHostClosedError
                                                    : QAbstractSocket::NetworkError);
        }
        // What trickles in after the socket ran dry waits for the next notification, so that it
        // is read in one piece rather than a few bytes per call; so does what follows a
        // notification's share, so that a fast peer does not keep the other connections waiting.
        m_bDrained = static_cast<size_t>(nGot) < n || m_nReadBudget == 0;
    }
#endif
    return nGot;
}

void Transport::WatchDescriptor()
{
    m_pReadable = new QSocketNotifier(m_pSocket->socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_pReadable, &QSocketNotifier::activated, this, &Transport::OnReadable);
}

void Transport::StopWatching()
{
    if (!m_pReadable)
        return;
    // Possibly from inside its own notification.
    m_pReadable->setEnabled(false);
    m_pReadable->deleteLater();
    m_pReadable = nullptr;
}

void Transport::Ended(int nSocketError)
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    m_nSocketError = nSocketError;
    StopWatching(); // the end stays readable: it would wake the loop at every turn
    QTimer::singleShot(0, m_pSocket, [this, s = m_pSocket] {
        if (m_pSocket == s)
            m_user.TransportClosed();
    });
}

void Transport::DiscardInput()
{
    m_nInBegin = m_nInEnd = 0;
    if (m_in.size() < kReadChunk)
        m_in.resize(kReadChunk);
    // Bounded: a peer that never stops sending is read again at its next arrival.
    for (int i = 0; i < 64 && m_pSocket && ReadSocket(m_in.data(), m_in.size()) > 0; ++i) {
    }
}

bool Transport::ReadMore()
{
    // Direct, what Qt holds once copied is no longer available.
    const qint64 nAvailable = m_pSocket->bytesAvailable() - (m_bDirect ? m_nHeldCopied : 0);
    if (nAvailable <= 0 && (!m_bDirect || m_bDrained))
        return false;
    // Room for what has arrived; never for what a length field merely announces.
    const size_t nWant = std::max(kReadChunk, static_cast<size_t>(std::max<qint64>(nAvailable, 0)));
    if (m_nInBegin == m_nInEnd)
        m_nInBegin = m_nInEnd = 0;
    if (m_in.size() - m_nInEnd < nWant) {
        if (m_nInBegin > 0) {
            std::memmove(m_in.data(), m_in.data() + m_nInBegin, m_nInEnd - m_nInBegin);
            m_nInEnd -= m_nInBegin;
            m_nInBegin = 0;
        }
        if (m_in.size() - m_nInEnd < nWant)
            m_in.resize(m_nInEnd + nWant);
    }
    const qint64 nRead = ReadSocket(m_in.data() + m_nInEnd, m_in.size() - m_nInEnd);
    if (m_bDrained && m_nBytesOwed >= kCoalesceAtLeast && !m_bSlowPeer)
        Coalesce();
    if (nRead <= 0)
        return false;
    m_nInEnd += static_cast<size_t>(nRead);
    return true;
}

void Transport::Discard()
{
    if (m_pSocket)
        m_state = State::Discarding;
}

void Transport::Pause(int nMilliseconds)
{
    if (nMilliseconds <= 0 || !m_pSocket)
        return;
    if (m_state == State::Open)
        m_state = State::Paused;
    if (!m_pause.isActive() || m_pause.remainingTime() < nMilliseconds)
        m_pause.start(nMilliseconds);
}

void Transport::StopReading()
{
    if (!m_pSocket)
        return;
    if (m_nStops++ == 0) {
        m_nReadBufferBeforeStop = m_pSocket->readBufferSize();
        m_pSocket->setReadBufferSize(kStoppedReadBuffer);
    }
    if (m_state == State::Open)
        m_state = State::Paused;
}

void Transport::ResumeReading()
{
    if (m_nStops == 0 || --m_nStops > 0)
        return;
    if (m_pSocket)
        m_pSocket->setReadBufferSize(m_nReadBufferBeforeStop);
    if (m_pause.isActive())
        return;
    // The input goes on from the event loop, never inside the caller's call.
    m_pause.start(0);
}

void Transport::OnPauseEnded()
{
    if (!IsPaused() || m_nStops > 0)
        return;
    const bool bLost = m_state == State::PausedLost;
    m_state = State::Open;
    m_bDrained = false;
    m_nReadBudget = kReadPerNotification;
    if (bLost)
        m_user.TransportClosed();
    else
        m_user.TransportReadable();
}

void Transport::SetBytesOwed(uint64_t nBytes)
{
    m_nBytesOwed = m_bDirect ? nBytes : 0;
    if (m_nBytesOwed == 0)
        m_bSlowPeer = false; // the next message is judged anew
    if (m_nBytesOwed < kCoalesceAtLeast)
        SetLowWater(0);
}

void Transport::Coalesce()
{
#ifndef _WIN32
    // Never more than the message still owes: its end wakes this side as soon as it is here.
    // Nor more than a quarter of the receive buffer: a mark near its size narrows TCP's window to
    // the mark, and the peer would stop at every mark until this side had woken.
    int nBuffer = 0;
    socklen_t nSize = sizeof nBuffer;
    if (::getsockopt(static_cast<int>(m_pSocket->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &nBuffer, &nSize) != 0)
        return;
    const uint64_t nMark = std::min({m_nBytesOwed, kCoalesceBytes, static_cast<uint64_t>(nBuffer) / 4});
    SetLowWater(nMark < kCoalesceAtLeast / 4 ? 0 : nMark);
#endif
    if (m_nLowWater > 0 && !m_tick.isActive())
        m_tick.start(kTickMilliseconds);
}

void Transport::SetLowWater(uint64_t nBytes)
{
#ifndef _WIN32
    if (nBytes == m_nLowWater || !m_pSocket || m_pSocket->socketDescriptor() < 0)
        return;
    const int nMark = nBytes == 0 ? 1 : static_cast<int>(nBytes);
    if (::setsockopt(static_cast<int>(m_pSocket->socketDescriptor()), SOL_SOCKET, SO_RCVLOWAT, &nMark,
                     sizeof nMark) != 0)
        return;
    if (m_nLowWater == 0)
        m_nReadSinceTick = 0;
    m_nLowWater = nBytes;
    if (nBytes == 0)
        m_tick.stop();
#else
    (void)nBytes;
#endif
}

void Transport::OnTick()
{
    if (!m_pSocket || m_nLowWater == 0)
        return;
    if (m_nReadSinceTick < kCoalesceBytes / 4) {
        m_bSlowPeer = true;
        SetLowWater(0);
    }
    m_nReadSinceTick = 0;
    if (m_state != State::Open)
        return;
    m_bDrained = false;
    m_nReadBudget = kReadPerNotification;
    m_user.TransportReadable();
}

void Transport::OnConnected()
{
    if (m_state != State::Connecting)
        return;
    m_state = State::Open;
    m_bTlsHandshake = false;
    m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_bDirect)
        WatchDescriptor();
    m_user.TransportConnected();
}

void Transport::OnReadable()
{
    m_bReadAsked = false;
    OnReadyRead();
    // Nobody read (a pause, a stop, the association busy): the descriptor would stay readable
    // and wake the loop at every turn until the next read, which watches it again.
    if (!m_bReadAsked && m_pReadable)
        m_pReadable->setEnabled(false);
}

void Transport::OnReadyRead()
{
    m_bDrained = false;
    m_nReadBudget = kReadPerNotification;
    m_user.TransportReadable();
}

void Transport::OnDisconnected() { m_user.TransportClosed(); }

void Transport::OnSocketError()
{
    if (!m_pSocket)
        return;
    m_nSocketError = m_pSocket->error();
    if (m_bTlsHandshake && m_strTlsError.empty())
        m_strTlsError = m_pSocket->errorString().toStdString();
    if (m_pSocket->state() != QAbstractSocket::ConnectedState)
        m_user.TransportClosed();
}

// ---------------------------------------------------------------------------------------------
// Output

void Transport::Write(const uint8_t* p, size_t n, uint8_t nType, uint32_t nPduBytes)
{
    if (!m_pSocket)
        return;
    auto pCopy = std::make_shared<std::vector<uint8_t>>(p, p + n);
    m_outQueue.push_back(OutSegment{pCopy, pCopy->data(), n, nType, nPduBytes});
}

void Transport::WriteShared(std::shared_ptr<std::vector<uint8_t>> pOwner, const uint8_t* p, size_t n, uint8_t nType,
                            uint32_t nPduBytes)
{
    if (!m_pSocket)
        return;
    m_outQueue.push_back(OutSegment{std::move(pOwner), p, n, nType, nPduBytes});
}

void Transport::DropUnstartedPdus()
{
    size_t nKeep = 0;
    if (m_bMidPdu) {
        while (nKeep < m_outQueue.size() && m_outQueue[nKeep].nPduBytes == 0)
            ++nKeep;
        nKeep = std::min(nKeep + 1, m_outQueue.size());
    }
    m_outQueue.erase(m_outQueue.begin() + static_cast<std::ptrdiff_t>(nKeep), m_outQueue.end());
}

qint64 Transport::InFlight() const
{
    // Over TLS what waits in the TCP socket under the encryption counts as well.
    return m_pSocket->bytesToWrite() + (m_pTls ? m_pTls->encryptedBytesToWrite() : 0);
}

void Transport::Pump(bool bAll)
{
    // A few megabytes in the socket keep the link busy; the rest of a large data set waits in
    // its own buffer instead of being copied whole into the socket's.
    constexpr qint64 kInFlight = 2 << 20;
    while (m_pSocket && !m_outQueue.empty() && (bAll || InFlight() < kInFlight)) {
        QByteArray block = TakeBlock();
        // A large data set goes through Qt's buffer, which bounds what is in flight.
        const qint64 nDirect = m_outQueue.empty() ? WriteSocket(block) : 0;
        if (nDirect < block.size())
            m_pSocket->write(nDirect > 0 ? block.sliced(nDirect) : block);
    }
}

qint64 Transport::WriteSocket(const QByteArray& block)
{
#ifndef _WIN32
    // While Qt's buffer is empty a plain socket is written straight away: handing Qt the bytes
    // would arm its write notifier, and arming and disarming it wake the event loop twice for
    // every answer. What the system does not take goes to Qt's buffer, whose notifier then sends
    // the rest.
    const qintptr nDescriptor = m_pSocket->socketDescriptor();
    if (!m_bDirect || nDescriptor < 0 || m_pSocket->bytesToWrite() > 0 ||
        m_pSocket->state() != QAbstractSocket::ConnectedState)
        return 0;
    ssize_t nSent;
    do
        nSent = ::send(static_cast<int>(nDescriptor), block.constData(), static_cast<size_t>(block.size()),
                       MSG_DONTWAIT | MSG_NOSIGNAL);
    while (nSent < 0 && errno == EINTR);
    // Errors are left to Qt: its write of the same bytes meets them and tells of them.
    if (nSent <= 0)
        return 0;
    m_nWritten += nSent;
    return nSent;
#else
    (void)block;
    return 0;
#endif
}

void Transport::Flush()
{
    Pump();
    // Part of a large data set stays in the socket's buffer, where an abort can still go first.
    if (m_pSocket && m_outQueue.empty() && m_pSocket->bytesToWrite() > 0)
        m_pSocket->flush(); // tells of what it wrote through OnBytesWritten
    else
        ReportSent();
}

void Transport::ReportSent()
{
    while (!m_sent.empty() && m_sent.front().nEnd <= m_nWritten) {
        const Sent s = m_sent.front();
        m_sent.pop_front();
        m_user.TransportSent(s.nType, s.nBytes);
    }
}

QByteArray Transport::TakeBlock()
{
    // The PDU headers and their fragments go out together in blocks this large: one system
    // call, one wake-up and, over TLS, full records for many PDUs instead of two for each.
    constexpr size_t kBlock = 256u << 10;
    size_t nBlock = 0;
    for (auto it = m_outQueue.begin(); it != m_outQueue.end() && nBlock < kBlock; ++it)
        nBlock += it->n;
    nBlock = std::min(nBlock, kBlock);
    QByteArray block(static_cast<qsizetype>(nBlock), Qt::Uninitialized);
    char* pOut = block.data();
    size_t nRoom = nBlock;
    while (!m_outQueue.empty()) {
        OutSegment& seg = m_outQueue.front();
        const size_t nTake = std::min(seg.n, nRoom);
        if (nTake > 0)
            std::memcpy(pOut, seg.p, nTake);
        pOut += nTake;
        nRoom -= nTake;
        m_nQueued += static_cast<qint64>(nTake);
        seg.p += nTake;
        seg.n -= nTake;
        if (seg.n > 0) {
            m_bMidPdu = true; // the block is full: the rest of the segment opens the next one
            break;
        }
        if (seg.nPduBytes != 0)
            m_sent.push_back(Sent{seg.nType, seg.nPduBytes, m_nQueued});
        m_bMidPdu = seg.nPduBytes == 0;
        // The last piece of a data set gives its buffer back for the next one.
        std::shared_ptr<std::vector<uint8_t>> pOwner = std::move(seg.pOwner);
        m_outQueue.pop_front();
        const size_t nCapacity = pOwner->capacity();
        if (pOwner.use_count() == 1 && nCapacity >= (1u << 20) && nCapacity <= (64u << 20) &&
            nCapacity > m_sendScratch.capacity()) {
            pOwner->clear();
            m_sendScratch.swap(*pOwner);
        }
        if (nRoom == 0)
            break;
    }
    return block;
}

void Transport::OnBytesWritten(qint64 nBytes)
{
    m_nWritten += nBytes;
    Pump();
    ReportSent();
}

} // namespace ul
