#pragma once

#include "toolkit/ul/pdu.h"
#include "toolkit/ul/results.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DicomTlsSettings;
class LDicomAssociate;
class DicomDataSink;
class LDicomDS;
class DicomNetPrivate;
class DicomStoreFile;
namespace ul {
class InFlightBudget;
}

// The transport mode the station passes: plain TCP, no TLS.
constexpr uint32_t NET_MODE_PLAIN = 0xABCD0000u;

// A C-STORE request as it arrived, its data set not yet read: the bytes in the transfer syntax of
// the presentation context (OnReceiveCStoreData).
struct DicomStoreRequest {
    uint8_t nPresentationID = 0;
    uint16_t nMessageID = 0;
    std::string strClassUID;
    std::string strInstanceUID;
    uint16_t nPriority = 0;
    std::string strMoveAE;
    uint16_t nMoveMessageID = 0;
    std::string strTransferSyntax;
    std::shared_ptr<std::vector<uint8_t>> pData; // the data set as it arrived; never null
};

// A C-STORE request's data set that the toolkit assembles, while its top-level pixel value (of
// defined length) arrives (OnReceiveCStorePixels): every byte before the value is in.
struct DicomPixelArrival {
    uint8_t nPresentationID = 0;
    uint16_t nMessageID = 0;
    std::string strInstanceUID;
    std::string strTransferSyntax;
    std::shared_ptr<const std::vector<uint8_t>> pData; // the data set so far
    const uint8_t* pBytes = nullptr; // its first byte: the bytes seen neither move nor change while pData is held
    uint64_t nElement = 0;  // offset of the pixel data element
    uint64_t nValue = 0;    // of its value
    uint32_t nLength = 0;   // the value's length
    char vr[2] = {0, 0};    // as sent in explicit VR; zeros in implicit VR
    uint64_t nArrived = 0;  // bytes of the data set so far
};

// One DICOM upper-layer connection, or a listener that accepts them. The station derives from it
// and overrides the notifications it wants; each default does nothing.
//
// Every notification is raised on the thread that constructed the object, from that thread's
// event loop, one at a time: never from inside one of the calls below. A notification handler
// may call Close or delete the object it was raised on (or a peer it was handed).
//
// Send operations only queue their PDUs and return: 0 means the PDU is on its way, a failure
// shows later as OnReceiveAbort or OnClose. A dataset passed to a send is encoded before the
// call returns; the caller keeps ownership. Datasets handed to notifications belong to the
// toolkit and live until the handler returns.
class LDicomNet {
public:
    explicit LDicomNet(const std::string& strTempPath = std::string(), uint32_t nMode = NET_MODE_PLAIN);
    virtual ~LDicomNet();
    LDicomNet(const LDicomNet&) = delete;
    LDicomNet& operator=(const LDicomNet&) = delete;

    // Process-wide start and stop; harmless to call more than once.
    static int StartUp();
    static int ShutDown();
    // The text of a result code (or of a DIMSE status shown as one); an unknown code as "%d".
    static std::string GetNetErrorText(int nCode);
    // The lines that explain an A-ASSOCIATE-RJ (result, source, reason) and an A-ABORT (source,
    // reason) to the operator; a value without a text shows as its number.
    static std::vector<std::string> GetRejectTexts(unsigned nResult, unsigned nSource, unsigned nReason);
    static std::vector<std::string> GetAbortTexts(unsigned nSource, unsigned nReason);

    // Listener: listens on the address (empty: every IPv4 address) and port; OnAccept follows
    // for each incoming connection. When open files run short it closes the oldest of its peers
    // that have not yet sent an A-ASSOCIATE-RQ (OnShedConnections); with none such left it stops
    // accepting for a while, telling so once by OnAccept(NET_ERROR_NO_DESCRIPTORS), and goes on
    // when they suffice.
    int Listen(const std::string& strAddress, uint32_t nPort, int nBacklog);
    // Moves the pending connection into pPeer (a new, unconnected object of this thread). The
    // listener keeps its accepted peers: it raises OnClose(error, peer) on itself when a peer's
    // connection ends, and deletes the peers it still holds when it is destroyed.
    int Accept(LDicomNet* pPeer);
    // The port actually listened on (useful after Listen with port 0), 0 when not listening.
    uint32_t GetListenPort() const;

