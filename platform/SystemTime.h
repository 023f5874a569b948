#pragma once
// A date and time split into its fields, in the layout the Windows calls
// pass it: the editor's UTC to local conversion through the parser library,
// Cpubench's trace stamps.

#include <cstdint>

namespace platform
{
struct SSystemTime
{
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;     // 1..12
    std::uint16_t wDayOfWeek = 0; // 0 Sunday
    std::uint16_t wDay = 0;       // 1..days of the month
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;
};
} // namespace platform
