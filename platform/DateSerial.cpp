/*
 * Converts between OLE date serials (whole days counted from 30 December 1899, time of day as the
 * fraction), calendar fields, std::tm and time_t. Both directions go through day counts from 1970
 * made by DaysFromCivil and CivilFromDays, shifted by kUnixEpochSerial. Before the base day the
 * fraction is subtracted from the negative day, and CalendarFromDateSerial reads its size back
 * with fabs. Local conversions use localtime_r and mktime, while UTC ones compute seconds
 * directly.
 */
#include "platform/DateSerial.h"

#include <cmath>
#include <cstdint>

namespace platform
{
namespace
{
constexpr std::int64_t kSecondsPerDay = 86400;
// Days from 30 December 1899 to 1 January 1970.
constexpr std::int64_t kUnixEpochSerial = 25569;

// Days since 1 January 1970 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are taken to start in March, so the leap day falls last. Traced for 1 January 1970: y
    // 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, SCalendarTime& time)
{
    z += 719468;
    // Floor division by 146097 days (400 years) also holds for negative counts. mp counts months
    // from March, so mp 10 and 11 are January and February of the next year, hence the year's +1
    // when m <= 2.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    time.nYear = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
    time.nMonth = static_cast<int>(m);
    time.nDay = static_cast<int>(d);
}
} // namespace

double DateSerialFromCalendar(const SCalendarTime& time)
{
    const std::int64_t nDay = DaysFromCivil(time.nYear, static_cast<unsigned>(time.nMonth),
                                            static_cast<unsigned>(time.nDay)) +
                              kUnixEpochSerial;
    const double dFraction =
        static_cast<double>(time.nHour * 3600 + time.nMinute * 60 + time.nSecond) / kSecondsPerDay;
    // Before the base day the fraction is subtracted, so -1.25 is 29 December 1899 06:00. After
    // it, 2 January 1900 12:00 gives 3 + 0.5 = 3.5.
    return nDay < 0 ? static_cast<double>(nDay) - dFraction : static_cast<double>(nDay) + dFraction;
}

std::optional<SCalendarTime> CalendarFromDateSerial(double dSerial)
{
    // 1 January 100 to 31 December 9999, the range of an OLE date.
    if (!std::isfinite(dSerial) || dSerial < -657435.0 || dSerial >= 2958466.0)
        return std::nullopt;
    // trunc keeps the day toward zero and fabs takes the fraction's size, undoing the sign rule of
    // DateSerialFromCalendar. -0.5 reads as day 0 at 12:00. Rounding to whole seconds can reach
    // 86400, which rolls into the following day.
    std::int64_t nDay = static_cast<std::int64_t>(std::trunc(dSerial));
    std::int64_t nSeconds =
        std::llround(std::fabs(dSerial - static_cast<double>(nDay)) * kSecondsPerDay);
    if (nSeconds >= kSecondsPerDay)
    {
        nSeconds -= kSecondsPerDay;
        ++nDay;
    }
    SCalendarTime time;
    const std::int64_t nUnixDay = nDay - kUnixEpochSerial;
    CivilFromDays(nUnixDay, time);
    time.nHour = static_cast<int>(nSeconds / 3600);
    time.nMinute = static_cast<int>(nSeconds / 60 % 60);
    time.nSecond = static_cast<int>(nSeconds % 60);
    // 1 January 1970 was a Thursday.
    time.nDayOfWeek = static_cast<int>(((nUnixDay % 7) + 11) % 7);
    return time;
}

std::tm ToTm(const SCalendarTime& time)
{
    std::tm tm{};
    tm.tm_year = time.nYear - 1900;
    tm.tm_mon = time.nMonth - 1;
    tm.tm_mday = time.nDay;
    tm.tm_hour = time.nHour;
    tm.tm_min = time.nMinute;
    tm.tm_sec = time.nSecond;
    tm.tm_wday = time.nDayOfWeek;
    // tm_yday counts from 0 on 1 January, as the difference of two day counts.
    tm.tm_yday = static_cast<int>(DaysFromCivil(time.nYear, static_cast<unsigned>(time.nMonth),
                                                static_cast<unsigned>(time.nDay)) -
                                  DaysFromCivil(time.nYear, 1, 1));
    // -1 lets mktime decide whether daylight saving applies.
    tm.tm_isdst = -1;
    return tm;
}

double DateSerialFromTime(std::time_t time, bool bLocal)
{
    std::tm tm{};
    // A failed conversion yields 0.0, which is also the serial of 30 December 1899 00:00.
    if ((bLocal ? localtime_r(&time, &tm) : gmtime_r(&time, &tm)) == nullptr)
        return 0.0;
    SCalendarTime calendar;
    calendar.nYear = tm.tm_year + 1900;
    calendar.nMonth = tm.tm_mon + 1;
    calendar.nDay = tm.tm_mday;
    calendar.nHour = tm.tm_hour;
    calendar.nMinute = tm.tm_min;
    calendar.nSecond = tm.tm_sec;
    return DateSerialFromCalendar(calendar);
}

std::optional<std::time_t> TimeFromDateSerial(double dSerial, bool bLocal)
{
    const auto calendar = CalendarFromDateSerial(dSerial);
    if (!calendar)
        return std::nullopt;
    std::tm tm = ToTm(*calendar);
    // UTC needs no time-zone lookup: days since 1970 times 86400 plus the seconds of the day,
    // whereas mktime would read tm as local time.
    if (!bLocal)
        return static_cast<std::time_t>(
            (DaysFromCivil(calendar->nYear, static_cast<unsigned>(calendar->nMonth),
                           static_cast<unsigned>(calendar->nDay))) *
                kSecondsPerDay +
            calendar->nHour * 3600 + calendar->nMinute * 60 + calendar->nSecond);
    const std::time_t time = std::mktime(&tm);
    // -1 is mktime's failure value but also a real instant in 1969, so a tm whose year ends up as
    // 1969 is taken as that instant.
    if (time == static_cast<std::time_t>(-1) && tm.tm_year != 69)
        return std::nullopt;
    return time;
}
} // namespace platform
