/*
 * Tests UtcToLocalTime under POSIX time-zone rules that CTimeZone sets for the length of one test
 * or block. The case tables compare all eight fields through ExpectTime, so a stray write to
 * milliseconds or the day of the week also fails. They cover a fixed offset, both daylight-saving
 * change-overs, carries across a day, a leap month, a year and 1970, a zone changed between calls,
 * and refused input that has to stay untouched.
 */
#include "tagparse/LocalTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace tagparse;

namespace
{
// Sets TZ for one test and puts the old value back.
class CTimeZone
{
public:
    explicit CTimeZone(const char* pszZone)
    {
        // The getenv result is copied at once, because setenv may invalidate that pointer.
        if (const char* pszOld = std::getenv("TZ"))
            m_szOld = pszOld;
        setenv("TZ", pszZone, 1);
    }
    ~CTimeZone()
    {
        if (m_szOld)
            setenv("TZ", m_szOld->c_str(), 1);
        else
            unsetenv("TZ");
        // Makes the C library drop the test's zone. The constructor needs no tzset, since
        // UtcToLocalTime calls it on each conversion.
        tzset();
    }

private:
    std::optional<std::string> m_szOld;
};

// Central European time without and with its daylight-saving rule, as POSIX
// rules so that no time-zone database is needed.
constexpr const char* ZoneEastNoDst = "UTC-1";
// One hour east; summer time from the last Sunday of March (M3.5.0, at the default 02:00 local) to
// the last Sunday of October at 03:00 summer time, both 01:00 UTC.
constexpr const char* ZoneEastWithDst = "CET-1CEST,M3.5.0,M10.5.0/3";

// dow defaults to 0, because the day of the week is ignored on input and is relevant only to
// expected results.
SSystemTime Time(std::uint16_t y, std::uint16_t mo, std::uint16_t d, std::uint16_t h,
                 std::uint16_t mi, std::uint16_t s, std::uint16_t ms, std::uint16_t dow = 0)
{
    // Designated initializers must follow the declaration order, which puts wDayOfWeek before
    // wDay.
    return {.wYear = y,
            .wMonth = mo,
            .wDayOfWeek = dow,
            .wDay = d,
            .wHour = h,
            .wMinute = mi,
            .wSecond = s,
            .wMilliseconds = ms};
}

void ExpectTime(const SSystemTime& t, const SSystemTime& expected)
{
    EXPECT_EQ(t.wYear, expected.wYear);
    EXPECT_EQ(t.wMonth, expected.wMonth);
    EXPECT_EQ(t.wDay, expected.wDay);
    EXPECT_EQ(t.wDayOfWeek, expected.wDayOfWeek);
    EXPECT_EQ(t.wHour, expected.wHour);
    EXPECT_EQ(t.wMinute, expected.wMinute);
    EXPECT_EQ(t.wSecond, expected.wSecond);
    EXPECT_EQ(t.wMilliseconds, expected.wMilliseconds);
}
} // namespace

TEST(UtcToLocalTime, ZoneOneHourEastWithoutDaylightSaving)
{
    CTimeZone zone(ZoneEastNoDst);
    SSystemTime t = Time(2024, 1, 15, 12, 0, 0, 0, 6);
    ASSERT_TRUE(UtcToLocalTime(t));
    // The 6 passed in as the day of the week is replaced.
    ExpectTime(t, Time(2024, 1, 15, 13, 0, 0, 0, 1)); // a Monday
}

