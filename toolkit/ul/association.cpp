#include "toolkit/ul/association.h"

#include "toolkit/ul/acse.h"
#include "toolkit/ul/results.h"

#include <algorithm>

namespace ul {

Association::Association(AssociationUser* pUser) : m_pUser(pUser)
{
    m_artim.setSingleShot(true);
    connect(&m_artim, &QTimer::timeout, this, [this] { OnArtimExpired(); });
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] { OnIdleExpired(); });
}

Association::~Association() { ReleaseInFlight(); }

void Association::DetachAndDelete()
{
    m_pUser = nullptr;
    m_queue.clear();
    m_artim.stop();
    m_transport.Close(false);
    ReleaseInFlight();
    if (m_nBusy > 0 || m_bDispatching)
        deleteLater();
    else
        delete this;
}

// ---------------------------------------------------------------------------------------------
// Notifications and re-entrancy

void Association::Dispatch()
{
    if (m_bDispatching)
        return; // the loop further up the stack delivers it, in order
    m_bDispatching = true;
    while (m_pUser && !m_queue.empty()) {
        Notification fn = std::move(m_queue.front());
        m_queue.pop_front();
        fn(*m_pUser);
    }
    m_bDispatching = false;
}

void Association::ScheduleDispatch()
{
    if (m_bDispatching || m_queue.empty())
        return;
    QMetaObject::invokeMethod(this, [this] {
        Busy b(this);
        Dispatch();
    }, Qt::QueuedConnection);
}

bool Association::Deferred(Slot slot)
{
    if (m_nBusy == 0)
        return false;
    if (std::find(m_deferred.begin(), m_deferred.end(), slot) == m_deferred.end())
        m_deferred.push_back(slot);
    return true;
}

void Association::RunDeferredLater()
{
    // From the event loop, once the stack that held the handler has unwound.
    QMetaObject::invokeMethod(this, [this] {
        std::vector<Slot> pending;
        pending.swap(m_deferred);
        for (Slot slot : pending)
            (this->*slot)();
    }, Qt::QueuedConnection);
}

void Association::ConnectionsPending()
{
    if (Deferred(&Association::ConnectionsPending))
        return;
    Busy b(this);
    TakePendingConnections();
}

// ---------------------------------------------------------------------------------------------
// The connection

void Association::Reset()
{
    DropPartialMessage();
    m_nOwnMax = m_nPeerMax = 0;
    m_fsm.Reset();
}

void Association::DropPartialMessage()
{
    if (m_assembler.IsDiverted() && m_pDataSink)
        m_pDataSink->AbandonDataSet();
    m_assembler = MessageAssembler(); // its buffers go with the connection
    ReleaseInFlight();
}

// ---------------------------------------------------------------------------------------------
// The budget for data in flight

void Association::SetInFlightBudget(InFlightBudget* pBudget)
{
    ReleaseInFlight();
    m_pBudget = pBudget;
}

void Association::ReleaseInFlight()
{
    if (m_pBudget)
        m_pBudget->Release(*this);
}

void Association::HoldBack(bool bHold)
{
    m_bHeldBack = bHold;
    if (!bHold) {
        ResumeReading(); // the idle timer starts again with the reading
        return;
    }
    StopReading();
    // Not from inside the budget's call: the hand-over gives this share back.
    QMetaObject::invokeMethod(this, [this] { HandDataSetToSink(); }, Qt::QueuedConnection);
}

void Association::HandDataSetToSink()
{
    // A peer held back until others complete waits as long as they take, and a peer that stalls
    // inside its image would hold it for ever: past the budget the sink takes the image on.
    if (!m_bHeldBack || !m_pDataSink || m_assembler.IsDiverted() || m_assembler.GetData().empty() ||
        m_assembler.GetCommand().nCommandField != C_STORE_RQ)
        return;
    const uint8_t nContextID = m_assembler.GetContextID();
    if (!m_pDataSink->TakeDataSetSoFar(nContextID, m_assembler.GetCommand(), AcceptedTransfer(nContextID),
                                       m_assembler.ShareData()))
        return;
    m_assembler.DivertDataSetSoFar();
    ReleaseInFlight();
}

bool Association::IsConnecting() const
{
    return m_bRequestor && !m_transport.IsOpen() && m_fsm.GetState() == Sta4;
}

