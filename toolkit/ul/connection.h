#pragma once

// One upper-layer connection or listener on QtNetwork: the transport, the byte stream cut into
// whole PDUs, the state machine's provider, the ARTIM timer and the queue that raises the
// owner's notifications one at a time from the event loop.

#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomnet.h"
#include "toolkit/ldicomwire.h"
#include "toolkit/ul/dimse.h"
#include "toolkit/ul/fsm.h"
#include "toolkit/ul/pdu.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

// A DIMSE message as assembled, handed to the owner's notifications.
struct LDicomMessage {
    uint8_t nContextID = 0;
    ul::Command command;
    std::vector<uint8_t> commandBytes;
    std::vector<uint8_t> data;
    std::string strTransferSyntax;
    bool bDataTaken = false; // the data set went to the data sink
};
class LDicomNetPrivate;
// Raises the notifications of one message (ldicomnet_dimse.cpp).
void DeliverMessage(LDicomNetPrivate* d, LDicomMessage& message);

class LDicomNetPrivate : public QObject, public ul::Provider {
    Q_OBJECT
public:
    explicit LDicomNetPrivate(LDicomNet* pOwner);
    ~LDicomNetPrivate() override;

    // From ~LDicomNet: forgets the owner and drops the connection; deletes itself at once, or
    // from the event loop when one of its notifications is still on the stack.
    void Detach();

    int Listen(const std::string& strAddress, uint32_t nPort, int nBacklog);
    int Accept(LDicomNet* pPeer);
    uint32_t GetListenPort() const;
    int Connect(const std::string& strLocalAddress, uint32_t nLocalPort, const std::string& strPeerAddress,
                uint32_t nPeerPort);
    void Close();
    bool IsConnected() const;
    bool IsAssociated() const;
    LDicomAssociate* GetAssociate();
    int GetPeerInfo(std::string& strAddress, uint32_t* pnPort) const;
    void PauseReading(int nMilliseconds);

    int SendAssociateRequest(const LDicomAssociate& request);
    int SendAssociateAccept(const LDicomAssociate& accept);
    int SendAssociateReject(uint8_t nResult, uint8_t nSource, uint8_t nReason);
    int SendReleaseRequest();
    int SendReleaseResponse();
    int SendAbort(uint8_t nSource, uint8_t nReason);
    // pData null: the message has no data set. Its bytes are taken over (the vector is left empty).
    int SendMessage(uint8_t nContextID, const ul::Command& command, std::vector<uint8_t>* pData);
    // The transfer syntax accepted for the context, empty when the context is not accepted.
    std::string AcceptedTransfer(uint8_t nContextID) const;
    void RecycleBuffer(std::vector<uint8_t>&& data) { m_assembler.Recycle(std::move(data)); }
    // Where outgoing data sets are encoded; kept between messages, like the receive buffers.
    std::vector<uint8_t>& SendScratch() { return m_sendScratch; }

    ul::State GetState() const { return m_fsm.GetState(); }

    LDicomNet* q;
    int m_nArtimTimeout = 30000;
    LDicomDataSink* m_pDataSink = nullptr;

    // ul::Provider
    void TransportConnect() override;
    void TransportConfirm() override;
    void TransportAccepted() override;
    void CloseTransport() override;
    void StartArtim() override;
    void StopArtim() override;
    bool IsRequestor() const override { return m_bRequestor; }
    void SendAssociateRequestPdu(const std::vector<uint8_t>& pdu) override;
    void SendAssociateAcceptPdu(const std::vector<uint8_t>& pdu) override;
    void SendAssociateRejectPdu(uint8_t nResult, uint8_t nSource, uint8_t nReason) override;
    void SendDataPdu(const ul::OutgoingMessage* pMessage) override;
    void SendReleaseRequestPdu() override;
    void SendReleaseResponsePdu() override;
    void SendAbortPdu(uint8_t nSource, uint8_t nReason) override;
    bool IsAssociateRequestAcceptable() override { return true; }
    void IndicateAssociateRequest() override;
    void ConfirmAssociateAccept() override;
    void ConfirmAssociateReject(uint8_t nResult, uint8_t nSource, uint8_t nReason) override;
    void IndicateData(const ul::Pdv* pPdvs, size_t nPdvs) override;
    void IndicateRelease() override;
    void ConfirmRelease() override;
    void IndicateAbort(uint8_t nSource, uint8_t nReason) override;
    void IndicateProviderAbort(uint8_t nReason) override;

private slots:
    void OnNewConnection();
    void OnConnected();
    void OnReadyRead();
    void OnDisconnected();
    void OnSocketError();
    void OnBytesWritten(qint64 nBytes);
    void OnArtimExpired();
    void OnPauseEnded();

private:
    // Keeps the object alive and notifications in order while a slot runs; the slots that came
    // meanwhile (a handler further up the stack ran a nested event loop) run once it is over.
    struct Busy {
        explicit Busy(LDicomNetPrivate* p) : d(p) { ++d->m_nBusy; }
        ~Busy()
        {
            if (--d->m_nBusy == 0 && !d->m_deferred.empty())
                d->RunDeferredLater();
        }
        LDicomNetPrivate* d;
    };
    using Slot = void (LDicomNetPrivate::*)();
    // True when the slot must wait for the handler on the stack; it is then run after it.
    bool Deferred(Slot slot);
    void RunDeferredLater();

