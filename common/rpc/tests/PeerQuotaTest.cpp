#include "common/rpc/PeerQuota.h"

#include <gtest/gtest.h>

#include <unistd.h>

using tov::rpc::CPeerQuota;

namespace
{
// Takes places for the peer until none is free: how many it got.
unsigned TakeAll(CPeerQuota& quota, uid_t peer)
{
    unsigned taken = 0;
    while (quota.TryTake(peer))
        ++taken;
    return taken;
}
} // namespace

// A fifth of the places stays for root and the server's user; the others'
// share shrinks as more of them hold places.
TEST(PeerQuota, OthersShareWhatIsNotReservedAndRootTakesTheRest)
{
    struct SCase
    {
        unsigned total, first, second, third, root;
    };
    for (const SCase c : {SCase{20, 12, 4, 0, 4}, SCase{256, 153, 52, 0, 51},
                          SCase{64, 39, 13, 0, 12}, SCase{1, 1, 0, 0, 0}})
    {
        CPeerQuota quota(c.total);
        EXPECT_EQ(TakeAll(quota, 7001), c.first) << c.total;
        EXPECT_EQ(TakeAll(quota, 7002), c.second) << c.total;
        EXPECT_EQ(TakeAll(quota, 7003), c.third) << c.total;
        EXPECT_EQ(TakeAll(quota, 0), c.root) << c.total;
        EXPECT_FALSE(quota.TryTake(geteuid())) << c.total;
    }
}

TEST(PeerQuota, AShareShrinksWithTheUsersPresentAndPlacesComeBack)
{
    CPeerQuota quota(20); // 16 for others: 12 alone, 6 each for two, 4 each for three
    EXPECT_EQ(TakeAll(quota, 7001), 12u);
    for (int n = 0; n < 8; ++n)
        quota.Give(7001);
    EXPECT_EQ(TakeAll(quota, 7002), 6u);
    EXPECT_EQ(TakeAll(quota, 7001), 2u) << "up to the share of two users";
    EXPECT_EQ(TakeAll(quota, 7003), 4u);
    quota.Give(7002);
    quota.Give(7002);
    EXPECT_EQ(TakeAll(quota, 7001), 0u) << "holds more than a third already";
    EXPECT_EQ(TakeAll(quota, 7003), 0u) << "holds its share of three";
    EXPECT_EQ(TakeAll(quota, 0), 6u) << "the reserve and what was given back";
    quota.Give(4242); // a peer that holds nothing changes nothing
    EXPECT_FALSE(quota.TryTake(0));
}