bool Association::Handle(Event e, const Primitive& primitive, int nNetError)
{
    const State before = m_fsm.GetState();
    const bool bConnecting = IsConnecting();
    const bool bDone = m_fsm.Handle(e, primitive);
    if (bDone && before != Sta1 && m_fsm.GetState() == Sta1)
        EndConnection(nNetError, bConnecting);
    return bDone;
}

void Association::EndConnection(int nError, bool bConnectFailed)
{
    m_artim.stop();
    DropPartialMessage();
    m_transport.Close(true);
    if (bConnectFailed) // the attempt's outcome, not the end of a connection that never was
        Notify([nError](AssociationUser& u) { u.Connected(nError); });
    else
        Notify([nError](AssociationUser& u) { u.Closed(nError); });
}

void Association::AcceptTransport(QTcpSocket* pSocket)
{
    Reset();
    m_bRequestor = false;
    m_transport.Adopt(pSocket);
    RestartIdle();
    Handle(Evt5);
    // Bytes that came with the connection were announced before anyone listened.
    QMetaObject::invokeMethod(this, [this] { TransportReadable(); }, Qt::QueuedConnection);
}

int Association::Connect(const std::string& strLocalAddress, uint32_t nLocalPort, const std::string& strPeerAddress,
                         uint32_t nPeerPort)
{
    if (m_transport.HasSocket())
        return m_transport.IsOpen() ? NET_ERROR_ALREADY_CONNECTED : NET_ERROR_IN_PROGRESS;
    if (nLocalPort > 0xFFFF || nPeerPort > 0xFFFF)
        return NET_ERROR_PARAMETER;
    Reset();
    m_bRequestor = true;
    if (const int nError = m_transport.OpenSocket(strLocalAddress, nLocalPort))
        return nError;
    Primitive e;
    e.strPeerHost = strPeerAddress;
    e.nPeerPort = static_cast<uint16_t>(nPeerPort);
    Handle(Evt1, e);
    return NET_SUCCESS;
}

bool Association::Close()
{
    m_queue.clear();
    const bool bHadConnection = m_transport.HasSocket() || m_fsm.GetState() != Sta1;
    m_transport.Close(true);
    m_artim.stop();
    DropPartialMessage();
    m_fsm.Reset();
    return bHadConnection;
}

bool Association::IsAssociated() const
{
    const State s = m_fsm.GetState();
    return s >= Sta6 && s <= Sta12;
}

LDicomAssociate* Association::GetAssociate()
{
    const State s = m_fsm.GetState();
    if (IsAssociated())
        return m_pAccept.get();
    if (s == Sta3 || s == Sta5)
        return m_pRequest.get();
    return nullptr;
}

int Association::GetPeerInfo(std::string& strAddress, uint32_t* pnPort) const
{
    return m_transport.GetPeerInfo(strAddress, pnPort);
}

void Association::TransportConnect(const std::string& strHost, uint16_t nPort)
{
    m_transport.ConnectToHost(strHost, nPort);
}

void Association::TransportConnected()
{
    if (Deferred(&Association::TransportConnected))
        return;
    Busy b(this);
    Handle(Evt2);
    Dispatch();
}

void Association::TransportConfirm()
{
    Notify([](AssociationUser& u) { u.Connected(NET_SUCCESS); });
}

void Association::OnArtimExpired()
{
    if (Deferred(&Association::OnArtimExpired))
        return;
    Busy b(this);
    Handle(Evt18, Primitive(), NET_ERROR_TIME_OUT);
    Dispatch();
}

void Association::TransportReadable()
{
    // Any byte from the peer ends its silence, also one that waits for the rest of a PDU.
    RestartIdle();
    if (Deferred(&Association::TransportReadable))
        return;
    Busy b(this);
    ReadInput();
}

void Association::RestartIdle()
{
    if (m_nIdleTimeout <= 0 || !m_transport.HasSocket() || m_transport.IsPaused())
        return;
    // Re-arming the timer at every read costs more than the read; the expiry looks at the clock.
    m_sinceInput.start();
    if (!m_idle.isActive())
        m_idle.start(m_nIdleTimeout);
}

void Association::OnIdleExpired()
{
    const qint64 nLeft = m_sinceInput.isValid() ? m_nIdleTimeout - m_sinceInput.elapsed() : 0;
    if (m_nIdleTimeout > 0 && nLeft > 0) {
        m_idle.start(static_cast<int>(nLeft));
        return;
    }
    if (Deferred(&Association::OnIdleExpired))
        return;
    Busy b(this);
    // Silence before or after the association is ARTIM's to end; inside it, the peer is aborted
    // (A-ABORT, source 2) and the user learns it as an abort.
    if (GetState() == Sta6)
        ProtocolError(0);
    else
        RestartIdle();
}

