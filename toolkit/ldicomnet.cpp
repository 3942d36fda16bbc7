#include "toolkit/ldicomnet.h"

#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomnet_private.h"
#include "toolkit/ldicomstorefile.h"

#include <QCoreApplication>

using ul::Command;

namespace {

// Encodes the dataset in the context's transfer syntax into the connection's scratch buffer.
int EncodeDataSet(DicomNetPrivate* d, uint8_t nContextID, LDicomDS* pDS, std::vector<uint8_t>*& pOut)
{
    const std::string strTransfer = d->AcceptedTransfer(nContextID);
    if (strTransfer.empty())
        return NET_ERROR_PARAMETER;
    std::vector<uint8_t>& out = d->SendScratch();
    // Room for the pixels up front, so the encoder never moves what it has written.
    if (DicomElement* pPixels = pDS->FindFirstElement(nullptr, TAG_PIXEL_DATA)) {
        const uint32_t nLength = pPixels->GetLength();
        if (nLength != 0xFFFFFFFF)
            out.reserve(size_t(nLength) + (256u << 10));
    }
    pOut = &out;
    return pDS->WriteDataSet(out, strTransfer) == 0 ? NET_SUCCESS : NET_ERROR_FAILURE;
}

// Sends a command with an optional data set.
int SendWith(DicomNetPrivate* d, uint8_t nContextID, Command& c, LDicomDS* pDS)
{
    if (!pDS) {
        c.bDataSet = false;
        return d->SendMessage(nContextID, c, nullptr);
    }
    std::vector<uint8_t>* pData = nullptr;
    if (const int r = EncodeDataSet(d, nContextID, pDS, pData))
        return r;
    c.bDataSet = true;
    // The encoded bytes move into the send queue; the buffer comes back once they are sent.
    return d->SendMessage(nContextID, c, pData);
}

// Sends a command with a file's data set: the pixel data kept as the file's bytes follows the
// rest, encoded in the context's transfer syntax.
int SendWith(DicomNetPrivate* d, uint8_t nContextID, Command& c, DicomStoreFile& file)
{
    const std::string strTransfer = d->AcceptedTransfer(nContextID);
    if (strTransfer.empty())
        return NET_ERROR_PARAMETER;
    std::vector<uint8_t> data;
    DicomStoreFile::Tail pixels;
    if (file.Encode(strTransfer, data, pixels) != 0)
        return NET_ERROR_FAILURE;
    c.bDataSet = true;
    ul::DataTail tail;
    if (pixels.pOwner) {
        tail.p = pixels.pOwner->data() + pixels.nOffset;
        tail.n = pixels.nLength;
        tail.pOwner = std::move(pixels.pOwner);
    }
    return d->SendMessage(nContextID, c, &data, std::move(tail));
}

Command Request(uint16_t nField, uint16_t nMessageID, const std::string& strClass,
                const std::string& strInstance = std::string())
{
    Command c;
    c.nCommandField = nField;
    c.nMessageID = nMessageID;
    c.strClassUID = strClass;
    c.strInstanceUID = strInstance;
    return c;
}

Command StoreRequest(uint16_t nMessageID, const std::string& strClass, const std::string& strInstance,
                     uint16_t nPriority, const std::string& strMoveAE, uint16_t nMoveMessageID)
{
    Command c = Request(ul::C_STORE_RQ, nMessageID, strClass, strInstance);
    c.nPriority = nPriority;
    c.strMoveOriginatorAE = strMoveAE;
    c.nMoveOriginatorID = nMoveMessageID;
    return c;
}

// A response (or a cancel) names the message it answers.
Command Response(uint16_t nField, uint16_t nRespondedTo, const std::string& strClass, const std::string& strInstance,
                 uint16_t nStatus)
{
    Command c;
    c.nCommandField = nField;
    c.nRespondedTo = nRespondedTo;
    c.strClassUID = strClass;
    c.strInstanceUID = strInstance;
    c.nStatus = nStatus;
    return c;
}

// The failure answer to a request nothing here serves (its response field is the request's
// with bit 15 set).
int Refuse(DicomNetPrivate* d, uint8_t nContextID, uint16_t nRequestField, uint16_t nMessageID,
           const std::string& strClass, const std::string& strInstance, uint16_t nStatus)
{
    Command c = Response(static_cast<uint16_t>(nRequestField | 0x8000), nMessageID, strClass, strInstance, nStatus);
    return SendWith(d, nContextID, c, nullptr);
}

} // namespace

