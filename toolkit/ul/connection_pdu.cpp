// The PDU side of a connection: whole PDUs cut from the byte stream and turned into state
// machine events, the actions that send PDUs and raise indications, and the user's primitives.

#include "toolkit/ul/connection.h"

#include <QTcpSocket>

#include <algorithm>
#include <cstring>

using namespace ul;

namespace {

// Smallest room made for one read: 256u << 10 is 262144 bytes. ReadInput asks for more when the
// socket already holds more.
constexpr size_t kReadChunk = 256u << 10;
// Announced to the peer when the owner's request or accept sets no maximum length of its own, so
// m_nOwnMax then becomes 16384.
constexpr uint32_t kDefaultMaxLength = 16384;
// Implicit VR Little Endian, the DICOM default. SendAssociateAccept puts it into a refused context
// for which the peer proposed no transfer syntax at all.
const char* const kImplicitLittle = "1.2.840.10008.1.2";

// Compares the UIDs as exact strings. A context without transfer syntaxes gives false, so nothing
// can be accepted on it.
bool IsProposed(const LDicomAssociate& request, uint8_t nID, const std::string& strTransfer)
{
    for (int i = 0; i < request.GetTransferCount(nID); ++i)
        if (request.GetTransfer(nID, i) == strTransfer)
            return true;
    return false;
}

// Copies every field into a fresh object of the given kind.
LDicomAssociate CopyAs(const LDicomAssociate& src, bool bRequest)
{
    // The kind is fixed at construction, which is why a request is rebuilt field by field here and
    // not simply assigned.
    LDicomAssociate a(bRequest);
    a.SetVersion(src.GetVersion());
    a.SetCalled(src.GetCalled());
    a.SetCalling(src.GetCalling());
    a.SetApplication(src.GetApplication());
    for (const LDicomAssociate::Context& c : src.Contexts()) {
        // Transfers, roles and extended data are addressed by context id, so the context itself is
        // added first.
        a.AddPresentation(c.nID, c.nResult, c.strAbstract);
        for (const std::string& t : c.transfers)
            a.AddTransfer(c.nID, t);
        a.SetRoleSelect(c.nID, c.bRoleSelect, c.nUserRole, c.nProviderRole);
        a.SetExtended(c.nID, c.extended);
    }
    a.SetMaxLength(src.IsMaxLength(), src.GetMaxLength());
    a.SetImplementClass(src.GetImplementClass());
    a.SetImplementVersion(src.GetImplementVersion());
    a.SetAsyncOperations(src.IsAsyncOperations(), src.GetInvokedOperations(), src.GetPerformedOperations());
    for (const LDicomAssociate::UserInfoItem& item : src.UserInfoItems())
        a.AddUserInfo(item.nType, item.data);
    return a;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Input

bool LDicomNetPrivate::ReadInput()
{
    // Handlers run inside this loop and may drop the owner, close the socket or start a pause, so
    // all three are tested again on each round and once more after the buffered PDUs.
    while (q && m_pSocket && !m_bPaused) {
        // What a pause left in the buffer goes before anything new.
        ProcessBufferedPdus();
        if (!q || !m_pSocket || m_bPaused)
            break;
        const qint64 nAvailable = m_pSocket->bytesAvailable();
        if (nAvailable <= 0)
            break;
        if (m_bStopInput) {
            // After a protocol error the stream has no PDU boundaries left: read only for the close.
            m_pSocket->skip(nAvailable);
            continue;
        }
        // Room for what has arrived; never for what a length field merely announces.
        const size_t nWant = std::max(kReadChunk, static_cast<size_t>(nAvailable));
        // With nothing left over, both offsets go back to the start and no bytes have to be moved.
        if (m_nInBegin == m_nInEnd)
            m_nInBegin = m_nInEnd = 0;
        // Example: the buffer has 262144 bytes, begin is 262000 and end 262100. Only 44 bytes are
        // free, so the 100 unread bytes move to the front and end becomes 100. That leaves 262044
        // free, still under the 262144 wanted, and the buffer grows to 262244.
        if (m_in.size() - m_nInEnd < nWant) {
            if (m_nInBegin > 0) {
                // Source and target may overlap, hence memmove. This and the resize invalidate
                // pointers into m_in, so it happens only after ProcessBufferedPdus has returned.
                std::memmove(m_in.data(), m_in.data() + m_nInBegin, m_nInEnd - m_nInBegin);
                m_nInEnd -= m_nInBegin;
                m_nInBegin = 0;
            }
            if (m_in.size() - m_nInEnd < nWant)
                m_in.resize(m_nInEnd + nWant);
        }
        const qint64 nRead = m_pSocket->read(reinterpret_cast<char*>(m_in.data() + m_nInEnd),
                                             static_cast<qint64>(m_in.size() - m_nInEnd));
        if (nRead <= 0)
            break;
        m_nInEnd += static_cast<size_t>(nRead);
    }
    return q != nullptr;
}

// Takes PDUs from the front of m_in while a whole one is there; an incomplete one stays for the
// next read. ProcessPdu's result is not needed, because the loop condition tests the owner, the
// socket, the stop flag and the pause itself.
void LDicomNetPrivate::ProcessBufferedPdus()
{
    while (q && m_pSocket && !m_bStopInput && !m_bPaused && m_nInEnd - m_nInBegin >= kPduHeaderSize) {
        const uint8_t* p = m_in.data() + m_nInBegin;
        const uint8_t nType = p[0];
        // The length is big-endian, follows the type and one reserved byte, and excludes the
        // header. With the bytes 04 00 00 00 00 0A it is 10, and the six header bytes make nTotal
        // 16.
        const uint32_t nLength = GetBE32(p + 2);
        if (!IsKnownPduType(nType)) {
            ProtocolError(kAbortReasonUnrecognizedPdu);
            break;
        }
        // The maximum we announced is applied only in Sta6 to Sta12, once an association exists;
        // in other states 0 is passed in its place.
        const bool bAssociated = m_fsm.GetState() >= Sta6 && m_fsm.GetState() <= Sta12;
        // Tested on the header alone, so a PDU that is too long is refused without waiting for its
        // body or making room for it.
        if (nLength > MaxAcceptedLength(nType, bAssociated ? m_nOwnMax : 0)) {
            ProtocolError(kAbortReasonInvalidParameter);
            break;
        }
        const size_t nTotal = kPduHeaderSize + nLength;
        if (m_nInEnd - m_nInBegin < nTotal)
            break;
        // Advanced before the PDU is processed: if a handler starts a pause, the next call goes on
        // with the following PDU and does not repeat this one.
        m_nInBegin += nTotal; // the bytes stay where they are until the next read
        ProcessPdu(p, nTotal);
    }
}

// Ends input for good on this stream and feeds Evt19, the event for an invalid PDU, with the abort
// reason. The flag is set first so that neither loop cuts further PDUs while the event and its
// notifications run. From then on ReadInput discards what arrives.
void LDicomNetPrivate::ProtocolError(uint8_t nReason)
{
    m_bStopInput = true;
    Primitive e;
    e.nReason = nReason;
    Handle(Evt19, e);
    Dispatch();
}

// Takes one whole PDU through three steps: OnReceive for the owner, decoding and the matching
// state machine event, then the notifications that event queued. Returns false when the PDU was
// refused, or when the owner or the socket is gone afterwards.
bool LDicomNetPrivate::ProcessPdu(const uint8_t* p, size_t n)
{
    const uint8_t nType = p[0];
    const uint32_t nBytes = static_cast<uint32_t>(n);
    // Every PDU goes to the owner whole, before anything else is done with it.
    Notify([p, nType, nBytes](LDicomNet* pNet) { pNet->OnReceive(NET_SUCCESS, nType, p, nBytes); });
    // Raised now and not later, because the notification holds a pointer into m_in that the next
    // read may invalidate. The handler may also close the connection, hence the test that follows.
    Dispatch();
    if (!q || !m_pSocket)
        return false;

    // Should the PDU not belong in this state, the primitive's default abort says so.
    Primitive e;
    // Read only after OnReceive has run, since that handler may have changed the state, for
    // example by aborting.
    const State s = m_fsm.GetState();
    uint8_t nResult = 0, nSource = 0, nReason = 0;
    switch (nType) {
    case PDU_ASSOCIATE_REQUEST:
        // Only Sta2 waits for a request. In other states the PDU is not decoded and m_pRequest
        // stays untouched; the state machine still gets Evt6 and decides.
        if (s == Sta2) {
            AssociatePdu pdu;
            if (const uint8_t r = DecodeAssociate(p, n, pdu)) {
                ProtocolError(r);
                return false;
            }
            // Stored before Evt6, because IndicateAssociateRequest hands this object to the owner.
            m_pRequest = std::make_unique<LDicomAssociate>(std::move(pdu.associate));
            const LDicomAssociate& rq = *m_pRequest;
            // Zero stands for no limit, as in DICOM, and is also used when the peer sent no
            // maximum length.
            m_nPeerMax = rq.IsMaxLength() ? rq.GetMaxLength() : 0;
        }
        Handle(Evt6, e);
        break;
    case PDU_ASSOCIATE_ACCEPT:
        // On a bad accept ProcessAssociateAccept has already raised the protocol error, so Evt3
        // must not follow.
        if (s == Sta5 && !ProcessAssociateAccept(p, n))
            return false;
        Handle(Evt3, e);
        break;
    case PDU_ASSOCIATE_REJECT:
        if (!DecodeShort(p, n, nResult, nSource, nReason)) {
            ProtocolError(kAbortReasonInvalidParameter);
            return false;
        }
        // The peer's values are passed on only where a reject can be the answer to our request.
        // Elsewhere the primitive keeps its defaults for the abort.
        if (s == Sta5 || s == Sta4) {
            e.nResult = nResult;
            e.nSource = nSource;
            e.nReason = nReason;
        }
        Handle(Evt4, e);
        break;
    case PDU_DATA:
        // A non-zero result is the abort reason. The list is a member, so its storage serves one
        // data PDU after another.
        if (const uint8_t r = DecodePData(p, n, m_pdvs)) {
            ProtocolError(r);
            return false;
        }
        e.pPdvs = m_pdvs.data();
        e.nPdvs = m_pdvs.size();
        Handle(Evt10, e);
        break;
    case PDU_RELEASE_REQUEST:
    case PDU_RELEASE_RESPONSE:
        if (!DecodeShort(p, n, nResult, nSource, nReason)) {
            ProtocolError(kAbortReasonInvalidParameter);
            return false;
        }
        Handle(nType == PDU_RELEASE_REQUEST ? Evt12 : Evt13, e);
        break;
    case PDU_ABORT:
        if (!DecodeShort(p, n, nResult, nSource, nReason)) {
            ProtocolError(kAbortReasonInvalidParameter);
            return false;
        }
        e.nSource = nSource;
        e.nReason = nReason;
        // The result code is what the owner is told if this event ends the connection.
        Handle(Evt16, e, NET_ERROR_CONNECTION_ABORTED);
        break;
    default:
        break;
    }
    Dispatch();
    return q && m_pSocket;
}

// Checks the accept against m_pRequest, completes it and keeps it as m_pAccept. On failure it
// raises the protocol error itself, returns false and leaves m_pAccept as it was.
bool LDicomNetPrivate::ProcessAssociateAccept(const uint8_t* p, size_t n)
{
    AssociatePdu pdu;
    uint8_t r = DecodeAssociate(p, n, pdu);
    LDicomAssociate& ac = pdu.associate;
    // The accept names contexts by id only: the abstract syntaxes are those we proposed, and
    // an accepted transfer syntax must be one we proposed for that context.
    for (int i = 0; r == 0 && i < ac.GetPresentationCount(); ++i) {
        const uint8_t nID = ac.GetPresentation(i);
        if (!m_pRequest->IsPresentation(nID)) {
            r = kAbortReasonInvalidParameter;
            break;
        }
        ac.SetAbstract(nID, m_pRequest->GetAbstract(nID));
        // A refused context is let through without this test, since its transfer syntax carries no
        // meaning.
        if (ac.GetResult(nID) == PDU_ACCEPT_RESULT_SUCCESS && !IsProposed(*m_pRequest, nID, ac.GetTransfer(nID, 0)))
            r = kAbortReasonInvalidParameter;
    }
    if (r != 0) {
        ProtocolError(r);
        return false;
    }
    // Proposed contexts the peer left unanswered are entered as refused. If 1, 3 and 5 were
    // proposed and the accept names 1 and 3, then 5 is added with the provider's rejection, so the
    // owner finds a result for each context it proposed.
    for (const LDicomAssociate::Context& c : m_pRequest->Contexts())
        if (!ac.IsPresentation(c.nID))
            ac.AddPresentation(c.nID, PDU_ACCEPT_RESULT_PROVIDER_REJECT, c.strAbstract);
    // This and the maximum length need the associate still inside pdu, so both come before the
    // move.
    ApplyClassItems(pdu);
    m_nPeerMax = ac.IsMaxLength() ? ac.GetMaxLength() : 0;
    m_pAccept = std::make_unique<LDicomAssociate>(std::move(ac));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Actions

void LDicomNetPrivate::SendAssociateRequestPdu(const std::vector<uint8_t>& pdu)
{
    Write(pdu.data(), pdu.size(), PDU_ASSOCIATE_REQUEST, static_cast<uint32_t>(pdu.size()));
}

void LDicomNetPrivate::SendAssociateAcceptPdu(const std::vector<uint8_t>& pdu)
{
    Write(pdu.data(), pdu.size(), PDU_ASSOCIATE_ACCEPT, static_cast<uint32_t>(pdu.size()));
}

void LDicomNetPrivate::SendAssociateRejectPdu(uint8_t nResult, uint8_t nSource, uint8_t nReason)
{
    const ShortPdu pdu = EncodeShort(PDU_ASSOCIATE_REJECT, nResult, nSource, nReason);
    // Write copies the bytes, so the local PDU may go out of scope. The size passed last marks
    // that a whole PDU ends with them.
    Write(pdu.data(), pdu.size(), PDU_ASSOCIATE_REJECT, static_cast<uint32_t>(pdu.size()));
}

void LDicomNetPrivate::SendReleaseRequestPdu()
{
    const ShortPdu pdu = EncodeShort(PDU_RELEASE_REQUEST, 0, 0, 0);
    Write(pdu.data(), pdu.size(), PDU_RELEASE_REQUEST, static_cast<uint32_t>(pdu.size()));
}

void LDicomNetPrivate::SendReleaseResponsePdu()
{
    const ShortPdu pdu = EncodeShort(PDU_RELEASE_RESPONSE, 0, 0, 0);
    Write(pdu.data(), pdu.size(), PDU_RELEASE_RESPONSE, static_cast<uint32_t>(pdu.size()));
}

void LDicomNetPrivate::SendAbortPdu(uint8_t nSource, uint8_t nReason)
{
    // A PDU already partly in the socket keeps its remaining bytes in the queue, so the abort
    // starts on a PDU boundary.
    DropUnstartedPdus();
    const ShortPdu pdu = EncodeShort(PDU_ABORT, 0, nSource, nReason);
    Write(pdu.data(), pdu.size(), PDU_ABORT, static_cast<uint32_t>(pdu.size()));
}

// Cuts a message into PDUs no larger than the peer's maximum and queues them. Command bytes are
// copied, while data set bytes are queued as references into the shared vector.
void LDicomNetPrivate::SendDataPdu(const OutgoingMessage* pMessage)
{
    if (!pMessage || !pMessage->pCommand)
        return;
    const std::shared_ptr<std::vector<uint8_t>>& pOutData = pMessage->pData;
    const uint8_t* pData = pOutData ? pOutData->data() : nullptr;
    // data() of an empty vector may be null, and null means no data set here. This byte gives an
    // empty data set a valid address with length zero.
    static const uint8_t kEmpty = 0;
    if (pOutData && !pData)
        pData = &kEmpty; // an empty data set still has its last fragment
    FragmentMessage(pMessage->nContextID, *pMessage->pCommand, pData, pOutData ? pOutData->size() : 0, m_nPeerMax,
                    [this, &pOutData](const uint8_t* h, size_t nh, const uint8_t* pp, size_t np) {
                        const uint32_t nPdu = static_cast<uint32_t>(nh + np);
                        // The callback is not told which part a fragment belongs to; its address
                        // lying inside the data set's vector tells.
                        const bool bData = pOutData && pp >= pOutData->data() &&
                                           pp < pOutData->data() + pOutData->size();
                        if (!bData || np == 0) {
                            // Headers and command fragments are small: copied with their header.
                            std::vector<uint8_t> piece(h, h + nh);
                            piece.insert(piece.end(), pp, pp + np);
                            Write(piece.data(), piece.size(), PDU_DATA, nPdu);
                            return;
                        }
                        // Zero says that the PDU does not end with its header; the data segment
                        // carries the full size. A 12-byte header with 1000 data bytes is queued
                        // as 0 and then 1012.
                        Write(h, nh, PDU_DATA, 0);
                        // The segment shares ownership of the vector, so the bytes outlive the
                        // SendMessage call until they are sent.
                        m_outQueue.push_back(OutSegment{pOutData, pp, np, PDU_DATA, nPdu});
                    });
    // Data segments went straight into m_outQueue and not through Write, so sending is started
    // here.
    Pump();
}

void LDicomNetPrivate::IndicateAssociateRequest()
{
    // The pointer is fetched when the notification runs, not when it is queued. The connection
    // keeps ownership of the object.
    Notify([this](LDicomNet* pNet) { pNet->OnReceiveAssociateRequest(m_pRequest.get()); });
}

void LDicomNetPrivate::ConfirmAssociateAccept()
{
    Notify([this](LDicomNet* pNet) { pNet->OnReceiveAssociateAccept(m_pAccept.get()); });
}

void LDicomNetPrivate::ConfirmAssociateReject(uint8_t nResult, uint8_t nSource, uint8_t nReason)
{
    Notify([nResult, nSource, nReason](LDicomNet* pNet) { pNet->OnReceiveAssociateReject(nResult, nSource, nReason); });
}

// Feeds each PDV of one data PDU to the assembler and queues a notification for every message
// completed. A PDU can end one message and begin the next, so the assembler is emptied inside the
// loop.
void LDicomNetPrivate::IndicateData(const Pdv* pPdvs, size_t nPdvs)
{
    for (size_t i = 0; i < nPdvs; ++i) {
        const Pdv& v = pPdvs[i];
        // Data on a context that was not accepted cannot be read in any transfer syntax; a PDV
        // out of the message order breaks the DIMSE stream. Either aborts, after what came before.
        uint8_t nFault = AcceptedTransfer(v.nContextID).empty() ? uint8_t(kAbortReasonInvalidParameter) : 0;
        bool bComplete = false;
        if (nFault == 0)
            nFault = m_assembler.Add(v, bComplete);
        if (nFault != 0) {
            // Queued because the state machine is still carrying out the action for Evt10; a
            // direct call would feed it Evt19 in the middle of that. The remaining PDVs are
            // dropped.
            Notify([this, nFault](LDicomNet*) { ProtocolError(nFault); });
            return;
        }
        // The sink is called directly, not through the queue. This test comes before the one that
        // starts a diversion, so the fragment that completed the command is not handed over as
        // data. Only a C-STORE request whose data set is still to come is offered, and if the sink
        // declines, the assembler collects the data.
        if (m_assembler.IsDiverted())
            m_pDataSink->DataFragment(v.pData, v.nLength, bComplete);
        else if (m_pDataSink && m_assembler.AwaitsDataSet() && m_assembler.GetCommand().nCommandField == C_STORE_RQ &&
                 m_pDataSink->BeginDataSet(v.nContextID, m_assembler.GetCommand(), AcceptedTransfer(v.nContextID)))
            m_assembler.DivertDataSet();
        if (!bComplete)
            continue;
        // Shared because a std::function must be copyable, and the message has to live until its
        // turn in the queue.
        auto pMessage = std::make_shared<LDicomMessage>();
        pMessage->nContextID = m_assembler.GetContextID();
        pMessage->command = m_assembler.GetCommand();
        // The diversion flag and the buffers are taken before Reset, which readies the assembler
        // for the next message.
        pMessage->bDataTaken = m_assembler.IsDiverted();
        m_assembler.TakeBuffers(pMessage->commandBytes, pMessage->data);
        pMessage->strTransferSyntax = AcceptedTransfer(pMessage->nContextID);
        m_assembler.Reset();
        Notify([this, pMessage](LDicomNet*) { DeliverMessage(this, *pMessage); });
    }
}

void LDicomNetPrivate::IndicateRelease()
{
    Notify([](LDicomNet* pNet) { pNet->OnReceiveReleaseRequest(); });
}

void LDicomNetPrivate::ConfirmRelease()
{
    Notify([](LDicomNet* pNet) { pNet->OnReceiveReleaseResponse(); });
}

void LDicomNetPrivate::IndicateAbort(uint8_t nSource, uint8_t nReason)
{
    Notify([nSource, nReason](LDicomNet* pNet) { pNet->OnReceiveAbort(nSource, nReason); });
}

void LDicomNetPrivate::IndicateProviderAbort(uint8_t nReason)
{
    if (IsConnecting())
        return; // the connection attempt failed: the connect's outcome says so (EndConnection)
    Notify([nReason](LDicomNet* pNet) { pNet->OnReceiveAbort(kAbortSourceProvider, nReason); });
}

// ---------------------------------------------------------------------------------------------
// The user's primitives

int LDicomNetPrivate::SendAssociateRequest(const LDicomAssociate& request)
{
    // Needs Sta4 and a transport that is up. The error tells the two failures apart: a socket
    // exists but the state is wrong, or there is no socket.
    if (m_fsm.GetState() != Sta4 || !m_bTransportUp)
        return m_pSocket ? NET_ERROR_INVALID_CONNECTION : NET_ERROR_NOT_CONNECTED;
    const int nCount = request.GetPresentationCount();
    // Context ids are odd numbers in one byte, 1 to 255, which makes 128 at most.
    if (nCount == 0 || nCount > 128)
        return NET_ERROR_PARAMETER;
    // The lowest bit tells an odd id: 3 & 1 is 1 and passes, 4 & 1 is 0 and is refused. Each
    // context also needs an abstract syntax and at least one transfer syntax.
    for (const LDicomAssociate::Context& c : request.Contexts())
        if ((c.nID & 1) == 0 || c.strAbstract.empty() || c.transfers.empty())
            return NET_ERROR_PARAMETER;
    // A copy of our own, since the accept is checked against it long after the caller's object may
    // be gone.
    auto pRequest = std::make_unique<LDicomAssociate>(CopyAs(request, true));
    if (!pRequest->IsMaxLength())
        pRequest->SetMaxLength(kDefaultMaxLength);
    m_nOwnMax = pRequest->GetMaxLength();
    m_pRequest = std::move(pRequest);
    Primitive e;
    e.associatePdu = EncodeAssociate(*m_pRequest);
    Handle(Evt1, e);
    ScheduleDispatch();
    return NET_SUCCESS;
}

// Builds the answer from the peer's request and takes from the caller's object only the results
// and settings. Contexts that the caller names but the peer did not propose are therefore left
// out.
int LDicomNetPrivate::SendAssociateAccept(const LDicomAssociate& accept)
{
    if (m_fsm.GetState() != Sta3 || !m_pRequest)
        return m_pSocket ? NET_ERROR_INVALID_CONNECTION : NET_ERROR_NOT_CONNECTED;
    const LDicomAssociate& rq = *m_pRequest;
    // One answer per proposed context, in the order proposed; a transfer syntax the peer did not
    // propose for the context cannot be accepted.
    auto pAccept = std::make_unique<LDicomAssociate>(false);
    LDicomAssociate& ac = *pAccept;
    ac.SetVersion(1);
    ac.SetCalled(accept.GetCalled());
    ac.SetCalling(accept.GetCalling());
    ac.SetApplication(accept.GetApplication().empty() ? rq.GetApplication() : accept.GetApplication());
    for (const LDicomAssociate::Context& c : rq.Contexts()) {
        // Stands for contexts the caller does not mention.
        uint8_t nResult = PDU_ACCEPT_RESULT_PROVIDER_REJECT;
        std::string strTransfer;
        if (accept.IsPresentation(c.nID)) {
            nResult = accept.GetResult(c.nID);
            strTransfer = accept.GetTransfer(c.nID, 0);
        }
        // Example: the peer proposed only 1.2.840.10008.1.2 for context 3 and the caller accepts
        // it with 1.2.840.10008.1.2.1. The context goes out as refused for its transfer syntax,
        // and the association itself is still accepted.
        if (nResult == PDU_ACCEPT_RESULT_SUCCESS && !IsProposed(rq, c.nID, strTransfer))
            nResult = PDU_ACCEPT_RESULT_TRANSFER_SYNTAX;
        // A refused context still has a transfer syntax item, so the first one proposed fills it.
        if (nResult != PDU_ACCEPT_RESULT_SUCCESS)
            strTransfer = c.transfers.empty() ? std::string(kImplicitLittle) : c.transfers.front();
        ac.AddPresentation(c.nID, nResult, c.strAbstract);
        ac.AddTransfer(c.nID, strTransfer);
        if (accept.IsRoleSelect(c.nID))
            ac.SetRoleSelect(c.nID, true, accept.GetUserRole(c.nID), accept.GetProviderRole(c.nID));
        if (accept.GetExtendedLength(c.nID) != 0)
            ac.SetExtended(c.nID, accept.GetExtended(c.nID));
    }
    ac.SetMaxLength(true, accept.IsMaxLength() ? accept.GetMaxLength() : kDefaultMaxLength);
    ac.SetImplementClass(accept.IsImplementClass() ? accept.GetImplementClass()
                                                   : std::string(LDICOM_IMPLEMENTATION_CLASS_UID));
    ac.SetImplementVersion(accept.GetImplementVersion());
    ac.SetAsyncOperations(accept.IsAsyncOperations(), accept.GetInvokedOperations(),
                          accept.GetPerformedOperations());
    for (const LDicomAssociate::UserInfoItem& item : accept.UserInfoItems())
        ac.AddUserInfo(item.nType, item.data);
    m_nOwnMax = ac.GetMaxLength();
    Primitive e;
    e.associatePdu = EncodeAssociate(ac);
    // Kept before Evt7 runs, because from then on AcceptedTransfer answers from it for data in
    // both directions.
    m_pAccept = std::move(pAccept);
    Handle(Evt7, e);
    ScheduleDispatch();
    return NET_SUCCESS;
}

int LDicomNetPrivate::SendAssociateReject(uint8_t nResult, uint8_t nSource, uint8_t nReason)
{
    Primitive e;
    e.nResult = nResult;
    e.nSource = nSource;
    e.nReason = nReason;
    // The state is not tested beforehand: Handle returns false when the event could not be taken,
    // and nothing is scheduled then. The release and abort calls work the same way.
    if (!Handle(Evt8, e))
        return m_pSocket ? NET_ERROR_INVALID_CONNECTION : NET_ERROR_NOT_CONNECTED;
    ScheduleDispatch();
    return NET_SUCCESS;
}

int LDicomNetPrivate::SendReleaseRequest()
{
    if (!Handle(Evt11))
        return m_pSocket ? NET_ERROR_INVALID_CONNECTION : NET_ERROR_NOT_CONNECTED;
    ScheduleDispatch();
    return NET_SUCCESS;
}

int LDicomNetPrivate::SendReleaseResponse()
{
    if (!Handle(Evt14))
        return m_pSocket ? NET_ERROR_INVALID_CONNECTION : NET_ERROR_NOT_CONNECTED;
    ScheduleDispatch();
    return NET_SUCCESS;
}

int LDicomNetPrivate::SendAbort(uint8_t nSource, uint8_t nReason)
{
    Primitive e;
    e.nSource = nSource;
    e.nReason = nReason;
    if (!Handle(Evt15, e, NET_ERROR_CONNECTION_ABORTED))
        return m_pSocket ? NET_ERROR_INVALID_CONNECTION : NET_ERROR_NOT_CONNECTED;
    ScheduleDispatch();
    return NET_SUCCESS;
}

// m_pAccept holds the accept we received or the one we sent, so this serves both roles.
// SendMessage and IndicateData use the empty result to refuse a context.
std::string LDicomNetPrivate::AcceptedTransfer(uint8_t nContextID) const
{
    if (!m_pAccept || !m_pAccept->IsPresentation(nContextID) ||
        m_pAccept->GetResult(nContextID) != PDU_ACCEPT_RESULT_SUCCESS)
        return std::string();
    return m_pAccept->GetTransfer(nContextID, 0);
}

int LDicomNetPrivate::SendMessage(uint8_t nContextID, const Command& command, std::vector<uint8_t>* pData)
{
    const State s = m_fsm.GetState();
    // Sta8 is allowed besides Sta6: the peer has asked for release, but we may still send data
    // until we answer.
    if (s != Sta6 && s != Sta8)
        return m_pSocket ? NET_ERROR_INVALID_CONNECTION : NET_ERROR_NOT_CONNECTED;
    if (AcceptedTransfer(nContextID).empty())
        return NET_ERROR_PARAMETER;
    const std::vector<uint8_t> commandBytes = EncodeCommand(command);
    OutgoingMessage message;
    message.nContextID = nContextID;
    // Pointers to locals are enough, since SendDataPdu copies the command fragments into the
    // queue.
    message.pCommand = &commandBytes;
    // Null stays null, so a message without a data set remains distinct from one whose data set is
    // empty.
    message.pData = pData ? std::make_shared<std::vector<uint8_t>>(std::move(*pData)) : nullptr;
    Primitive e;
    e.pMessage = &message;
    Handle(Evt9, e);
    ScheduleDispatch();
    return NET_SUCCESS;
}