void Association::TransportClosed()
{
    if (Deferred(&Association::TransportClosed))
        return;
    Busy b(this);
    if (!m_transport.HasSocket())
        return;
    // What arrived before the close is still the peer's to say (a release response, an abort).
    if (!ReadInput() || !m_transport.HasSocket())
        return;
    if (m_transport.IsPaused()) {
        // The PDUs still unread come first; the loss follows them.
        m_transport.HoldLoss();
        return;
    }
    // A close after our abort or release response is the end we asked for.
    int nError = m_fsm.GetState() == Sta13 ? NET_SUCCESS : m_transport.LossError(NET_ERROR_CONNECTION_RESET);
    if (IsConnecting() && m_transport.LastErrorUnknown())
        nError = NET_ERROR_CONNECTION_REJECTED;
    m_transport.Close(false);
    Handle(Evt17, Primitive(), nError);
    Dispatch();
}

void Association::TransportSent(uint8_t nPduType, uint32_t nBytes)
{
    Notify([nPduType, nBytes](AssociationUser& u) { u.PduSent(nPduType, nBytes); });
    if (m_nBusy > 0) {
        ScheduleDispatch();
        return;
    }
    Busy b(this);
    Dispatch();
}

// ---------------------------------------------------------------------------------------------
// Input

bool Association::ReadInput()
{
    while (m_pUser) {
        const State s = m_fsm.GetState();
        const uint8_t* p = nullptr;
        size_t n = 0;
        uint8_t nFault = 0;
        switch (m_transport.NextPdu(m_nOwnMax, s >= Sta6 && s <= Sta12, p, n, nFault)) {
        case Transport::Next::Pdu:
            ProcessPdu(p, n);
            break;
        case Transport::Next::Fault:
            ProtocolError(nFault);
            break;
        case Transport::Next::None:
            if (m_assembler.IsIdle())
                m_transport.ReleaseIdleInput();
            return m_pUser != nullptr;
        }
    }
    return false;
}

void Association::ProtocolError(uint8_t nReason)
{
    m_transport.Discard();
    Primitive e;
    e.nReason = nReason;
    Handle(Evt19, e);
    Dispatch();
}

void Association::ProcessPdu(const uint8_t* p, size_t n)
{
    const uint8_t nType = p[0];
    const uint32_t nBytes = static_cast<uint32_t>(n);
    // Every PDU goes to the user whole, before anything else is done with it.
    Notify([p, nType, nBytes](AssociationUser& u) { u.PduReceived(nType, p, nBytes); });
    Dispatch();
    if (!m_pUser || !m_transport.HasSocket())
        return;

    // Should the PDU not belong in this state, the primitive's default abort says so.
    Primitive e;
    const State s = m_fsm.GetState();
    uint8_t nResult = 0, nSource = 0, nReason = 0;
    switch (nType) {
    case PDU_ASSOCIATE_REQUEST:
        if (s == Sta2) {
            AssociatePdu pdu;
            if (const uint8_t r = DecodeAssociate(p, n, pdu))
                return ProtocolError(r);
            m_pRequest = std::make_unique<LDicomAssociate>(std::move(pdu.associate));
            m_nPeerMax = m_pRequest->IsMaxLength() ? m_pRequest->GetMaxLength() : 0;
        }
        Handle(Evt6, e);
        break;
    case PDU_ASSOCIATE_ACCEPT:
        if (s == Sta5) {
            AssociatePdu pdu;
            uint8_t r = DecodeAssociate(p, n, pdu);
            if (r == 0)
                r = CompleteAccept(*m_pRequest, pdu);
            if (r != 0)
                return ProtocolError(r);
            m_nPeerMax = pdu.associate.IsMaxLength() ? pdu.associate.GetMaxLength() : 0;
            m_pAccept = std::make_unique<LDicomAssociate>(std::move(pdu.associate));
        }
        Handle(Evt3, e);
        break;
    case PDU_ASSOCIATE_REJECT:
        if (!DecodeShort(p, n, nResult, nSource, nReason))
            return ProtocolError(kAbortReasonInvalidParameter);
        if (s == Sta5) {
            e.nResult = nResult;
            e.nSource = nSource;
            e.nReason = nReason;
        }
        Handle(Evt4, e);
        break;
    case PDU_DATA:
        if (const uint8_t r = DecodePData(p, n, m_pdvs))
            return ProtocolError(r);
        e.pPdvs = m_pdvs.data();
        e.nPdvs = m_pdvs.size();
        Handle(Evt10, e);
        break;
    case PDU_RELEASE_REQUEST:
    case PDU_RELEASE_RESPONSE:
        if (!DecodeShort(p, n, nResult, nSource, nReason))
            return ProtocolError(kAbortReasonInvalidParameter);
        Handle(nType == PDU_RELEASE_REQUEST ? Evt12 : Evt13, e);
        break;
    case PDU_ABORT:
        if (!DecodeShort(p, n, nResult, nSource, nReason))
            return ProtocolError(kAbortReasonInvalidParameter);
        e.nSource = nSource;
        e.nReason = nReason;
        Handle(Evt16, e, NET_ERROR_CONNECTION_ABORTED);
        break;
    default:
        break;
    }
    Dispatch();
}

