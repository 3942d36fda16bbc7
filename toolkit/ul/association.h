#pragma once

// One association on its transport: the state machine's provider, the ARTIM timer, the
// negotiated contexts, DIMSE message assembly, and the queue that raises the user's
// notifications one at a time from the event loop, after the transition that caused them.

#include "toolkit/ul/associate.h"
#include "toolkit/ul/datasetprogress.h"
#include "toolkit/ul/datasink.h"
#include "toolkit/ul/dimse.h"
#include "toolkit/ul/fsm.h"
#include "toolkit/ul/inflightbudget.h"
#include "toolkit/ul/pdu.h"
#include "toolkit/ul/transport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ul {

// A DIMSE message as assembled.
struct Message {
    uint8_t nContextID = 0;
    Command command;
    std::vector<uint8_t> commandBytes;
    std::shared_ptr<std::vector<uint8_t>> data; // never null
    std::string strTransferSyntax;
    bool bDataTaken = false; // the data set went to the data sink
};

// A piece of a pixel value worth telling of: written on its own, about a millisecond of work.
constexpr uint64_t kArrivalStep = uint64_t(1) << 20;

// A C-STORE data set the association keeps, while its top-level pixel value arrives: all bytes
// before the value are in (nArrived of the data set so far).
struct DataArrival {
    uint8_t nContextID = 0;
    Command command;
    std::string strTransferSyntax;
    std::shared_ptr<const std::vector<uint8_t>> pData;
    const uint8_t* pBytes = nullptr; // pData's: they neither move nor change while pData is held
    DataSetProgress::PixelValue pixels;
    uint64_t nArrived = 0;
};

// The indications and confirmations of the association, as its user receives them.
class AssociationUser {
public:
    virtual ~AssociationUser() = default;
    virtual void Connected(int nError) = 0;
    virtual void Closed(int nError) = 0;
    virtual void PduSent(uint8_t nPduType, uint32_t nBytes) = 0;
    // Every PDU, whole, before the association processes it.
    virtual void PduReceived(uint8_t nPduType, const uint8_t* pPdu, uint32_t nBytes) = 0;
    virtual void AssociateRequested(LDicomAssociate* pRequest) = 0;
    virtual void AssociateAccepted(LDicomAssociate* pAccept) = 0;
    virtual void AssociateRejected(uint8_t nResult, uint8_t nSource, uint8_t nReason) = 0;
    virtual void ReleaseRequested() = 0;
    virtual void ReleaseConfirmed() = 0;
    virtual void Aborted(uint8_t nSource, uint8_t nReason) = 0;
    virtual void MessageReceived(Message& message) = 0;
    // Once the pixel value has begun, then after each further kArrivalStep of it; the message
    // itself follows with MessageReceived.
    virtual void DataArriving(const DataArrival& arrival) = 0;
};

class Association : public QObject, public Provider, private TransportUser, private InFlightHolder {
public:
    explicit Association(AssociationUser* pUser);
    ~Association() override;

    // The user goes: nothing more is raised, the connection is dropped, and the object deletes
    // itself at once, or from the event loop when one of its notifications is still on the stack.
    void DetachAndDelete();

