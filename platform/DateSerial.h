#pragma once
// OLE date serials (the DATE of a VARIANT): days since 30 December 1899 with
// the time of day as the fraction. The fraction of a negative serial is a
// time of day too, so -1.25 is 29 December 1899, 06:00.

#include <ctime>
#include <optional>

namespace platform
{
struct SCalendarTime
{
    int nYear = 1899;
    int nMonth = 12; // 1..12
    int nDay = 30;   // 1..31
    int nHour = 0;
    int nMinute = 0;
    int nSecond = 0;
    int nDayOfWeek = 6; // 0 = Sunday
};

double DateSerialFromCalendar(const SCalendarTime& time);
// Whole seconds, rounded; nullopt for a serial outside the years 100 to 9999.
std::optional<SCalendarTime> CalendarFromDateSerial(double dSerial);

// A moment of the system clock as a serial of local time (bLocal) or of UTC,
// whole seconds.
double DateSerialFromTime(std::time_t time, bool bLocal);
// The serial read as local time (bLocal) or UTC; nullopt when it names no
// moment the system clock can hold.
std::optional<std::time_t> TimeFromDateSerial(double dSerial, bool bLocal);

// The fields of a broken-down time, as strftime takes them.
std::tm ToTm(const SCalendarTime& time);
} // namespace platform
