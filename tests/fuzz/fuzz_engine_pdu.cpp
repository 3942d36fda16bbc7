// Bytes from a peer into the upper layer: the stream cut into PDUs as the connection does, each
// decoded, its event run through the state machine, and P-DATA assembled into DIMSE messages.
// The first byte chooses the role (acceptor or requestor).

#include "toolkit/ldicomnet.h"
#include "toolkit/ul/dimse.h"
#include "toolkit/ul/fsm.h"
#include "toolkit/ul/pdu.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace ul;

namespace {

struct Harness : Provider {
    bool bRequestor = false;
    bool bData = false;
    void TransportConnect(const std::string&, uint16_t) override {}
    void TransportConfirm() override {}
    void TransportAccepted() override {}
    void CloseTransport() override {}
    void StartArtim() override {}
    void StopArtim() override {}
    bool IsRequestor() const override { return bRequestor; }
    void SendAssociateRequestPdu(const std::vector<uint8_t>&) override {}
    void SendAssociateAcceptPdu(const std::vector<uint8_t>&) override {}
    void SendAssociateRejectPdu(uint8_t, uint8_t, uint8_t) override {}
    void SendDataPdu(const OutgoingMessage*) override {}
    void SendReleaseRequestPdu() override {}
    void SendReleaseResponsePdu() override {}
    void SendAbortPdu(uint8_t, uint8_t) override {}
    bool IsAssociateRequestAcceptable() override { return true; }
    void IndicateAssociateRequest() override {}
    void ConfirmAssociateAccept() override {}
    void ConfirmAssociateReject(uint8_t, uint8_t, uint8_t) override {}
    void IndicateData(const Pdv*, size_t) override { bData = true; }
    void IndicateRelease() override {}
    void ConfirmRelease() override {}
    void IndicateAbort(uint8_t, uint8_t) override {}
    void IndicateProviderAbort(uint8_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Harness h;
    h.bRequestor = (data[0] & 1) != 0;
    StateMachine m(h);
    if (h.bRequestor) {
        m.Handle(Evt1);
        m.Handle(Evt2);
        m.Handle(Evt1);
    } else {
        m.Handle(Evt5);
    }
    MessageAssembler assembler;
    std::vector<Pdv> pdvs;
    size_t pos = 1;
    while (size - pos >= kPduHeaderSize && m.GetState() != Sta1) {
        const uint8_t* p = data + pos;
        const uint32_t nLength = GetBE32(p + 2);
        if (!IsKnownPduType(p[0]) || nLength > MaxAcceptedLength(p[0], 16384) || nLength > size - pos - kPduHeaderSize) {
            m.Handle(Evt19);
            break;
        }
        const size_t n = kPduHeaderSize + nLength;
        pos += n;
        Event e = Evt19;
        uint8_t r, s, q;
        switch (p[0]) {
        case PDU_ASSOCIATE_REQUEST:
        case PDU_ASSOCIATE_ACCEPT: {
            AssociatePdu pdu;
            if (DecodeAssociate(p, n, pdu) == 0) {
                e = p[0] == PDU_ASSOCIATE_REQUEST ? Evt6 : Evt3;
                EncodeAssociate(pdu.associate);
            }
            break;
        }
        case PDU_DATA:
            if (DecodePData(p, n, pdvs) == 0)
                e = Evt10;
            break;
        case PDU_ASSOCIATE_REJECT:
            e = DecodeShort(p, n, r, s, q) ? Evt4 : Evt19;
            break;
        case PDU_RELEASE_REQUEST:
            e = DecodeShort(p, n, r, s, q) ? Evt12 : Evt19;
            break;
        case PDU_RELEASE_RESPONSE:
            e = DecodeShort(p, n, r, s, q) ? Evt13 : Evt19;
            break;
        case PDU_ABORT:
            e = DecodeShort(p, n, r, s, q) ? Evt16 : Evt19;
            break;
        }
        h.bData = false;
        m.Handle(e);
        if (m.GetState() == Sta3)
            m.Handle(Evt7); // the user accepts at once
        if (h.bData) {
            for (const Pdv& v : pdvs) {
                bool bComplete = false;
                if (assembler.Add(v, bComplete) != 0) {
                    m.Handle(Evt19);
                    break;
                }
                if (bComplete) {
                    EncodeCommand(assembler.GetCommand());
                    assembler.Reset();
                }
            }
        }
    }
    return 0;
}