    // Requestor: starts a TCP connection; 0 means the attempt started, its outcome follows as
    // OnConnect. An empty local address and local port 0 let the system choose.
    int Connect(const std::string& strLocalAddress, uint32_t nLocalPort,
                const std::string& strPeerAddress, uint32_t nPeerPort);

    // Closes the socket at once, without a PDU. A listener stops listening (its peers go on).
    // No OnClose is raised for the object's own Close.
    void Close();
    bool IsConnected() const;
    bool IsAssociated() const;
    // The associate of the current association (the accept for both sides), null when none.
    LDicomAssociate* GetAssociate();
    // The peer's address as text and its port.
    int GetPeerInfo(std::string& strAddress, uint32_t* pnPort = nullptr) const;

    // DICOM over TLS, set before Listen or Connect: the listener's peers, or this connection,
    // speak TLS with these files; settings without files (the default) mean plain TCP. 0, or
    // NET_ERROR_PARAMETER when the files do not serve (GetTlsErrorText says why). A refused
    // handshake shows on a listener as OnAccept(NET_ERROR_CONNECTION_REJECTED), on a requestor
    // as OnConnect with an error.
    int SetTls(const DicomTlsSettings& settings);
    // Why the TLS configuration or the last handshake failed, in plain words (on a listener: the
    // peer's address and the reason); empty when none did.
    std::string GetTlsErrorText() const;

    // How long the upper layer waits for a peer that must send or close (ARTIM, PS3.8 9.1.5).
    // An accepted peer takes the listener's value.
    void SetArtimTimeout(int nMilliseconds);
    // How long a peer inside an association may send nothing before it is aborted (A-ABORT,
    // source 2, reason 0; OnReceiveAbort follows). Any byte counts, and PauseReading's pauses do
    // not. 0 (the default): no limit. An accepted peer takes the listener's value.
    void SetIdleTimeout(int nMilliseconds);
    int GetArtimTimeout() const;

    // Paces the peer without blocking the thread: no further PDU of this connection is
    // processed for nMilliseconds, neither those already arrived nor later ones; the event loop
    // goes on meanwhile. Meant for OnReceive, where the PDU in hand is still processed whole.
    // Another call while paused ends the pause at the later of the two times; 0 or less does
    // nothing. A close or abort that arrives during the pause waits for it, behind the PDUs.
    void PauseReading(int nMilliseconds);
    // Processes no further PDU of this connection until the matching ResumeReading, without a
    // time limit (while the station works on what the peer sent); the event loop goes on. Stops
    // are counted, each lifted by its own resume, and combine with PauseReading: reading goes on
    // once all are over, from the event loop. The idle time-out does not run meanwhile; a close
    // or abort that arrives waits behind the unread PDUs, as in a pause.
    void StopReading();
    void ResumeReading();

    // Hands the data sets of C-STORE requests that the sink takes to it raw (toolkit/ldicomwire.h);
    // null: none. Not owned; it must outlive the connection or be unset first.
    void SetDataSink(DicomDataSink* pSink);

    // Charges the data set that a message holds while it arrives to a budget shared with other
    // connections (toolkit/ul/inflightbudget.h); null: none. A data sink's data sets are not held
    // and not charged. Past the budget the connection may stop reading until the others give
    // memory back; that hold is not the peer's silence for the idle time-out. An accepted peer
    // takes the listener's budget. Not owned; it must outlive the connection.
    void SetInFlightBudget(ul::InFlightBudget* pBudget);

    // Association.
    int SendAssociateRequest(LDicomAssociate* pRequest);
    int SendAssociateAccept(LDicomAssociate* pAccept);
    int SendAssociateReject(uint8_t nResult, uint8_t nSource, uint8_t nReason);
    int SendReleaseRequest();
    int SendReleaseResponse();
    int SendAbort(uint8_t nSource, uint8_t nReason);

