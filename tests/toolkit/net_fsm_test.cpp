// The state machine table: properties every cell must have, and the paths of PS3.8 walked
// event by event against a provider that only records what the actions asked for.

#include "toolkit/ul/fsm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ul;

namespace {

// Tests the upper layer state machine from two sides: lookups in Transition(event, state) check
// properties of the table, and walks feed events to StateMachine::Handle and follow the state. The
// machine acts through the Provider it is built on, here a Recorder that does no network work and
// appends a string per action call. A walk passes when its events are accepted, the state after
// each is the listed one and the strings match in exact order. IsAssociateRequestAcceptable
// answers true, so Evt6 leads to Sta3 in these walks.
struct Recorder : Provider {
    std::vector<std::string> calls;
    // Decides the release collision: Evt12 in Sta7 goes to Sta9 for a requestor and to Sta10 for
    // an acceptor. It has to be set before the walk starts.
    bool bRequestor = false;
    void TransportConnect(const std::string&, uint16_t) override { calls.push_back("connect"); }
    void TransportConfirm() override { calls.push_back("confirm-transport"); }
    void TransportAccepted() override { calls.push_back("accepted"); }
    void CloseTransport() override { calls.push_back("close"); }
    void StartArtim() override { calls.push_back("artim-start"); }
    void StopArtim() override { calls.push_back("artim-stop"); }
    bool IsRequestor() const override { return bRequestor; }
    void SendAssociateRequestPdu(const std::vector<uint8_t>&) override { calls.push_back("send-rq"); }
    void SendAssociateAcceptPdu(const std::vector<uint8_t>&) override { calls.push_back("send-ac"); }
    void SendAssociateRejectPdu(uint8_t, uint8_t, uint8_t) override { calls.push_back("send-rj"); }
    void SendDataPdu(const OutgoingMessage*) override { calls.push_back("send-data"); }
    void SendReleaseRequestPdu() override { calls.push_back("send-release-rq"); }
    void SendReleaseResponsePdu() override { calls.push_back("send-release-rp"); }
    void SendAbortPdu(uint8_t, uint8_t) override { calls.push_back("send-abort"); }
    bool IsAssociateRequestAcceptable() override { return true; }
    void IndicateAssociateRequest() override { calls.push_back("ind-associate"); }
    void ConfirmAssociateAccept() override { calls.push_back("conf-accept"); }
    void ConfirmAssociateReject(uint8_t, uint8_t, uint8_t) override { calls.push_back("conf-reject"); }
    void IndicateData(const Pdv*, size_t) override { calls.push_back("ind-data"); }
    void IndicateRelease() override { calls.push_back("ind-release"); }
    void ConfirmRelease() override { calls.push_back("conf-release"); }
    void IndicateAbort(uint8_t, uint8_t) override { calls.push_back("ind-abort"); }
    void IndicateProviderAbort(uint8_t) override { calls.push_back("ind-p-abort"); }
};

const Event kPduEvents[] = {Evt3, Evt4, Evt6, Evt10, Evt12, Evt13, Evt16, Evt19};

TEST(NetFsm, EveryPduHasAReactionOnceTheTransportIsUp)
{
    // Sta1 is left out because no transport exists there to deliver a PDU. The other twelve states
    // by eight events make 96 cells, and an empty one would let a peer's PDU go unanswered.
    for (int s = Sta2; s <= Sta13; ++s)
        for (Event e : kPduEvents)
            EXPECT_NE(Transition(e, State(s)), NoAction) << "Evt" << int(e) << " in " << StateName(State(s));
    // Sta4 only waits for the transport: a lost transport is its one other event.
    EXPECT_EQ(Transition(Evt17, Sta4), AA4);
}

TEST(NetFsm, PdusOutOfSequenceAbort)
{
    // An acceptor (or an established association) never confirms an A-ASSOCIATE-AC or -RJ.
    for (int s = Sta1; s <= Sta13; ++s) {
        // In Sta5 a requestor waits for exactly these two answers: the paths below take Evt3 there
        // to Sta6 and Evt4 to Sta1.
        if (s == Sta5)
            continue;
        for (Event e : {Evt3, Evt4}) {
            const Action a = Transition(e, State(s));
            // The check is that the PDU is not taken as an answer. Which of the four outcomes
            // belongs to which state is left open.
            EXPECT_TRUE(a == AA1 || a == AA8 || a == AA6 || a == NoAction) << ActionName(a) << " in " << s;
        }
    }
    // Data and release PDUs before an association abort.
    for (Event e : {Evt10, Evt12, Evt13})
        EXPECT_EQ(Transition(e, Sta2), AA1);
    EXPECT_EQ(Transition(Evt6, Sta6), AA8) << "a second associate request mid-association";
}

TEST(NetFsm, LocalPrimitivesOutsideTheirStatesChangeNothing)
{
    // A new machine stands in Sta1, with no association to answer, use, release or abort. All six
    // events go to the same machine, so the two checks after the loop cover the whole series.
    Recorder r;
    StateMachine m(r);
    for (Event e : {Evt7, Evt8, Evt9, Evt11, Evt14, Evt15})
        EXPECT_FALSE(m.Handle(e)) << int(e);
    EXPECT_EQ(m.GetState(), Sta1);
    EXPECT_TRUE(r.calls.empty());
}

struct Step {
    Event e;
    State after;
};

struct Path {
    const char* pszName;
    bool bRequestor;
    std::vector<Step> steps;
    std::vector<std::string> calls;
};

class NetFsmPath : public ::testing::TestWithParam<Path> {};

TEST_P(NetFsmPath, WalksTheStandardsStates)
{
    const Path& p = GetParam();
    Recorder r;
    r.bRequestor = p.bRequestor;
    StateMachine m(r);
    for (const Step& s : p.steps) {
        // A refused event ends the path, since later steps would start from the wrong state; a
        // mere mismatch of the state is reported and the walk goes on.
        ASSERT_TRUE(m.Handle(s.e)) << "Evt" << int(s.e) << " refused in " << StateName(m.GetState());
        EXPECT_EQ(m.GetState(), s.after) << "after Evt" << int(s.e);
    }
    // Comparing whole lists also catches an extra call. A "close" after Evt17 would fail, for
    // example, because the transport is already gone by then.
    EXPECT_EQ(r.calls, p.calls);
}

// Evt1 stands twice in the requestor paths: the first asks for the transport (connect), Evt2
// reports it up (confirm-transport), and the second sends the request (send-rq). A provider abort
// tells the local user only if there is an association to lose: Evt19 in Sta2 gives send-abort and
// artim-start, while in Sta6 ind-p-abort comes between them.
INSTANTIATE_TEST_SUITE_P(
    Paths, NetFsmPath,
    ::testing::Values(
        Path{"acceptor",
             false,
             {{Evt5, Sta2}, {Evt6, Sta3}, {Evt7, Sta6}, {Evt10, Sta6}, {Evt9, Sta6}, {Evt12, Sta8}, {Evt14, Sta13}, {Evt17, Sta1}},
             {"accepted", "artim-start", "artim-stop", "ind-associate", "send-ac", "ind-data", "send-data", "ind-release",
              "send-release-rp", "artim-start", "artim-stop"}},
        Path{"requestor",
             true,
             {{Evt1, Sta4}, {Evt2, Sta4}, {Evt1, Sta5}, {Evt3, Sta6}, {Evt9, Sta6}, {Evt10, Sta6}, {Evt11, Sta7}, {Evt13, Sta1}},
             {"connect", "confirm-transport", "send-rq", "conf-accept", "send-data", "ind-data", "send-release-rq",
              "conf-release", "close"}},
        Path{"rejected", true, {{Evt1, Sta4}, {Evt2, Sta4}, {Evt1, Sta5}, {Evt4, Sta1}},
             {"connect", "confirm-transport", "send-rq", "conf-reject", "close"}},
        Path{"reject_sent", false, {{Evt5, Sta2}, {Evt6, Sta3}, {Evt8, Sta13}, {Evt18, Sta1}},
             {"accepted", "artim-start", "artim-stop", "ind-associate", "send-rj", "artim-start", "artim-stop", "close"}},
        Path{"silent_peer", false, {{Evt5, Sta2}, {Evt18, Sta1}}, {"accepted", "artim-start", "artim-stop", "close"}},
        Path{"garbage_before_associate", false, {{Evt5, Sta2}, {Evt19, Sta13}, {Evt17, Sta1}},
             {"accepted", "artim-start", "send-abort", "artim-start", "artim-stop"}},
        Path{"protocol_error_mid_association", false, {{Evt5, Sta2}, {Evt6, Sta3}, {Evt7, Sta6}, {Evt19, Sta13}, {Evt10, Sta13}},
             {"accepted", "artim-start", "artim-stop", "ind-associate", "send-ac", "send-abort", "ind-p-abort",
              "artim-start"}},
        Path{"peer_abort", true, {{Evt1, Sta4}, {Evt2, Sta4}, {Evt1, Sta5}, {Evt3, Sta6}, {Evt16, Sta1}},
             {"connect", "confirm-transport", "send-rq", "conf-accept", "ind-abort", "close"}},
        Path{"transport_lost", false, {{Evt5, Sta2}, {Evt6, Sta3}, {Evt7, Sta6}, {Evt17, Sta1}},
             {"accepted", "artim-start", "artim-stop", "ind-associate", "send-ac", "ind-p-abort"}},
        Path{"release_collision_requestor",
             true,
             {{Evt1, Sta4}, {Evt2, Sta4}, {Evt1, Sta5}, {Evt3, Sta6}, {Evt11, Sta7}, {Evt12, Sta9}, {Evt14, Sta11}, {Evt13, Sta1}},
             {"connect", "confirm-transport", "send-rq", "conf-accept", "send-release-rq", "ind-release",
              "send-release-rp", "conf-release", "close"}},
        Path{"release_collision_acceptor",
             false,
             {{Evt5, Sta2}, {Evt6, Sta3}, {Evt7, Sta6}, {Evt11, Sta7}, {Evt12, Sta10}, {Evt13, Sta12}, {Evt14, Sta13}},
             {"accepted", "artim-start", "artim-stop", "ind-associate", "send-ac", "send-release-rq", "ind-release",
              "conf-release", "send-release-rp", "artim-start"}}),
    [](const ::testing::TestParamInfo<Path>& i) { return std::string(i.param.pszName); });

} // namespace
