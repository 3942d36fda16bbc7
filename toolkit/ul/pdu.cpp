#include "toolkit/ul/pdu.h"

#include "toolkit/ul/results.h"

#include <algorithm>
#include <string>

namespace ul {

namespace {

// Items and sub-items of the associate PDUs (PS3.8 9.3.2 to 9.3.3, Annex D).
enum : uint8_t {
    kItemApplicationContext = 0x10,
    kItemContextRequest = 0x20,
    kItemContextAccept = 0x21,
    kItemAbstractSyntax = 0x30,
    kItemTransferSyntax = 0x40,
    kItemUserInformation = 0x50,
    kSubMaxLength = 0x51,
    kSubImplementationClass = 0x52,
    kSubAsyncOperations = 0x53,
    kSubRoleSelection = 0x54,
    kSubImplementationVersion = 0x55,
    kSubExtendedNegotiation = 0x56,
};

// A-ASSOCIATE-RQ / -AC fixed part:
//   6..7 protocol version   8..9 reserved   10..25 called AE   26..41 calling AE   42..73 reserved
//   74.. variable items, each: type(1) reserved(1) length(2, big endian) content
constexpr size_t kOffVersion = 6;
constexpr size_t kOffCalled = 10;
constexpr size_t kOffCalling = 26;
constexpr size_t kOffItems = 74;
constexpr size_t kAETitleSize = 16;

// Walks the items of a byte range; stops on the first item that runs past the range.
struct ItemWalker {
    const uint8_t* p;
    size_t n;
    size_t pos = 0;
    bool bBroken = false;

