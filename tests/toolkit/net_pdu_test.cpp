// The PDU codec: byte fixtures decoded, checked and encoded back to the same bytes, and the
// malformed PDUs it must refuse without reading past what it was given.

#include "toolkit/ldicomnet.h"
#include "toolkit/ul/pdu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ul;

namespace {

std::vector<uint8_t> Hex(const std::string& s)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size();) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> Item(uint8_t nType, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> out = {nType, 0, uint8_t(body.size() >> 8), uint8_t(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A-ASSOCIATE-RQ, 203 bytes:
//   type 01, length 0xC5, protocol version 1, called "STORESCP", calling "PLAVEX"
//   application context 1.2.840.10008.3.1.1.1
//   presentation context 1: abstract 1.2.840.10008.1.1 (verification), transfer 1.2.840.10008.1.2
//   user information: maximum length 16384, implementation class 1.2.3.4,
//                     role selection 1.2.840.10008.1.1 SCU 1 SCP 0, implementation version "QX"
const std::vector<uint8_t> kRequest = Hex(
    "01 00 00 00 00 c5 00 01 00 00"
    " 53 54 4f 52 45 53 43 50 20 20 20 20 20 20 20 20"
    " 50 4c 41 56 45 58 20 20 20 20 20 20 20 20 20 20"
    " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    " 10 00 00 15 31 2e 32 2e 38 34 30 2e 31 30 30 30 38 2e 33 2e 31 2e 31 2e 31"
    " 20 00 00 2e 01 00 00 00"
    "   30 00 00 11 31 2e 32 2e 38 34 30 2e 31 30 30 30 38 2e 31 2e 31"
    "   40 00 00 11 31 2e 32 2e 38 34 30 2e 31 30 30 30 38 2e 31 2e 32"
    " 50 00 00 32"
    "   51 00 00 04 00 00 40 00"
    "   52 00 00 07 31 2e 32 2e 33 2e 34"
    "   54 00 00 15 00 11 31 2e 32 2e 38 34 30 2e 31 30 30 30 38 2e 31 2e 31 01 00"
    "   55 00 00 02 51 58");

TEST(NetPdu, AssociateRequestFixtureDecodesAndEncodesBack)
{
    ASSERT_EQ(kRequest.size(), 203u);
    AssociatePdu pdu;
    ASSERT_EQ(DecodeAssociate(kRequest.data(), kRequest.size(), pdu), 0);
    const LDicomAssociate& a = pdu.associate;
    EXPECT_TRUE(a.IsRequest());
    EXPECT_EQ(a.GetVersion(), 1);
    EXPECT_EQ(a.GetCalled(), "STORESCP");
    EXPECT_EQ(a.GetCalling(), "PLAVEX");
    EXPECT_EQ(a.GetApplication(), "1.2.840.10008.3.1.1.1");
    ASSERT_EQ(a.GetPresentationCount(), 1);
    EXPECT_EQ(a.GetPresentation(0), 1);
    EXPECT_EQ(a.GetAbstract(1), "1.2.840.10008.1.1");
    ASSERT_EQ(a.GetTransferCount(1), 1);
    EXPECT_EQ(a.GetTransfer(1, 0), "1.2.840.10008.1.2");
    EXPECT_TRUE(a.IsRoleSelect(1));
    EXPECT_EQ(a.GetUserRole(1), 1);
    EXPECT_EQ(a.GetProviderRole(1), 0);
    EXPECT_EQ(a.GetMaxLength(), 16384u);
    EXPECT_EQ(a.GetImplementClass(), "1.2.3.4");
    EXPECT_EQ(a.GetImplementVersion(), "QX");
    EXPECT_FALSE(a.IsAsyncOperations());
    EXPECT_EQ(a.GetUserInfoCount(), 0);
    EXPECT_EQ(EncodeAssociate(a), kRequest);
}

TEST(NetPdu, AssociateAcceptRoundTrips)
{
    LDicomAssociate ac(false);
    ac.SetCalled("ARCHIVE");
    ac.SetCalling("PLAVEX");
    ac.AddPresentation(1, PDU_ACCEPT_RESULT_SUCCESS, "1.2.840.10008.1.1");
    ac.AddTransfer(1, "1.2.840.10008.1.2");
    ac.AddPresentation(3, PDU_ACCEPT_RESULT_ABSTRACT_SYNTAX, "1.2.840.10008.5.1.4.1.1.1");
    ac.AddTransfer(3, "1.2.840.10008.1.2");
    ac.SetMaxLength(32768);
    ac.SetImplementClass(LDICOM_IMPLEMENTATION_CLASS_UID);
    ac.SetImplementVersion(LDICOM_IMPLEMENTATION_VERSION);
    ac.SetAsyncOperations(true, 1, 1);
    ac.AddUserInfo(0x59, {0x00, 0x02, 'o', 'k'});
    const std::vector<uint8_t> bytes = EncodeAssociate(ac);
    EXPECT_EQ(bytes[0], PDU_ASSOCIATE_ACCEPT);
    EXPECT_EQ(GetBE32(&bytes[2]), bytes.size() - 6);

    AssociatePdu pdu;
    ASSERT_EQ(DecodeAssociate(bytes.data(), bytes.size(), pdu), 0);
    const LDicomAssociate& d = pdu.associate;
    EXPECT_FALSE(d.IsRequest());
    EXPECT_EQ(d.GetCalled(), "ARCHIVE");
    ASSERT_EQ(d.GetPresentationCount(), 2);
    EXPECT_EQ(d.GetResult(1), PDU_ACCEPT_RESULT_SUCCESS);
    EXPECT_EQ(d.GetTransfer(1, 0), "1.2.840.10008.1.2");
    EXPECT_EQ(d.GetResult(3), PDU_ACCEPT_RESULT_ABSTRACT_SYNTAX);
    EXPECT_EQ(d.GetAbstract(1), "") << "an accept names no abstract syntax";
    EXPECT_EQ(d.GetMaxLength(), 32768u);
    EXPECT_EQ(d.GetImplementVersion(), LDICOM_IMPLEMENTATION_VERSION);
    EXPECT_EQ(d.GetInvokedOperations(), 1);
    ASSERT_EQ(d.GetUserInfoCount(), 1);
    EXPECT_EQ(d.GetUserInfoType(0), 0x59);
    EXPECT_EQ(d.GetUserInfoLength(0), 4u);
}

// The fixture with the bytes from the called AE title on replaced: what follows the fixed part.
std::vector<uint8_t> RequestWith(const std::vector<uint8_t>& fixedTail, const std::vector<uint8_t>& items)
{
    std::vector<uint8_t> body = Hex("00 01 00 00") + fixedTail + items;
    std::vector<uint8_t> pdu = {PDU_ASSOCIATE_REQUEST, 0, 0, 0, 0, 0};
    PutBE32(&pdu[2], uint32_t(body.size()));
    return pdu + body;
}

const std::vector<uint8_t> kFixed = std::vector<uint8_t>(64, ' ');
const std::vector<uint8_t> kApplication = Item(0x10, Text("1.2.840.10008.3.1.1.1"));
std::vector<uint8_t> Context(uint8_t nID, int nAbstracts = 1)
{
    std::vector<uint8_t> body = {nID, 0, 0, 0};
    for (int i = 0; i < nAbstracts; ++i)
        body = body + Item(0x30, Text("1.2.840.10008.1.1"));
    return Item(0x20, body + Item(0x40, Text("1.2.840.10008.1.2")));
}
const std::vector<uint8_t> kUser = Item(0x50, Item(0x51, Hex("00 00 40 00")));

TEST(NetPdu, MalformedRequestsAreRefused)
{
    std::vector<uint8_t> many;
    for (int i = 0; i < 129; ++i)
        many = many + Context(uint8_t(2 * i + 1));
    std::vector<uint8_t> pastEnd = RequestWith(kFixed, kApplication + Context(1) + kUser);
    pastEnd[6 + 4 + 64 + 3] = 0xFF; // application context claims 255 bytes
    std::vector<uint8_t> longTitle(2000, 'A');
    const struct {
        const char* pszName;
        std::vector<uint8_t> pdu;
    } cases[] = {
        {"truncated fixed part", std::vector<uint8_t>(kRequest.begin(), kRequest.begin() + 50)},
        {"item runs past the PDU", pastEnd},
        {"no presentation context", RequestWith(kFixed, kApplication + kUser)},
        {"129 presentation contexts", RequestWith(kFixed, kApplication + many + kUser)},
        {"even context id", RequestWith(kFixed, kApplication + Context(2) + kUser)},
        {"context id twice", RequestWith(kFixed, kApplication + Context(1) + Context(1) + kUser)},
        {"two abstract syntaxes", RequestWith(kFixed, kApplication + Context(1, 2) + kUser)},
        {"no abstract syntax", RequestWith(kFixed, kApplication + Context(1, 0) + kUser)},
        {"no application context", RequestWith(kFixed, Context(1) + kUser)},
        {"maximum length of 3 bytes", RequestWith(kFixed, kApplication + Context(1) + Item(0x50, Item(0x51, Hex("00 40 00"))))},
        {"2000-byte AE title field", RequestWith(longTitle, kApplication + Context(1) + kUser)},
    };
    for (const auto& c : cases) {
        AssociatePdu pdu;
        EXPECT_NE(DecodeAssociate(c.pdu.data(), c.pdu.size(), pdu), 0) << c.pszName;
    }
}

TEST(NetPdu, UnknownItemsAreSkippedAndReservedFieldsNotTested)
{
    std::vector<uint8_t> fixed = kFixed;
    fixed[40] = 0x7F; // inside the reserved 32 bytes
    const std::vector<uint8_t> pdu =
        RequestWith(fixed, Item(0x77, Text("future")) + kApplication + Context(1) + Item(0x50, Item(0x51, Hex("00 00 40 00")) + Item(0x5F, Text("x"))));
    AssociatePdu out;
    ASSERT_EQ(DecodeAssociate(pdu.data(), pdu.size(), out), 0);
    EXPECT_EQ(out.associate.GetPresentationCount(), 1);
    ASSERT_EQ(out.associate.GetUserInfoCount(), 1) << "an unknown user item is kept for the dump";
    EXPECT_EQ(out.associate.GetUserInfoType(0), 0x5F);
}

TEST(NetPdu, OnlyBitZeroOfTheProtocolVersionCounts)
{
    for (const auto& [nWire, nSeen] : {std::pair<uint16_t, uint16_t>{0x0001, 1}, {0x0003, 1}, {0x0002, 2}, {0x0000, 0}}) {
        std::vector<uint8_t> pdu = RequestWith(kFixed, kApplication + Context(1) + kUser);
        PutBE16(&pdu[6], nWire);
        AssociatePdu out;
        ASSERT_EQ(DecodeAssociate(pdu.data(), pdu.size(), out), 0);
        EXPECT_EQ(out.associate.GetVersion(), nSeen) << nWire;
    }
}

TEST(NetPdu, PDataSplitsIntoEveryPdv)
{
    // Two PDVs: context 1 command last "ab", context 1 data not-last "cde".
    const std::vector<uint8_t> pdu = Hex("04 00 00 00 00 11  00 00 00 04 01 03 61 62  00 00 00 05 01 00 63 64 65");
    std::vector<Pdv> pdvs;
    ASSERT_EQ(DecodePData(pdu.data(), pdu.size(), pdvs), 0);
    ASSERT_EQ(pdvs.size(), 2u);
    EXPECT_EQ(pdvs[0].nHeader, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pdvs[0].pData), pdvs[0].nLength), "ab");
    EXPECT_EQ(pdvs[1].nHeader, 0);
    EXPECT_EQ(pdvs[1].nLength, 3u);

    for (const char* bad : {"04 00 00 00 00 00", "04 00 00 00 00 05 00 00 00 01 01", "04 00 00 00 00 06 00 00 00 09 01 03",
                            "04 00 00 00 00 03 00 00 00"}) {
        const std::vector<uint8_t> b = Hex(bad);
        EXPECT_NE(DecodePData(b.data(), b.size(), pdvs), 0) << bad;
    }
}

TEST(NetPdu, ShortPdusAndLengthLimits)
{
    const ShortPdu abort = EncodeShort(PDU_ABORT, 0, 2, 6);
    EXPECT_EQ(std::vector<uint8_t>(abort.begin(), abort.end()), Hex("07 00 00 00 00 04 00 00 02 06"));
    uint8_t r, s, n;
    ASSERT_TRUE(DecodeShort(abort.data(), abort.size(), r, s, n));
    EXPECT_EQ(s, 2);
    EXPECT_EQ(n, 6);
    const std::vector<uint8_t> longer = Hex("05 00 00 00 00 05 00 00 00 00 00");
    EXPECT_FALSE(DecodeShort(longer.data(), longer.size(), r, s, n));

    EXPECT_EQ(MaxAcceptedLength(PDU_DATA, 4096), 4096u);
    EXPECT_EQ(MaxAcceptedLength(PDU_DATA, 0), kMaxPduLengthCap) << "announcing no limit still has a cap";
    EXPECT_EQ(MaxAcceptedLength(PDU_DATA, 0xFFFFFFFF), kMaxPduLengthCap);
    EXPECT_EQ(MaxAcceptedLength(PDU_RELEASE_REQUEST, 0), 4u);
    EXPECT_EQ(MaxAcceptedLength(PDU_ASSOCIATE_REQUEST, 4096), kMaxAssociatePduLength);
    EXPECT_FALSE(IsKnownPduType(0x00));
    EXPECT_FALSE(IsKnownPduType(0x08));
}

} // namespace