LDicomNet::LDicomNet(const std::string&, uint32_t) : d(new DicomNetPrivate(this)) {}

LDicomNet::~LDicomNet() { d->Detach(); }

int LDicomNet::StartUp() { return QCoreApplication::instance() ? NET_SUCCESS : NET_ERROR_NOT_INITIALIZED; }
int LDicomNet::ShutDown() { return NET_SUCCESS; }

int LDicomNet::Listen(const std::string& strAddress, uint32_t nPort, int nBacklog)
{
    return d->Listen(strAddress, nPort, nBacklog);
}
int LDicomNet::Accept(LDicomNet* pPeer) { return d->Accept(pPeer); }
uint32_t LDicomNet::GetListenPort() const { return d->GetListenPort(); }
int LDicomNet::Connect(const std::string& strLocalAddress, uint32_t nLocalPort, const std::string& strPeerAddress,
                       uint32_t nPeerPort)
{
    return d->Connect(strLocalAddress, nLocalPort, strPeerAddress, nPeerPort);
}
void LDicomNet::Close() { d->Close(); }
bool LDicomNet::IsConnected() const { return d->IsConnected(); }
bool LDicomNet::IsAssociated() const { return d->IsAssociated(); }
LDicomAssociate* LDicomNet::GetAssociate() { return d->GetAssociate(); }
int LDicomNet::GetPeerInfo(std::string& strAddress, uint32_t* pnPort) const
{
    return d->GetPeerInfo(strAddress, pnPort);
}
void LDicomNet::SetArtimTimeout(int nMilliseconds) { d->SetArtimTimeout(nMilliseconds); }
void LDicomNet::SetIdleTimeout(int nMilliseconds) { d->SetIdleTimeout(nMilliseconds); }
int LDicomNet::SetTls(const DicomTlsSettings& settings) { return d->SetTls(settings); }
std::string LDicomNet::GetTlsErrorText() const { return d->GetTlsErrorText(); }
int LDicomNet::GetArtimTimeout() const { return d->GetArtimTimeout(); }
void LDicomNet::PauseReading(int nMilliseconds) { d->PauseReading(nMilliseconds); }
void LDicomNet::StopReading() { d->StopReading(); }
void LDicomNet::ResumeReading() { d->ResumeReading(); }
void LDicomNet::SetDataSink(DicomDataSink* pSink) { d->SetDataSink(pSink); }
void LDicomNet::SetInFlightBudget(ul::InFlightBudget* pBudget) { d->SetInFlightBudget(pBudget); }

int LDicomNet::SendAssociateRequest(LDicomAssociate* pRequest)
{
    return pRequest ? d->SendAssociateRequest(*pRequest) : NET_ERROR_PARAMETER;
}
int LDicomNet::SendAssociateAccept(LDicomAssociate* pAccept)
{
    return pAccept ? d->SendAssociateAccept(*pAccept) : NET_ERROR_PARAMETER;
}
int LDicomNet::SendAssociateReject(uint8_t nResult, uint8_t nSource, uint8_t nReason)
{
    return d->SendAssociateReject(nResult, nSource, nReason);
}
int LDicomNet::SendReleaseRequest() { return d->SendReleaseRequest(); }
int LDicomNet::SendReleaseResponse() { return d->SendReleaseResponse(); }
int LDicomNet::SendAbort(uint8_t nSource, uint8_t nReason) { return d->SendAbort(nSource, nReason); }

int LDicomNet::SendCStoreRequest(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                                 const std::string& strInstanceUID, uint16_t nPriority, const std::string& strMoveAE,
                                 uint16_t nMoveMessageID, LDicomDS* pDS)
{
    Command c = StoreRequest(nMessageID, strClassUID, strInstanceUID, nPriority, strMoveAE, nMoveMessageID);
    return pDS ? SendWith(d, nPresentationID, c, pDS) : NET_ERROR_PARAMETER;
}

int LDicomNet::SendCStoreRequest(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                                 const std::string& strInstanceUID, uint16_t nPriority, const std::string& strMoveAE,
                                 uint16_t nMoveMessageID, DicomStoreFile* pFile)
{
    Command c = StoreRequest(nMessageID, strClassUID, strInstanceUID, nPriority, strMoveAE, nMoveMessageID);
    return pFile ? SendWith(d, nPresentationID, c, *pFile) : NET_ERROR_PARAMETER;
}

