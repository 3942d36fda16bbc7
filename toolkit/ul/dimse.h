#pragma once

// DIMSE messages (PS3.7): command sets in implicit VR little endian with their group length,
// assembly of command and data fragments into messages, and fragmentation of outgoing messages
// into P-DATA-TF PDUs no larger than the peer accepts.

#include "toolkit/ul/pdu.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ul {

// Command field values (PS3.7 E.1).
enum : uint16_t {
    C_STORE_RQ = 0x0001, C_STORE_RSP = 0x8001,
    C_GET_RQ = 0x0010, C_GET_RSP = 0x8010,
    C_FIND_RQ = 0x0020, C_FIND_RSP = 0x8020,
    C_MOVE_RQ = 0x0021, C_MOVE_RSP = 0x8021,
    C_ECHO_RQ = 0x0030, C_ECHO_RSP = 0x8030,
    N_EVENT_REPORT_RQ = 0x0100, N_EVENT_REPORT_RSP = 0x8100,
    N_GET_RQ = 0x0110, N_GET_RSP = 0x8110,
    N_SET_RQ = 0x0120, N_SET_RSP = 0x8120,
    N_ACTION_RQ = 0x0130, N_ACTION_RSP = 0x8130,
    N_CREATE_RQ = 0x0140, N_CREATE_RSP = 0x8140,
    N_DELETE_RQ = 0x0150, N_DELETE_RSP = 0x8150,
    C_CANCEL_RQ = 0x0FFF,
};

// Response statuses this station answers with. After a C-STORE failure the device keeps the
// image and sends it again.
constexpr uint16_t STATUS_SUCCESS = 0x0000;
constexpr uint16_t STATUS_SOP_CLASS_NOT_SUPPORTED = 0x0122;
constexpr uint16_t STATUS_OUT_OF_RESOURCES = 0xA700;   // nothing was stored: a full or unwritable disk
constexpr uint16_t STATUS_CANNOT_UNDERSTAND = 0xC000;  // the object itself is at fault
// A request this side does not serve on its context: a query or retrieval is "unable to
// process", a normalized operation a "processing failure", a command nobody defined an
// "unrecognized operation". Never silence: the peer would wait for its time-out.
constexpr uint16_t STATUS_UNABLE_TO_PROCESS = 0xC000;
constexpr uint16_t STATUS_PROCESSING_FAILURE = 0x0110;
constexpr uint16_t STATUS_UNRECOGNIZED_OPERATION = 0x0211;

// (0000,0800) Command Data Set Type: this value says "no data set", any other says one follows.
constexpr uint16_t kNoDataSet = 0x0101;

// Limits on what one message may hold; beyond them the association is aborted.
constexpr uint32_t kMaxCommandSize = 64u << 10;
constexpr uint64_t kMaxDataSetSize = 1ull << 30;

// The fields of a command set that this toolkit reads or writes. The class and instance UIDs
// are the affected ones, or the requested ones in N-GET/N-SET/N-ACTION/N-DELETE requests.
struct Command {
    uint16_t nCommandField = 0;
    uint16_t nMessageID = 0;
    uint16_t nRespondedTo = 0;
    std::string strClassUID;
    std::string strInstanceUID;
    uint16_t nPriority = 0;
    bool bDataSet = false;
    uint16_t nStatus = 0;
    std::string strMoveDestination;
    std::string strMoveOriginatorAE;
    uint16_t nMoveOriginatorID = 0;
    uint16_t nEventTypeID = 0;
    uint16_t nActionTypeID = 0;
    uint16_t nRemaining = 0, nCompleted = 0, nFailed = 0, nWarning = 0;
    std::vector<uint32_t> attributes;
};

std::vector<uint8_t> EncodeCommand(const Command& c);
// False when the bytes are not a well-formed command set: an element running past the end, a
// group length that does not match, no command field.
bool DecodeCommand(const uint8_t* p, size_t n, Command& out);

// Collects the PDVs of one association into messages.
class MessageAssembler {
public:
    // Takes one PDV; returns 0 or the A-ABORT reason when the PDV breaks the message order
    // (data before its command, a new command before the data set ended, a context change in
    // the middle of a message, a malformed command set, a message above the limits).
    // bComplete tells that a message is whole: read it, then call Reset.
    uint8_t Add(const Pdv& pdv, bool& bComplete);
    void Reset();
    // Moves the buffers of the whole message out (before Reset).
    void TakeBuffers(std::vector<uint8_t>& command, std::shared_ptr<std::vector<uint8_t>>& data);

    uint8_t GetContextID() const { return m_nContextID; }
    const Command& GetCommand() const { return m_command; }
    const std::vector<uint8_t>& GetCommandBytes() const { return m_commandBytes; }
    const std::vector<uint8_t>& GetData() const { return *m_pData; }
    // The data set's bytes so far, for a reader on another thread while the rest arrives: the
    // bytes it has seen never move nor change, as a buffer shared is copied, not grown, when
    // more bytes need more room.
    std::shared_ptr<const std::vector<uint8_t>> ShareData() const { return m_pData; }
    bool IsIdle() const { return m_phase == Phase::Idle; }
    // The command is whole, announces a data set, and none of it has come yet.
    bool AwaitsDataSet() const { return m_phase == Phase::Data && m_nDataBytes == 0 && !m_bDiverted; }
    // The data set's fragments are left to the caller instead of being kept (until Reset).
    void DivertDataSet() { m_bDiverted = true; }
    // The same half-way: the bytes so far went to the caller too, and are no longer kept here.
    void DivertDataSetSoFar()
    {
        m_bDiverted = true;
        m_pData = std::make_shared<std::vector<uint8_t>>();
    }
    bool IsDiverted() const { return m_bDiverted; }

private:
    enum class Phase { Idle, Command, Data };
    Phase m_phase = Phase::Idle;
    uint8_t m_nContextID = 0;
    Command m_command;
    std::vector<uint8_t> m_commandBytes;
    std::shared_ptr<std::vector<uint8_t>> m_pData = std::make_shared<std::vector<uint8_t>>();
    uint64_t m_nDataBytes = 0;
    bool m_bDiverted = false;
};

// A message on its way out: its command set encoded, and its data set (null: none) shared with
// the send queue until the last fragment has gone to the socket.
// The rest of a data set after its first part: bytes of a buffer shared with the caller (a file
// as it was read), sent as they are.
struct DataTail {
    std::shared_ptr<std::vector<uint8_t>> pOwner;
    const uint8_t* p = nullptr;
    size_t n = 0;
};

struct OutgoingMessage {
    uint8_t nContextID = 0;
    const std::vector<uint8_t>* pCommand = nullptr;
    std::shared_ptr<std::vector<uint8_t>> pData;
    DataTail tail; // only with pData
};

// Cuts a message into P-DATA-TF PDUs of one PDV each, no PDU longer than nPeerMax (0: the
// unlimited fragment size). pData null: the message has no data set; otherwise the data set is
// pData's bytes followed by the tail's (a PDV ends where the first part does). Each PDU is
// handed to the sink as its 12 header bytes and a pointer into the payload, so the payload is
// never copied here.
using PduSink = std::function<void(const uint8_t* pHeader, size_t nHeader, const uint8_t* pPayload, size_t nPayload)>;
void FragmentMessage(uint8_t nContextID, const std::vector<uint8_t>& command, const uint8_t* pData,
                     size_t nData, uint32_t nPeerMax, const PduSink& sink, const DataTail& tail = DataTail());

} // namespace ul