    void AdoptSocket(QTcpSocket* pSocket);
    void DropSocket(bool bGraceful);
    bool Alive() const { return q != nullptr; }
    // Runs an event through the state machine. nNetError: the result code an end of the
    // connection by this event is reported with.
    bool Handle(ul::Event e, const ul::Primitive& primitive = ul::Primitive(), int nNetError = NET_SUCCESS);
    // A requestor whose TCP connection is not up yet: its failure is the connect's outcome.
    bool IsConnecting() const;
    void Notify(std::function<void(LDicomNet*)> fn);
    // Raises the queued notifications; from a slot only.
    void Dispatch();
    // After a user's call: raises what it queued from the event loop, never inside the call.
    void ScheduleDispatch();
    void ResetConnection();
    // Forgets the message being assembled; a sink that took its data set learns it is cut off.
    void DropPartialMessage();
    void StopPause();
    void HandleTransportLoss();
    bool ProcessAssociateAccept(const uint8_t* p, size_t n);
    void EndConnection(int nNetError, bool bConnectFailed);
    // Processes the whole PDUs already read, then reads what the socket holds and goes on, until
    // nothing is left or a pause stops it; false once the owner is gone.
    bool ReadInput();
    void ProcessBufferedPdus();
    bool ProcessPdu(const uint8_t* p, size_t n);
    void ProtocolError(uint8_t nReason);
    // Queues bytes for the socket (copied); nPduBytes non-zero: a PDU of that size ends here.
    void Write(const uint8_t* p, size_t n, uint8_t nType, uint32_t nPduBytes);
    // Hands queued bytes to the socket while it holds less than a few megabytes.
    void Pump(bool bAll = false);

    ul::StateMachine m_fsm{*this};
    int m_nBusy = 0;
    bool m_bRequestor = false;
    bool m_bTransportUp = false;
    bool m_bStopInput = false;

    QTcpServer* m_pServer = nullptr;
    QTcpSocket* m_pPending = nullptr;        // listener: the connection OnAccept may take
    std::vector<LDicomNet*> m_peers;         // listener: accepted peers it owns
    QPointer<LDicomNetPrivate> m_pListener;  // peer: the listener that accepted it
    QTcpSocket* m_pSocket = nullptr;
    QTimer m_artim;
    QTimer m_pause;
    bool m_bPaused = false;
    bool m_bLossPending = false;  // the transport ended during a pause: handled once it is over

    std::unique_ptr<LDicomAssociate> m_pRequest;
    std::unique_ptr<LDicomAssociate> m_pAccept;
    uint32_t m_nPeerMax = 0;  // what the peer accepts from us
    uint32_t m_nOwnMax = 0;   // what we announced

    int m_nSocketError = 0; // the socket's last error, for the result code of its loss
    QString m_strPeerHost;  // where Connect goes
    quint16 m_nPeerPort = 0;
    std::vector<Slot> m_deferred;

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
    // Drops the queued PDUs that have not started (an abort goes before them).
    void DropUnstartedPdus();

    std::vector<uint8_t> m_sendScratch;
    std::vector<ul::Pdv> m_pdvs;
    ul::MessageAssembler m_assembler;

    std::vector<uint8_t> m_in;
    size_t m_nInBegin = 0;
    size_t m_nInEnd = 0;

    std::deque<std::function<void(LDicomNet*)>> m_queue;
    bool m_bDispatching = false;

    struct Sent {
        uint8_t nType;
        uint32_t nBytes;
        qint64 nEnd;
    };
    std::deque<Sent> m_sent;
    qint64 m_nQueued = 0;
    qint64 m_nWritten = 0;
};
