#include "toolkit/ul/transport.h"

#include "toolkit/ul/results.h"
#include "toolkit/ul/socketio.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <cstring>

namespace ul {

namespace {

// The large chunk is for a peer whose bytes fill the first, small one (a data set streaming in).
constexpr size_t kReadChunk = 256u << 10;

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
}

Transport::~Transport() = default;

void Transport::Reset()
{
    std::vector<uint8_t>().swap(m_in);
    m_nInBegin = m_nInEnd = 0;
    m_nChunk = kFirstChunk;
    m_nLastError = 0;
    m_strTlsError.clear();
    m_sent.clear();
    m_outQueue.clear();
    m_bMidPdu = false;
    m_nQueued = m_nWritten = 0;
    m_pause.stop();
    m_nStops = 0;
}

void Transport::Adopt(QTcpSocket* pSocket)
{
    Reset();
    pSocket->setParent(this);
    m_pIo = MakeSocketIo(pSocket, this);
    connect(m_pIo, &SocketIo::Connected, this, &Transport::OnConnected);
    connect(m_pIo, &SocketIo::Readable, this, &Transport::OnReadable);
    connect(m_pIo, &SocketIo::CatchUp, this, &Transport::OnCatchUp);
    connect(m_pIo, &SocketIo::Closed, this, &Transport::OnClosed);
    connect(m_pIo, &SocketIo::Written, this, &Transport::OnWritten);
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
    if (m_pIo)
        m_pIo->ConnectToHost(QString::fromStdString(strHost), nPort);
}

void Transport::Close(bool bGraceful)
{
    if (!m_pIo)
        return;
    m_pause.stop();
    if (bGraceful)
        Pump(true);
    m_outQueue.clear();
    SocketIo* pIo = m_pIo;
    m_pIo = nullptr;
    m_state = State::Idle;
    m_nLastError = pIo->LastError();
    m_strTlsError = pIo->TlsError();
    pIo->disconnect(this);
    pIo->Close(bGraceful, m_nCloseTimeout);
    pIo->deleteLater(); // possibly from inside one of its notifications
}

bool Transport::IsConnected() const { return m_pIo && m_pIo->IsConnected(); }

int Transport::LossError(int nOtherwise) const
{
    return NetErrorFromSocket(m_pIo ? m_pIo->LastError() : m_nLastError, nOtherwise);
}

bool Transport::LastErrorUnknown() const
{
    return (m_pIo ? m_pIo->LastError() : m_nLastError) == QAbstractSocket::UnknownSocketError;
}

const std::string& Transport::TlsError() const { return m_pIo ? m_pIo->TlsError() : m_strTlsError; }

int Transport::GetPeerInfo(std::string& strAddress, uint32_t* pnPort) const
{
    if (!m_pIo)
        return NET_ERROR_NOT_CONNECTED;
    QHostAddress a = m_pIo->PeerAddress();
    bool bV4 = false;
    const quint32 v4 = a.toIPv4Address(&bV4);
    strAddress = (bV4 ? QHostAddress(v4) : a).toString().toStdString();
    if (pnPort)
        *pnPort = m_pIo->PeerPort();
    return NET_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Input

Transport::Next Transport::NextPdu(uint32_t nAnnouncedMax, bool bAssociated, const uint8_t*& pPdu, size_t& nPdu,
                                   uint8_t& nFault)
{
    for (;;) {
        if (!m_pIo || IsPaused())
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

void Transport::DiscardInput()
{
    m_nInBegin = m_nInEnd = 0;
    if (m_in.size() < kReadChunk)
        m_in.resize(kReadChunk);
    // Bounded: a peer that never stops sending is read again at its next arrival.
    for (int i = 0; i < 64 && m_pIo && m_pIo->Read(m_in.data(), m_in.size()) > 0; ++i) {
    }
}

bool Transport::ReadMore()
{
    const qint64 nAvailable = m_pIo->Available();
    if (nAvailable <= 0 && !m_pIo->MayHoldMore())
        return false;
    // Room for what has arrived; never for what a length field merely announces.
    const size_t nWant = std::max(m_nChunk, static_cast<size_t>(std::max<qint64>(nAvailable, 0)));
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
    const qint64 nRead = m_pIo->Read(m_in.data() + m_nInEnd, m_in.size() - m_nInEnd);
    if (nRead <= 0)
        return false;
    if (static_cast<size_t>(nRead) == m_in.size() - m_nInEnd)
        m_nChunk = kReadChunk; // more was waiting than the room held
    m_nInEnd += static_cast<size_t>(nRead);
    return true;
}

void Transport::ReleaseIdleInput()
{
    if (m_nInBegin != m_nInEnd || m_in.empty())
        return;
    std::vector<uint8_t>().swap(m_in);
    m_nInBegin = m_nInEnd = 0;
    m_nChunk = kFirstChunk;
}

void Transport::Discard()
{
    if (m_pIo)
        m_state = State::Discarding;
}

void Transport::Pause(int nMilliseconds)
{
    if (nMilliseconds <= 0 || !m_pIo)
        return;
    if (m_state == State::Open)
        m_state = State::Paused;
    if (!m_pause.isActive() || m_pause.remainingTime() < nMilliseconds)
        m_pause.start(nMilliseconds);
}

void Transport::StopReading()
{
    if (!m_pIo)
        return;
    if (m_nStops++ == 0)
        m_pIo->HoldInput(true);
    if (m_state == State::Open)
        m_state = State::Paused;
}

void Transport::ResumeReading()
{
    if (m_nStops == 0 || --m_nStops > 0)
        return;
    if (m_pIo)
        m_pIo->HoldInput(false);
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
    m_pIo->Rearm();
    if (bLost)
        m_user.TransportClosed();
    else
        m_user.TransportReadable();
}

void Transport::SetBytesOwed(uint64_t nBytes)
{
    if (m_pIo)
        m_pIo->SetBytesOwed(nBytes);
}

void Transport::OnCatchUp()
{
    if (m_state != State::Open)
        return;
    m_pIo->Rearm();
    m_user.TransportReadable();
}

void Transport::OnConnected()
{
    if (m_state != State::Connecting)
        return;
    m_state = State::Open;
    m_user.TransportConnected();
}

void Transport::OnReadable() { m_user.TransportReadable(); }

void Transport::OnClosed() { m_user.TransportClosed(); }

// ---------------------------------------------------------------------------------------------
// Output

void Transport::Write(const uint8_t* p, size_t n, uint8_t nType, uint32_t nPduBytes)
{
    if (!m_pIo)
        return;
    auto pCopy = std::make_shared<std::vector<uint8_t>>(p, p + n);
    m_outQueue.push_back(OutSegment{pCopy, pCopy->data(), n, nType, nPduBytes});
}

void Transport::WriteShared(std::shared_ptr<std::vector<uint8_t>> pOwner, const uint8_t* p, size_t n, uint8_t nType,
                            uint32_t nPduBytes)
{
    if (!m_pIo)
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

void Transport::Pump(bool bAll)
{
    // A few megabytes in the socket keep the link busy; the rest of a large data set waits in
    // its own buffer instead of being copied whole into the socket's.
    constexpr qint64 kInFlight = 2 << 20;
    while (m_pIo && !m_outQueue.empty() && (bAll || m_pIo->BytesToWrite() < kInFlight)) {
        const QByteArray block = TakeBlock();
        m_nWritten += m_pIo->Write(block, m_outQueue.empty());
    }
}

void Transport::Flush()
{
    Pump();
    // Part of a large data set stays in the socket's buffer, where an abort can still go first.
    if (m_pIo && m_outQueue.empty() && m_pIo->Flush())
        return; // tells of what it wrote through Written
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

void Transport::OnWritten(qint64 nBytes)
{
    m_nWritten += nBytes;
    Pump();
    ReportSent();
}

} // namespace ul
