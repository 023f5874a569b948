/*
 * Builds DateTime values from Unix milliseconds or the process clock, and renders a set time as
 * ISO 8601 UTC text with milliseconds.
 */
#include "opcda/ValueQT.h"

#include "platform/Clock.h"

#include <cstdio>
#include <ctime>

namespace opcda
{
DateTime DateTime::fromUnixMs(std::int64_t unixMs)
{
    DateTime time;
    time.m_bSet = true;
    time.m_lUnixMs = unixMs;
    return time;
}

void DateTime::now()
{
    *this = fromUnixMs(platform::Clock().UnixMs());
}

std::string DateTime::toIso8601() const
{
    if (!m_bSet)
        return {};
    // Floor division, so that instants before 1970 keep a positive millisecond.
    std::int64_t seconds = m_lUnixMs / 1000;
    std::int64_t ms = m_lUnixMs % 1000;
    // Example: -1500 ms gives seconds -1 and ms -500, adjusted to -2 and 500, which prints
    // 1969-12-31T23:59:58.500Z.
    if (ms < 0)
        ms += 1000, --seconds;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms));
    return text;
}
} // namespace opcda
