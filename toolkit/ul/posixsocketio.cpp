#include "toolkit/ul/posixsocketio.h"

#include <QSocketNotifier>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>

namespace ul {

namespace {

// How much one notification reads at most before the event loop has its turn.
constexpr size_t kReadPerNotification = 1u << 20;
// How much of a streamed message the socket gathers at most before it wakes this side, and the
// least a message must still owe for the wait to be worth a system call.
constexpr uint64_t kCoalesceBytes = 256 << 10;
constexpr uint64_t kCoalesceAtLeast = 64 << 10;
// A peer that sends less than a quarter share between two ticks is read as its bytes come; the
// tick also reads whatever came, should a peer announce more than it sends.
constexpr int kTickMilliseconds = 5;

} // namespace

PosixSocketIo::PosixSocketIo(QTcpSocket* pSocket, QObject* pParent)
    : QtSocketIo(pSocket, pParent), m_nReadBudget(kReadPerNotification)
{
    // Qt's buffer is held full: what Qt has read already stays in it (copied, never taken), so
    // Qt reads nothing more and asks the system nothing at arrivals.
    pSocket->setReadBufferSize(1);
    if (pSocket->state() == QAbstractSocket::ConnectedState)
        WatchDescriptor();
    m_tick.setSingleShot(true);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, &PosixSocketIo::OnTick);
}

void PosixSocketIo::Close(bool bGraceful, int nTimeout)
{
    StopWatching(); // before the descriptor is closed
    m_tick.stop();
    QtSocketIo::Close(bGraceful, nTimeout);
}

void PosixSocketIo::WatchDescriptor()
{
    m_pReadable = new QSocketNotifier(Socket()->socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_pReadable, &QSocketNotifier::activated, this, &PosixSocketIo::OnDescriptorReadable);
}

void PosixSocketIo::StopWatching()
{
    if (!m_pReadable)
        return;
    // Possibly from inside its own notification.
    m_pReadable->setEnabled(false);
    m_pReadable->deleteLater();
    m_pReadable = nullptr;
}

void PosixSocketIo::OnDescriptorReadable()
{
    m_bReadAsked = false;
    Rearm();
    emit Readable();
    // Nobody read (a pause, a stop, the association busy): the descriptor would stay readable
    // and wake the loop at every turn until the next read, which watches it again.
    if (!m_bReadAsked && m_pReadable)
        m_pReadable->setEnabled(false);
}

void PosixSocketIo::Rearm()
{
    m_bDrained = false;
    m_nReadBudget = kReadPerNotification;
}

qint64 PosixSocketIo::Read(uint8_t* p, size_t n)
{
    m_bReadAsked = true;
    if (m_bEnded)
        return 0;
    if (m_pReadable && !m_pReadable->isEnabled())
        m_pReadable->setEnabled(true);
    qint64 nGot = 0;
    // What Qt holds came before all the system holds.
    const qint64 nHeld = Socket()->bytesAvailable();
    if (nHeld > m_nHeldCopied) {
        const QByteArray held = Socket()->peek(nHeld);
        nGot = std::min<qint64>(held.size() - m_nHeldCopied, static_cast<qint64>(n));
        std::memcpy(p, held.constData() + m_nHeldCopied, static_cast<size_t>(nGot));
        m_nHeldCopied += nGot;
    }
    const qintptr nDescriptor = Socket()->socketDescriptor();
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
            End(nRead == 0 || errno == ECONNRESET ? QAbstractSocket::RemoteHostClosedError
                                                  : QAbstractSocket::NetworkError);
        }
        // What trickles in after the socket ran dry waits for the next notification, so that it
        // is read in one piece rather than a few bytes per call; so does what follows a
        // notification's share, so that a fast peer does not keep the other connections waiting.
        m_bDrained = static_cast<size_t>(nGot) < n || m_nReadBudget == 0;
    }
    if (m_bDrained && m_nBytesOwed >= kCoalesceAtLeast && !m_bSlowPeer)
        Coalesce();
    return nGot;
}

void PosixSocketIo::End(int nSocketError)
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    m_nLastError = nSocketError;
    StopWatching(); // the end stays readable: it would wake the loop at every turn
    QTimer::singleShot(0, this, [this] { emit Closed(); });
}

void PosixSocketIo::SetBytesOwed(uint64_t nBytes)
{
    m_nBytesOwed = nBytes;
    if (m_nBytesOwed == 0)
        m_bSlowPeer = false; // the next message is judged anew
    if (m_nBytesOwed < kCoalesceAtLeast)
        SetLowWater(0);
}

void PosixSocketIo::Coalesce()
{
    // Never more than the message still owes: its end wakes this side as soon as it is here.
    // Nor more than a quarter of the receive buffer: a mark near its size narrows TCP's window to
    // the mark, and the peer would stop at every mark until this side had woken.
    int nBuffer = 0;
    socklen_t nSize = sizeof nBuffer;
    if (::getsockopt(static_cast<int>(Socket()->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &nBuffer, &nSize) != 0)
        return;
    const uint64_t nMark = std::min({m_nBytesOwed, kCoalesceBytes, static_cast<uint64_t>(nBuffer) / 4});
    SetLowWater(nMark < kCoalesceAtLeast / 4 ? 0 : nMark);
    if (m_nLowWater > 0 && !m_tick.isActive())
        m_tick.start(kTickMilliseconds);
}

void PosixSocketIo::SetLowWater(uint64_t nBytes)
{
    if (nBytes == m_nLowWater || Socket()->socketDescriptor() < 0)
        return;
    const int nMark = nBytes == 0 ? 1 : static_cast<int>(nBytes);
    if (::setsockopt(static_cast<int>(Socket()->socketDescriptor()), SOL_SOCKET, SO_RCVLOWAT, &nMark,
                     sizeof nMark) != 0)
        return;
    if (m_nLowWater == 0)
        m_nReadSinceTick = 0;
    m_nLowWater = nBytes;
    if (nBytes == 0)
        m_tick.stop();
}

void PosixSocketIo::OnTick()
{
    if (m_nLowWater == 0)
        return;
    if (m_nReadSinceTick < kCoalesceBytes / 4) {
        m_bSlowPeer = true;
        SetLowWater(0);
    }
    m_nReadSinceTick = 0;
    emit CatchUp();
}

qint64 PosixSocketIo::Write(const QByteArray& block, bool bLast)
{
    // A large data set goes through Qt's buffer, which bounds what is in flight.
    const qint64 nDirect = bLast ? Send(block) : 0;
    if (nDirect < block.size())
        QtSocketIo::Write(nDirect > 0 ? block.sliced(nDirect) : block, bLast);
    return nDirect;
}

qint64 PosixSocketIo::Send(const QByteArray& block)
{
    // While Qt's buffer is empty a plain socket is written straight away: handing Qt the bytes
    // would arm its write notifier, and arming and disarming it wake the event loop twice for
    // every answer. What the system does not take goes to Qt's buffer, whose notifier then sends
    // the rest.
    const qintptr nDescriptor = Socket()->socketDescriptor();
    if (nDescriptor < 0 || Socket()->bytesToWrite() > 0 || Socket()->state() != QAbstractSocket::ConnectedState)
        return 0;
    ssize_t nSent;
    do
        nSent = ::send(static_cast<int>(nDescriptor), block.constData(), static_cast<size_t>(block.size()),
                       MSG_DONTWAIT | MSG_NOSIGNAL);
    while (nSent < 0 && errno == EINTR);
    // Errors are left to Qt: its write of the same bytes meets them and tells of them.
    return nSent > 0 ? nSent : 0;
}

} // namespace ul
