/*
 * Checks conversion between day serials and calendar fields in both directions, and between
 * serials and time_t in UTC and in local time. Serial 0 is 30 December 1899, and the fraction is
 * the time of day.
 */
#include "platform/DateSerial.h"

#include <gtest/gtest.h>

#include <cmath>

namespace platform
{
namespace
{
struct SCase
{
    double dSerial;
    SCalendarTime time;
};

TEST(DateSerial, CalendarFieldsBothWays)
{
    // The last field is the weekday with 0 as Sunday, so 30 December 1899 is 6. Negative serials
    // count days back and the fraction forward: -1.25 is 29 December at 06:00. Serial 60 is 28
    // February 1900, since no 29 February is counted.
    const SCase kCases[] = {
        {0.0, {1899, 12, 30, 0, 0, 0, 6}},
        {2.5, {1900, 1, 1, 12, 0, 0, 1}},
        {-1.25, {1899, 12, 29, 6, 0, 0, 5}},
        {41260.0 + (11 * 3600 + 41 * 60 + 44) / 86400.0, {2012, 12, 17, 11, 41, 44, 1}},
        {60.0, {1900, 2, 28, 0, 0, 0, 3}},
        {2958465.0, {9999, 12, 31, 0, 0, 0, 5}},
    };
    for (const SCase& c : kCases)
    {
        SCOPED_TRACE(c.dSerial);
        const auto time = CalendarFromDateSerial(c.dSerial);
        ASSERT_TRUE(time);
        EXPECT_EQ(time->nYear, c.time.nYear);
        EXPECT_EQ(time->nMonth, c.time.nMonth);
        EXPECT_EQ(time->nDay, c.time.nDay);
        EXPECT_EQ(time->nHour, c.time.nHour);
        EXPECT_EQ(time->nMinute, c.time.nMinute);
        EXPECT_EQ(time->nSecond, c.time.nSecond);
        EXPECT_EQ(time->nDayOfWeek, c.time.nDayOfWeek);
        EXPECT_NEAR(DateSerialFromCalendar(c.time), c.dSerial, 1e-9);
    }
}

TEST(DateSerial, SecondsRoundAndCarryIntoTheNextDay)
{
    // 0.2 s before serial 1 rounds up to midnight of 31 December.
    const auto time = CalendarFromDateSerial(1.0 - 0.2 / 86400);
    ASSERT_TRUE(time);
    EXPECT_EQ(time->nDay, 31);
    EXPECT_EQ(time->nHour, 0);
    EXPECT_EQ(time->nSecond, 0);
    // NaN, serials past 31 December 9999 and serials before year 1 give no result.
    EXPECT_FALSE(CalendarFromDateSerial(NAN));
    EXPECT_FALSE(CalendarFromDateSerial(3.0e6));
    EXPECT_FALSE(CalendarFromDateSerial(-700000.0));
}

TEST(DateSerial, SystemTimeInUtcAndLocalTime)
{
    // 17 December 2012, 11:41:44 UTC.
    const std::time_t time = 1355744504;
    const double dUtc = DateSerialFromTime(time, false);
    EXPECT_NEAR(dUtc, 41260.0 + (11 * 3600 + 41 * 60 + 44) / 86400.0, 1e-9);
    EXPECT_EQ(TimeFromDateSerial(dUtc, false), time);
    // Local time is only checked for a round trip, because its offset depends on the machine's
    // zone.
    EXPECT_EQ(TimeFromDateSerial(DateSerialFromTime(time, true), true), time);
}
} // namespace
} // namespace platform
