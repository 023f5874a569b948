/*
 * Tests the replaceable clock, the local-time conversion and the named time-outs.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Clock, FakeClockMovesOnlyWhenTold)
{
    // SleepMs on the fake only advances it, so wall time goes from 86'400'000 to 86'400'000 +
    // 30'000 = 86'430'000.
    CFakeClock fake(86'400'000);
    SetClock(&fake);
    const auto t0 = Clock().TickMs();
    Clock().SleepMs(30'000);
    EXPECT_EQ(Clock().TickMs() - t0, 30'000u);
    EXPECT_EQ(Clock().UnixMs(), 86'430'000);
    SetClock(nullptr);
    EXPECT_NE(&Clock(), &fake);
}

TEST(Clock, LocalTimeKeepsMilliseconds)
{
    const SLocalTime t = ToLocalTime(1'700'000'000'123);
    EXPECT_EQ(t.millisecond, 123);
    EXPECT_GE(t.year, 2023);
    // One millisecond before the epoch falls to millisecond 999 of the second before.
    EXPECT_EQ(ToLocalTime(-1).millisecond, 999);
}

TEST(Timeouts, NamedValuesCanBeSetForTests)
{
    auto& timeouts = CTimeouts::Instance();
    EXPECT_EQ(Timeout("CopyRamToRom", 300000), 300000u);
    timeouts.Set("CopyRamToRom", 50);
    EXPECT_EQ(Timeout("CopyRamToRom", 300000), 50u);
    EXPECT_EQ(Timeout("Other", 7), 7u);
    // Reset drops the set values, so later tests see the defaults again.
    timeouts.Reset();
    EXPECT_EQ(Timeout("CopyRamToRom", 300000), 300000u);
}

TEST(Timeouts, ATextSetsSeveralValuesAndSkipsMalformedEntries)
{
    auto& timeouts = CTimeouts::Instance();
    // Only A and E parse; B, =7, C and D=9z keep their defaults.
    timeouts.SetFromText("A=5,B=x,=7,C,D=9z,E=12");
    EXPECT_EQ(Timeout("A", 1), 5u);
    EXPECT_EQ(Timeout("B", 1), 1u);
    EXPECT_EQ(Timeout("C", 1), 1u);
    EXPECT_EQ(Timeout("D", 1), 1u);
    EXPECT_EQ(Timeout("E", 1), 12u);
    timeouts.Reset();
}