// ---------------------------------------------------------------------------------------------
// Actions

void Association::SendPdu(const uint8_t* p, size_t n, uint8_t nType)
{
    m_transport.Write(p, n, nType, static_cast<uint32_t>(n));
    m_transport.Flush();
}

void Association::SendAssociateRequestPdu(const std::vector<uint8_t>& pdu)
{
    SendPdu(pdu.data(), pdu.size(), PDU_ASSOCIATE_REQUEST);
}

void Association::SendAssociateAcceptPdu(const std::vector<uint8_t>& pdu)
{
    SendPdu(pdu.data(), pdu.size(), PDU_ASSOCIATE_ACCEPT);
}

void Association::SendAssociateRejectPdu(uint8_t nResult, uint8_t nSource, uint8_t nReason)
{
    const ShortPdu pdu = EncodeShort(PDU_ASSOCIATE_REJECT, nResult, nSource, nReason);
    SendPdu(pdu.data(), pdu.size(), PDU_ASSOCIATE_REJECT);
}

void Association::SendReleaseRequestPdu()
{
    const ShortPdu pdu = EncodeShort(PDU_RELEASE_REQUEST, 0, 0, 0);
    SendPdu(pdu.data(), pdu.size(), PDU_RELEASE_REQUEST);
}

void Association::SendReleaseResponsePdu()
{
    const ShortPdu pdu = EncodeShort(PDU_RELEASE_RESPONSE, 0, 0, 0);
    SendPdu(pdu.data(), pdu.size(), PDU_RELEASE_RESPONSE);
}

void Association::SendAbortPdu(uint8_t nSource, uint8_t nReason)
{
    m_transport.DropUnstartedPdus();
    const ShortPdu pdu = EncodeShort(PDU_ABORT, 0, nSource, nReason);
    SendPdu(pdu.data(), pdu.size(), PDU_ABORT);
}

void Association::SendDataPdu(const OutgoingMessage* pMessage)
{
    if (!pMessage || !pMessage->pCommand)
        return;
    const std::shared_ptr<std::vector<uint8_t>>& pOutData = pMessage->pData;
    const DataTail& tail = pMessage->tail;
    const uint8_t* pData = pOutData ? pOutData->data() : nullptr;
    static const uint8_t kEmpty = 0;
    if (pOutData && !pData)
        pData = &kEmpty; // an empty data set still has its last fragment
    FragmentMessage(pMessage->nContextID, *pMessage->pCommand, pData, pOutData ? pOutData->size() : 0, m_nPeerMax,
                    [this, &pOutData, &tail](const uint8_t* h, size_t nh, const uint8_t* pp, size_t np) {
                        const uint32_t nPdu = static_cast<uint32_t>(nh + np);
                        const auto within = [pp](const uint8_t* p, size_t n) { return p && pp >= p && pp < p + n; };
                        const std::shared_ptr<std::vector<uint8_t>>* pOwner =
                            pOutData && within(pOutData->data(), pOutData->size()) ? &pOutData
                            : within(tail.p, tail.n)                             ? &tail.pOwner
                                                                                 : nullptr;
                        if (!pOwner || np == 0) {
                            // Headers and command fragments are small: copied with their header.
                            std::vector<uint8_t> piece(h, h + nh);
                            piece.insert(piece.end(), pp, pp + np);
                            m_transport.Write(piece.data(), piece.size(), PDU_DATA, nPdu);
                            return;
                        }
                        m_transport.Write(h, nh, PDU_DATA, 0);
                        m_transport.WriteShared(*pOwner, pp, np, PDU_DATA, nPdu);
                    },
                    pOutData ? tail : DataTail());
    // An answer leaves as soon as it is made.
    m_transport.Flush();
}

