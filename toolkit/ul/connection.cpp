/*
 * Carries one DICOM association over a QTcpSocket, or listens and hands incoming connections to
 * peer objects. Socket and timer signals enter through slots that turn them into events for the
 * state machine, whose actions call back here to connect, close or notify. Notifications wait in
 * m_queue until Dispatch raises them, after the transition that caused them. A slot that arrives
 * while a handler is on the stack is put off through Deferred and run later from the event loop.
 * Outgoing segments go from m_outQueue through Pump into the socket, and OnBytesWritten reports
 * the PDUs that have left.
 */
#include "toolkit/ul/connection.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cstring>

using namespace ul;

namespace {

// The one translation of a socket's error into this toolkit's result codes; nOtherwise for the
// errors that have no code of their own where they happened.
int NetError(QAbstractSocket::SocketError e, int nOtherwise)
{
    switch (e) {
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

} // namespace

LDicomNetPrivate::LDicomNetPrivate(LDicomNet* pOwner) : q(pOwner)
{
    m_artim.setSingleShot(true);
    connect(&m_artim, &QTimer::timeout, this, &LDicomNetPrivate::OnArtimExpired);
    // A coarse timer may fire early, and the pause is a promise to the peer.
    m_pause.setSingleShot(true);
    m_pause.setTimerType(Qt::PreciseTimer);
    connect(&m_pause, &QTimer::timeout, this, &LDicomNetPrivate::OnPauseEnded);
}

LDicomNetPrivate::~LDicomNetPrivate() = default;

// Cuts the tie to the owner and ends this object's life. Clearing q stops a Dispatch loop further
// up the stack after its current handler, and a busy or dispatching object is deleted from the
// event loop because that stack still uses its members.
void LDicomNetPrivate::Detach()
{
    // An accepted peer leaves its listener's list first, or the listener's own Detach would delete
    // it a second time.
    if (m_pListener && q)
        m_pListener->m_peers.erase(std::remove(m_pListener->m_peers.begin(), m_pListener->m_peers.end(), q),
                                   m_pListener->m_peers.end());
    q = nullptr;
    m_queue.clear();
    m_artim.stop();
    std::vector<LDicomNet*> peers;
    // The list is emptied before the deletes and each peer's m_pListener is cleared, so a peer's
    // Detach has no listener whose list it would change during this loop.
    peers.swap(m_peers);
    for (LDicomNet* pPeer : peers) {
        pPeer->d->m_pListener = nullptr;
        delete pPeer;
    }
    if (m_pPending) {
        m_pPending->abort();
        m_pPending = nullptr;
    }
    if (m_pServer)
        m_pServer->close();
    DropSocket(false);
    if (m_nBusy > 0 || m_bDispatching)
        deleteLater();
    else
        delete this;
}

// ---------------------------------------------------------------------------------------------
// Notifications

void LDicomNetPrivate::Notify(std::function<void(LDicomNet*)> fn) { m_queue.push_back(std::move(fn)); }

// Raises notifications in the order they were queued, including those that handlers add meanwhile.
// q is tested before each one because a handler may detach the object.
void LDicomNetPrivate::Dispatch()
{
    if (m_bDispatching)
        return; // the loop further up the stack delivers it, in order
    m_bDispatching = true;
    while (q && !m_queue.empty()) {
        // Taken out of the queue before the call: the handler may queue more or clear the queue,
        // and the running function must survive both.
        std::function<void(LDicomNet*)> fn = std::move(m_queue.front());
        m_queue.pop_front();
        fn(q);
    }
    m_bDispatching = false;
}

void LDicomNetPrivate::ScheduleDispatch()
{
    if (m_bDispatching || m_queue.empty())
        return;
    // With this as context object, Qt drops the call if the object is destroyed first.
    QMetaObject::invokeMethod(this, [this] {
        Busy b(this);
        Dispatch();
    }, Qt::QueuedConnection);
}

// Tells a slot to return at once because a handler is still on the stack. The slot is remembered
// once however often it was signalled, so it must work from the present state and not count its
// calls: three readyRead signals become one later run.
bool LDicomNetPrivate::Deferred(Slot slot)
{
    if (m_nBusy == 0)
        return false;
    if (std::find(m_deferred.begin(), m_deferred.end(), slot) == m_deferred.end())
        m_deferred.push_back(slot);
    return true;
}

void LDicomNetPrivate::RunDeferredLater()
{
    // From the event loop, once the stack that held the handler has unwound.
    QMetaObject::invokeMethod(this, [this] {
        // Swapped out first, since a slot run here may be deferred again and would otherwise
        // change the list under the loop.
        std::vector<Slot> pending;
        pending.swap(m_deferred);
        for (Slot slot : pending)
            (this->*slot)();
    }, Qt::QueuedConnection);
}

// True from the start of a connect until TransportConfirm; it decides whether a failure is
// reported through OnConnect or OnClose.
bool LDicomNetPrivate::IsConnecting() const
{
    return m_bRequestor && !m_bTransportUp && m_fsm.GetState() == Sta4;
}

// Runs an event and notices the return to Sta1, which ends the connection. State and connecting
// flag are read beforehand because the transition changes them: Evt17 that takes a connecting
// requestor from Sta4 to Sta1 yields OnConnect with nNetError, not OnClose.
bool LDicomNetPrivate::Handle(Event e, const Primitive& primitive, int nNetError)
{
    const State before = m_fsm.GetState();
    const bool bConnecting = IsConnecting();
    const bool bDone = m_fsm.Handle(e, primitive);
    if (bDone && before != Sta1 && m_fsm.GetState() == Sta1)
        EndConnection(nNetError, bConnecting);
    return bDone;
}

void LDicomNetPrivate::EndConnection(int nError, bool bConnectFailed)
{
    m_artim.stop();
    DropPartialMessage();
    DropSocket(true);
    if (bConnectFailed) {
        // The attempt's outcome, not the end of a connection that never was.
        Notify([nError](LDicomNet* pNet) { pNet->OnConnect(nError); });
        return;
    }
    // The listener may be gone by the time the notification is raised, hence the QPointer. If it
    // is still there, its handler gets the close with the peer as argument; otherwise the peer's
    // own handler does.
    QPointer<LDicomNetPrivate> pListener = m_pListener;
    Notify([nError, pListener](LDicomNet* pNet) {
        if (pListener && pListener->q)
            pListener->q->OnClose(nError, pNet);
        else
            pNet->OnClose(nError, pNet);
    });
}

// ---------------------------------------------------------------------------------------------
// Transport

void LDicomNetPrivate::ResetConnection()
{
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint8_t>().swap(m_in);
    m_nInBegin = m_nInEnd = 0;
    DropPartialMessage();
    m_bStopInput = false;
    m_bTransportUp = false;
    m_nSocketError = 0;
    m_sent.clear();
    m_outQueue.clear();
    m_bMidPdu = false;
    m_nQueued = m_nWritten = 0;
    m_nOwnMax = m_nPeerMax = 0;
    m_fsm.Reset();
    StopPause();
}

void LDicomNetPrivate::DropPartialMessage()
{
    // A diverted data set is already partly with the sink, which has to hear that the rest will
    // not come.
    if (m_assembler.IsDiverted() && m_pDataSink)
        m_pDataSink->AbandonDataSet();
    m_assembler = MessageAssembler(); // its buffers go with the connection
}

// Also forgets a loss held back by the pause, so it must not be called where that loss still has
// to be reported.
void LDicomNetPrivate::StopPause()
{
    m_pause.stop();
    m_bPaused = false;
    m_bLossPending = false;
}

void LDicomNetPrivate::PauseReading(int nMilliseconds)
{
    if (nMilliseconds <= 0 || !m_pSocket)
        return;
    m_bPaused = true;
    // Overlapping pauses keep the later end: with 500 ms left, a request for 200 changes nothing
    // and one for 800 restarts the timer at 800.
    if (!m_pause.isActive() || m_pause.remainingTime() < nMilliseconds)
        m_pause.start(nMilliseconds);
}

void LDicomNetPrivate::OnPauseEnded()
{
    if (Deferred(&LDicomNetPrivate::OnPauseEnded))
        return;
    m_bPaused = false;
    // A loss seen during the pause was held back; HandleTransportLoss reads the remaining input
    // itself before it reports the end.
    if (m_bLossPending) {
        m_bLossPending = false;
        HandleTransportLoss();
    } else {
        OnReadyRead();
    }
}

// Takes ownership of the socket and routes its signals here. ResetConnection has to come before
// it, as the byte counters must start at zero with the new socket.
void LDicomNetPrivate::AdoptSocket(QTcpSocket* pSocket)
{
    m_pSocket = pSocket;
    pSocket->setParent(this);
    // Nagle's algorithm would hold back the last fragment of every message.
    pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(pSocket, &QTcpSocket::connected, this, &LDicomNetPrivate::OnConnected);
    connect(pSocket, &QTcpSocket::readyRead, this, &LDicomNetPrivate::OnReadyRead);
    connect(pSocket, &QTcpSocket::disconnected, this, &LDicomNetPrivate::OnDisconnected);
    connect(pSocket, &QTcpSocket::errorOccurred, this, &LDicomNetPrivate::OnSocketError);
    connect(pSocket, &QTcpSocket::bytesWritten, this, &LDicomNetPrivate::OnBytesWritten);
}

// Lets go of the socket; without one it does nothing, so repeated calls are harmless. A graceful
// drop first hands over the whole queue, beyond Pump's usual limit, and this must happen while
// m_pSocket is still set.
void LDicomNetPrivate::DropSocket(bool bGraceful)
{
    if (!m_pSocket)
        return;
    StopPause();
    if (bGraceful)
        Pump(true);
    m_outQueue.clear();
    QTcpSocket* s = m_pSocket;
    // Cleared and disconnected before abort(), which can emit disconnected at once and would
    // otherwise re-enter the loss handling.
    m_pSocket = nullptr;
    m_bTransportUp = false;
    s->disconnect(this);
    if (bGraceful && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() > 0) {
        // Let the last PDU (a reject, a release response) reach the peer, but not wait forever.
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        // The socket is the timer's context, so if it closes and is deleted in time the abort
        // never runs.
        QTimer::singleShot(m_nArtimTimeout, s, [s] {
            s->abort();
            s->deleteLater();
        });
        s->disconnectFromHost();
    } else {
        s->abort();
        s->deleteLater();
    }
}

// Queues a copy, so the caller's bytes may go as soon as this returns. nPduBytes is zero for a
// segment that does not finish its PDU.
void LDicomNetPrivate::Write(const uint8_t* p, size_t n, uint8_t nType, uint32_t nPduBytes)
{
    if (!m_pSocket)
        return;
    auto pCopy = std::make_shared<std::vector<uint8_t>>(p, p + n);
    m_outQueue.push_back(OutSegment{pCopy, pCopy->data(), n, nType, nPduBytes});
    Pump();
}

// Empties the queue but for the rest of a PDU already begun, whose missing bytes the peer would
// otherwise take from whatever is sent next. With m_bMidPdu set and nPduBytes of 0, 900, 0, 500
// queued, the first two segments stay and the last two go.
void LDicomNetPrivate::DropUnstartedPdus()
{
    size_t nKeep = 0;
    if (m_bMidPdu) {
        while (nKeep < m_outQueue.size() && m_outQueue[nKeep].nPduBytes == 0)
            ++nKeep;
        nKeep = std::min(nKeep + 1, m_outQueue.size());
    }
    m_outQueue.erase(m_outQueue.begin() + static_cast<std::ptrdiff_t>(nKeep), m_outQueue.end());
}

void LDicomNetPrivate::Pump(bool bAll)
{
    // A few megabytes in the socket keep the link busy; the rest of a large data set waits in
    // its own buffer instead of being copied whole into the socket's.
    constexpr qint64 kInFlight = 2 << 20;
    // The limit is tested before a segment is written, so one large segment can take the socket's
    // buffer past it.
    while (m_pSocket && !m_outQueue.empty() && (bAll || m_pSocket->bytesToWrite() < kInFlight)) {
        OutSegment seg = std::move(m_outQueue.front());
        m_outQueue.pop_front();
        if (seg.n > 0) {
            m_pSocket->write(reinterpret_cast<const char*>(seg.p), static_cast<qint64>(seg.n));
            m_nQueued += static_cast<qint64>(seg.n);
        }
        // Notes the stream position at which the PDU ends. Segments of 12 and 1000 bytes written
        // from position 0, the second with nPduBytes 1012, give nEnd 1012; OnBytesWritten reports
        // the PDU once m_nWritten gets there.
        if (seg.nPduBytes != 0)
            m_sent.push_back(Sent{seg.nType, seg.nPduBytes, m_nQueued});
        m_bMidPdu = seg.nPduBytes == 0;
        // The last piece of a data set gives its buffer back for the next one.
        const size_t nCapacity = seg.pOwner->capacity();
        // A use count of one means no queued segment still points into the buffer, and write() has
        // copied its bytes. Buffers under 1 MiB are not worth keeping, those over 64 MiB would
        // hold too much memory, and a smaller one never replaces the present scratch.
        if (seg.pOwner.use_count() == 1 && nCapacity >= (1u << 20) && nCapacity <= (64u << 20) &&
            nCapacity > m_sendScratch.capacity()) {
            seg.pOwner->clear();
            m_sendScratch.swap(*seg.pOwner);
        }
    }
}

// Starts listening, or moves an existing server to a new address and port. An empty address means
// all IPv4 interfaces; port 0 lets the system choose, and GetListenPort then tells which.
int LDicomNetPrivate::Listen(const std::string& strAddress, uint32_t nPort, int nBacklog)
{
    if (m_pSocket || nPort > 0xFFFF)
        return m_pSocket ? NET_ERROR_ALREADY_CONNECTED : NET_ERROR_PARAMETER;
    QHostAddress address(QHostAddress::AnyIPv4);
    if (!strAddress.empty() && !address.setAddress(QString::fromStdString(strAddress)))
        return NET_ERROR_ADDRESS_NOT_AVAILABLE;
    if (!m_pServer) {
        m_pServer = new QTcpServer(this);
        connect(m_pServer, &QTcpServer::newConnection, this, &LDicomNetPrivate::OnNewConnection);
    }
    m_pServer->close();
    // Has to be set before listen() to take effect.
    if (nBacklog > 0)
        m_pServer->setListenBacklogSize(nBacklog);
    if (!m_pServer->listen(address, static_cast<quint16>(nPort)))
        return NetError(m_pServer->serverError(), NET_ERROR_FAILURE);
    return NET_SUCCESS;
}

uint32_t LDicomNetPrivate::GetListenPort() const
{
    return m_pServer && m_pServer->isListening() ? m_pServer->serverPort() : 0;
}

void LDicomNetPrivate::OnNewConnection()
{
    if (Deferred(&LDicomNetPrivate::OnNewConnection))
        return;
    Busy b(this);
    // Offers connections one at a time, and the handler must call Accept before it returns. q and
    // the server are tested again on each round because the handler may have detached or closed
    // this object.
    while (q && m_pServer && m_pServer->hasPendingConnections()) {
        m_pPending = m_pServer->nextPendingConnection();
        Notify([](LDicomNet* pNet) { pNet->OnAccept(NET_SUCCESS); });
        Dispatch();
        if (m_pPending) {
            // Not taken by the handler: refused.
            m_pPending->abort();
            m_pPending->deleteLater();
            m_pPending = nullptr;
        }
    }
}

// Moves the pending connection to pPeer, which must be idle: no socket, no server, state Sta1.
// From then on the peer is in m_peers, and Detach deletes it with the listener.
int LDicomNetPrivate::Accept(LDicomNet* pPeer)
{
    if (!pPeer || pPeer == q || !pPeer->d)
        return NET_ERROR_PARAMETER;
    if (!m_pPending)
        return NET_ERROR_INVALID_CONNECTION;
    LDicomNetPrivate* pd = pPeer->d;
    // The peer becomes the socket's parent and is called directly, and Qt allows neither across
    // threads.
    if (pd->thread() != thread())
        return NET_ERROR_PARAMETER;
    if (pd->m_pSocket || pd->m_pServer || pd->GetState() != Sta1)
        return NET_ERROR_ALREADY_CONNECTED;
    QTcpSocket* s = m_pPending;
    m_pPending = nullptr;
    pd->ResetConnection();
    pd->m_bRequestor = false;
    pd->m_pListener = this;
    pd->m_nArtimTimeout = m_nArtimTimeout;
    m_peers.push_back(pPeer);
    pd->AdoptSocket(s);
    pd->Handle(Evt5);
    // Bytes that came with the connection were announced before anyone listened.
    QMetaObject::invokeMethod(pd, &LDicomNetPrivate::OnReadyRead, Qt::QueuedConnection);
    return NET_SUCCESS;
}

// Starts a connection attempt; success here means just that it is under way, and the outcome comes
// through OnConnect.
int LDicomNetPrivate::Connect(const std::string& strLocalAddress, uint32_t nLocalPort,
                              const std::string& strPeerAddress, uint32_t nPeerPort)
{
    if (m_pServer)
        return NET_ERROR_INVALID_CONNECTION;
    if (m_pSocket)
        return m_bTransportUp ? NET_ERROR_ALREADY_CONNECTED : NET_ERROR_IN_PROGRESS;
    if (nLocalPort > 0xFFFF || nPeerPort > 0xFFFF)
        return NET_ERROR_PARAMETER;
    ResetConnection();
    m_bRequestor = true;
    m_pListener = nullptr;
    auto* s = new QTcpSocket(this);
    if (!strLocalAddress.empty() || nLocalPort != 0) {
        QHostAddress local(QHostAddress::AnyIPv4);
        if (!strLocalAddress.empty() && !local.setAddress(QString::fromStdString(strLocalAddress))) {
            // The socket is not adopted yet, so after this error m_pSocket is still null and
            // Connect can be called again.
            delete s;
            return NET_ERROR_ADDRESS_NOT_AVAILABLE;
        }
        if (!s->bind(local, static_cast<quint16>(nLocalPort))) {
            const int nError = NetError(s->error(), NET_ERROR_ADDRESS_NOT_AVAILABLE);
            delete s;
            return nError;
        }
    }
    AdoptSocket(s);
    m_strPeerHost = QString::fromStdString(strPeerAddress);
    m_nPeerPort = static_cast<quint16>(nPeerPort);
    // Comes last because the state machine answers with TransportConnect, which needs the socket,
    // host and port in place.
    Handle(Evt1);
    return NET_SUCCESS;
}

void LDicomNetPrivate::TransportConnect()
{
    if (m_pSocket)
        m_pSocket->connectToHost(m_strPeerHost, m_nPeerPort);
}

void LDicomNetPrivate::OnConnected()
{
    if (Deferred(&LDicomNetPrivate::OnConnected))
        return;
    Busy b(this);
    if (!m_pSocket || m_bTransportUp)
        return;
    // Repeated here because an outgoing socket that was not bound gets its descriptor only in
    // connectToHost, after AdoptSocket had set the option.
    m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Handle(Evt2);
    Dispatch();
}

void LDicomNetPrivate::TransportConfirm()
{
    // From here on IsConnecting is false, and a later failure counts as the end of a connection.
    m_bTransportUp = true;
    Notify([](LDicomNet* pNet) { pNet->OnConnect(NET_SUCCESS); });
}

void LDicomNetPrivate::TransportAccepted() { m_bTransportUp = true; }

void LDicomNetPrivate::CloseTransport() { DropSocket(true); }

void LDicomNetPrivate::StartArtim() { m_artim.start(m_nArtimTimeout); }

void LDicomNetPrivate::StopArtim() { m_artim.stop(); }

void LDicomNetPrivate::OnArtimExpired()
{
    if (Deferred(&LDicomNetPrivate::OnArtimExpired))
        return;
    Busy b(this);
    Handle(Evt18, Primitive(), NET_ERROR_TIME_OUT);
    Dispatch();
}

// Not deferred as a whole: the error is recorded while the socket still holds it. An error that
// leaves the socket connected is kept for the loss that may follow.
void LDicomNetPrivate::OnSocketError()
{
    if (!m_pSocket)
        return;
    m_nSocketError = m_pSocket->error();
    if (m_pSocket->state() != QAbstractSocket::ConnectedState)
        HandleTransportLoss();
}

void LDicomNetPrivate::OnDisconnected() { HandleTransportLoss(); }

// Turns a lost connection into Evt17, after the input that came before it. It can be reached from
// both the error and the disconnected signal; the second call finds no socket and returns.
void LDicomNetPrivate::HandleTransportLoss()
{
    if (Deferred(&LDicomNetPrivate::HandleTransportLoss))
        return;
    Busy b(this);
    if (!m_pSocket)
        return;
    // What arrived before the close is still the peer's to say (a release response, an abort).
    if (!ReadInput() || !m_pSocket)
        return;
    if (m_bPaused) {
        // The PDUs still unread come first; the loss follows them.
        m_bLossPending = true;
        return;
    }
    const auto error = static_cast<QAbstractSocket::SocketError>(m_nSocketError);
    // A close after our abort or release response is the end we asked for.
    int nError = m_fsm.GetState() == Sta13 ? NET_SUCCESS : NetError(error, NET_ERROR_CONNECTION_RESET);
    if (IsConnecting() && error == QAbstractSocket::UnknownSocketError)
        nError = NET_ERROR_CONNECTION_REJECTED;
    // Dropped before Evt17, so that the graceful drop in EndConnection finds nothing left to flush
    // into a dead socket.
    DropSocket(false);
    Handle(Evt17, Primitive(), nError);
    Dispatch();
}

// Not deferred, since a deferred slot carries no argument and nBytes would be lost to the count.
// Just the delivery of OnSend waits when a handler is on the stack.
void LDicomNetPrivate::OnBytesWritten(qint64 nBytes)
{
    m_nWritten += nBytes;
    Pump();
    while (!m_sent.empty() && m_sent.front().nEnd <= m_nWritten) {
        const Sent s = m_sent.front();
        m_sent.pop_front();
        Notify([s](LDicomNet* pNet) { pNet->OnSend(NET_SUCCESS, s.nType, s.nBytes); });
    }
    if (m_nBusy > 0) {
        ScheduleDispatch();
        return;
    }
    Busy b(this);
    Dispatch();
}

// Ends everything without telling this object's own user: queued notifications are discarded and
// the state machine is reset directly, past Handle and EndConnection. Segments already queued are
// still flushed.
void LDicomNetPrivate::Close()
{
    m_queue.clear();
    if (m_pPending) {
        m_pPending->abort();
        m_pPending->deleteLater();
        m_pPending = nullptr;
    }
    if (m_pServer)
        m_pServer->close();
    // Read before the drop and the reset, which would make it false.
    const bool bHadConnection = m_pSocket != nullptr || m_fsm.GetState() != Sta1;
    DropSocket(true);
    m_artim.stop();
    DropPartialMessage();
    m_fsm.Reset();
    // The listener still learns that its peer's connection ended: it owns the peer.
    if (bHadConnection && m_pListener && q) {
        QPointer<LDicomNetPrivate> pListener = m_pListener;
        QPointer<LDicomNetPrivate> pSelf = this;
        LDicomNet* pPeer = q;
        QMetaObject::invokeMethod(m_pListener, [pListener, pSelf, pPeer] {
            // pPeer is a raw pointer; the test that pSelf still belongs to it makes sure the peer
            // was not deleted while the call waited.
            if (!pListener || !pListener->q || !pSelf || pSelf->q != pPeer)
                return;
            Busy b(pListener);
            pListener->Notify([pPeer](LDicomNet* pNet) { pNet->OnClose(NET_SUCCESS, pPeer); });
            pListener->Dispatch();
        }, Qt::QueuedConnection);
    }
}

bool LDicomNetPrivate::IsConnected() const
{
    return m_pSocket && m_pSocket->state() == QAbstractSocket::ConnectedState;
}

bool LDicomNetPrivate::IsAssociated() const
{
    const State s = m_fsm.GetState();
    // Relies on the order of the State values; Sta13, which waits for the transport to close, is
    // left out.
    return s >= Sta6 && s <= Sta12;
}

// Gives the negotiated contexts inside an association, the request while it awaits an answer
// (Sta3, Sta5), and null otherwise. The object stays owned here.
LDicomAssociate* LDicomNetPrivate::GetAssociate()
{
    const State s = m_fsm.GetState();
    if (IsAssociated())
        return m_pAccept.get();
    if (s == Sta3 || s == Sta5)
        return m_pRequest.get();
    return nullptr;
}

int LDicomNetPrivate::GetPeerInfo(std::string& strAddress, uint32_t* pnPort) const
{
    if (!m_pSocket)
        return NET_ERROR_NOT_CONNECTED;
    QHostAddress a = m_pSocket->peerAddress();
    bool bV4 = false;
    const quint32 v4 = a.toIPv4Address(&bV4);
    // An IPv4 address mapped into IPv6 is given in its plain dotted form.
    strAddress = (bV4 ? QHostAddress(v4) : a).toString().toStdString();
    if (pnPort)
        *pnPort = m_pSocket->peerPort();
    return NET_SUCCESS;
}

// Also called without a signal, after Accept and at the end of a pause, so there may be nothing
// new to read.
void LDicomNetPrivate::OnReadyRead()
{
    if (Deferred(&LDicomNetPrivate::OnReadyRead))
        return;
    Busy b(this);
    ReadInput();
}
