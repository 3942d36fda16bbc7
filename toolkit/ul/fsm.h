#pragma once

// The upper-layer state machine of PS3.8 9.2 as data: states Sta1..Sta13, events Evt1..Evt19,
// actions AE-n, DT-n, AR-n, AA-n, and the table (event, state) -> action. Each action is a small
// function that returns its next state; the machine checks it against the action's allowed
// next states.
//
// One refinement fits the table to an API whose connect and associate request are two calls:
// the transport confirmation (Evt2) in Sta4 only tells the user (OnConnect) and keeps Sta4; the
// user's A-ASSOCIATE request (Evt1) in Sta4 then sends the A-ASSOCIATE-RQ (AE-2). PDUs that
// arrive in Sta4 after the transport is up are treated as in Sta5.

#include "toolkit/ul/dimse.h"
#include "toolkit/ul/pdu.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ul {

enum State : uint8_t {
    Sta1 = 1, // idle
    Sta2,     // transport open, awaiting A-ASSOCIATE-RQ
    Sta3,     // awaiting local A-ASSOCIATE response
    Sta4,     // awaiting transport connection (then the local A-ASSOCIATE request)
    Sta5,     // awaiting A-ASSOCIATE-AC or -RJ
    Sta6,     // association established
    Sta7,     // awaiting A-RELEASE-RP
    Sta8,     // awaiting local A-RELEASE response
    Sta9,     // release collision, requestor: awaiting local A-RELEASE response
    Sta10,    // release collision, acceptor: awaiting A-RELEASE-RP
    Sta11,    // release collision, requestor: awaiting A-RELEASE-RP
    Sta12,    // release collision, acceptor: awaiting local A-RELEASE response
    Sta13,    // awaiting transport close
};
constexpr int kStateCount = 13;

enum Event : uint8_t {
    Evt1 = 1, // A-ASSOCIATE request (local)
    Evt2,     // transport connect confirmation
    Evt3,     // A-ASSOCIATE-AC received
    Evt4,     // A-ASSOCIATE-RJ received
    Evt5,     // transport connection indication
    Evt6,     // A-ASSOCIATE-RQ received
    Evt7,     // A-ASSOCIATE response, accept (local)
    Evt8,     // A-ASSOCIATE response, reject (local)
    Evt9,     // P-DATA request (local)
    Evt10,    // P-DATA-TF received
    Evt11,    // A-RELEASE request (local)
    Evt12,    // A-RELEASE-RQ received
    Evt13,    // A-RELEASE-RP received
    Evt14,    // A-RELEASE response (local)
    Evt15,    // A-ABORT request (local)
    Evt16,    // A-ABORT received
    Evt17,    // transport closed
    Evt18,    // ARTIM expired
    Evt19,    // unrecognised or invalid PDU received
};
constexpr int kEventCount = 19;

enum Action : uint8_t {
    NoAction = 0,
    AE1, AE2, AE2c, AE3, AE4, AE5, AE6, AE7, AE8,
    DT1, DT2,
    AR1, AR2, AR3, AR4, AR5, AR6, AR7, AR8, AR9, AR10,
    AA1, AA2, AA3, AA4, AA5, AA6, AA7, AA8,
    kActionCount
};

// What an event brings to its action: the PDU received or the primitive the user asked for. Each
// field says which events fill it; the rest keep their defaults.
struct Primitive {
    // Evt1 in Sta1: the peer's presentation address.
    std::string strPeerHost;
    uint16_t nPeerPort = 0;
    // Evt1 in Sta4, Evt7: the encoded A-ASSOCIATE-RQ or -AC to send.
    std::vector<uint8_t> associatePdu;
    // Evt9: the message to send.
    const OutgoingMessage* pMessage = nullptr;
    // Evt10: the PDVs of the P-DATA-TF received.
    const Pdv* pPdvs = nullptr;
    size_t nPdvs = 0;
    // Evt4, Evt8: the A-ASSOCIATE-RJ's result, source and reason.
    uint8_t nResult = 0;
    // Evt15, Evt16, Evt19: the A-ABORT's source and reason. A PDU that does not belong in the
    // state is answered with this side's abort, "unexpected PDU".
    uint8_t nSource = kAbortSourceProvider;
    uint8_t nReason = kAbortReasonUnexpectedPdu;
};

// What the actions do to the world: the connection implements it. Indications and
// confirmations are queued by the provider and delivered after the transition is complete, so
// that a user who answers at once already meets the next state.
class Provider {
public:
    virtual ~Provider() = default;
    virtual void TransportConnect(const std::string& strHost, uint16_t nPort) = 0;
    virtual void TransportConfirm() = 0;             // tell the user the connection is up
    virtual void TransportAccepted() = 0;
    virtual void CloseTransport() = 0;
    virtual void StartArtim() = 0;
    virtual void StopArtim() = 0;
    virtual bool IsRequestor() const = 0;

    virtual void SendAssociateRequestPdu(const std::vector<uint8_t>& pdu) = 0;
    virtual void SendAssociateAcceptPdu(const std::vector<uint8_t>& pdu) = 0;
    virtual void SendAssociateRejectPdu(uint8_t nResult, uint8_t nSource, uint8_t nReason) = 0;
    virtual void SendDataPdu(const OutgoingMessage* pMessage) = 0;
    virtual void SendReleaseRequestPdu() = 0;
    virtual void SendReleaseResponsePdu() = 0;
    virtual void SendAbortPdu(uint8_t nSource, uint8_t nReason) = 0;

    // AE-6: false when the request cannot be passed to the user (reject already chosen).
    virtual bool IsAssociateRequestAcceptable() = 0;
    virtual void IndicateAssociateRequest() = 0;
    virtual void ConfirmAssociateAccept() = 0;
    virtual void ConfirmAssociateReject(uint8_t nResult, uint8_t nSource, uint8_t nReason) = 0;
    virtual void IndicateData(const Pdv* pPdvs, size_t nPdvs) = 0;
    virtual void IndicateRelease() = 0;
    virtual void ConfirmRelease() = 0;
    virtual void IndicateAbort(uint8_t nSource, uint8_t nReason) = 0; // the peer's A-ABORT
    // A-P-ABORT: a protocol error (its reason) or the transport lost (reason not specified).
    virtual void IndicateProviderAbort(uint8_t nReason) = 0;
};

const char* StateName(State s);
const char* ActionName(Action a);
// The table entry; NoAction where the standard leaves the cell empty.
Action Transition(Event e, State s);
// Whether an action may lead to the state (the action table's "next state" column).
bool IsAllowedNext(Action a, State s);

class StateMachine {
public:
    explicit StateMachine(Provider& provider) : m_provider(provider) {}
    State GetState() const { return m_state; }
    // Runs the action for the event in the current state. Returns false, changing nothing, when
    // the table has no entry (a local primitive not valid now).
    bool Handle(Event e, const Primitive& primitive = Primitive());
    // The user's Close: the transport is gone without a PDU, outside the table.
    void Reset() { m_state = Sta1; }

private:
    Provider& m_provider;
    State m_state = Sta1;
};

} // namespace ul