    // Acceptor: takes an accepted connection and waits for the A-ASSOCIATE-RQ.
    void AcceptTransport(QTcpSocket* pSocket);
    // Requestor: starts a TCP connection; OnConnect follows.
    int Connect(const std::string& strLocalAddress, uint32_t nLocalPort, const std::string& strPeerAddress,
                uint32_t nPeerPort);
    // The user's Close: the socket goes at once, without a PDU. True when there was a connection.
    bool Close();
    bool HasTransport() const { return m_transport.HasSocket(); }
    bool IsConnected() const { return m_transport.IsConnected(); }
    bool IsAssociated() const;
    LDicomAssociate* GetAssociate();
    int GetPeerInfo(std::string& strAddress, uint32_t* pnPort) const;
    // The station's own pause is not the peer's silence.
    void PauseReading(int nMilliseconds)
    {
        m_transport.Pause(nMilliseconds);
        if (m_transport.IsPaused())
            m_idle.stop();
    }
    // Nor is a stop: the peer waits for the station then.
    void StopReading()
    {
        m_transport.StopReading();
        if (m_transport.IsPaused())
            m_idle.stop();
    }
    void ResumeReading() { m_transport.ResumeReading(); }
    // How long a peer inside an association may send nothing before it is aborted; 0: no limit.
    void SetIdleTimeout(int nMilliseconds) { m_nIdleTimeout = nMilliseconds > 0 ? nMilliseconds : 0; }
    int GetIdleTimeout() const { return m_nIdleTimeout; }
    // ARTIM, and how long a closing connection waits for its last PDU to leave.
    void SetArtimTimeout(int nMilliseconds)
    {
        m_nArtimTimeout = nMilliseconds > 0 ? nMilliseconds : 1;
        m_transport.SetCloseTimeout(m_nArtimTimeout);
    }
    int GetArtimTimeout() const { return m_nArtimTimeout; }
    void SetDataSink(DicomDataSink* pSink) { m_pDataSink = pSink; }
    // The budget the data set being assembled is charged to (null: none); not owned, it must
    // outlive the association. A data sink's data sets are not held here and not charged.
    void SetInFlightBudget(InFlightBudget* pBudget);
    InFlightBudget* GetInFlightBudget() const { return m_pBudget; }
    Transport& GetTransport() { return m_transport; }

    int SendAssociateRequest(const LDicomAssociate& request);
    int SendAssociateAccept(const LDicomAssociate& accept);
    int SendAssociateReject(uint8_t nResult, uint8_t nSource, uint8_t nReason);
    int SendReleaseRequest();
    int SendReleaseResponse();
    int SendAbort(uint8_t nSource, uint8_t nReason);
    // pData null: the message has no data set. Its bytes are taken over (the vector is left empty);
    // the tail's bytes follow them in the data set.
    int SendMessage(uint8_t nContextID, const Command& command, std::vector<uint8_t>* pData,
                    DataTail tail = DataTail());
    // The transfer syntax accepted for the context, empty when the context is not accepted.
    std::string AcceptedTransfer(uint8_t nContextID) const;
    std::vector<uint8_t>& SendScratch() { return m_transport.SendScratch(); }
    State GetState() const { return m_fsm.GetState(); }

    // Raises what a listener's server holds waiting, once no handler of this object is on the
    // stack (TakePendingConnections).
    void ConnectionsPending();

protected:
    // Keeps the object alive and notifications in order while a slot runs; the slots that came
    // meanwhile (a handler further up the stack ran a nested event loop) run once it is over.
    struct Busy {
        explicit Busy(Association* p) : d(p) { ++d->m_nBusy; }
        ~Busy()
        {
            if (--d->m_nBusy == 0 && !d->m_deferred.empty())
                d->RunDeferredLater();
        }
        Association* d;
    };
    using Notification = std::function<void(AssociationUser&)>;
    void Notify(Notification fn) { m_queue.push_back(std::move(fn)); }
    // Raises the queued notifications; from a slot only.
    void Dispatch();
    // After a user's call: raises what it queued from the event loop, never inside the call.
    void ScheduleDispatch();
    // A listener's: its server has connections waiting.
    virtual void TakePendingConnections() {}

private:
    using Slot = void (Association::*)();
    // True when the slot must wait for the handler on the stack; it then runs after it.
    bool Deferred(Slot slot);
    void RunDeferredLater();

    // TransportUser
    void TransportConnected() override;
    void TransportReadable() override;
    void TransportClosed() override;
    void TransportSent(uint8_t nPduType, uint32_t nBytes) override;
    void OnArtimExpired();
    void RestartIdle();
    void OnIdleExpired();

    // InFlightHolder: the budget's hold is the station's pause, not the peer's silence.
    void HoldBack(bool bHold) override;
    void ReleaseInFlight();
    // Held back inside a C-STORE data set: the data sink may take it on from here
    // (DicomDataSink::TakeDataSetSoFar), and the peer is read again, holding nothing.
    void HandDataSetToSink();