TEST(UtcToLocalTime, WinterSummerAndTheChangeOver)
{
    CTimeZone zone(ZoneEastWithDst);
    const struct
    {
        SSystemTime utc;
        SSystemTime local;
    } cases[] = {
        {Time(2024, 1, 15, 12, 0, 0, 0), Time(2024, 1, 15, 13, 0, 0, 0, 1)},
        {Time(2024, 7, 15, 12, 30, 45, 678), Time(2024, 7, 15, 14, 30, 45, 678, 1)},
        // Summer time begins at 01:00 UTC on the last Sunday of March.
        {Time(2024, 3, 31, 0, 59, 59, 999), Time(2024, 3, 31, 1, 59, 59, 999, 0)},
        {Time(2024, 3, 31, 1, 0, 0, 0), Time(2024, 3, 31, 3, 0, 0, 0, 0)},
        // ... and ends at 01:00 UTC on the last Sunday of October.
        {Time(2024, 10, 27, 0, 59, 59, 0), Time(2024, 10, 27, 2, 59, 59, 0, 0)},
        {Time(2024, 10, 27, 1, 0, 0, 0), Time(2024, 10, 27, 2, 0, 0, 0, 0)},
        // Across the end of a day, a leap month and a year.
        {Time(2024, 2, 28, 23, 30, 0, 0), Time(2024, 2, 29, 0, 30, 0, 0, 4)},
        {Time(2023, 12, 31, 23, 0, 0, 5), Time(2024, 1, 1, 0, 0, 0, 5, 1)},
        {Time(1969, 12, 31, 23, 59, 59, 0), Time(1970, 1, 1, 0, 59, 59, 0, 4)},
    };
    // In spring, 00:59:59.999 UTC is 01:59:59.999 and 01:00 UTC is already 03:00; in October,
    // local 02:00 to 02:59 occurs twice. 1969-12-31 23:59:59 UTC is the second before 1970, which
    // timegm returns as -1.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.utc.wYear) + "-" + std::to_string(c.utc.wMonth) + "-" +
                     std::to_string(c.utc.wDay) + " " + std::to_string(c.utc.wHour) + ":" +
                     std::to_string(c.utc.wMinute));
        SSystemTime t = c.utc;
        ASSERT_TRUE(UtcToLocalTime(t));
        ExpectTime(t, c.local);
    }
}

TEST(UtcToLocalTime, FollowsAChangeOfTheZone)
{
    SSystemTime t = Time(2024, 1, 15, 12, 0, 0, 0);
    {
        CTimeZone zone(ZoneEastNoDst);
        ASSERT_TRUE(UtcToLocalTime(t));
    }
    // t already holds 13:00 from the first conversion, and five hours west of that taken as UTC
    // gives 8, not 7.
    CTimeZone zone("EST5");
    ASSERT_TRUE(UtcToLocalTime(t));
    EXPECT_EQ(t.wHour, 8);
}

TEST(UtcToLocalTime, InvalidFieldsAreRefusedAndLeftAlone)
{
    CTimeZone zone(ZoneEastWithDst);
    const SSystemTime invalid[] = {
        Time(2024, 0, 15, 12, 0, 0, 0),
        Time(2024, 13, 15, 12, 0, 0, 0),
        Time(2024, 1, 0, 12, 0, 0, 0),
        Time(2024, 1, 32, 12, 0, 0, 0),
        Time(2023, 2, 29, 12, 0, 0, 0),
        Time(1900, 2, 29, 12, 0, 0, 0),
        Time(2024, 4, 31, 12, 0, 0, 0),
        Time(2024, 1, 15, 24, 0, 0, 0),
        Time(2024, 1, 15, 12, 60, 0, 0),
        Time(2024, 1, 15, 12, 0, 60, 0),
        Time(2024, 1, 15, 12, 0, 0, 1000),
        // The local time would lie beyond the last 16-bit year.
        Time(65535, 12, 31, 23, 30, 0, 0),
    };
    // Each refused time must come back with every field as it was given.
    for (const SSystemTime& time : invalid)
    {
        SSystemTime t = time;
        EXPECT_FALSE(UtcToLocalTime(t));
        ExpectTime(t, time);
    }
    // 2000 is a leap year by the 400 rule, unlike 1900 above.
    SSystemTime leap = Time(2000, 2, 29, 12, 0, 0, 0);
    EXPECT_TRUE(UtcToLocalTime(leap));
}
