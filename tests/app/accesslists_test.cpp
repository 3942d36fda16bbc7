#include <gtest/gtest.h>

#include "app/accesslists.h"

namespace {

TEST(PeerAccessTest, AddressesAndRangesLetInOnlyTheirPeers)
{
    const struct {
        const char* list;
        const char* address;
        bool allowed;
    } cases[] = {
        {"", "203.0.113.9", true},
        {" , ", "203.0.113.9", true},
        {"10.0.0.0/8", "10.255.1.2", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"10.1.2.3/8", "10.9.9.9", true},  // host bits of the base are ignored
        {"192.168.1.7", "192.168.1.7", true},
        {"192.168.1.7", "192.168.1.8", false},
        {"192.168.1.7/32", "192.168.1.7", true},
        {"0.0.0.0/0", "198.51.100.1", true},
        {"10.0.0.0/8, 127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "::ffff:127.0.0.1", true},
        {"127.0.0.1", "::1", false},
        {"127.0.0.1", "", false},
        // Entries that are no address: nobody gets in through them.
        {"localhost", "127.0.0.1", false},
        {"127.0.0", "127.0.0.1", false},
        {"127.0.0.1.5", "127.0.0.1", false},
        {"256.0.0.1", "0.0.0.1", false},
        {"127.0.0.1/33", "127.0.0.1", false},
        {"127.0.0.1/", "127.0.0.1", false},
        {"127.0.0.1/x", "127.0.0.1", false},
        {"127.0.0.0001", "127.0.0.1", false},
        {"-1.0.0.0", "255.0.0.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.address);
        std::vector<std::string> bad;
        EXPECT_EQ(PeerAccess::Parse(c.list, bad).Allows(c.address), c.allowed);
    }
}

TEST(PeerAccessTest, BadEntriesAreReturnedAndTheGoodOnesStillWork)
{
    std::vector<std::string> bad;
    const PeerAccess access = PeerAccess::Parse(" 127.0.0.1 ,nonsense, 10.0.0/8,,", bad);
    EXPECT_EQ(bad, (std::vector<std::string>{"nonsense", "10.0.0/8"}));
    EXPECT_TRUE(access.IsRestricted());
    EXPECT_TRUE(access.Allows("127.0.0.1"));
    EXPECT_FALSE(access.Allows("10.0.0.1"));
}

TEST(CallingAEAccessTest, TitlesCompareExactlyWithoutPadding)
{
    const CallingAEAccess any = CallingAEAccess::Parse("");
    EXPECT_FALSE(any.IsRestricted());
    EXPECT_TRUE(any.Allows("WHOEVER"));
    const CallingAEAccess some = CallingAEAccess::Parse("CR_ROOM1, CR ROOM 2");
    EXPECT_TRUE(some.Allows("CR_ROOM1"));
    EXPECT_TRUE(some.Allows("  CR_ROOM1      "));
    EXPECT_TRUE(some.Allows("CR ROOM 2"));
    EXPECT_FALSE(some.Allows("cr_room1"));
    EXPECT_FALSE(some.Allows("CR_ROOM"));
    EXPECT_FALSE(some.Allows(""));
}

}  // namespace
