#pragma once
// Time as the services see it, injectable so that tests never wait for the
// real seconds of a time-out.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace platform
{
struct SLocalTime
{
    int year, month, day, hour, minute, second, millisecond;
};

class IClock
{
public:
    virtual ~IClock() = default;
    // Monotonic milliseconds, for time-outs and cycles.
    virtual std::uint64_t TickMs() = 0;
    // Wall-clock time in milliseconds since 1970 (UTC).
    virtual std::int64_t UnixMs() = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
};

class CSystemClock : public IClock
{
public:
    std::uint64_t TickMs() override;
    std::int64_t UnixMs() override;
    void SleepMs(std::uint32_t ms) override;
};

// A clock that moves only when told to; SleepMs moves it by the time slept.
class CFakeClock : public IClock
{
public:
    explicit CFakeClock(std::int64_t unixMs = 1'700'000'000'000) : m_UnixMs(unixMs) {}
    std::uint64_t TickMs() override;
    std::int64_t UnixMs() override;
    void SleepMs(std::uint32_t ms) override { Advance(ms); }
    void Advance(std::uint64_t ms);

private:
    std::mutex m_Lock;
    std::uint64_t m_TickMs = 1000;
    std::int64_t m_UnixMs;
};

// The process-wide clock (the system clock unless a test sets another).
IClock& Clock();
void SetClock(IClock* clock); // nullptr restores the system clock

// Local time of a wall-clock instant, for log lines and time stamps.
SLocalTime ToLocalTime(std::int64_t unixMs);

// Named time-outs: each place that waits asks for its time-out by name with
// the value it has in production; a test may set another value for a name.
// A test that starts a program of its own hands it values through the
// environment variable RUVI_TIMEOUTS ("Name=ms,Name=ms"), read at the first use.
class CTimeouts
{
public:
    static CTimeouts& Instance();
    std::uint32_t Get(std::string_view name, std::uint32_t defaultMs) const;
    void Set(std::string_view name, std::uint32_t ms);
    // Sets the values of a "Name=ms,Name=ms" text; malformed entries are skipped.
    void SetFromText(std::string_view text);
    void Reset();

private:
    mutable std::mutex m_Lock;
    std::map<std::string, std::uint32_t, std::less<>> m_Values;
};

inline std::uint32_t Timeout(std::string_view name, std::uint32_t defaultMs)
{
    return CTimeouts::Instance().Get(name, defaultMs);
}
} // namespace platform
