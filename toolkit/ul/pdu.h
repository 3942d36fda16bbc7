#pragma once

// PDU codec of the DICOM upper layer (PS3.8 9.3). Every read is bounds-checked against the
// bytes actually given; nothing is allocated from a length field before its bytes are there.

#include "toolkit/ul/associate.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// PDU types (PS3.8 9.3), as passed to OnReceive and OnSend.
enum : uint8_t {
    PDU_ASSOCIATE_REQUEST = 0x01,
    PDU_ASSOCIATE_ACCEPT = 0x02,
    PDU_ASSOCIATE_REJECT = 0x03,
    PDU_DATA = 0x04,
    PDU_RELEASE_REQUEST = 0x05,
    PDU_RELEASE_RESPONSE = 0x06,
    PDU_ABORT = 0x07,
};

namespace ul {

// Every PDU starts with the same six bytes:
//   0  PDU type          1  reserved          2..5  PDU length (big endian, bytes after this header)
constexpr size_t kPduHeaderSize = 6;

// A-ASSOCIATE-RQ and -AC carry no data; no real request comes near this.
constexpr uint32_t kMaxAssociatePduLength = 1u << 20;
// The largest P-DATA-TF accepted when this side announced 0 (no limit).
constexpr uint32_t kMaxPduLengthCap = 16u << 20;
// The fragment size used when the peer announced 0 (no limit).
constexpr uint32_t kUnlimitedFragment = 256u << 10;
// The smallest maximum length honoured; a peer announcing less gets PDUs of this size.
constexpr uint32_t kMinimumMaxLength = 64;

// A-ABORT sources and provider reasons (PS3.8 9.3.8).
enum : uint8_t {
    kAbortSourceUser = 0,
    kAbortSourceProvider = 2,
    kAbortReasonNotSpecified = 0,
    kAbortReasonUnrecognizedPdu = 1,
    kAbortReasonUnexpectedPdu = 2,
    kAbortReasonUnrecognizedParameter = 4,
    kAbortReasonUnexpectedParameter = 5,
    kAbortReasonInvalidParameter = 6,
};

inline uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void PutBE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void PutBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}

// True for the seven PDU types of PS3.8.
bool IsKnownPduType(uint8_t nType);

// The largest PDU length a header of this type may announce, given what this side announced as
// its maximum length (0 = no limit). Above it the PDU is refused before it is read.
uint32_t MaxAcceptedLength(uint8_t nType, uint32_t nAnnouncedMax);

// Decodes an A-ASSOCIATE-RQ (type 1) or -AC (type 2), header included. Returns 0, or the A-ABORT
// reason to give when the PDU is malformed. An accept carries no abstract syntaxes: the caller
// fills them in from its request and then calls ApplyClassItems.
struct AssociatePdu {
    LDicomAssociate associate;
    struct ClassItem {
        uint8_t nType = 0; // 0x54 role selection, 0x56 extended negotiation
        std::string strUID;
        std::vector<uint8_t> data; // role: {scu, scp}; extended: application information
    };
    std::vector<ClassItem> classItems;
};
uint8_t DecodeAssociate(const uint8_t* pPdu, size_t nSize, AssociatePdu& out);
// Moves the per-SOP-class items onto the contexts carrying that abstract syntax.
void ApplyClassItems(AssociatePdu& pdu);
std::vector<uint8_t> EncodeAssociate(const LDicomAssociate& associate);

// A-ASSOCIATE-RJ, A-RELEASE-RQ/RP and A-ABORT: ten bytes each.
//   6 reserved  7 result (RJ) / reserved  8 source  9 reason/diag.
using ShortPdu = std::array<uint8_t, 10>;
ShortPdu EncodeShort(uint8_t nType, uint8_t nResult, uint8_t nSource, uint8_t nReason);
// Checks the length of a short PDU; fills the three values.
bool DecodeShort(const uint8_t* pPdu, size_t nSize, uint8_t& nResult, uint8_t& nSource, uint8_t& nReason);

// One presentation-data-value item of a P-DATA-TF:
//   0..3 item length (counts from byte 4)   4 presentation context id   5 message control header
//   6..  the fragment
struct Pdv {
    uint8_t nContextID = 0;
    uint8_t nHeader = 0; // bit 0: command, bit 1: last fragment
    const uint8_t* pData = nullptr;
    uint32_t nLength = 0;
};
constexpr size_t kPdvHeaderSize = 6;
// Splits a whole P-DATA-TF into its PDVs (any count). Returns 0 or an abort reason.
uint8_t DecodePData(const uint8_t* pPdu, size_t nSize, std::vector<Pdv>& out);

// Trims the spaces (and NUL padding) around an AE title or UID read from the wire.
std::string TrimField(const uint8_t* p, size_t n);

} // namespace ul
