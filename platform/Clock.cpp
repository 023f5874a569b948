/*
 * Supplies the process-wide clock and the named time-outs. Clock() returns whatever IClock the
 * atomic pointer holds, starting with the system clock, and SetClock swaps it; a test installs a
 * CFakeClock before the code under test reads time and passes nullptr afterwards. CFakeClock keeps
 * its tick and wall values under one mutex. CTimeouts is a singleton built on first use, whose
 * name-to-milliseconds map is filled first from RUVI_TIMEOUTS and then by Set calls; Get falls
 * back to the caller's default.
 */
#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace platform
{
namespace
{
CSystemClock g_SystemClock;
// Atomic, so SetClock on one thread and Clock() on another never tear the pointer; the clock is
// not owned here and must outlive every reference Clock() handed out.
std::atomic<IClock*> g_Clock{&g_SystemClock};
} // namespace

std::uint64_t CSystemClock::TickMs()
{
    using namespace std::chrono;
    // The steady clock's epoch is unspecified, so the value only means something as a difference
    // between two calls.
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::int64_t CSystemClock::UnixMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void CSystemClock::SleepMs(std::uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint64_t CFakeClock::TickMs()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_TickMs;
}

std::int64_t CFakeClock::UnixMs()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_UnixMs;
}

void CFakeClock::Advance(std::uint64_t ms)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_TickMs += ms;
    // Both values move by the same amount, so a span measured by ticks and one measured by wall
    // time agree.
    m_UnixMs += static_cast<std::int64_t>(ms);
}

IClock& Clock()
{
    return *g_Clock.load();
}

void SetClock(IClock* clock)
{
    // nullptr falls back to the system clock, so Clock() never dereferences null.
    g_Clock.store(clock ? clock : &g_SystemClock);
}

SLocalTime ToLocalTime(std::int64_t unixMs)
{
    // Division truncates toward zero, so a negative instant leaves a negative remainder: -1500
    // gives seconds -1 and ms -500, which the next step turns into seconds -2 and ms 500.
    std::int64_t seconds = unixMs / 1000;
    int ms = static_cast<int>(unixMs % 1000);
    if (ms < 0)
    {
        ms += 1000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
}

CTimeouts& CTimeouts::Instance()
{
    // The environment is read inside the one-time initializer, so the first caller on any thread
    // sees the RUVI_TIMEOUTS values, and later changes to the variable are never read.
    static CTimeouts& instance = []() -> CTimeouts&
    {
        static CTimeouts timeouts;
        if (const char* text = std::getenv("RUVI_TIMEOUTS"))
            timeouts.SetFromText(text);
        return timeouts;
    }();
    return instance;
}

void CTimeouts::SetFromText(std::string_view text)
{
    while (!text.empty())
    {
        // find gives npos on the last entry and min clamps it to the size; remove_prefix then
        // skips the comma or empties the text. "A=5,B" yields "A=5", then "B", which has no '='
        // and is skipped.
        const std::size_t end = std::min(text.find(','), text.size());
        const std::string_view entry = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;
        const std::string_view digits = entry.substr(equals + 1);
        std::uint32_t ms = 0;
        const auto [next, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), ms);
        // Only digits filling the whole value and fitting 32 bits count: "A=5x", "A=" and "A=-1"
        // are skipped. A repeated name keeps its last value.
        if (error == std::errc() && next == digits.data() + digits.size())
            Set(entry.substr(0, equals), ms);
    }
}

std::uint32_t CTimeouts::Get(std::string_view name, std::uint32_t defaultMs) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // The transparent std::less<> lets a string_view look up without building a std::string.
    auto it = m_Values.find(name);
    return it == m_Values.end() ? defaultMs : it->second;
}

void CTimeouts::Set(std::string_view name, std::uint32_t ms)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Values[std::string(name)] = ms;
}

void CTimeouts::Reset()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Values.clear();
}
} // namespace platform
