// The budget for data in flight: who is held back as holders charge and release, and a connection
// held back by it, which must neither read nor time out, and must go on whole once let go.

#include "tests/support/netnode.h"
#include "tests/support/netpeer.h"
#include "tests/support/netport.h"
#include "tests/support/rawpdu.h"

#include "toolkit/ul/inflightbudget.h"
#include "toolkit/ul/pdu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

struct FakeHolder : ul::InFlightHolder {
    bool bHeld = false;
    void HoldBack(bool bHold) override { bHeld = bHold; }
};

TEST(InFlightBudget, PastTheLimitOnlyTheHolderOfTheMostReads)
{
    // Random charges and releases, some single ones beyond the limit: after each step at most
    // the largest holder reads once the total is past the limit, everyone reads within it, and
    // the budget's hook ran whenever someone was newly held back.
    constexpr uint64_t kLimit = 150;
    ul::InFlightBudget budget(kLimit);
    int nPassed = 0;
    budget.SetWhenPassed([&] { ++nPassed; });
    FakeHolder holders[5];
    uint64_t bytes[5] = {};
    std::mt19937 random(7);
    for (int step = 0; step < 5000; ++step) {
        const size_t i = random() % 5;
        bytes[i] = random() % 3 == 0 ? 0 : random() % 200;
        bool heldBefore[5];
        for (size_t k = 0; k < 5; ++k)
            heldBefore[k] = holders[k].bHeld;
        const int nPassedBefore = nPassed;
        budget.Charge(holders[i], bytes[i]);

        uint64_t nTotal = 0;
        for (uint64_t n : bytes)
            nTotal += n;
        ASSERT_EQ(budget.Total(), nTotal);
        const uint64_t nMost = *std::max_element(std::begin(bytes), std::end(bytes));
        int nReading = 0, nNewlyHeld = 0;
        for (size_t k = 0; k < 5; ++k) {
            if (bytes[k] == 0 || nTotal <= kLimit)
                ASSERT_FALSE(holders[k].bHeld) << "step " << step << " holder " << k;
            else if (!holders[k].bHeld) {
                ++nReading;
                ASSERT_EQ(bytes[k], nMost) << "step " << step;
            }
            nNewlyHeld += holders[k].bHeld && !heldBefore[k];
        }
        if (nTotal > kLimit) {
            ASSERT_EQ(nReading, 1) << "step " << step; // memory can always free again
        }
        ASSERT_EQ(nPassed - nPassedBefore, nNewlyHeld > 0 ? 1 : 0) << "step " << step;
    }
}

const char* const kCR = "1.2.840.10008.5.1.4.1.1.1";
const char* const kExplicit = "1.2.840.10008.1.2.1";

QByteArray StoreRequestAndData(size_t nPixelBytes)
{
    QByteArray out = rawpdu::AssociateRq(rawpdu::Titles("PLAVEX", "DEVICE"),
                                         rawpdu::ApplicationContext() + rawpdu::PresentationContext(1, kCR, {kExplicit}) +
                                             rawpdu::UserInformation(16384));
    out += rawpdu::PData(1, 0x03, rawpdu::StoreRq(1, kCR, "1.2.3.4"));
    QByteArray data("\x08\x00\x18\x00UI\x08\x00" "1.2.3.4\0", 16);
    const uint32_t n = uint32_t(nPixelBytes);
    const char length[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    data += QByteArray("\xe0\x7f\x10\x00OB\0\0", 8) + QByteArray(length, 4);
    data += QByteArray(qsizetype(nPixelBytes), '\x5a');
    for (qsizetype at = 0; at < data.size(); at += 16000) {
        const bool bLast = at + 16000 >= data.size();
        out += rawpdu::PData(1, bLast ? 0x02 : 0x00, data.mid(at, 16000));
    }
    return out;
}

TEST(InFlightBudget, AHeldBackConnectionNeitherReadsNorTimesOutAndGoesOnWhole)
{
    // The peer sends its whole object and a release at once, while another connection holds more
    // than the budget: the one object is held back whether its socket has buffered all of it or
    // the system still holds the rest.
    for (const size_t nPixelBytes : {size_t(40) << 10, size_t(4) << 20}) {
        SCOPED_TRACE(nPixelBytes);
        ul::InFlightBudget budget(64 << 10);
        FakeHolder other;
        budget.Charge(other, 1 << 20);
        NetNode listener;
        const int nPort = FreePort();
        ASSERT_EQ(listener.Listen("127.0.0.1", uint32_t(nPort), 5), 0);
        listener.SetInFlightBudget(&budget);
        listener.SetIdleTimeout(200);
        NetFakePeer peer;
        ASSERT_TRUE(peer.Connect(nPort));
        peer.Send(StoreRequestAndData(nPixelBytes) + rawpdu::ReleaseRq());

        NetNode::Log& log = listener.GetLog();
        ASSERT_TRUE(NetWaitUntil([&] { return budget.Total() > uint64_t(1 << 20); }, 5000)) << log.Joined();
        NetWaitUntil([] { return false; }, 800); // four idle time-outs
        const std::vector<std::string> held = {"accept 0", "associate-rq"};
        EXPECT_EQ(log.events, held) << log.Joined();

        budget.Release(other);
        QByteArray answer;
        for (int i = 0; i < 3 && (answer.isEmpty() || uint8_t(answer[0]) != PDU_RELEASE_RESPONSE); ++i)
            answer = peer.ReadPdu();
        EXPECT_FALSE(answer.isEmpty()) << log.Joined(); // the store's response, then the release's
        peer.Close();
        ASSERT_TRUE(NetWaitUntil([&] { return log.nClosed == 1; }, 5000)) << log.Joined();
        const std::vector<std::string> whole = {"accept 0", "associate-rq", "store-rq", "release-rq", "close 0"};
        EXPECT_EQ(log.events, whole) << log.Joined();
        EXPECT_EQ(budget.Total(), 0u);
    }
}

} // namespace