    // Sub-items have a 4-byte header: type, reserved, 16-bit length.
    bool Next(uint8_t& nType, const uint8_t*& pContent, size_t& nLength)
    {
        if (pos == n)
            return false;
        if (n - pos < 4) {
            bBroken = true;
            return false;
        }
        nType = p[pos];
        nLength = GetBE16(p + pos + 2);
        if (nLength > n - pos - 4) {
            bBroken = true;
            return false;
        }
        pContent = p + pos + 4;
        pos += 4 + nLength;
        return true;
    }
};

void PutItemHeader(std::vector<uint8_t>& out, uint8_t nType, size_t nLength)
{
    out.push_back(nType);
    out.push_back(0);
    out.push_back(uint8_t(nLength >> 8));
    out.push_back(uint8_t(nLength));
}

void PutStringItem(std::vector<uint8_t>& out, uint8_t nType, const std::string& str)
{
    const size_t n = std::min<size_t>(str.size(), 0xFFFF);
    PutItemHeader(out, nType, n);
    out.insert(out.end(), str.begin(), str.begin() + static_cast<std::ptrdiff_t>(n));
}

void PutAETitle(uint8_t* p, const std::string& str)
{
    std::fill(p, p + kAETitleSize, uint8_t(' '));
    std::copy_n(str.begin(), std::min(str.size(), kAETitleSize), p);
}

uint8_t DecodeContextRequest(const uint8_t* p, size_t n, LDicomAssociate& a)
{
    //   0 context id   1..3 reserved   4.. one abstract syntax and one or more transfer syntaxes
    if (n < 4)
        return kAbortReasonInvalidParameter;
    const uint8_t nID = p[0];
    if ((nID & 1) == 0 || a.IsPresentation(nID))
        return kAbortReasonInvalidParameter;
    ItemWalker w{p + 4, n - 4};
    uint8_t nType;
    const uint8_t* pc;
    size_t nl;
    int nAbstracts = 0;
    std::vector<std::string> transfers;
    std::string strAbstract;
    while (w.Next(nType, pc, nl)) {
        if (nType == kItemAbstractSyntax) {
            ++nAbstracts;
            strAbstract = TrimField(pc, nl);
        } else if (nType == kItemTransferSyntax) {
            transfers.push_back(TrimField(pc, nl));
        }
    }
    if (w.bBroken || nAbstracts != 1)
        return kAbortReasonInvalidParameter;
    a.AddPresentation(nID, 0, strAbstract);
    for (const std::string& t : transfers)
        a.AddTransfer(nID, t);
    return 0;
}

uint8_t DecodeContextAccept(const uint8_t* p, size_t n, LDicomAssociate& a)
{
    //   0 context id   1 reserved   2 result/reason   3 reserved   4.. one transfer syntax
    if (n < 4)
        return kAbortReasonInvalidParameter;
    const uint8_t nID = p[0];
    if (a.IsPresentation(nID))
        return kAbortReasonInvalidParameter;
    ItemWalker w{p + 4, n - 4};
    uint8_t nType;
    const uint8_t* pc;
    size_t nl;
    std::vector<std::string> transfers;
    while (w.Next(nType, pc, nl))
        if (nType == kItemTransferSyntax)
            transfers.push_back(TrimField(pc, nl));
    if (w.bBroken)
        return kAbortReasonInvalidParameter;
    a.AddPresentation(nID, p[2], std::string());
    // The transfer syntax of a refused context is not significant (PS3.8 9.3.3.2).
    if (p[2] == PDU_ACCEPT_RESULT_SUCCESS) {
        if (transfers.size() != 1)
            return kAbortReasonInvalidParameter;
        a.AddTransfer(nID, transfers[0]);
    }
    return 0;
}

uint8_t DecodeUserInformation(const uint8_t* p, size_t n, AssociatePdu& out)
{
    LDicomAssociate& a = out.associate;
    ItemWalker w{p, n};
    uint8_t nType;
    const uint8_t* pc;
    size_t nl;
    while (w.Next(nType, pc, nl)) {
        switch (nType) {
        case kSubMaxLength:
            if (nl != 4)
                return kAbortReasonInvalidParameter;
            a.SetMaxLength(GetBE32(pc));
            break;
        case kSubImplementationClass:
            a.SetImplementClass(TrimField(pc, nl));
            break;
        case kSubImplementationVersion:
            a.SetImplementVersion(TrimField(pc, nl));
            break;
        case kSubAsyncOperations:
            if (nl != 4)
                return kAbortReasonInvalidParameter;
            a.SetAsyncOperations(true, GetBE16(pc), GetBE16(pc + 2));
            break;
        case kSubRoleSelection:
        case kSubExtendedNegotiation: {
            //   0..1 UID length   2.. SOP class UID   then role: scu(1) scp(1); extended: the rest
            if (nl < 2)
                return kAbortReasonInvalidParameter;
            const size_t nUID = GetBE16(pc);
            if (nUID > nl - 2 || (nType == kSubRoleSelection && nl - 2 - nUID != 2))
                return kAbortReasonInvalidParameter;
            AssociatePdu::ClassItem item;
            item.nType = nType;
            item.strUID = TrimField(pc + 2, nUID);
            item.data.assign(pc + 2 + nUID, pc + nl);
            out.classItems.push_back(std::move(item));
            break;
        }
        default:
            a.AddUserInfo(nType, std::vector<uint8_t>(pc, pc + nl));
            break;
        }
    }
    return w.bBroken ? kAbortReasonInvalidParameter : 0;
}

} // namespace

bool IsKnownPduType(uint8_t nType) { return nType >= PDU_ASSOCIATE_REQUEST && nType <= PDU_ABORT; }

uint32_t MaxAcceptedLength(uint8_t nType, uint32_t nAnnouncedMax)
{
    switch (nType) {
    case PDU_ASSOCIATE_REQUEST:
    case PDU_ASSOCIATE_ACCEPT:
        return kMaxAssociatePduLength;
    case PDU_DATA:
        return nAnnouncedMax == 0 ? kMaxPduLengthCap : std::min(nAnnouncedMax, kMaxPduLengthCap);
    default:
        return 4;
    }
}

std::string TrimField(const uint8_t* p, size_t n)
{
    size_t b = 0;
    while (b < n && (p[b] == ' ' || p[b] == 0))
        ++b;
    while (n > b && (p[n - 1] == ' ' || p[n - 1] == 0))
        --n;
    return std::string(reinterpret_cast<const char*>(p + b), n - b);
}

uint8_t DecodeAssociate(const uint8_t* pPdu, size_t nSize, AssociatePdu& out)
{
    if (nSize < kOffItems || (pPdu[0] != PDU_ASSOCIATE_REQUEST && pPdu[0] != PDU_ASSOCIATE_ACCEPT))
        return kAbortReasonInvalidParameter;
    const bool bRequest = pPdu[0] == PDU_ASSOCIATE_REQUEST;
    out = AssociatePdu();
    LDicomAssociate& a = out.associate;
    a.Reset(bRequest);
    a.SetApplication(std::string());
    // Only bit 0 tells version 1 (PS3.8 9.3.2); any other value is passed on as it is.
    const uint16_t nVersion = GetBE16(pPdu + kOffVersion);
    a.SetVersion((nVersion & 1) ? 1 : nVersion);
    a.SetCalled(TrimField(pPdu + kOffCalled, kAETitleSize));
    a.SetCalling(TrimField(pPdu + kOffCalling, kAETitleSize));

    ItemWalker w{pPdu + kOffItems, nSize - kOffItems};
    uint8_t nType;
    const uint8_t* pc;
    size_t nl;
    bool bApplication = false;
    bool bUser = false;
    while (w.Next(nType, pc, nl)) {
        uint8_t r = 0;
        if (nType == kItemApplicationContext) {
            if (bApplication)
                return kAbortReasonInvalidParameter;
            bApplication = true;
            a.SetApplication(TrimField(pc, nl));
        } else if (nType == kItemContextRequest && bRequest) {
            r = DecodeContextRequest(pc, nl, a);
        } else if (nType == kItemContextAccept && !bRequest) {
            r = DecodeContextAccept(pc, nl, a);
        } else if (nType == kItemUserInformation) {
            if (bUser)
                return kAbortReasonInvalidParameter;
            bUser = true;
            r = DecodeUserInformation(pc, nl, out);
        } else if (nType == kItemContextRequest || nType == kItemContextAccept) {
            r = kAbortReasonUnexpectedParameter;
        }
        if (r != 0)
            return r;
    }
    if (w.bBroken || !bApplication)
        return kAbortReasonInvalidParameter;
    // A request must propose between one and 128 contexts (odd ids 1..255).
    if (bRequest && (a.GetPresentationCount() == 0 || a.GetPresentationCount() > 128))
        return kAbortReasonInvalidParameter;
    if (bRequest)
        ApplyClassItems(out);
    return 0;
}

void ApplyClassItems(AssociatePdu& pdu)
{
    LDicomAssociate& a = pdu.associate;
    for (const AssociatePdu::ClassItem& item : pdu.classItems) {
        for (const LDicomAssociate::Context& c : a.Contexts()) {
            if (c.strAbstract != item.strUID)
                continue;
            if (item.nType == kSubRoleSelection)
                a.SetRoleSelect(c.nID, true, item.data[0], item.data[1]);
            else
                a.SetExtended(c.nID, item.data);
        }
    }
    pdu.classItems.clear();
}

std::vector<uint8_t> EncodeAssociate(const LDicomAssociate& a)
{
    std::vector<uint8_t> out(kOffItems, 0);
    out[0] = a.IsRequest() ? PDU_ASSOCIATE_REQUEST : PDU_ASSOCIATE_ACCEPT;
    PutBE16(&out[kOffVersion], a.GetVersion());
    PutAETitle(&out[kOffCalled], a.GetCalled());
    PutAETitle(&out[kOffCalling], a.GetCalling());
    PutStringItem(out, kItemApplicationContext,
                  a.GetApplication().empty() ? std::string(LDICOM_APPLICATION_CONTEXT) : a.GetApplication());

    for (const LDicomAssociate::Context& c : a.Contexts()) {
        std::vector<uint8_t> body = {c.nID, 0, a.IsRequest() ? uint8_t(0) : c.nResult, 0};
        if (a.IsRequest())
            PutStringItem(body, kItemAbstractSyntax, c.strAbstract);
        for (const std::string& t : c.transfers) {
            PutStringItem(body, kItemTransferSyntax, t);
            if (!a.IsRequest())
                break; // an accept names exactly one
        }
        PutItemHeader(out, a.IsRequest() ? kItemContextRequest : kItemContextAccept, body.size());
        out.insert(out.end(), body.begin(), body.end());
    }

    std::vector<uint8_t> user;
    uint8_t v[4];
    PutBE32(v, a.IsMaxLength() ? a.GetMaxLength() : 0);
    PutItemHeader(user, kSubMaxLength, 4);
    user.insert(user.end(), v, v + 4);
    PutStringItem(user, kSubImplementationClass,
                  a.IsImplementClass() ? a.GetImplementClass() : std::string(LDICOM_IMPLEMENTATION_CLASS_UID));
    if (a.IsAsyncOperations()) {
        PutBE16(v, a.GetInvokedOperations());
        PutBE16(v + 2, a.GetPerformedOperations());
        PutItemHeader(user, kSubAsyncOperations, 4);
        user.insert(user.end(), v, v + 4);
    }
    // Role selection and extended negotiation go per SOP class: the first context of a class says.
    std::vector<std::string> roles, extended;
    for (const LDicomAssociate::Context& c : a.Contexts()) {
        if (c.bRoleSelect && std::find(roles.begin(), roles.end(), c.strAbstract) == roles.end()) {
            roles.push_back(c.strAbstract);
            PutItemHeader(user, kSubRoleSelection, 2 + c.strAbstract.size() + 2);
            user.push_back(uint8_t(c.strAbstract.size() >> 8));
            user.push_back(uint8_t(c.strAbstract.size()));
            user.insert(user.end(), c.strAbstract.begin(), c.strAbstract.end());
            user.push_back(c.nUserRole);
            user.push_back(c.nProviderRole);
        }
    }
    if (a.IsImplementVersion())
        PutStringItem(user, kSubImplementationVersion, a.GetImplementVersion());
    for (const LDicomAssociate::Context& c : a.Contexts()) {
        if (!c.extended.empty() && std::find(extended.begin(), extended.end(), c.strAbstract) == extended.end()) {
            extended.push_back(c.strAbstract);
            const size_t n = std::min<size_t>(c.extended.size(), 0xFFFF - 2 - c.strAbstract.size());
            PutItemHeader(user, kSubExtendedNegotiation, 2 + c.strAbstract.size() + n);
            user.push_back(uint8_t(c.strAbstract.size() >> 8));
            user.push_back(uint8_t(c.strAbstract.size()));
            user.insert(user.end(), c.strAbstract.begin(), c.strAbstract.end());
            user.insert(user.end(), c.extended.begin(), c.extended.begin() + static_cast<std::ptrdiff_t>(n));
        }
    }
    for (const LDicomAssociate::UserInfoItem& item : a.UserInfoItems()) {
        const size_t n = std::min<size_t>(item.data.size(), 0xFFFF);
        PutItemHeader(user, item.nType, n);
        user.insert(user.end(), item.data.begin(), item.data.begin() + static_cast<std::ptrdiff_t>(n));
    }
    PutItemHeader(out, kItemUserInformation, user.size());
    out.insert(out.end(), user.begin(), user.end());

    PutBE32(&out[2], static_cast<uint32_t>(out.size() - kPduHeaderSize));
    return out;
}

ShortPdu EncodeShort(uint8_t nType, uint8_t nResult, uint8_t nSource, uint8_t nReason)
{
    ShortPdu p{};
    p[0] = nType;
    PutBE32(&p[2], 4);
    p[7] = nResult;
    p[8] = nSource;
    p[9] = nReason;
    return p;
}

bool DecodeShort(const uint8_t* pPdu, size_t nSize, uint8_t& nResult, uint8_t& nSource, uint8_t& nReason)
{
    if (nSize != 10 || GetBE32(pPdu + 2) != 4)
        return false;
    nResult = pPdu[7];
    nSource = pPdu[8];
    nReason = pPdu[9];
    return true;
}

uint8_t DecodePData(const uint8_t* pPdu, size_t nSize, std::vector<Pdv>& out)
{
    out.clear();
    size_t pos = kPduHeaderSize;
    while (pos < nSize) {
        if (nSize - pos < 4)
            return kAbortReasonInvalidParameter;
        const uint32_t nItem = GetBE32(pPdu + pos);
        if (nItem < 2 || nItem > nSize - pos - 4)
            return kAbortReasonInvalidParameter;
        Pdv v;
        v.nContextID = pPdu[pos + 4];
        v.nHeader = pPdu[pos + 5];
        v.pData = pPdu + pos + kPdvHeaderSize;
        v.nLength = nItem - 2;
        out.push_back(v);
        pos += 4 + nItem;
    }
    // A P-DATA-TF holds one or more PDVs.
    return out.empty() ? kAbortReasonInvalidParameter : 0;
}

} // namespace ul
