#include "toolkit/ul/dimse.h"

#include "toolkit/ul/results.h"

#include <algorithm>
#include <cstring>
#include <atomic>

namespace ul {

namespace {

// The command set elements (PS3.7 E.1), group 0000, and where each lives in a Command.
enum class Vr : uint8_t { US, UI, AE, AT, DataSetType };
struct Element {
    uint16_t nElement;
    Vr vr;
    uint16_t Command::*pNumber;
    std::string Command::*pText;
    // A requested SOP class or instance fills the field only when the affected one did not.
    bool bFallback;
};

constexpr uint16_t kGroupLength = 0x0000;
const Element kElements[] = {
    {0x0002, Vr::UI, nullptr, &Command::strClassUID, false},          // Affected SOP Class UID
    {0x0003, Vr::UI, nullptr, &Command::strClassUID, true},           // Requested SOP Class UID
    {0x0100, Vr::US, &Command::nCommandField, nullptr, false},        // Command Field
    {0x0110, Vr::US, &Command::nMessageID, nullptr, false},           // Message ID
    {0x0120, Vr::US, &Command::nRespondedTo, nullptr, false},         // Message ID Being Responded To
    {0x0600, Vr::AE, nullptr, &Command::strMoveDestination, false},   // Move Destination
    {0x0700, Vr::US, &Command::nPriority, nullptr, false},            // Priority
    {0x0800, Vr::DataSetType, nullptr, nullptr, false},               // Command Data Set Type
    {0x0900, Vr::US, &Command::nStatus, nullptr, false},              // Status
    {0x1000, Vr::UI, nullptr, &Command::strInstanceUID, false},       // Affected SOP Instance UID
    {0x1001, Vr::UI, nullptr, &Command::strInstanceUID, true},        // Requested SOP Instance UID
    {0x1002, Vr::US, &Command::nEventTypeID, nullptr, false},         // Event Type ID
    {0x1005, Vr::AT, nullptr, nullptr, false},                        // Attribute Identifier List
    {0x1008, Vr::US, &Command::nActionTypeID, nullptr, false},        // Action Type ID
    {0x1020, Vr::US, &Command::nRemaining, nullptr, false},           // Number of Remaining Sub-operations
    {0x1021, Vr::US, &Command::nCompleted, nullptr, false},           // Number of Completed Sub-operations
    {0x1022, Vr::US, &Command::nFailed, nullptr, false},              // Number of Failed Sub-operations
    {0x1023, Vr::US, &Command::nWarning, nullptr, false},             // Number of Warning Sub-operations
    {0x1030, Vr::AE, nullptr, &Command::strMoveOriginatorAE, false},  // Move Originator AE Title
    {0x1031, Vr::US, &Command::nMoveOriginatorID, nullptr, false},    // Move Originator Message ID
};

const Element* FindElement(uint16_t nElement)
{
    for (const Element& e : kElements)
        if (e.nElement == nElement)
            return &e;
    return nullptr;
}

// One field of a command as sent: the element, and when it is left out (null: always sent).
using Condition = bool (*)(const Command&);
struct Field {
    uint16_t nElement;
    Condition sentIf;
};
bool HasClass(const Command& c) { return !c.strClassUID.empty(); }
bool HasInstance(const Command& c) { return !c.strInstanceUID.empty(); }
bool HasAttributes(const Command& c) { return !c.attributes.empty(); }
bool HasMoveOriginator(const Command& c) { return !c.strMoveOriginatorAE.empty(); }

// The fields of each command in ascending tag order, as PS3.7 9.3 and 10.3 list them.
const Field kStoreRq[] = {{0x0002, HasClass}, {0x0100, nullptr}, {0x0110, nullptr}, {0x0700, nullptr},
                          {0x0800, nullptr},  {0x1000, HasInstance}, {0x1030, HasMoveOriginator},
                          {0x1031, HasMoveOriginator}};
const Field kStoreRsp[] = {{0x0002, HasClass}, {0x0100, nullptr}, {0x0120, nullptr}, {0x0800, nullptr},
                           {0x0900, nullptr},  {0x1000, HasInstance}};
const Field kQueryRq[] = {{0x0002, HasClass}, {0x0100, nullptr}, {0x0110, nullptr}, {0x0700, nullptr},
                          {0x0800, nullptr}}; // C-FIND-RQ, C-GET-RQ
const Field kMoveRq[] = {{0x0002, HasClass}, {0x0100, nullptr}, {0x0110, nullptr}, {0x0600, nullptr},
                         {0x0700, nullptr},  {0x0800, nullptr}};
const Field kRetrieveRsp[] = {{0x0002, HasClass}, {0x0100, nullptr}, {0x0120, nullptr}, {0x0800, nullptr},
                              {0x0900, nullptr},  {0x1020, nullptr}, {0x1021, nullptr}, {0x1022, nullptr},
                              {0x1023, nullptr}}; // C-GET-RSP, C-MOVE-RSP
const Field kRequest[] = {{0x0002, HasClass}, {0x0100, nullptr}, {0x0110, nullptr},
                          {0x0800, nullptr}}; // C-ECHO-RQ, and any command not listed here
const Field kResponse[] = {{0x0002, HasClass}, {0x0100, nullptr}, {0x0120, nullptr}, {0x0800, nullptr},
                           {0x0900, nullptr}}; // C-FIND-RSP, C-ECHO-RSP, any response not listed
const Field kEventReportRq[] = {{0x0002, HasClass}, {0x0100, nullptr},     {0x0110, nullptr},
                                {0x0800, nullptr},  {0x1000, HasInstance}, {0x1002, nullptr}};
const Field kEventReportRsp[] = {{0x0002, HasClass}, {0x0100, nullptr},     {0x0120, nullptr}, {0x0800, nullptr},
                                 {0x0900, nullptr},  {0x1000, HasInstance}, {0x1002, nullptr}};
const Field kGetRq[] = {{0x0003, HasClass}, {0x0100, nullptr},     {0x0110, nullptr},
                        {0x0800, nullptr},  {0x1001, HasInstance}, {0x1005, HasAttributes}};
const Field kRequestedRq[] = {{0x0003, HasClass}, {0x0100, nullptr}, {0x0110, nullptr},
                              {0x0800, nullptr},  {0x1001, HasInstance}}; // N-SET-RQ, N-DELETE-RQ
const Field kActionRq[] = {{0x0003, HasClass}, {0x0100, nullptr},     {0x0110, nullptr},
                           {0x0800, nullptr},  {0x1001, HasInstance}, {0x1008, nullptr}};
const Field kActionRsp[] = {{0x0002, HasClass}, {0x0100, nullptr},     {0x0120, nullptr}, {0x0800, nullptr},
                            {0x0900, nullptr},  {0x1000, HasInstance}, {0x1008, nullptr}};
const Field kCreateRq[] = {{0x0002, HasClass}, {0x0100, nullptr}, {0x0110, nullptr}, {0x0800, nullptr},
                           {0x1000, HasInstance}};
const Field kNormalizedRsp[] = {{0x0002, HasClass}, {0x0100, nullptr}, {0x0120, nullptr}, {0x0800, nullptr},
                                {0x0900, nullptr},  {0x1000, HasInstance}}; // N-GET/SET/CREATE/DELETE-RSP
const Field kCancelRq[] = {{0x0100, nullptr}, {0x0120, nullptr}, {0x0800, nullptr}};

struct CommandFields {
    uint16_t nCommandField;
    const Field* pFields;
    size_t nFields;
};
template <size_t N>
constexpr CommandFields Fields(uint16_t nField, const Field (&fields)[N])
{
    return CommandFields{nField, fields, N};
}
const CommandFields kCommands[] = {
    Fields(C_STORE_RQ, kStoreRq),          Fields(C_STORE_RSP, kStoreRsp),
    Fields(C_GET_RQ, kQueryRq),            Fields(C_GET_RSP, kRetrieveRsp),
    Fields(C_FIND_RQ, kQueryRq),           Fields(C_FIND_RSP, kResponse),
    Fields(C_MOVE_RQ, kMoveRq),            Fields(C_MOVE_RSP, kRetrieveRsp),
    Fields(C_ECHO_RQ, kRequest),           Fields(C_ECHO_RSP, kResponse),
    Fields(N_EVENT_REPORT_RQ, kEventReportRq), Fields(N_EVENT_REPORT_RSP, kEventReportRsp),
    Fields(N_GET_RQ, kGetRq),              Fields(N_GET_RSP, kNormalizedRsp),
    Fields(N_SET_RQ, kRequestedRq),        Fields(N_SET_RSP, kNormalizedRsp),
    Fields(N_ACTION_RQ, kActionRq),        Fields(N_ACTION_RSP, kActionRsp),
    Fields(N_CREATE_RQ, kCreateRq),        Fields(N_CREATE_RSP, kNormalizedRsp),
    Fields(N_DELETE_RQ, kRequestedRq),     Fields(N_DELETE_RSP, kNormalizedRsp),
    Fields(C_CANCEL_RQ, kCancelRq),
};

CommandFields FieldsOf(uint16_t nCommandField)
{
    for (const CommandFields& c : kCommands)
        if (c.nCommandField == nCommandField)
            return c;
    return (nCommandField & 0x8000) != 0 ? Fields(nCommandField, kResponse) : Fields(nCommandField, kRequest);
}

// Implicit VR little endian element: group(2) element(2) length(4) value.
void PutHeader(std::vector<uint8_t>& out, uint16_t nElement, uint32_t nLength)
{
    const uint8_t h[8] = {0, 0, uint8_t(nElement), uint8_t(nElement >> 8),
                          uint8_t(nLength), uint8_t(nLength >> 8), uint8_t(nLength >> 16), uint8_t(nLength >> 24)};
    out.insert(out.end(), h, h + 8);
}

void PutUS(std::vector<uint8_t>& out, uint16_t nElement, uint16_t v)
{
    PutHeader(out, nElement, 2);
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// UIDs pad to even length with NUL, AE titles with a space (PS3.5 6.2).
void PutText(std::vector<uint8_t>& out, uint16_t nElement, const std::string& s, char pad)
{
    PutHeader(out, nElement, static_cast<uint32_t>(s.size() + (s.size() & 1)));
    out.insert(out.end(), s.begin(), s.end());
    if (s.size() & 1)
        out.push_back(uint8_t(pad));
}

void PutElement(std::vector<uint8_t>& out, const Element& e, const Command& c)
{
    switch (e.vr) {
    case Vr::US: PutUS(out, e.nElement, c.*e.pNumber); break;
    case Vr::UI: PutText(out, e.nElement, c.*e.pText, '\0'); break;
    case Vr::AE: PutText(out, e.nElement, c.*e.pText, ' '); break;
    case Vr::DataSetType: PutUS(out, e.nElement, c.bDataSet ? 0x0000 : kNoDataSet); break;
    case Vr::AT:
        PutHeader(out, e.nElement, static_cast<uint32_t>(c.attributes.size() * 4));
        for (uint32_t t : c.attributes) {
            const uint8_t b[4] = {uint8_t(t >> 16), uint8_t(t >> 24), uint8_t(t), uint8_t(t >> 8)};
            out.insert(out.end(), b, b + 4);
        }
        break;
    }
}

uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t GetLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Reads one element's value into the command; false when the value has the wrong length.
bool GetElement(const Element& e, const uint8_t* v, uint32_t nLength, Command& out)
{
    switch (e.vr) {
    case Vr::US:
        if (nLength != 2)
            return false;
        out.*e.pNumber = GetLE16(v);
        return true;
    case Vr::UI:
    case Vr::AE:
        if (!e.bFallback || (out.*e.pText).empty())
            out.*e.pText = TrimField(v, nLength);
        return true;
    case Vr::DataSetType:
        if (nLength != 2)
            return false;
        out.bDataSet = GetLE16(v) != kNoDataSet;
        return true;
    case Vr::AT:
        if (nLength % 4 != 0)
            return false;
        for (uint32_t i = 0; i < nLength; i += 4)
            out.attributes.push_back((uint32_t(GetLE16(v + i)) << 16) | GetLE16(v + i + 2));
        return true;
    }
    return false;
}

} // namespace

std::vector<uint8_t> EncodeCommand(const Command& c)
{
    const CommandFields fields = FieldsOf(c.nCommandField);
    std::vector<uint8_t> out;
    out.reserve(256);
    PutHeader(out, kGroupLength, 4);
    out.resize(out.size() + 4); // the group length, known at the end
    for (size_t i = 0; i < fields.nFields; ++i) {
        const Field& f = fields.pFields[i];
        if (!f.sentIf || f.sentIf(c))
            PutElement(out, *FindElement(f.nElement), c);
    }
    const uint32_t n = static_cast<uint32_t>(out.size() - 12);
    const uint8_t v[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    std::copy(v, v + 4, out.begin() + 8);
    return out;
}

bool DecodeCommand(const uint8_t* p, size_t n, Command& out)
{
    out = Command();
    size_t pos = 0;
    bool bField = false;
    bool bGroupLength = false;
    while (pos < n) {
        if (n - pos < 8)
            return false;
        const uint16_t nGroup = GetLE16(p + pos);
        const uint16_t nElement = GetLE16(p + pos + 2);
        const uint32_t nLength = GetLE32(p + pos + 4);
        if (nGroup != 0 || nLength > n - pos - 8)
            return false;
        const uint8_t* v = p + pos + 8;
        if (nElement == kGroupLength) {
            // The group length counts every byte after its own element.
            if (pos != 0 || nLength != 4 || GetLE32(v) != n - 12)
                return false;
            bGroupLength = true;
        } else if (const Element* e = FindElement(nElement)) {
            if (!GetElement(*e, v, nLength, out))
                return false;
            bField = bField || e->pNumber == &Command::nCommandField;
        } // other command elements (error comment, offending element ...) are not needed
        pos += 8 + nLength;
    }
    return bField && bGroupLength;
}

namespace {

// The size of the last data set received, up to that of a large radiograph: the next one, most
// likely of a like size, takes its memory at once instead of copying itself at every doubling.
constexpr size_t kHintAtMost = 64u << 20;
std::atomic<size_t> g_nLastDataSet{0};

} // namespace

uint8_t MessageAssembler::Add(const Pdv& pdv, bool& bComplete)
{
    bComplete = false;
    const bool bCommand = (pdv.nHeader & 1) != 0;
    const bool bLast = (pdv.nHeader & 2) != 0;
    if (m_phase != Phase::Idle && pdv.nContextID != m_nContextID)
        return kAbortReasonUnexpectedParameter;
    if (bCommand) {
        if (m_phase == Phase::Data)
            return kAbortReasonUnexpectedParameter;
        if (m_commandBytes.size() + pdv.nLength > kMaxCommandSize)
            return kAbortReasonInvalidParameter;
        m_phase = Phase::Command;
        m_nContextID = pdv.nContextID;
        m_commandBytes.insert(m_commandBytes.end(), pdv.pData, pdv.pData + pdv.nLength);
        if (!bLast)
            return 0;
        if (!DecodeCommand(m_commandBytes.data(), m_commandBytes.size(), m_command))
            return kAbortReasonInvalidParameter;
        if (m_command.bDataSet)
            m_phase = Phase::Data;
        else
            bComplete = true;
        return 0;
    }
    if (m_phase != Phase::Data)
        return kAbortReasonUnexpectedParameter;
    if (m_nDataBytes + pdv.nLength > kMaxDataSetSize)
        return kAbortReasonInvalidParameter;
    m_nDataBytes += pdv.nLength;
    if (bLast)
        bComplete = true;
    if (m_bDiverted)
        return 0;
    std::vector<uint8_t>& data = *m_pData;
    if (data.capacity() < data.size() + pdv.nLength) {
        const size_t nCapacity = std::min<size_t>(
            std::max({data.size() * 2, data.size() + pdv.nLength, g_nLastDataSet.load(std::memory_order_relaxed)}),
            kMaxDataSetSize);
        if (m_pData.use_count() > 1) {
            auto pGrown = std::make_shared<std::vector<uint8_t>>();
            pGrown->reserve(nCapacity);
            pGrown->assign(data.begin(), data.end());
            m_pData = std::move(pGrown);
        } else {
            data.reserve(nCapacity);
        }
    }
    if (bLast)
        g_nLastDataSet.store(std::min<size_t>(m_pData->size() + pdv.nLength, kHintAtMost), std::memory_order_relaxed);
    m_pData->insert(m_pData->end(), pdv.pData, pdv.pData + pdv.nLength);
    return 0;
}

void MessageAssembler::TakeBuffers(std::vector<uint8_t>& command, std::shared_ptr<std::vector<uint8_t>>& data)
{
    command.swap(m_commandBytes);
    data = std::move(m_pData);
    m_pData = std::make_shared<std::vector<uint8_t>>();
}

void MessageAssembler::Reset()
{
    m_phase = Phase::Idle;
    m_nContextID = 0;
    m_command = Command();
    m_commandBytes.clear();
    if (m_pData.use_count() > 1)
        m_pData = std::make_shared<std::vector<uint8_t>>();  // its readers keep theirs
    else
        m_pData->clear();
    m_nDataBytes = 0;
    m_bDiverted = false;
}

void FragmentMessage(uint8_t nContextID, const std::vector<uint8_t>& command, const uint8_t* pData,
                     size_t nData, uint32_t nPeerMax, const PduSink& sink, const DataTail& tail)
{
    uint32_t nMax = nPeerMax == 0 ? kUnlimitedFragment : std::max(nPeerMax, kMinimumMaxLength);
    nMax = std::min(nMax, kMaxPduLengthCap);
    const size_t nPiece = nMax - 6; // PDU length counts the PDV's length field, id and header
    auto emit = [&](const uint8_t* p, size_t n, uint8_t nHeader) {
        uint8_t h[12];
        h[0] = PDU_DATA;
        h[1] = 0;
        PutBE32(h + 2, static_cast<uint32_t>(n + 6));
        PutBE32(h + 6, static_cast<uint32_t>(n + 2));
        h[10] = nContextID;
        h[11] = nHeader;
        sink(h, sizeof h, p, n);
    };
    for (size_t off = 0;;) {
        const size_t n = std::min(nPiece, command.size() - off);
        const bool bLast = off + n >= command.size();
        emit(command.data() + off, n, bLast ? 0x03 : 0x01);
        off += n;
        if (bLast)
            break;
    }
    if (!pData)
        return;
    // An empty data set still ends with its last fragment.
    const bool bTail = tail.n > 0;
    size_t off = 0;
    while (off < nData || (off == 0 && !bTail)) {
        const size_t n = std::min(nPiece, nData - off);
        emit(pData + off, n, off + n >= nData && !bTail ? 0x02 : 0x00);
        off += n;
        if (off >= nData)
            break;
    }
    for (off = 0; off < tail.n;) {
        const size_t n = std::min(nPiece, tail.n - off);
        emit(tail.p + off, n, off + n >= tail.n ? 0x02 : 0x00);
        off += n;
    }
}

} // namespace ul