void Association::IndicateAssociateRequest()
{
    Notify([this](AssociationUser& u) { u.AssociateRequested(m_pRequest.get()); });
}

void Association::ConfirmAssociateAccept()
{
    Notify([this](AssociationUser& u) { u.AssociateAccepted(m_pAccept.get()); });
}

void Association::ConfirmAssociateReject(uint8_t nResult, uint8_t nSource, uint8_t nReason)
{
    Notify([nResult, nSource, nReason](AssociationUser& u) { u.AssociateRejected(nResult, nSource, nReason); });
}

void Association::IndicateData(const Pdv* pPdvs, size_t nPdvs)
{
    for (size_t i = 0; i < nPdvs; ++i) {
        const Pdv& v = pPdvs[i];
        // Data on a context that was not accepted cannot be read in any transfer syntax; a PDV
        // out of the message order breaks the DIMSE stream. Either aborts, after what came before.
        const std::string strTransfer = AcceptedTransfer(v.nContextID);
        uint8_t nFault = strTransfer.empty() ? uint8_t(kAbortReasonInvalidParameter) : 0;
        bool bComplete = false;
        if (nFault == 0)
            nFault = m_assembler.Add(v, bComplete);
        if (nFault != 0) {
            Notify([this, nFault](AssociationUser&) { ProtocolError(nFault); });
            return;
        }
        if ((v.nHeader & 1) == 0)
            m_progress.Feed(v.pData, v.nLength);
        else if (!bComplete) {
            m_progress.Start(strTransfer); // a command whose data set follows
            m_nAnnounced = 0;
        }
        m_transport.SetBytesOwed(bComplete ? 0 : m_progress.Owed());
        if (m_assembler.IsDiverted())
            m_pDataSink->DataFragment(v.pData, v.nLength, bComplete);
        else if (m_pDataSink && m_assembler.AwaitsDataSet() && m_assembler.GetCommand().nCommandField == C_STORE_RQ &&
                 m_pDataSink->BeginDataSet(v.nContextID, m_assembler.GetCommand(), strTransfer))
            m_assembler.DivertDataSet();
        if (m_pBudget && !bComplete && !m_assembler.GetData().empty())
            m_pBudget->Charge(*this, m_assembler.GetData().size());
        if (!bComplete) {
            if ((v.nHeader & 1) == 0 && !m_assembler.IsDiverted() && m_assembler.GetCommand().nCommandField == C_STORE_RQ)
                AnnounceArrival(v.nContextID, strTransfer);
            continue;
        }
        auto pMessage = std::make_shared<Message>();
        pMessage->nContextID = m_assembler.GetContextID();
        pMessage->command = m_assembler.GetCommand();
        pMessage->bDataTaken = m_assembler.IsDiverted();
        m_assembler.TakeBuffers(pMessage->commandBytes, pMessage->data);
        pMessage->strTransferSyntax = strTransfer;
        m_assembler.Reset();
        ReleaseInFlight();
        Notify([pMessage](AssociationUser& u) { u.MessageReceived(*pMessage); });
    }
}

void Association::AnnounceArrival(uint8_t nContextID, const std::string& strTransferSyntax)
{
    DataArrival arrival;
    const uint64_t nArrived = m_assembler.GetData().size();
    if (!m_progress.TopLevelPixels(arrival.pixels) || nArrived < arrival.pixels.nValue ||
        m_nAnnounced >= arrival.pixels.nValue + arrival.pixels.nLength ||
        (m_nAnnounced != 0 && nArrived < m_nAnnounced + kArrivalStep))
        return;
    m_nAnnounced = nArrived;
    arrival.nContextID = nContextID;
    arrival.command = m_assembler.GetCommand();
    arrival.strTransferSyntax = strTransferSyntax;
    arrival.pData = m_assembler.ShareData();
    arrival.pBytes = arrival.pData->data();
    arrival.nArrived = nArrived;
    Notify([arrival = std::move(arrival)](AssociationUser& u) { u.DataArriving(arrival); });
}

void Association::IndicateRelease()
{
    Notify([](AssociationUser& u) { u.ReleaseRequested(); });
}