    // DIMSE messages (PS3.7). Datasets are written in the transfer syntax accepted for the
    // presentation context.
    int SendCStoreRequest(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                          const std::string& strInstanceUID, uint16_t nPriority,
                          const std::string& strMoveAE, uint16_t nMoveMessageID, LDicomDS* pDS);
    // The same for a file made ready to be sent: its pixel data goes out as the file holds it.
    int SendCStoreRequest(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                          const std::string& strInstanceUID, uint16_t nPriority,
                          const std::string& strMoveAE, uint16_t nMoveMessageID, DicomStoreFile* pFile);
    int SendCStoreResponse(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                           const std::string& strInstanceUID, uint16_t nStatus);
    int SendCEchoRequest(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID);
    int SendCEchoResponse(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                          uint16_t nStatus);
    int SendCFindRequest(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                         uint16_t nPriority, LDicomDS* pDS);
    int SendCFindResponse(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                          uint16_t nStatus, LDicomDS* pDS);
    int SendCCancelRequest(uint8_t nPresentationID, uint16_t nMessageID);
    int SendNReportRequest(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                           const std::string& strInstanceUID, uint16_t nEventTypeID, LDicomDS* pDS);
    int SendNReportResponse(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                            const std::string& strInstanceUID, uint16_t nStatus, uint16_t nEventTypeID,
                            LDicomDS* pDS);
    int SendNActionRequest(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                           const std::string& strInstanceUID, uint16_t nActionTypeID, LDicomDS* pDS);
    int SendNActionResponse(uint8_t nPresentationID, uint16_t nMessageID, const std::string& strClassUID,
                            const std::string& strInstanceUID, uint16_t nStatus, uint16_t nActionTypeID,
                            LDicomDS* pDS);

    // Notifications (public so that a handler can be driven directly in a test).
    // Connection level.
    virtual void OnConnect(int nError);
    virtual void OnAccept(int nError);
    // On a listener: one of its peers' connection ended. On any other connection: its own
    // (pPeer is then this object).
    virtual void OnClose(int nError, LDicomNet* pPeer);
    // On a listener, while open files run short and it closes peers that never asked for an
    // association: once as that begins (nClosed: the first ones), and once as it ends (bEnded,
    // nClosed: all of them). Each closed peer's end is told by OnClose as well.
    virtual void OnShedConnections(int nClosed, bool bEnded);
    // A PDU was handed to the transport whole.
    virtual void OnSend(int nError, uint8_t nPduType, uint32_t nBytes);
    // Every PDU that arrives, whole (header included), before the toolkit processes it.
    virtual void OnReceive(int nError, uint8_t nPduType, const uint8_t* pBuffer, uint32_t nBytes);

    // Association.
    virtual void OnReceiveAssociateRequest(LDicomAssociate* pRequest);
    virtual void OnReceiveAssociateAccept(LDicomAssociate* pAccept);
    virtual void OnReceiveAssociateReject(uint8_t nResult, uint8_t nSource, uint8_t nReason);
    virtual void OnReceiveReleaseRequest();
    virtual void OnReceiveReleaseResponse();
    // A peer's A-ABORT (source 0) or this side's provider abort (source 2) after a protocol error.
    virtual void OnReceiveAbort(uint8_t nSource, uint8_t nReason);

    // Every assembled DIMSE message, raw, before its own notification below. The request
    // notifications' defaults (C-FIND, C-GET, C-MOVE, N-*) answer with a failure status; C-STORE
    // and C-ECHO are the user's to answer.
    virtual void OnReceiveData(uint8_t nPresentationID, const uint8_t* pCommand, uint32_t nCommandLength,
                               const uint8_t* pData, uint32_t nDataLength);

    // A C-STORE request whose data set the toolkit assembled (not one a data sink took). The
    // default reads the data set and raises OnReceiveCStoreRequest with it, or answers "cannot
    // understand" (0xC000) for one that cannot be read. A receiver that reads it elsewhere, off
    // the event loop, takes the request instead (the bytes may be moved out) and answers later.
    virtual void OnReceiveCStoreData(DicomStoreRequest& request);

    // While such a data set's pixel value arrives: once it has begun, then after each further
    // megabyte or so of it. OnReceiveCStoreData follows with the whole data set.
    virtual void OnReceiveCStorePixels(const DicomPixelArrival& arrival);

