#include "toolkit/ul/fsm.h"

#include <cstdio>
#include <cstdlib>

namespace ul {

namespace {

constexpr uint16_t Bit(State s) { return uint16_t(1u << (s - 1)); }

using ActionFn = State (*)(Provider&, const Primitive&);

struct ActionInfo {
    const char* pszName;
    ActionFn fn;
    uint16_t nNext; // allowed next states
};

// PS3.8 Table 9-7 to 9-9, in the standard's words.
const ActionInfo kActions[kActionCount] = {
    {"-", nullptr, 0},
    // AE-1: issue TRANSPORT CONNECT request
    {"AE-1", [](Provider& p, const Primitive& e) { p.TransportConnect(e.strPeerHost, e.nPeerPort); return Sta4; }, Bit(Sta4)},
    // AE-2: send A-ASSOCIATE-RQ PDU
    {"AE-2", [](Provider& p, const Primitive& e) { p.SendAssociateRequestPdu(e.associatePdu); return Sta5; }, Bit(Sta5)},
    // AE-2 first half: the transport is up, the request is the user's next call
    {"AE-2c", [](Provider& p, const Primitive&) { p.TransportConfirm(); return Sta4; }, Bit(Sta4)},
    // AE-3: issue A-ASSOCIATE confirmation (accept)
    {"AE-3", [](Provider& p, const Primitive&) { p.ConfirmAssociateAccept(); return Sta6; }, Bit(Sta6)},
    // AE-4: issue A-ASSOCIATE confirmation (reject), close transport
    {"AE-4", [](Provider& p, const Primitive& e) { p.ConfirmAssociateReject(e.nResult, e.nSource, e.nReason); p.CloseTransport(); return Sta1; }, Bit(Sta1)},
    // AE-5: issue transport connection response, start ARTIM
    {"AE-5", [](Provider& p, const Primitive&) { p.TransportAccepted(); p.StartArtim(); return Sta2; }, Bit(Sta2)},
    // AE-6: stop ARTIM; acceptable: issue A-ASSOCIATE indication; else send A-ASSOCIATE-RJ, start ARTIM
    {"AE-6",
     [](Provider& p, const Primitive& e) {
         p.StopArtim();
         if (p.IsAssociateRequestAcceptable()) {
             p.IndicateAssociateRequest();
             return Sta3;
         }
         p.SendAssociateRejectPdu(e.nResult, e.nSource, e.nReason);
         p.StartArtim();
         return Sta13;
     },
     uint16_t(Bit(Sta3) | Bit(Sta13))},
    // AE-7: send A-ASSOCIATE-AC PDU
    {"AE-7", [](Provider& p, const Primitive& e) { p.SendAssociateAcceptPdu(e.associatePdu); return Sta6; }, Bit(Sta6)},
    // AE-8: send A-ASSOCIATE-RJ PDU, start ARTIM
    {"AE-8", [](Provider& p, const Primitive& e) { p.SendAssociateRejectPdu(e.nResult, e.nSource, e.nReason); p.StartArtim(); return Sta13; }, Bit(Sta13)},
    // DT-1: send P-DATA-TF PDU
    {"DT-1", [](Provider& p, const Primitive& e) { p.SendDataPdu(e.pMessage); return Sta6; }, Bit(Sta6)},
    // DT-2: issue P-DATA indication
    {"DT-2", [](Provider& p, const Primitive& e) { p.IndicateData(e.pPdvs, e.nPdvs); return Sta6; }, Bit(Sta6)},
    // AR-1: send A-RELEASE-RQ PDU
    {"AR-1", [](Provider& p, const Primitive&) { p.SendReleaseRequestPdu(); return Sta7; }, Bit(Sta7)},
    // AR-2: issue A-RELEASE indication
    {"AR-2", [](Provider& p, const Primitive&) { p.IndicateRelease(); return Sta8; }, Bit(Sta8)},
    // AR-3: issue A-RELEASE confirmation, close transport
    {"AR-3", [](Provider& p, const Primitive&) { p.ConfirmRelease(); p.CloseTransport(); return Sta1; }, Bit(Sta1)},
    // AR-4: send A-RELEASE-RP PDU, start ARTIM
    {"AR-4", [](Provider& p, const Primitive&) { p.SendReleaseResponsePdu(); p.StartArtim(); return Sta13; }, Bit(Sta13)},
    // AR-5: stop ARTIM
    {"AR-5", [](Provider& p, const Primitive&) { p.StopArtim(); return Sta1; }, Bit(Sta1)},
    // AR-6: issue P-DATA indication
    {"AR-6", [](Provider& p, const Primitive& e) { p.IndicateData(e.pPdvs, e.nPdvs); return Sta7; }, Bit(Sta7)},
    // AR-7: send P-DATA-TF PDU
    {"AR-7", [](Provider& p, const Primitive& e) { p.SendDataPdu(e.pMessage); return Sta8; }, Bit(Sta8)},
    // AR-8: issue A-RELEASE indication (release collision)
    {"AR-8", [](Provider& p, const Primitive&) { p.IndicateRelease(); return p.IsRequestor() ? Sta9 : Sta10; },
     uint16_t(Bit(Sta9) | Bit(Sta10))},
    // AR-9: send A-RELEASE-RP PDU
    {"AR-9", [](Provider& p, const Primitive&) { p.SendReleaseResponsePdu(); return Sta11; }, Bit(Sta11)},
    // AR-10: issue A-RELEASE confirmation
    {"AR-10", [](Provider& p, const Primitive&) { p.ConfirmRelease(); return Sta12; }, Bit(Sta12)},
    // AA-1: send A-ABORT PDU, start (or restart) ARTIM
    {"AA-1", [](Provider& p, const Primitive& e) { p.SendAbortPdu(e.nSource, e.nReason); p.StartArtim(); return Sta13; }, Bit(Sta13)},
    // AA-2: stop ARTIM if running, close transport
    {"AA-2", [](Provider& p, const Primitive&) { p.StopArtim(); p.CloseTransport(); return Sta1; }, Bit(Sta1)},
    // AA-3: issue A-ABORT (or A-P-ABORT) indication, close transport
    {"AA-3", [](Provider& p, const Primitive& e) { p.IndicateAbort(e.nSource, e.nReason); p.CloseTransport(); return Sta1; }, Bit(Sta1)},
    // AA-4: issue A-P-ABORT indication
    {"AA-4", [](Provider& p, const Primitive&) { p.IndicateProviderAbort(kAbortReasonNotSpecified); return Sta1; }, Bit(Sta1)},
    // AA-5: stop ARTIM
    {"AA-5", [](Provider& p, const Primitive&) { p.StopArtim(); return Sta1; }, Bit(Sta1)},
    // AA-6: ignore PDU
    {"AA-6", [](Provider&, const Primitive&) { return Sta13; }, Bit(Sta13)},
    // AA-7: send A-ABORT PDU
    {"AA-7", [](Provider& p, const Primitive& e) { p.SendAbortPdu(kAbortSourceProvider, e.nReason); return Sta13; }, Bit(Sta13)},
    // AA-8: send A-ABORT PDU (service-provider source), issue A-P-ABORT indication, start ARTIM
    {"AA-8",
     [](Provider& p, const Primitive& e) {
         p.SendAbortPdu(kAbortSourceProvider, e.nReason);
         p.IndicateProviderAbort(e.nReason);
         p.StartArtim();
         return Sta13;
     },
     Bit(Sta13)},
};

// PS3.8 Table 9-10; rows are events, columns Sta1..Sta13. Sta4 with the transport up takes the
// Sta5 reactions (see fsm.h).
constexpr Action _ = NoAction;
const Action kTable[kEventCount][kStateCount] = {
    //          Sta1 Sta2 Sta3 Sta4 Sta5 Sta6 Sta7 Sta8 Sta9 Sta10 Sta11 Sta12 Sta13
    /* Evt1  */ {AE1, _, _, AE2, _, _, _, _, _, _, _, _, _},
    /* Evt2  */ {_, _, _, AE2c, _, _, _, _, _, _, _, _, _},
    /* Evt3  */ {_, AA1, AA8, AA8, AE3, AA8, AA8, AA8, AA8, AA8, AA8, AA8, AA6},
    /* Evt4  */ {_, AA1, AA8, AA8, AE4, AA8, AA8, AA8, AA8, AA8, AA8, AA8, AA6},
    /* Evt5  */ {AE5, _, _, _, _, _, _, _, _, _, _, _, _},
    /* Evt6  */ {_, AE6, AA8, AA8, AA8, AA8, AA8, AA8, AA8, AA8, AA8, AA8, AA7},
    /* Evt7  */ {_, _, AE7, _, _, _, _, _, _, _, _, _, _},
    /* Evt8  */ {_, _, AE8, _, _, _, _, _, _, _, _, _, _},
    /* Evt9  */ {_, _, _, _, _, DT1, _, AR7, _, _, _, _, _},
    /* Evt10 */ {_, AA1, AA8, AA8, AA8, DT2, AR6, AA8, AA8, AA8, AA8, AA8, AA6},
    /* Evt11 */ {_, _, _, _, _, AR1, _, _, _, _, _, _, _},
    /* Evt12 */ {_, AA1, AA8, AA8, AA8, AR2, AR8, AA8, AA8, AA8, AA8, AA8, AA6},
    /* Evt13 */ {_, AA1, AA8, AA8, AA8, AA8, AR3, AA8, AA8, AR10, AR3, AA8, AA6},
    /* Evt14 */ {_, _, _, _, _, _, _, AR4, AR9, _, _, AR4, _},
    /* Evt15 */ {_, AA2, AA1, AA2, AA1, AA1, AA1, AA1, AA1, AA1, AA1, AA1, _},
    /* Evt16 */ {_, AA2, AA3, AA3, AA3, AA3, AA3, AA3, AA3, AA3, AA3, AA3, AA2},
    /* Evt17 */ {_, AA5, AA4, AA4, AA4, AA4, AA4, AA4, AA4, AA4, AA4, AA4, AR5},
    /* Evt18 */ {_, AA2, _, _, _, _, _, _, _, _, _, _, AA2},
    /* Evt19 */ {_, AA1, AA8, AA8, AA8, AA8, AA8, AA8, AA8, AA8, AA8, AA8, AA7},
};

const char* const kStateNames[kStateCount + 1] = {"-",     "Sta1",  "Sta2",  "Sta3", "Sta4",
                                                  "Sta5",  "Sta6",  "Sta7",  "Sta8", "Sta9",
                                                  "Sta10", "Sta11", "Sta12", "Sta13"};

} // namespace

const char* StateName(State s) { return s >= Sta1 && s <= Sta13 ? kStateNames[s] : "?"; }
const char* ActionName(Action a) { return a < kActionCount ? kActions[a].pszName : "?"; }

Action Transition(Event e, State s)
{
    if (e < Evt1 || e > Evt19 || s < Sta1 || s > Sta13)
        return NoAction;
    return kTable[e - 1][s - 1];
}

bool IsAllowedNext(Action a, State s)
{
    return a > NoAction && a < kActionCount && s >= Sta1 && s <= Sta13 && (kActions[a].nNext & Bit(s)) != 0;
}

bool StateMachine::Handle(Event e, const Primitive& primitive)
{
    const Action a = Transition(e, m_state);
    if (a == NoAction)
        return false;
    const State next = kActions[a].fn(m_provider, primitive);
    if (!IsAllowedNext(a, next)) {
        // A table that contradicts its actions is a build fault, never a peer's doing.
        std::fprintf(stderr, "upper layer: %s in %s led to %s\n", ActionName(a), StateName(m_state),
                     StateName(next));
        std::abort();
    }
    m_state = next;
    return true;
}

} // namespace ul