int LDicomNet::SendCStoreResponse(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                                  const std::string& strInstanceUID, uint16_t nStatus)
{
    Command c = Response(ul::C_STORE_RSP, nMessageID, strClassUID, strInstanceUID, nStatus);
    return SendWith(d, nPresentationID, c, nullptr);
}

int LDicomNet::SendCEchoRequest(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID)
{
    Command c = Request(ul::C_ECHO_RQ, nMessageID, strClassUID);
    return SendWith(d, nPresentationID, c, nullptr);
}

int LDicomNet::SendCEchoResponse(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                                 uint16_t nStatus)
{
    Command c = Response(ul::C_ECHO_RSP, nMessageID, strClassUID, std::string(), nStatus);
    return SendWith(d, nPresentationID, c, nullptr);
}

int LDicomNet::SendCFindRequest(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                                uint16_t nPriority, LDicomDS* pDS)
{
    if (!pDS)
        return NET_ERROR_PARAMETER;
    Command c = Request(ul::C_FIND_RQ, nMessageID, strClassUID);
    c.nPriority = nPriority;
    return SendWith(d, nPresentationID, c, pDS);
}

int LDicomNet::SendCFindResponse(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                                 uint16_t nStatus, LDicomDS* pDS)
{
    Command c = Response(ul::C_FIND_RSP, nMessageID, strClassUID, std::string(), nStatus);
    return SendWith(d, nPresentationID, c, pDS);
}

int LDicomNet::SendCCancelRequest(uint8_t nPresentationID, uint16_t nMessageID)
{
    Command c = Response(ul::C_CANCEL_RQ, nMessageID, std::string(), std::string(), 0);
    return SendWith(d, nPresentationID, c, nullptr);
}

int LDicomNet::SendNReportRequest(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                                  const std::string& strInstanceUID, uint16_t nEventTypeID, LDicomDS* pDS)
{
    Command c = Request(ul::N_EVENT_REPORT_RQ, nMessageID, strClassUID, strInstanceUID);
    c.nEventTypeID = nEventTypeID;
    return SendWith(d, nPresentationID, c, pDS);
}

int LDicomNet::SendNReportResponse(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                                   const std::string& strInstanceUID, uint16_t nStatus, uint16_t nEventTypeID,
                                   LDicomDS* pDS)
{
    Command c = Response(ul::N_EVENT_REPORT_RSP, nMessageID, strClassUID, strInstanceUID, nStatus);
    c.nEventTypeID = nEventTypeID;
    return SendWith(d, nPresentationID, c, pDS);
}

int LDicomNet::SendNActionRequest(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                                  const std::string& strInstanceUID, uint16_t nActionTypeID, LDicomDS* pDS)
{
    Command c = Request(ul::N_ACTION_RQ, nMessageID, strClassUID, strInstanceUID);
    c.nActionTypeID = nActionTypeID;
    return SendWith(d, nPresentationID, c, pDS);
}

int LDicomNet::SendNActionResponse(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                                   const std::string& strInstanceUID, uint16_t nStatus, uint16_t nActionTypeID,
                                   LDicomDS* pDS)
{
    Command c = Response(ul::N_ACTION_RSP, nMessageID, strClassUID, strInstanceUID, nStatus);
    c.nActionTypeID = nActionTypeID;
    return SendWith(d, nPresentationID, c, pDS);
}

