/*
 * Converts a UTC SSystemTime to local time in place: checks the fields, turns them into seconds
 * since 1970 with timegm, then breaks those down with localtime_r in the zone that TZ names.
 * Nothing is written until every check has passed, so a refused time keeps all its fields, and
 * wMilliseconds is never touched.
 */
#include "tagparse/LocalTime.h"

#include <ctime>

namespace tagparse
{
namespace
{
bool IsLeapYear(unsigned nYear)
{
    // Gregorian rule: 2000 is a leap year, 1900 and 2023 are not.
    return (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
}

unsigned DaysInMonth(unsigned nYear, unsigned nMonth)
{
    static constexpr unsigned s_Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // nMonth must lie in 1..12; IsValid checks the month before it calls this, so the table is
    // never read out of range.
    return nMonth == 2 && IsLeapYear(nYear) ? 29 : s_Days[nMonth - 1];
}

bool IsValid(const SSystemTime& time)
{
    // The year and the day of the week are not checked here; the year's range is checked only on
    // the local result.
    return time.wMonth >= 1 && time.wMonth <= 12 && time.wDay >= 1 &&
           time.wDay <= DaysInMonth(time.wYear, time.wMonth) && time.wHour <= 23 &&
           time.wMinute <= 59 && time.wSecond <= 59 && time.wMilliseconds <= 999;
}
} // namespace

bool UtcToLocalTime(SSystemTime& time)
{
    if (!IsValid(time))
        return false;
    std::tm utc{};
    utc.tm_year = time.wYear - 1900;
    utc.tm_mon = time.wMonth - 1;
    utc.tm_mday = time.wDay;
    utc.tm_hour = time.wHour;
    utc.tm_min = time.wMinute;
    utc.tm_sec = time.wSecond;
    // The fields are valid, so -1 is the real second before 1970, not a failure.
    const std::time_t instant = timegm(&utc);
    // localtime_r need not look at TZ again; the zone may have changed since the last call.
    tzset();
    std::tm local{};
    if (localtime_r(&instant, &local) == nullptr)
        return false;
    const long nYear = local.tm_year + 1900L;
    // Example: 65535-12-31 23:30 UTC one hour east is 00:30 in year 65536, which does not fit
    // wYear and is refused.
    if (nYear < 0 || nYear > 0xFFFF)
        return false;
    time.wYear = static_cast<std::uint16_t>(nYear);
    time.wMonth = static_cast<std::uint16_t>(local.tm_mon + 1);
    time.wDay = static_cast<std::uint16_t>(local.tm_mday);
    time.wDayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    time.wHour = static_cast<std::uint16_t>(local.tm_hour);
    time.wMinute = static_cast<std::uint16_t>(local.tm_min);
    time.wSecond = static_cast<std::uint16_t>(local.tm_sec);
    return true;
}
} // namespace tagparse