void Association::ConfirmRelease()
{
    Notify([](AssociationUser& u) { u.ReleaseConfirmed(); });
}

void Association::IndicateAbort(uint8_t nSource, uint8_t nReason)
{
    Notify([nSource, nReason](AssociationUser& u) { u.Aborted(nSource, nReason); });
}

void Association::IndicateProviderAbort(uint8_t nReason)
{
    if (IsConnecting())
        return; // the connection attempt failed: the connect's outcome says so (EndConnection)
    Notify([nReason](AssociationUser& u) { u.Aborted(kAbortSourceProvider, nReason); });
}

// ---------------------------------------------------------------------------------------------
// The user's primitives

bool Association::Request(Event e, const Primitive& primitive, int nNetError)
{
    // What the request sends is told of (PduSent) once the caller's call has returned, never from
    // inside it or the state machine's action.
    Busy b(this);
    const bool bDone = Handle(e, primitive, nNetError);
    ScheduleDispatch();
    return bDone;
}

int Association::NoConnectionError() const
{
    return m_transport.HasSocket() ? NET_ERROR_INVALID_CONNECTION : NET_ERROR_NOT_CONNECTED;
}

int Association::SendAssociateRequest(const LDicomAssociate& caller)
{
    if (m_fsm.GetState() != Sta4 || !m_transport.IsOpen())
        return NoConnectionError();
    auto pRequest = std::make_unique<LDicomAssociate>(true);
    if (const int nError = MakeRequest(caller, *pRequest))
        return nError;
    m_nOwnMax = pRequest->GetMaxLength();
    m_pRequest = std::move(pRequest);
    Primitive e;
    e.associatePdu = EncodeAssociate(*m_pRequest);
    Request(Evt1, e);
    return NET_SUCCESS;
}

int Association::SendAssociateAccept(const LDicomAssociate& choices)
{
    if (m_fsm.GetState() != Sta3 || !m_pRequest)
        return NoConnectionError();
    auto pAccept = std::make_unique<LDicomAssociate>(MakeAccept(*m_pRequest, choices));
    m_nOwnMax = pAccept->GetMaxLength();
    Primitive e;
    e.associatePdu = EncodeAssociate(*pAccept);
    m_pAccept = std::move(pAccept);
    Request(Evt7, e);
    return NET_SUCCESS;
}

int Association::SendAssociateReject(uint8_t nResult, uint8_t nSource, uint8_t nReason)
{
    Primitive e;
    e.nResult = nResult;
    e.nSource = nSource;
    e.nReason = nReason;
    return Request(Evt8, e) ? NET_SUCCESS : NoConnectionError();
}

int Association::SendReleaseRequest()
{
    return Request(Evt11, Primitive()) ? NET_SUCCESS : NoConnectionError();
}

int Association::SendReleaseResponse()
{
    return Request(Evt14, Primitive()) ? NET_SUCCESS : NoConnectionError();
}

int Association::SendAbort(uint8_t nSource, uint8_t nReason)
{
    Primitive e;
    e.nSource = nSource;
    e.nReason = nReason;
    return Request(Evt15, e, NET_ERROR_CONNECTION_ABORTED) ? NET_SUCCESS : NoConnectionError();
}

std::string Association::AcceptedTransfer(uint8_t nContextID) const
{
    if (!m_pAccept || !m_pAccept->IsPresentation(nContextID) ||
        m_pAccept->GetResult(nContextID) != PDU_ACCEPT_RESULT_SUCCESS)
        return std::string();
    return m_pAccept->GetTransfer(nContextID, 0);
}

int Association::SendMessage(uint8_t nContextID, const Command& command, std::vector<uint8_t>* pData,
                             DataTail tail)
{
    const State s = m_fsm.GetState();
    if (s != Sta6 && s != Sta8)
        return NoConnectionError();
    if (AcceptedTransfer(nContextID).empty())
        return NET_ERROR_PARAMETER;
    const std::vector<uint8_t> commandBytes = EncodeCommand(command);
    OutgoingMessage message;
    message.nContextID = nContextID;
    message.pCommand = &commandBytes;
    message.pData = pData ? std::make_shared<std::vector<uint8_t>>(std::move(*pData)) : nullptr;
    message.tail = std::move(tail);
    Primitive e;
    e.pMessage = &message;
    Request(Evt9, e);
    return NET_SUCCESS;
}

} // namespace ul