// Every notification's default does nothing, but for a request: that is answered with a failure
// status, so that a peer asking for a service nobody here provides hears so at once.
void LDicomNet::OnConnect(int) {}
void LDicomNet::OnAccept(int) {}
void LDicomNet::OnClose(int, LDicomNet*) {}
void LDicomNet::OnShedConnections(int, bool) {}
void LDicomNet::OnSend(int, uint8_t, uint32_t) {}
void LDicomNet::OnReceive(int, uint8_t, const uint8_t*, uint32_t) {}
void LDicomNet::OnReceiveAssociateRequest(LDicomAssociate*) {}
void LDicomNet::OnReceiveAssociateAccept(LDicomAssociate*) {}
void LDicomNet::OnReceiveAssociateReject(uint8_t, uint8_t, uint8_t) {}
void LDicomNet::OnReceiveReleaseRequest() {}
void LDicomNet::OnReceiveReleaseResponse() {}
void LDicomNet::OnReceiveAbort(uint8_t, uint8_t) {}
void LDicomNet::OnReceiveData(uint8_t, const uint8_t*, uint32_t, const uint8_t*, uint32_t) {}
void LDicomNet::OnReceiveUnknownRequest(uint8_t pc, uint16_t id, uint16_t nCommandField)
{
    Refuse(d, pc, nCommandField, id, std::string(), std::string(), ul::STATUS_UNRECOGNIZED_OPERATION);
}
void LDicomNet::OnReceiveCStorePixels(const DicomPixelArrival&) {}
void LDicomNet::OnReceiveCStoreRequest(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, const std::string&, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveCStoreResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t) {}
void LDicomNet::OnReceiveCEchoRequest(uint8_t, uint16_t, const std::string&) {}
void LDicomNet::OnReceiveCEchoResponse(uint8_t, uint16_t, const std::string&, uint16_t) {}
void LDicomNet::OnReceiveCFindRequest(uint8_t pc, uint16_t id, const std::string& strClass, uint16_t, LDicomDS*)
{
    Refuse(d, pc, ul::C_FIND_RQ, id, strClass, std::string(), ul::STATUS_UNABLE_TO_PROCESS);
}
void LDicomNet::OnReceiveCFindResponse(uint8_t, uint16_t, const std::string&, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveCGetRequest(uint8_t pc, uint16_t id, const std::string& strClass, uint16_t, LDicomDS*)
{
    Refuse(d, pc, ul::C_GET_RQ, id, strClass, std::string(), ul::STATUS_UNABLE_TO_PROCESS);
}
void LDicomNet::OnReceiveCGetResponse(uint8_t, uint16_t, const std::string&, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveCMoveRequest(uint8_t pc, uint16_t id, const std::string& strClass, uint16_t,
                                      const std::string&, LDicomDS*)
{
    Refuse(d, pc, ul::C_MOVE_RQ, id, strClass, std::string(), ul::STATUS_UNABLE_TO_PROCESS);
}
void LDicomNet::OnReceiveCMoveResponse(uint8_t, uint16_t, const std::string&, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveCCancelRequest(uint8_t, uint16_t) {}
void LDicomNet::OnReceiveNReportRequest(uint8_t pc, uint16_t id, const std::string& strClass,
                                        const std::string& strInstance, uint16_t nEventTypeID, LDicomDS*)
{
    SendNReportResponse(pc, id, strClass, strInstance, ul::STATUS_PROCESSING_FAILURE, nEventTypeID, nullptr);
}
void LDicomNet::OnReceiveNReportResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveNGetRequest(uint8_t pc, uint16_t id, const std::string& strClass,
                                     const std::string& strInstance, const std::vector<uint32_t>&)
{
    Refuse(d, pc, ul::N_GET_RQ, id, strClass, strInstance, ul::STATUS_PROCESSING_FAILURE);
}
void LDicomNet::OnReceiveNGetResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveNSetRequest(uint8_t pc, uint16_t id, const std::string& strClass,
                                     const std::string& strInstance, LDicomDS*)
{
    Refuse(d, pc, ul::N_SET_RQ, id, strClass, strInstance, ul::STATUS_PROCESSING_FAILURE);
}
void LDicomNet::OnReceiveNSetResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveNActionRequest(uint8_t pc, uint16_t id, const std::string& strClass,
                                        const std::string& strInstance, uint16_t nActionTypeID, LDicomDS*)
{
    SendNActionResponse(pc, id, strClass, strInstance, ul::STATUS_PROCESSING_FAILURE, nActionTypeID, nullptr);
}
void LDicomNet::OnReceiveNActionResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveNCreateRequest(uint8_t pc, uint16_t id, const std::string& strClass,
                                        const std::string& strInstance, LDicomDS*)
{
    Refuse(d, pc, ul::N_CREATE_RQ, id, strClass, strInstance, ul::STATUS_PROCESSING_FAILURE);
}
void LDicomNet::OnReceiveNCreateResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t, LDicomDS*) {}
void LDicomNet::OnReceiveNDeleteRequest(uint8_t pc, uint16_t id, const std::string& strClass,
                                        const std::string& strInstance)
{
    Refuse(d, pc, ul::N_DELETE_RQ, id, strClass, strInstance, ul::STATUS_PROCESSING_FAILURE);
}
void LDicomNet::OnReceiveNDeleteResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t) {}