    // Provider
    void TransportConnect(const std::string& strHost, uint16_t nPort) override;
    void TransportConfirm() override;
    void TransportAccepted() override {}
    void CloseTransport() override { m_transport.Close(true); }
    void StartArtim() override { m_artim.start(m_nArtimTimeout); }
    void StopArtim() override { m_artim.stop(); }
    bool IsRequestor() const override { return m_bRequestor; }
    // A PDU other than data goes out whole, at once.
    void SendPdu(const uint8_t* p, size_t n, uint8_t nType);
    void SendAssociateRequestPdu(const std::vector<uint8_t>& pdu) override;
    void SendAssociateAcceptPdu(const std::vector<uint8_t>& pdu) override;
    void SendAssociateRejectPdu(uint8_t nResult, uint8_t nSource, uint8_t nReason) override;
    void SendDataPdu(const OutgoingMessage* pMessage) override;
    void SendReleaseRequestPdu() override;
    void SendReleaseResponsePdu() override;
    void SendAbortPdu(uint8_t nSource, uint8_t nReason) override;
    bool IsAssociateRequestAcceptable() override { return true; }
    void IndicateAssociateRequest() override;
    void ConfirmAssociateAccept() override;
    void ConfirmAssociateReject(uint8_t nResult, uint8_t nSource, uint8_t nReason) override;
    void IndicateData(const Pdv* pPdvs, size_t nPdvs) override;
    // DataArriving, when the kept C-STORE data set's pixel value has come far enough.
    void AnnounceArrival(uint8_t nContextID, const std::string& strTransferSyntax);
    void IndicateRelease() override;
    void ConfirmRelease() override;
    void IndicateAbort(uint8_t nSource, uint8_t nReason) override;
    void IndicateProviderAbort(uint8_t nReason) override;

    void Reset();
    // Runs an event through the state machine. nNetError: the result code an end of the
    // connection by this event is reported with.
    bool Handle(Event e, const Primitive& primitive = Primitive(), int nNetError = 0);
    // A user's primitive: the event run through the state machine, its notifications delivered
    // from the event loop.
    bool Request(Event e, const Primitive& primitive, int nNetError = 0);
    // A requestor whose TCP connection is not up yet: its failure is the connect's outcome.
    bool IsConnecting() const;
    void EndConnection(int nNetError, bool bConnectFailed);
    // Forgets the message being assembled; a sink that took its data set learns it is cut off.
    void DropPartialMessage();
    // Processes the whole PDUs that the transport holds or can read now, until none is left or
    // a pause stops it; false once the user is gone.
    bool ReadInput();
    void ProcessPdu(const uint8_t* p, size_t n);
    void ProtocolError(uint8_t nReason);
    int NoConnectionError() const;

    AssociationUser* m_pUser;
    Transport m_transport{*this};
    StateMachine m_fsm{*this};
    QTimer m_artim;
    int m_nArtimTimeout = 30000;
    QTimer m_idle;
    QElapsedTimer m_sinceInput;  // since the peer's last bytes
    int m_nIdleTimeout = 0;
    bool m_bRequestor = false;
    DicomDataSink* m_pDataSink = nullptr;
    InFlightBudget* m_pBudget = nullptr;
    bool m_bHeldBack = false;  // by the budget

    std::unique_ptr<LDicomAssociate> m_pRequest;
    std::unique_ptr<LDicomAssociate> m_pAccept;
    uint32_t m_nPeerMax = 0; // what the peer accepts from us
    uint32_t m_nOwnMax = 0;  // what we announced
    std::vector<Pdv> m_pdvs;
    MessageAssembler m_assembler;
    DataSetProgress m_progress; // of the data set under way, for the transport's reading
    uint64_t m_nAnnounced = 0;  // bytes of the data set under way at the last DataArriving

    int m_nBusy = 0;
    std::vector<Slot> m_deferred;
    std::deque<Notification> m_queue;
    bool m_bDispatching = false;
};

} // namespace ul
