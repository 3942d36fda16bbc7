#include "toolkit/ul/dimse.h"

#include "toolkit/ul/results.h"

#include <algorithm>
#include <cstring>

namespace ul {

namespace {

// Command set elements (PS3.7 E.1), group 0000.
enum : uint16_t {
    kGroupLength = 0x0000,
    kAffectedClass = 0x0002,
    kRequestedClass = 0x0003,
    kCommandField = 0x0100,
    kMessageID = 0x0110,
    kRespondedTo = 0x0120,
    kMoveDestination = 0x0600,
    kPriority = 0x0700,
    kDataSetType = 0x0800,
    kStatus = 0x0900,
    kAffectedInstance = 0x1000,
    kRequestedInstance = 0x1001,
    kEventTypeID = 0x1002,
    kAttributeList = 0x1005,
    kActionTypeID = 0x1008,
    kRemaining = 0x1020,
    kCompleted = 0x1021,
    kFailed = 0x1022,
    kWarning = 0x1023,
    kMoveOriginatorAE = 0x1030,
    kMoveOriginatorID = 0x1031,
};

// Implicit VR little endian element: group(2) element(2) length(4) value.
struct Writer {
    std::vector<uint8_t> out;

    void Header(uint16_t nElement, uint32_t nLength)
    {
        const uint8_t h[8] = {0, 0, uint8_t(nElement), uint8_t(nElement >> 8),
                              uint8_t(nLength), uint8_t(nLength >> 8), uint8_t(nLength >> 16), uint8_t(nLength >> 24)};
        out.insert(out.end(), h, h + 8);
    }
    void US(uint16_t nElement, uint16_t v)
    {
        Header(nElement, 2);
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    // UIDs pad to even length with NUL, AE titles with a space (PS3.5 6.2).
    void Text(uint16_t nElement, const std::string& s, char pad)
    {
        const size_t n = s.size() + (s.size() & 1);
        Header(nElement, static_cast<uint32_t>(n));
        out.insert(out.end(), s.begin(), s.end());
        if (s.size() & 1)
            out.push_back(uint8_t(pad));
    }
    void UI(uint16_t nElement, const std::string& s) { Text(nElement, s, '\0'); }
    void AE(uint16_t nElement, const std::string& s) { Text(nElement, s, ' '); }
};

uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t GetLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool IsRequestedForm(uint16_t nField)
{
    return nField == N_GET_RQ || nField == N_SET_RQ || nField == N_ACTION_RQ || nField == N_DELETE_RQ;
}

} // namespace

std::vector<uint8_t> EncodeCommand(const Command& c)
{
    const uint16_t f = c.nCommandField;
    const bool bResponse = (f & 0x8000) != 0;
    const uint16_t rq = f & 0x7FFF;
    Writer w;
    // Elements in ascending tag order; the group length goes in front at the end.
    if (f != C_CANCEL_RQ && !c.strClassUID.empty())
        w.UI(IsRequestedForm(f) ? kRequestedClass : kAffectedClass, c.strClassUID);
    w.US(kCommandField, f);
    if (bResponse || f == C_CANCEL_RQ)
        w.US(kRespondedTo, c.nRespondedTo);
    else
        w.US(kMessageID, c.nMessageID);
    if (f == C_MOVE_RQ)
        w.AE(kMoveDestination, c.strMoveDestination);
    if (f == C_STORE_RQ || f == C_FIND_RQ || f == C_GET_RQ || f == C_MOVE_RQ)
        w.US(kPriority, c.nPriority);
    w.US(kDataSetType, c.bDataSet ? 0x0000 : kNoDataSet);
    if (bResponse)
        w.US(kStatus, c.nStatus);
    const bool bNormalized = rq >= N_EVENT_REPORT_RQ && rq <= N_DELETE_RQ;
    if ((f == C_STORE_RQ || f == C_STORE_RSP || bNormalized) && !c.strInstanceUID.empty())
        w.UI(IsRequestedForm(f) ? kRequestedInstance : kAffectedInstance, c.strInstanceUID);
    if (rq == N_EVENT_REPORT_RQ)
        w.US(kEventTypeID, c.nEventTypeID);
    if (f == N_GET_RQ && !c.attributes.empty()) {
        w.Header(kAttributeList, static_cast<uint32_t>(c.attributes.size() * 4));
        for (uint32_t t : c.attributes) {
            const uint8_t b[4] = {uint8_t(t >> 16), uint8_t(t >> 24), uint8_t(t), uint8_t(t >> 8)};
            w.out.insert(w.out.end(), b, b + 4);
        }
    }
    if (rq == N_ACTION_RQ)
        w.US(kActionTypeID, c.nActionTypeID);
    if (f == C_GET_RSP || f == C_MOVE_RSP) {
        w.US(kRemaining, c.nRemaining);
        w.US(kCompleted, c.nCompleted);
        w.US(kFailed, c.nFailed);
        w.US(kWarning, c.nWarning);
    }
    if (f == C_STORE_RQ && !c.strMoveOriginatorAE.empty()) {
        w.AE(kMoveOriginatorAE, c.strMoveOriginatorAE);
        w.US(kMoveOriginatorID, c.nMoveOriginatorID);
    }
    Writer g;
    g.Header(kGroupLength, 4);
    const uint32_t n = static_cast<uint32_t>(w.out.size());
    const uint8_t v[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    g.out.insert(g.out.end(), v, v + 4);
    g.out.insert(g.out.end(), w.out.begin(), w.out.end());
    return g.out;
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
        auto us = [&](uint16_t& field) {
            if (nLength != 2)
                return false;
            field = GetLE16(v);
            return true;
        };
        auto text = [&]() { return TrimField(v, nLength); };
        bool ok = true;
        switch (nElement) {
        case kGroupLength:
            // The group length counts every byte after its own element.
            if (pos != 0 || nLength != 4 || GetLE32(v) != n - 12)
                return false;
            bGroupLength = true;
            break;
        case kAffectedClass: out.strClassUID = text(); break;
        case kRequestedClass: if (out.strClassUID.empty()) out.strClassUID = text(); break;
        case kCommandField: ok = us(out.nCommandField); bField = ok; break;
        case kMessageID: ok = us(out.nMessageID); break;
        case kRespondedTo: ok = us(out.nRespondedTo); break;
        case kMoveDestination: out.strMoveDestination = text(); break;
        case kPriority: ok = us(out.nPriority); break;
        case kDataSetType: {
            uint16_t t = 0;
            ok = us(t);
            out.bDataSet = t != kNoDataSet;
            break;
        }
        case kStatus: ok = us(out.nStatus); break;
        case kAffectedInstance: out.strInstanceUID = text(); break;
        case kRequestedInstance: if (out.strInstanceUID.empty()) out.strInstanceUID = text(); break;
        case kEventTypeID: ok = us(out.nEventTypeID); break;
        case kActionTypeID: ok = us(out.nActionTypeID); break;
        case kRemaining: ok = us(out.nRemaining); break;
        case kCompleted: ok = us(out.nCompleted); break;
        case kFailed: ok = us(out.nFailed); break;
        case kWarning: ok = us(out.nWarning); break;
        case kMoveOriginatorAE: out.strMoveOriginatorAE = text(); break;
        case kMoveOriginatorID: ok = us(out.nMoveOriginatorID); break;
        case kAttributeList:
            if (nLength % 4 != 0)
                return false;
            for (uint32_t i = 0; i < nLength; i += 4)
                out.attributes.push_back((uint32_t(GetLE16(v + i)) << 16) | GetLE16(v + i + 2));
            break;
        default:
            break; // other command elements (error comment, offending element ...) are not needed
        }
        if (!ok)
            return false;
        pos += 8 + nLength;
    }
    return bField && bGroupLength;
}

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
    if (m_data.capacity() < m_data.size() + pdv.nLength)
        m_data.reserve(std::min<size_t>(std::max<size_t>(m_data.size() * 2, m_data.size() + pdv.nLength), kMaxDataSetSize));
    m_data.insert(m_data.end(), pdv.pData, pdv.pData + pdv.nLength);
    return 0;
}

void MessageAssembler::TakeBuffers(std::vector<uint8_t>& command, std::vector<uint8_t>& data)
{
    command.swap(m_commandBytes);
    data.swap(m_data);
}

void MessageAssembler::Reset()
{
    m_phase = Phase::Idle;
    m_nContextID = 0;
    m_command = Command();
    m_commandBytes.clear();
    m_data.clear();
    m_nDataBytes = 0;
    m_bDiverted = false;
}

void MessageAssembler::Recycle(std::vector<uint8_t>&& data)
{
    // Kept only while idle and up to the size of a large radiograph.
    constexpr size_t kKeep = 64u << 20;
    if (m_phase == Phase::Idle && m_data.capacity() < data.capacity() && data.capacity() <= kKeep) {
        data.clear();
        m_data.swap(data);
    }
}

void FragmentMessage(uint8_t nContextID, const std::vector<uint8_t>& command, const uint8_t* pData,
                     size_t nData, uint32_t nPeerMax, const PduSink& sink)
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
    size_t off = 0;
    do {
        const size_t n = std::min(nPiece, nData - off);
        emit(pData + off, n, off + n >= nData ? 0x02 : 0x00);
        off += n;
    } while (off < nData);
}

} // namespace ul