    // DIMSE messages; a dataset is null when the message carries none.
    virtual void OnReceiveCStoreRequest(uint8_t nPresentationID, uint16_t nMessageID,
                                        const std::string& strClassUID, const std::string& strInstanceUID,
                                        uint16_t nPriority, const std::string& strMoveAE,
                                        uint16_t nMoveMessageID, LDicomDS* pDS);
    virtual void OnReceiveCStoreResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                         const std::string& strClassUID, const std::string& strInstanceUID,
                                         uint16_t nStatus);
    virtual void OnReceiveCEchoRequest(uint8_t nPresentationID, uint16_t nMessageID,
                                       const std::string& strClassUID);
    virtual void OnReceiveCEchoResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                        const std::string& strClassUID, uint16_t nStatus);
    virtual void OnReceiveCFindRequest(uint8_t nPresentationID, uint16_t nMessageID,
                                       const std::string& strClassUID, uint16_t nPriority, LDicomDS* pDS);
    virtual void OnReceiveCFindResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                        const std::string& strClassUID, uint16_t nStatus, LDicomDS* pDS);
    virtual void OnReceiveCGetRequest(uint8_t nPresentationID, uint16_t nMessageID,
                                      const std::string& strClassUID, uint16_t nPriority, LDicomDS* pDS);
    virtual void OnReceiveCGetResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                       const std::string& strClassUID, uint16_t nStatus, uint16_t nRemaining,
                                       uint16_t nCompleted, uint16_t nFailed, uint16_t nWarning, LDicomDS* pDS);
    virtual void OnReceiveCMoveRequest(uint8_t nPresentationID, uint16_t nMessageID,
                                       const std::string& strClassUID, uint16_t nPriority,
                                       const std::string& strMoveAE, LDicomDS* pDS);
    virtual void OnReceiveCMoveResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                        const std::string& strClassUID, uint16_t nStatus, uint16_t nRemaining,
                                        uint16_t nCompleted, uint16_t nFailed, uint16_t nWarning, LDicomDS* pDS);
    virtual void OnReceiveCCancelRequest(uint8_t nPresentationID, uint16_t nMessageID);
    virtual void OnReceiveNReportRequest(uint8_t nPresentationID, uint16_t nMessageID,
                                         const std::string& strClassUID, const std::string& strInstanceUID,
                                         uint16_t nEventTypeID, LDicomDS* pDS);
    virtual void OnReceiveNReportResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                          const std::string& strClassUID, const std::string& strInstanceUID,
                                          uint16_t nStatus, uint16_t nEventTypeID, LDicomDS* pDS);
    virtual void OnReceiveNGetRequest(uint8_t nPresentationID, uint16_t nMessageID,
                                      const std::string& strClassUID, const std::string& strInstanceUID,
                                      const std::vector<uint32_t>& attributes);
    virtual void OnReceiveNGetResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                       const std::string& strClassUID, const std::string& strInstanceUID,
                                       uint16_t nStatus, LDicomDS* pDS);
    virtual void OnReceiveNSetRequest(uint8_t nPresentationID, uint16_t nMessageID,
                                      const std::string& strClassUID, const std::string& strInstanceUID,
                                      LDicomDS* pDS);
    virtual void OnReceiveNSetResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                       const std::string& strClassUID, const std::string& strInstanceUID,
                                       uint16_t nStatus, LDicomDS* pDS);
    virtual void OnReceiveNActionRequest(uint8_t nPresentationID, uint16_t nMessageID,
                                         const std::string& strClassUID, const std::string& strInstanceUID,
                                         uint16_t nActionTypeID, LDicomDS* pDS);
    virtual void OnReceiveNActionResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                          const std::string& strClassUID, const std::string& strInstanceUID,
                                          uint16_t nStatus, uint16_t nActionTypeID, LDicomDS* pDS);
    virtual void OnReceiveNCreateRequest(uint8_t nPresentationID, uint16_t nMessageID,
                                         const std::string& strClassUID, const std::string& strInstanceUID,
                                         LDicomDS* pDS);
    virtual void OnReceiveNCreateResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                          const std::string& strClassUID, const std::string& strInstanceUID,
                                          uint16_t nStatus, LDicomDS* pDS);
    virtual void OnReceiveNDeleteRequest(uint8_t nPresentationID, uint16_t nMessageID,
                                         const std::string& strClassUID, const std::string& strInstanceUID);
    virtual void OnReceiveNDeleteResponse(uint8_t nPresentationID, uint16_t nMessageID,
                                          const std::string& strClassUID, const std::string& strInstanceUID,
                                          uint16_t nStatus);
    // A request whose command field no service defines; the default answers "unrecognized
    // operation" (0x0211).
    virtual void OnReceiveUnknownRequest(uint8_t nPresentationID, uint16_t nMessageID, uint16_t nCommandField);

private:
    friend class DicomNetPrivate;
    DicomNetPrivate* d;
};
