#pragma once
// UTC to local time for the editor's time stamps, with the C library's time
// zone (TZ and its daylight-saving rule).

#include <cstdint>

namespace tagparse
{
struct SSystemTime
{
    std::uint16_t wYear;
    std::uint16_t wMonth;     // 1..12
    std::uint16_t wDay;       // 1..days of the month
    std::uint16_t wDayOfWeek; // 0 Sunday; ignored on input
    std::uint16_t wHour;
    std::uint16_t wMinute;
    std::uint16_t wSecond;
    std::uint16_t wMilliseconds;
};

// False, leaving time unchanged, when a field is out of range or the local
// year does not fit 16 bits.
bool UtcToLocalTime(SSystemTime& time);
} // namespace tagparse
