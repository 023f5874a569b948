/*
 * Tests CFailureLogGate: the first failure of a run is logged, later ones once per period together
 * with how many went unlogged, and Success reports the run's failure total once, then zero.
 */
#include "common/FailureLogGate.h"

#include <gtest/gtest.h>

using tov::CFailureLogGate;

TEST(FailureLogGate, FirstFailureThenOneLineAPeriodWithTheUnloggedCountThenTheEnd)
{
    constexpr std::uint64_t kPeriod = 60000;
    CFailureLogGate gate;
    EXPECT_EQ(gate.Success(), 0u) << "nothing was failing";

    std::uint32_t nUnlogged = 99;
    ASSERT_TRUE(gate.Failure(1000, kPeriod, nUnlogged));
    EXPECT_EQ(nUnlogged, 0u);
    for (std::uint64_t t = 2000; t < 61000; t += 1000)
        EXPECT_FALSE(gate.Failure(t, kPeriod, nUnlogged)) << t;
    ASSERT_TRUE(gate.Failure(61000, kPeriod, nUnlogged));
    // The 59 failures from 2000 to 60000 went unlogged.
    EXPECT_EQ(nUnlogged, 59u);
    EXPECT_FALSE(gate.Failure(61001, kPeriod, nUnlogged));
    // The run held 62 failures: 1000, the 59 unlogged, 61000 and 61001.
    EXPECT_EQ(gate.Success(), 62u);
    EXPECT_EQ(gate.Success(), 0u) << "the end is told once";

    // A new run starts with a line of its own, whenever it comes.
    ASSERT_TRUE(gate.Failure(61002, kPeriod, nUnlogged));
    EXPECT_EQ(nUnlogged, 0u);
    EXPECT_EQ(gate.Success(), 1u);
}
